#ifndef _ENTRY_H
#define _ENTRY_H

#include <string>
#include <sys/stat.h>

#include "EntryRef.h"
#include "Statable.h"
#include "StorageDefs.h"

class BDirectory;
class BPath;

// One entry of a folder, reached by path. With traversal on, a symbolic link stands for its
// target (a link whose target is missing fails with B_ENTRY_NOT_FOUND); with traversal off
// the entry is the link itself. The entry need not exist, but its folder must.
class BEntry : public BStatable {
public:
	BEntry() = default;
	BEntry(const entry_ref* ref, bool traverse = false);
	BEntry(const char* path, bool traverse = false);
	BEntry(const BDirectory* dir, const char* path, bool traverse = false);
	BEntry(const BEntry& other) = default;
	BEntry& operator=(const BEntry& other) = default;
	~BEntry() override;

	status_t SetTo(const entry_ref* ref, bool traverse = false);
	status_t SetTo(const char* path, bool traverse = false);
	status_t SetTo(const BDirectory* dir, const char* path, bool traverse = false);
	void Unset();
	status_t InitCheck() const { return fStatus; }

	bool Exists() const;
	// The status of the entry itself: a link's own, not its target's (unless traversed).
	status_t GetStat(struct stat* st) const override;

	status_t GetRef(entry_ref* ref) const;
	status_t GetPath(BPath* path) const;
	// The folder holding this entry; B_ENTRY_NOT_FOUND at the root.
	status_t GetParent(BEntry* parent) const;
	status_t GetParent(BDirectory* parent) const;
	// Into a buffer of at least B_FILE_NAME_LENGTH bytes; "/" for the root.
	status_t GetName(char* buffer) const;

	bool operator==(const BEntry& other) const;
	bool operator!=(const BEntry& other) const { return !(*this == other); }

private:
	friend class BDirectory;
	friend class BNode;

	status_t _SetToPath(std::string path, bool traverse, mode_t listedKind = 0);

	// Absolute; the folder part has no links, "." or ".."; the leaf is the entry's own name.
	std::string fPath;
	status_t fStatus = B_NO_INIT;
	// What the entry was found to be when it was set, so that a node made from it at once
	// needs no second look-up; zero when not known.
	mode_t fKindHint = 0;
};

// B_OK and the reference of the entry at path (a link itself, not its target), or
// B_ENTRY_NOT_FOUND when there is no such entry. A relative path is taken from the current
// folder; "." and ".." are resolved.
status_t get_ref_for_path(const char* path, entry_ref* ref);

// Makes the folder and every missing folder above it; B_OK when it exists already as a
// folder, B_NOT_A_DIRECTORY when something else is in the way.
status_t create_directory(const char* path, mode_t mode);

#endif
