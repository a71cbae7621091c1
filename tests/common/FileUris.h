#ifndef _TEST_FILE_URIS_H
#define _TEST_FILE_URIS_H

#include <unistd.h>

#include <climits>
#include <string>
#include <vector>

// file:// URIs of names in a folder and the local paths they stand for (empty when they name
// nothing here): one table for every reader of documents.
struct FileUriRow {
	std::string uri;
	std::string path;
};

inline std::vector<FileUriRow>
FileUriRows(const std::string& folder)
{
	char host[HOST_NAME_MAX + 1] = {};
	gethostname(host, sizeof(host) - 1);
	const std::string& f = folder;
	return {
		{"file://" + f + "/b%20c.png", f + "/b c.png"},
		{"FILE://" + f + "/b.png", f + "/b.png"},
		{"file://localhost" + f + "/b.png", f + "/b.png"},
		{"file://LocalHost" + f + "/b.png", f + "/b.png"},
		{"file://" + std::string(host) + f + "/b.png", f + "/b.png"},
		{"file:" + f + "/b.png", f + "/b.png"},
		{"file://" + f + "/%C3%BC%25.png", f + "/\xc3\xbc%.png"},
		{"file://" + f + "/%C3%A9t%C3%A9.png", f + "/\xc3\xa9t\xc3\xa9.png"},
		{"file://" + f + "/b.png?size=2#top", f + "/b.png"},
		{"file://" + f + "/%23b.png", f + "/#b.png"},
		{"file://" + f + "/100%25", f + "/100%"},
		{"file://" + f + "/a%2Fb.png", f + "/a/b.png"},
		{"file://elsewhere.example" + f + "/b.png", ""},
		{"file://localhost", ""},
		{"file://" + f + "/bad%2", ""},
		{"file://" + f + "/bad%zz.png", ""},
		{"file://" + f + "/nul%00.png", ""},
	};
}

#endif
