#ifndef _DIRECTORY_H
#define _DIRECTORY_H

#include <memory>

#include "Entry.h"
#include "ListingAhead.h"
#include "Node.h"

// A folder whose entries are listed one at a time, each once, never "." or "..".
class BDirectory : public BNode {
public:
	BDirectory() = default;
	BDirectory(const entry_ref* ref);
	BDirectory(const BEntry* entry);
	BDirectory(const char* path);
	~BDirectory() override;

	status_t SetTo(const entry_ref* ref);
	status_t SetTo(const BEntry* entry);
	status_t SetTo(const char* path);
	void Unset();

	// B_OK with the next entry; B_ENTRY_NOT_FOUND at the end, or an error status.
	status_t GetNextRef(entry_ref* ref);
	// The same without making a reference: the next entry's name, valid until the next call
	// that lists or closes the folder, and what the listing saw it to be (a DT_ value of
	// dirent.h, 0 when unknown).
	status_t GetNextName(const char** name, uint8* type);
	// The reference GetNextRef gives for the entry of that name.
	status_t GetRefFor(const char* name, entry_ref* ref) const;
	status_t GetNextEntry(BEntry* entry, bool traverse = false);
	status_t Rewind();
	int32 CountEntries();

	status_t GetEntry(BEntry* entry) const;
	bool IsRootDirectory() const;
	// Whether the folder holds an entry of that name (a relative path is taken from here).
	bool Contains(const char* path) const;
	// The status of an entry of this folder itself (a link's own); a relative path is taken
	// from here, without looking the folder up again.
	status_t GetStatFor(const char* path, struct stat* st) const;

private:
	friend class BEntry;

	status_t _Open(std::string path);
	const char* _NextName(unsigned char* type);
	bool _IsOpen() const { return fListing != nullptr; }

	// The folder is read many entries per call into this buffer, so that a folder of
	// 100,000 entries costs a handful of calls rather than thousands.
	std::unique_ptr<char[]> fListing;
	size_t fListed = 0;
	size_t fNext = 0;
	bool fListingEnded = false;
	// What was read of the folder before it was opened here, handed out first.
	std::unique_ptr<BPrivate::ListingAhead::Listed> fAhead;
	size_t fAheadNext = 0;
	dev_t fDevice = 0;
	ino_t fInode = 0;
};

#endif
