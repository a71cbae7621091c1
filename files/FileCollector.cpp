#include "FileCollector.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <utility>
#include <vector>

#include "Directory.h"
#include "Entry.h"
#include "MFileUtils.h"
#include "ParallelFor.h"

namespace {

// Entries per share of the work spread over threads: a type test or a status read costs a
// few microseconds, so a share is well under a millisecond, and a folder of a few hundred
// entries is done on the calling thread alone.
constexpr size_t kEntriesPerShare = 256;

typedef int64 (*StatKey)(const struct stat& st);

int64 SizeKey(const struct stat& st) { return st.st_size; }
int64 ChangeTimeKey(const struct stat& st) { return st.st_ctime; }
int64 ModificationTimeKey(const struct stat& st) { return st.st_mtime; }
int64 AccessTimeKey(const struct stat& st) { return st.st_atime; }

// The key of each stat-based sort code; null for the name order (and any unknown code).
StatKey
KeyForSortCode(uint32 sortCode)
{
	switch (sortCode) {
		case SORT_BY_SIZE: return SizeKey;
		case SORT_BY_CREATION_TIME: return ChangeTimeKey;
		case SORT_BY_MODIFICATION_TIME: return ModificationTimeKey;
		case SORT_BY_ACCESS_TIME: return AccessTimeKey;
		default: return nullptr;
	}
}

// An entry whose status cannot be read (removed since the listing, say) sorts after every
// entry whose status can, and such entries keep their earlier order among themselves: a
// strict weak ordering however many entries vanish.
bool
KeyBefore(bool readableA, int64 keyA, bool readableB, int64 keyB)
{
	if (readableA != readableB)
		return readableA;
	return readableA && keyA < keyB;
}

// GetStatAB leaves the record of an unreadable entry zeroed; a real status always has a
// file type in st_mode.
bool
Readable(const struct stat& st)
{
	return st.st_mode != 0;
}

bool
CompareByStat(entry_ref& a, entry_ref& b, StatKey key)
{
	struct stat sa, sb;
	GetStatAB(&a, &b, &sa, &sb);
	return KeyBefore(Readable(sa), key(sa), Readable(sb), key(sb));
}

bool
NameBefore(const char* a, const char* b)
{
	// strcmp compares the bytes as unsigned char.
	return strcmp(a != nullptr ? a : "", b != nullptr ? b : "") < 0;
}

} // namespace

void
GetStatAB(entry_ref* a, entry_ref* b, struct stat* sa, struct stat* sb)
{
	for (auto [ref, st] : {std::pair{a, sa}, std::pair{b, sb}}) {
		if (st == nullptr)
			continue;
		if (BEntry(ref, false).GetStat(st) != B_OK)
			memset(st, 0, sizeof(*st));
	}
}

bool
CompareByName(entry_ref a, entry_ref b)
{
	return NameBefore(a.name, b.name);
}

bool
CompareBySize(entry_ref a, entry_ref b)
{
	return CompareByStat(a, b, SizeKey);
}

bool
CompareByCreationTime(entry_ref a, entry_ref b)
{
	return CompareByStat(a, b, ChangeTimeKey);
}

bool
CompareByModificationTime(entry_ref a, entry_ref b)
{
	return CompareByStat(a, b, ModificationTimeKey);
}

bool
CompareByAccessTime(entry_ref a, entry_ref b)
{
	return CompareByStat(a, b, AccessTimeKey);
}

FileCollector::FileCollector(entry_ref folder, const char* type)
	:
	fFolder(std::move(folder))
{
	if (type != nullptr) {
		fFillPending = true;
		fPendingType = type;
	}
	fRewound = true;
}

FileCollector::~FileCollector() = default;

status_t
FileCollector::GetNextRef(entry_ref* ref)
{
	_Fill();
	if (fRewound) {
		fRewound = false;
		fPosition = fList.begin();
	} else if (fPosition == fList.end()) {
		fPosition = fList.begin();
	} else {
		++fPosition;
	}

	if (fPosition == fList.end()) {
		if (!fList.empty())
			--fPosition;
		return B_ERROR;
	}
	if (ref != nullptr)
		*ref = fPosition->ref;
	return B_OK;
}

status_t
FileCollector::GetPrevRef(entry_ref* ref)
{
	_Fill();
	if (fRewound) {
		fRewound = false;
		fPosition = fList.end();
	}
	if (fList.empty() || fPosition == fList.begin())
		return B_ERROR;
	--fPosition;
	if (ref != nullptr)
		*ref = fPosition->ref;
	return B_OK;
}

entry_ref
FileCollector::GetDirectory() const
{
	return fFolder;
}

void
FileCollector::AddType(const char* type)
{
	_Fill();
	Collect(type);
}

void
FileCollector::ResetTo(entry_ref folder, const char* type)
{
	fFolder = std::move(folder);
	fList.clear();
	fFillPending = type != nullptr;
	fSortPending = fFillPending;
	fPendingType = type != nullptr ? type : "";
	fRewound = true;
}

