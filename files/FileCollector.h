#ifndef FILE_COLLECTOR_H
#define FILE_COLLECTOR_H

#include <list>
#include <string>
#include <sys/stat.h>

#include "EntryRef.h"
#include "SupportDefs.h"

// Sort codes; any other code sorts by name.
enum : uint32 {
	SORT_BY_NAME = 'key0',
	SORT_BY_SIZE = 'key1',
	SORT_BY_CREATION_TIME = 'key2',
	SORT_BY_MODIFICATION_TIME = 'key3',
	SORT_BY_ACCESS_TIME = 'key4',
};

// True when a sorts strictly before b. Names compare as unsigned bytes; the others compare
// the entries' own status (links not followed), "creation" being the status change time,
// and put an entry whose status cannot be read after every entry whose status can.
bool CompareByName(entry_ref a, entry_ref b);
bool CompareBySize(entry_ref a, entry_ref b);
bool CompareByCreationTime(entry_ref a, entry_ref b);
bool CompareByModificationTime(entry_ref a, entry_ref b);
bool CompareByAccessTime(entry_ref a, entry_ref b);

// Fills sa with the status of a and sb with that of b, links not followed. A status that
// cannot be read is left zeroed.
void GetStatAB(entry_ref* a, entry_ref* b, struct stat* sa, struct stat* sb);

// The entries of one folder that are of one type, in one sort order, with a position that
// steps one entry at a time and stops at either end. The folder is listed when its entries
// are first needed, so that a collector aimed at a folder and then sorted or re-aimed before
// anyone looks reads the folder once, not once per step.
class FileCollector {
public:
	FileCollector(entry_ref folder, const char* type);
	~FileCollector();
	FileCollector(const FileCollector&) = delete;
	FileCollector& operator=(const FileCollector&) = delete;

	// B_OK with the neighbouring entry, or B_ERROR (the reference untouched) at either end.
	status_t GetNextRef(entry_ref* ref);
	status_t GetPrevRef(entry_ref* ref);

	entry_ref GetDirectory() const;
	// Appends the folder's entries of another type, unsorted.
	void AddType(const char* type);
	// Lists another folder (or the same one anew), keeping the sort code and direction.
	void ResetTo(entry_ref folder, const char* type);
	// On the first listed entry equal to ref, or on the end position.
	void SetPosition(entry_ref ref);
	int32 Count();
	void SortBy(uint32 sortCode, bool reverse);
	void ResetPosition();

private:
	// An entry with the key of the current sort, read once per sort.
	struct Item {
		entry_ref ref;
		int64 key = 0;
		bool readable = true;
	};
	typedef std::list<Item> ItemList;

	void Sort();
	void Collect(const char* type);
	// Lists the folder now if that is still owed, then sorts it if a sort is owed too.
	void _Fill();

	ItemList fList;
	ItemList::iterator fPosition;
	entry_ref fFolder;
	bool fRewound = true;
	uint32 fSortCode = SORT_BY_NAME;
	bool fReverse = false;
	// The listing still owed: its type, and whether it is to be sorted once listed.
	bool fFillPending = false;
	bool fSortPending = false;
	std::string fPendingType;
};

#endif
