#include "FileCollector.h"

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstring>
#include <new>
#include <optional>
#include <system_error>
#include <thread>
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

// Tests the entries of one listing on background threads; any thread may test an entry
// first. They run at normal priority, so that stopping them never waits long behind a busy
// machine.
class FileCollector::Tests {
public:
	explicit Tests(std::vector<Item*> items)
		:
		fItems(std::move(items))
	{
		size_t threads = std::clamp(parallel_for_threads() - 1, 1, 2);
		try {
			fThreads.reserve(threads);
			for (size_t i = 0; i < threads; i++)
				fThreads.emplace_back([this] { _Run(); });
		} catch (const std::exception&) {
			// Fewer threads, or none: what they leave is tested when it is needed.
		}
	}

	~Tests()
	{
		fStop.store(true, std::memory_order_relaxed);
		for (std::thread& thread : fThreads)
			thread.join();
	}

	Tests(const Tests&) = delete;
	Tests& operator=(const Tests&) = delete;

	// Takes up the entries nobody has started on, on this thread and a few more.
	void Help()
	{
		parallel_for(parallel_for_threads(), 1, [this](size_t, size_t) { _Run(); });
	}

private:
	void _Run()
	{
		const size_t count = fItems.size();
		while (!fStop.load(std::memory_order_relaxed)) {
			size_t begin = fNext.fetch_add(kEntriesPerShare, std::memory_order_relaxed);
			if (begin >= count)
				return;
			size_t end = std::min(count, begin + kEntriesPerShare);
			for (size_t i = begin; i < end && !fStop.load(std::memory_order_relaxed); i++)
				FileCollector::_Passes(*fItems[i]);
		}
	}

	const std::vector<Item*> fItems;
	std::atomic<size_t> fNext {0};
	std::atomic<bool> fStop {false};
	std::vector<std::thread> fThreads;
};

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

FileCollector::~FileCollector()
{
	_StopTests();
}

bool
FileCollector::_Passes(Item& item)
{
	uint8 test = item.test.load(std::memory_order_acquire);
	if (test != kUntested)
		return test == kPassed;
	bool passes = false;
	try {
		entry_ref ref;
		passes = _MakeRef(item, &ref)
			&& MFileUtils::IsThisType(&ref, item.listing->type.c_str());
	} catch (const std::bad_alloc&) {
		passes = false;
	}
	// The first outcome stays, so every thread sees the same one.
	uint8 expected = kUntested;
	item.test.compare_exchange_strong(expected, passes ? kPassed : kFailed,
		std::memory_order_acq_rel);
	return item.test.load(std::memory_order_acquire) == kPassed;
}

bool
FileCollector::_MakeRef(const Item& item, entry_ref* ref)
{
	const entry_ref& folder = item.listing->folder;
	entry_ref made(folder.device, folder.directory, item.name, folder.directory_path);
	if (made.name == nullptr || made.directory_path == nullptr)
		return false;
	made.listed_type = item.listedType;
	*ref = std::move(made);
	return true;
}

bool
FileCollector::_IsEntry(const Item& item, const entry_ref& ref)
{
	const entry_ref& folder = item.listing->folder;
	return ref.device == folder.device && ref.directory == folder.directory
		&& ref.name != nullptr && strcmp(ref.name, item.name) == 0;
}

FileCollector::ItemList::iterator
FileCollector::_PassingFrom(ItemList::iterator it)
{
	while (it != fList.end() && !_Passes(*it))
		++it;
	return it;
}

void
FileCollector::_StopTests()
{
	fTests.reset();
}

status_t
FileCollector::GetNextRef(entry_ref* ref)
{
	_Fill();
	// The entry stepped from; when nothing after it passes, it is the last entry.
	ItemList::iterator from = fList.end();
	if (fRewound) {
		fRewound = false;
		fPosition = _PassingFrom(fList.begin());
	} else if (fPosition == fList.end()) {
		fPosition = _PassingFrom(fList.begin());
	} else {
		from = fPosition;
		fPosition = _PassingFrom(std::next(fPosition));
	}

	if (fPosition == fList.end()) {
		fPosition = from;
		return B_ERROR;
	}
	if (ref != nullptr && !_MakeRef(*fPosition, ref))
		return B_NO_MEMORY;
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
	for (ItemList::iterator it = fPosition; it != fList.begin();) {
		--it;
		if (_Passes(*it)) {
			fPosition = it;
			if (ref != nullptr && !_MakeRef(*fPosition, ref))
				return B_NO_MEMORY;
			return B_OK;
		}
	}
	return B_ERROR;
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
	_StartTests();
}

void
FileCollector::ResetTo(entry_ref folder, const char* type)
{
	_StopTests();
	fFolder = std::move(folder);
	fUntested.clear();
	fList.clear();
	fPool.release();
	fListings.clear();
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
	while (fPosition != fList.end() && !(_IsEntry(*fPosition, ref) && _Passes(*fPosition)))
		++fPosition;
	fRewound = false;
}