void
FileCollector::SetPosition(entry_ref ref)
{
	_Fill();
	fPosition = fList.begin();
	while (fPosition != fList.end() && !(fPosition->ref == ref))
		++fPosition;
	fRewound = false;
}

int32
FileCollector::Count()
{
	_Fill();
	return static_cast<int32>(fList.size());
}

void
FileCollector::SortBy(uint32 sortCode, bool reverse)
{
	// One sort can wait for the listing; a second one sorts what the first one left, as a
	// stable sort must, so the folder is listed and sorted the first way before.
	if (fFillPending && !fSortPending) {
		fSortCode = sortCode;
		fReverse = reverse;
		fSortPending = true;
		fRewound = true;
		return;
	}
	_Fill();
	fSortCode = sortCode;
	fReverse = reverse;
	Sort();
}

void
FileCollector::ResetPosition()
{
	fRewound = true;
}

void
FileCollector::_Fill()
{
	if (!fFillPending)
		return;
	fFillPending = false;
	std::string type = std::move(fPendingType);
	fPendingType.clear();
	Collect(type.c_str());
	if (fSortPending) {
		fSortPending = false;
		Sort();
	}
}

void
FileCollector::Sort()
{
	fSortPending = false;
	// The list is sorted through a table of its positions, and relinked in the new order:
	// comparisons touch neighbouring memory, and positions stay valid.
	std::vector<ItemList::iterator> order;
	try {
		order.reserve(fList.size());
	} catch (const std::bad_alloc&) {
		order.clear();
	}
	bool byTable = order.capacity() >= fList.size();
	if (byTable) {
		for (auto it = fList.begin(); it != fList.end(); ++it)
			order.push_back(it);
	}

	// Each entry's status is read once, and the sort compares those keys: the same order
	// as the comparison functions on a folder that holds still, at a fraction of the reads,
	// and never against values that change under the sort.
	if (StatKey key = KeyForSortCode(fSortCode)) {
		// Entries of the folder are looked up from the open folder, the others by path.
		BDirectory folder(&fFolder);
		struct stat folderStat;
		bool folderOpen = folder.GetStat(&folderStat) == B_OK;
		auto readKey = [&](Item& item) {
			struct stat st;
			if (folderOpen && item.ref.device == folderStat.st_dev
				&& item.ref.directory == folderStat.st_ino) {
				item.readable = folder.GetStatFor(item.ref.name, &st) == B_OK;
			} else {
				item.readable = BEntry(&item.ref, false).GetStat(&st) == B_OK;
			}
			item.key = item.readable ? key(st) : 0;
		};
		if (byTable) {
			parallel_for(order.size(), kEntriesPerShare, [&](size_t begin, size_t end) {
				for (size_t i = begin; i < end; i++)
					readKey(*order[i]);
			});
		} else {
			for (Item& item : fList)
				readKey(item);
		}
		auto before = [](const Item& a, const Item& b) {
			return KeyBefore(a.readable, a.key, b.readable, b.key);
		};
		if (byTable) {
			std::stable_sort(order.begin(), order.end(),
				[&](ItemList::iterator a, ItemList::iterator b) { return before(*a, *b); });
		} else {
			fList.sort(before);
		}
	} else {
		auto before = [](const Item& a, const Item& b) {
			return NameBefore(a.ref.name, b.ref.name);
		};
		if (byTable) {
			std::stable_sort(order.begin(), order.end(),
				[&](ItemList::iterator a, ItemList::iterator b) { return before(*a, *b); });
		} else {
			fList.sort(before);
		}
	}
	if (byTable) {
		for (ItemList::iterator it : order)
			fList.splice(fList.end(), fList, it);
	}

	if (fReverse)
		fList.reverse();
	fRewound = true;
}

void
FileCollector::Collect(const char* type)
{
	BDirectory directory(&fFolder);
	if (directory.InitCheck() != B_OK)
		return;

	// The listing first, then the type tests, spread over threads; the entries that pass
	// keep the listing's order.
	std::vector<entry_ref> listed;
	std::vector<uint8> passed;
	try {
		entry_ref ref;
		while (directory.GetNextRef(&ref) == B_OK)
			listed.push_back(std::move(ref));
		passed.resize(listed.size());
	} catch (const std::bad_alloc&) {
		// Out of memory: the folder gives no entries, as a folder that can't be read.
		return;
	}

	parallel_for(listed.size(), kEntriesPerShare, [&](size_t begin, size_t end) {
		for (size_t i = begin; i < end; i++) {
			try {
				passed[i] = MFileUtils::IsThisType(&listed[i], type);
			} catch (const std::bad_alloc&) {
				passed[i] = false;
			}
		}
	});

	for (size_t i = 0; i < listed.size(); i++) {
		if (!passed[i])
			continue;
		// The listing's note of the entry's kind is stale once the list is kept.
		listed[i].listed_type = 0;
		try {
			fList.push_back(Item{std::move(listed[i])});
		} catch (const std::bad_alloc&) {
			return;
		}
	}
}
