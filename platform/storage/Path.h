#ifndef _PATH_H
#define _PATH_H

#include <string>

#include "SupportDefs.h"

struct entry_ref;
class BEntry;

// An absolute path held as text. Nothing is resolved unless normalizing is asked for: "."
// and ".." stay as written, links are not followed, and the entry need not exist.
class BPath {
public:
	BPath() = default;
	BPath(const char* dir, const char* leaf = nullptr, bool normalize = false);
	BPath(const entry_ref* ref);
	BPath(const BEntry* entry);
	BPath(const BPath& other) = default;
	BPath& operator=(const BPath& other) = default;
	BPath& operator=(const char* path);
	~BPath() = default;

	// A relative dir is taken from the current folder; a leaf must be relative.
	status_t SetTo(const char* dir, const char* leaf = nullptr, bool normalize = false);
	status_t SetTo(const entry_ref* ref);
	status_t SetTo(const BEntry* entry);
	void Unset();
	status_t InitCheck() const { return fStatus; }

	status_t Append(const char* leaf, bool normalize = false);
	// B_ENTRY_NOT_FOUND for the root.
	status_t GetParent(BPath* parent) const;

	// Null when unset.
	const char* Path() const;
	// The last component; null when unset, "" for the root.
	const char* Leaf() const;

	bool operator==(const BPath& other) const;
	bool operator==(const char* path) const;
	bool operator!=(const BPath& other) const { return !(*this == other); }

private:
	std::string fPath;
	status_t fStatus = B_NO_INIT;
};

#endif
