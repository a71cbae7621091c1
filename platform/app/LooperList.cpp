/*
 * Keeps one process-wide table from looper addresses to their shared states, behind a single
 * mutex. Loopers enter it when constructed and leave it at the start of destruction.
 */
#include "LooperList.h"

#include <mutex>
#include <unordered_map>

#include "LooperState.h"

namespace BPrivate {

namespace {

struct List {
	std::mutex lock;
	std::unordered_map<const BLooper*, std::shared_ptr<LooperState>> loopers;
};

// Never destroyed: loopers of other threads may still go while the process exits.
List&
list()
{
	static List* sList = new List;
	return *sList;
}

} // namespace

void
LooperList::Add(const BLooper* looper, std::shared_ptr<LooperState> state)
{
	List& all = list();
	std::lock_guard<std::mutex> guard(all.lock);
	all.loopers[looper] = std::move(state);
}

void
LooperList::Remove(const BLooper* looper)
{
	List& all = list();
	std::lock_guard<std::mutex> guard(all.lock);
	all.loopers.erase(looper);
}

// The address is only a key and is never followed, so a deleted looper's pointer can be looked up.
// The returned reference keeps the state alive even if the entry is erased right after.
std::shared_ptr<LooperState>
LooperList::Find(const BLooper* looper)
{
	List& all = list();
	std::lock_guard<std::mutex> guard(all.lock);
	auto found = all.loopers.find(looper);
	return found != all.loopers.end() ? found->second : nullptr;
}

} // namespace BPrivate