int32
FileCollector::Count()
{
	_Fill();
	if (fTests != nullptr)
		fTests->Help();
	// Also the entries that a background thread has started on but not finished.
	int32 count = 0;
	for (Item& item : fList)
		count += _Passes(item) ? 1 : 0;
	return count;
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
	bool sorted = fSortPending;
	fSortPending = false;
	_Collect(type.c_str(), sorted);
	_StartTests();
}

namespace {

// An entry's name for sorting: its first bytes as a number that orders as the bytes do, so
// that most comparisons end there without reading the names.
struct NameKey {
	NameKey(const char* entryName, uint32 entryIndex)
		:
		name(entryName != nullptr ? entryName : ""),
		index(entryIndex)
	{
		size_t i = 0;
		for (; i < sizeof(prefix) && name[i] != '\0'; i++)
			prefix = prefix << 8 | static_cast<unsigned char>(name[i]);
		prefix <<= 8 * (sizeof(prefix) - i);
	}

	// As strcmp: bytes unsigned, a name before every longer name it begins; the same name
	// twice (an entry renamed while it was listed) in the order listed, so that the order is
	// total and a sort needs no stability.
	bool operator<(const NameKey& other) const
	{
		if (prefix != other.prefix)
			return prefix < other.prefix;
		int order = strcmp(name, other.name);
		return order != 0 ? order < 0 : index < other.index;
	}

	uint64 prefix = 0;
	const char* name;
	uint32 index;
};

struct StatKeyed {
	bool operator<(const StatKeyed& other) const
	{
		return KeyBefore(readable, key, other.readable, other.key);
	}

	bool readable;
	int64 key;
	uint32 index;
};

// Sorts a large table in parts on a few threads, then merges the parts; the order must be
// total, so that the outcome is the one a single sort gives. Throws std::bad_alloc.
template<typename Key>
void
SortInParts(std::vector<Key>* keys)
{
	constexpr size_t kPartSize = 16384;
	size_t parts = std::min<size_t>(keys->size() / kPartSize,
		std::max(parallel_for_threads(), 1));
	if (parts < 2) {
		std::sort(keys->begin(), keys->end());
		return;
	}
	std::vector<size_t> bounds(parts + 1);
	for (size_t i = 0; i <= parts; i++)
		bounds[i] = keys->size() * i / parts;
	parallel_for(parts, 1, [&](size_t begin, size_t end) {
		for (size_t part = begin; part < end; part++)
			std::sort(keys->begin() + bounds[part], keys->begin() + bounds[part + 1]);
	});
	// Neighbouring runs merged pairwise, each round's merges side by side.
	std::vector<Key> merged(keys->size(), keys->front());
	std::vector<Key>* from = keys;
	std::vector<Key>* to = &merged;
	for (size_t width = 1; width < parts; width *= 2) {
		size_t pairs = (parts + 2 * width - 1) / (2 * width);
		parallel_for(pairs, 1, [&](size_t begin, size_t end) {
			for (size_t pair = begin; pair < end; pair++) {
				size_t first = bounds[2 * width * pair];
				size_t middle = bounds[std::min(parts, 2 * width * pair + width)];
				size_t last = bounds[std::min(parts, 2 * width * (pair + 1))];
				std::merge(from->begin() + first, from->begin() + middle,
					from->begin() + middle, from->begin() + last, to->begin() + first);
			}
		});
		std::swap(from, to);
	}
	if (from != keys)
		keys->swap(merged);
}

// The positions 0 to count - 1 in the stable order of the sort code; the name and the
// status of the entry at a position come from the callbacks. Throws std::bad_alloc.
template<typename NameOf, typename StatOf>
std::vector<uint32>
SortedOrder(size_t count, uint32 sortCode, NameOf nameOf, StatOf statOf)
{
	std::vector<uint32> order(count);
	if (StatKey key = KeyForSortCode(sortCode)) {
		std::vector<StatKeyed> keyed(count);
		// Each entry's status is read once, and the sort compares those keys: the same
		// order as the comparison functions on a folder that holds still, at a fraction of
		// the reads, and never against values that change under the sort.
		parallel_for(count, kEntriesPerShare, [&](size_t begin, size_t end) {
			for (size_t i = begin; i < end; i++) {
				struct stat st;
				bool readable = statOf(i, &st);
				keyed[i] = StatKeyed {readable, readable ? key(st) : 0,
					static_cast<uint32>(i)};
			}
		});
		std::stable_sort(keyed.begin(), keyed.end());
		for (size_t i = 0; i < count; i++)
			order[i] = keyed[i].index;
	} else {
		std::vector<NameKey> named;
		named.reserve(count);
		for (size_t i = 0; i < count; i++)
			named.emplace_back(nameOf(i), static_cast<uint32>(i));
		SortInParts(&named);
		for (size_t i = 0; i < count; i++)
			order[i] = named[i].index;
	}
	return order;
}

} // namespace

