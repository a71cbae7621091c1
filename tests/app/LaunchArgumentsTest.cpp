#include <gtest/gtest.h>

#include <unistd.h>

#include <climits>

#include "LaunchArguments.h"
#include "LaunchChannel.h"
#include "LaunchRequest.h"

using BPrivate::LaunchArguments;
using BPrivate::LaunchChannel;
using BPrivate::LaunchRequest;

namespace {

TEST(LaunchArgumentsTest, DocumentPaths)
{
	char host[HOST_NAME_MAX + 1] = {};
	gethostname(host, sizeof(host) - 1);
	const struct {
		std::string document;
		std::string path;
	} cases[] = {
		{"/a/b.png", "/a/b.png"},
		{"relative/b.png", "relative/b.png"},
		{"file:///a/b%20c.png", "/a/b c.png"},
		{"FILE:///a/b.png", "/a/b.png"},
		{"file://localhost/a/b.png", "/a/b.png"},
		{std::string("file://") + host + "/a/b.png", "/a/b.png"},
		{"file:/a/b.png", "/a/b.png"},
		{"file:///a/%C3%BC%25.png", "/a/\xc3\xbc%.png"},
		{"file:///a/b.png?size=2#top", "/a/b.png"},
		{"file:///a/%23b.png", "/a/#b.png"},
		{"file://elsewhere.example/a/b.png", ""},
		{"file://localhost", ""},
		{"file:relative.png", ""},
		{"file:///a/%2", ""},
		{"file:///a/%zz.png", ""},
		{"file:///a/%00.png", ""},
	};
	for (const auto& row : cases) {
		SCOPED_TRACE(row.document);
		EXPECT_EQ(LaunchArguments::DocumentPath(row.document), row.path);
	}
}

TEST(LaunchArgumentsTest, SocketNameSeparatesSignaturesAndDisplays)
{
	std::string base = LaunchChannel::SocketName("application/x-vnd.a-B", ":0");
	EXPECT_EQ(base.rfind("application_x-vnd.a-B-", 0), 0u) << base;
	EXPECT_EQ(LaunchChannel::SocketName("application/x-vnd.a-B", ":0.0"), base);
	EXPECT_NE(LaunchChannel::SocketName("application/x-vnd.a-B", ":1"), base);
	EXPECT_NE(LaunchChannel::SocketName("application/x-vnd.a-C", ":0"), base);
	EXPECT_LT(LaunchChannel::SocketName(std::string(250, 'x').c_str(), ":0").size(), 64u);
}

TEST(LaunchArgumentsTest, RequestsRoundTripAndStayBounded)
{
	std::vector<std::string> paths = {"/a", "/b c/\xc3\xbc.png"};
	std::vector<uint8> bytes = LaunchRequest::Encode(paths);
	std::vector<std::string> decoded;
	ASSERT_EQ(LaunchRequest::Decode(bytes.data(), bytes.size(), &decoded), B_OK);
	EXPECT_EQ(decoded, paths);

	// What cannot travel is left out rather than sent broken.
	bytes = LaunchRequest::Encode({"relative", "", "/ok", std::string(5000, '/')});
	ASSERT_EQ(LaunchRequest::Decode(bytes.data(), bytes.size(), &decoded), B_OK);
	EXPECT_EQ(decoded, std::vector<std::string>{"/ok"});

	std::vector<std::string> many(5000, "/" + std::string(200, 'p'));
	bytes = LaunchRequest::Encode(many);
	EXPECT_LE(bytes.size(), LaunchRequest::kHeaderSize + LaunchRequest::kMaxPayload);
	ASSERT_EQ(LaunchRequest::Decode(bytes.data(), bytes.size(), &decoded), B_OK);
	EXPECT_GT(decoded.size(), 0u);

	bytes = LaunchRequest::Encode(paths);
	bytes.push_back(0);
	EXPECT_EQ(LaunchRequest::Decode(bytes.data(), bytes.size(), &decoded), B_BAD_DATA);
}

} // namespace
