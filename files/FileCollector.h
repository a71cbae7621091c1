#ifndef FILE_COLLECTOR_H
#define FILE_COLLECTOR_H

#include <atomic>
#include <list>
#include <memory>
#include <memory_resource>
#include <string>
#include <sys/stat.h>
#include <vector>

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
// anyone looks reads the folder once. Listing keeps every entry; the type tests then run on
// background threads, and a step tests the entries it passes over that are not done yet, so
// the first entry of a large folder is there long before the last one is tested.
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
	enum : uint8 { kUntested, kPassed, kFailed };

	// One listing of the folder: its type, the folder as its entries' references name it,
	// and the entries' names, one after the other. Kept while its entries are listed.
	struct Listing {
		std::string type;
		entry_ref folder;
		std::vector<char> names;
	};

	// A listed entry, the outcome of its type test, and the key of the current sort, read
	// once per sort. Its reference is made when it is handed out or tested, so that a large
	// folder is listed without making one for every entry. The listing and the name never
	// change; the outcome is set once, by whichever thread tests the entry first.
	struct Item {
		Item(const Listing* itemListing, const char* itemName, uint8 itemListedType)
			: listing(itemListing), name(itemName), listedType(itemListedType) {}

		const Listing* listing;
		const char* name;
		uint8 listedType;
		std::atomic<uint8> test {kUntested};
		int64 key = 0;
		bool readable = true;
	};
	typedef std::pmr::list<Item> ItemList;
	class Tests;
	class StatReader;

	void Sort();
	void Collect(const char* type);
	// Lists the folder now if that is still owed, sorted if a sort is owed too.
	void _Fill();
	// Collect, the new entries in the current sort order when sorted.
	void _Collect(const char* type, bool sorted);
	// Whether the entry passes its type test, testing it now if no thread has yet.
	static bool _Passes(Item& item);
	// The entry's reference; false when there is no memory for it.
	static bool _MakeRef(const Item& item, entry_ref* ref);
	// Whether the entry is the one the reference names (device, folder and name).
	static bool _IsEntry(const Item& item, const entry_ref& ref);
	// The first entry from it on that passes, or the end.
	ItemList::iterator _PassingFrom(ItemList::iterator it);
	// Tests the entries not yet tested, those that can wait on background threads.
	void _StartTests();
	// Ends the background tests, before the entries they look at go away.
	void _StopTests();

	// The list's entries come from one pool, given back whole when the list is emptied: a
	// large folder's entries are not allocated one by one.
	std::pmr::monotonic_buffer_resource fPool;
	ItemList fList{&fPool};
	ItemList::iterator fPosition;
	entry_ref fFolder;
	bool fRewound = true;
	uint32 fSortCode = SORT_BY_NAME;
	bool fReverse = false;
	// The listing still owed: its type, and whether it is to be sorted once listed.
	bool fFillPending = false;
	bool fSortPending = false;
	std::string fPendingType;
	// The listings the entries come from, and the threads still testing them.
	std::list<Listing> fListings;
	std::vector<Item*> fUntested;
	std::unique_ptr<Tests> fTests;
};

#endif