// Reads entries' own status, those of the folder from the open folder, the others by path.
class FileCollector::StatReader {
public:
	explicit StatReader(const entry_ref* folder)
		:
		fFolder(folder)
	{
		fFolderOpen = fFolder.GetStat(&fFolderStat) == B_OK;
	}

	bool Read(const Item& item, struct stat* st) const
	{
		const entry_ref& folder = item.listing->folder;
		if (fFolderOpen && folder.device == fFolderStat.st_dev
			&& folder.directory == fFolderStat.st_ino) {
			return fFolder.GetStatFor(item.name, st) == B_OK;
		}
		entry_ref ref;
		return _MakeRef(item, &ref) && BEntry(&ref, false).GetStat(st) == B_OK;
	}

private:
	BDirectory fFolder;
	struct stat fFolderStat;
	bool fFolderOpen;
};

void
FileCollector::Sort()
{
	fSortPending = false;
	StatKey key = KeyForSortCode(fSortCode);
	// Sorted through a table of the list's positions, then relinked in the new order, so
	// that positions stay valid.
	try {
		std::vector<ItemList::iterator> positions;
		positions.reserve(fList.size());
		for (auto it = fList.begin(); it != fList.end(); ++it)
			positions.push_back(it);
		std::optional<StatReader> reader;
		if (key != nullptr)
			reader.emplace(&fFolder);
		std::vector<uint32> order = SortedOrder(positions.size(), fSortCode,
			[&](size_t i) { return positions[i]->name; },
			[&](size_t i, struct stat* st) { return reader->Read(*positions[i], st); });
		for (uint32 i : order)
			fList.splice(fList.end(), fList, positions[i]);
	} catch (const std::bad_alloc&) {
		// Short of memory: the list sorts itself, reading each status once all the same.
		if (key != nullptr) {
			StatReader reader(&fFolder);
			for (Item& item : fList) {
				struct stat st;
				item.readable = reader.Read(item, &st);
				item.key = item.readable ? key(st) : 0;
			}
			fList.sort([](const Item& a, const Item& b) {
				return KeyBefore(a.readable, a.key, b.readable, b.key);
			});
		} else {
			fList.sort([](const Item& a, const Item& b) {
				return NameBefore(a.name, b.name);
			});
		}
	}

	if (fReverse)
		fList.reverse();
	fRewound = true;
}

void
FileCollector::Collect(const char* type)
{
	_Collect(type, false);
}

void
FileCollector::_Collect(const char* type, bool sorted)
{
	// A null type passes no entry.
	if (type == nullptr)
		return;
	BDirectory directory(&fFolder);
	if (directory.InitCheck() != B_OK)
		return;
	// The tests start again afterwards, on what is still untested of both listings.
	_StopTests();

	// The names go into one block, with where each begins and what the listing saw it to be.
	Listing* listing;
	std::vector<uint32> offsets;
	std::vector<uint8> types;
	try {
		listing = &fListings.emplace_back();
		listing->type = type;
		if (directory.GetRefFor("", &listing->folder) != B_OK)
			throw std::bad_alloc();
		const char* name;
		uint8 listedType;
		while (directory.GetNextName(&name, &listedType) == B_OK) {
			size_t length = strlen(name) + 1;
			if (listing->names.size() + length > UINT32_MAX)
				break;
			offsets.push_back(static_cast<uint32>(listing->names.size()));
			types.push_back(listedType);
			listing->names.insert(listing->names.end(), name, name + length);
		}
	} catch (const std::bad_alloc&) {
		// Out of memory: the folder gives no entries, as a folder that can't be read.
		fListings.pop_back();
		return;
	}
	const char* names = listing->names.data();
	const size_t count = offsets.size();

	// Sorted while still a table, the list is made in its order at once.
	std::vector<uint32> order;
	if (sorted) {
		try {
			order = SortedOrder(count, fSortCode,
				[&](size_t i) { return names + offsets[i]; },
				[&](size_t i, struct stat* st) {
					return directory.GetStatFor(names + offsets[i], st) == B_OK;
				});
			if (fReverse)
				std::reverse(order.begin(), order.end());
		} catch (const std::bad_alloc&) {
			order.clear();
		}
	}
	bool sortLater = sorted && order.size() != count;

	try {
		fUntested.reserve(fUntested.size() + count);
		for (size_t i = 0; i < count; i++) {
			size_t at = order.empty() ? i : order[i];
			fUntested.push_back(&fList.emplace_back(listing, names + offsets[at], types[at]));
		}
	} catch (const std::bad_alloc&) {
		// The entries listed so far are kept; those not in the table of untested entries are
		// tested when they are needed.
	}
	if (sortLater)
		Sort();
}

void
FileCollector::_StartTests()
{
	std::vector<Item*> untested = std::move(fUntested);
	fUntested.clear();
	if (untested.size() <= kEntriesPerShare) {
		for (Item* item : untested)
			_Passes(*item);
		return;
	}
	try {
		fTests = std::make_unique<Tests>(std::move(untested));
	} catch (const std::bad_alloc&) {
		// Every entry is then tested when it is first needed.
	}
}
