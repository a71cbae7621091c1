/*
 * Starts threads under ids drawn from one counter and keeps a record of each until it has been
 * joined. A started thread runs its body and then reports its exit value through Registry::Ended,
 * which wakes the waiters in Wait. One mutex guards the map, the queue of unwaited ids and the
 * record flags, and one condition variable announces both the end and the join. Whoever sets
 * joining takes the std::thread handle and must join it with the lock released.
 */
#include "ThreadRegistry.h"

#include <pthread.h>

#include <atomic>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <system_error>
#include <thread>
#include <unordered_map>
#include <vector>

namespace BPrivate {

namespace {

// Ended threads nobody waited for; beyond this many the oldest are joined and forgotten.
constexpr size_t kMaxUnwaited = 32;

struct ThreadRecord {
	std::string name;
	std::thread thread;
	bool ended = false;
	// Set under the lock by the one party that takes the handle; others leave thread alone and
	// wait for joined.
	bool joining = false;
	bool joined = false;
	status_t exitValue = B_OK;
};

std::atomic<thread_id> sNextId{1};
// -1 means that the thread has no id yet; Current() then gives it one.
thread_local thread_id tCurrent = -1;

class Registry {
public:
	std::mutex lock;
	std::condition_variable changed;
	std::unordered_map<thread_id, std::shared_ptr<ThreadRecord>> threads;
	std::deque<thread_id> unwaited;

	void
	Ended(thread_id id, status_t exitValue)
	{
		std::vector<std::pair<std::shared_ptr<ThreadRecord>, std::thread>> reaped;
		{
			std::lock_guard<std::mutex> guard(lock);
			auto found = threads.find(id);
			if (found != threads.end()) {
				found->second->ended = true;
				found->second->exitValue = exitValue;
				unwaited.push_back(id);
			}
			// The 33rd queued id pushes out the oldest. If a waiter has claimed that thread
			// already, only the queue entry goes. The calling thread's own id is at the back, so
			// it never joins itself.
			while (unwaited.size() > kMaxUnwaited) {
				auto old = threads.find(unwaited.front());
				unwaited.pop_front();
				if (old == threads.end() || old->second->joining)
					continue;
				old->second->joining = true;
				reaped.emplace_back(old->second, std::move(old->second->thread));
				threads.erase(old);
			}
			changed.notify_all();
		}
		if (reaped.empty())
			return;
		// Ended threads only have their return left to run, so this is quick.
		for (auto& [record, thread] : reaped)
			thread.join();
		std::lock_guard<std::mutex> guard(lock);
		for (auto& [record, thread] : reaped)
			record->joined = true;
		changed.notify_all();
	}
};

// Never destroyed: threads may still end while the process exits.
Registry&
registry()
{
	static Registry* sRegistry = new Registry;
	return *sRegistry;
}

// At exit, the threads that have ended but that nobody waited for are joined, so that none
// is left half gone; those still running are left alone.
struct EndedThreadsReaper {
	~EndedThreadsReaper()
	{
		Registry& threads = registry();
		std::vector<std::pair<std::shared_ptr<ThreadRecord>, std::thread>> reaped;
		{
			std::lock_guard<std::mutex> guard(threads.lock);
			for (auto& [id, record] : threads.threads) {
				if (!record->ended || record->joining)
					continue;
				// The record stays in the map, so a later Wait sees joining and does not touch the
				// moved handle.
				record->joining = true;
				reaped.emplace_back(record, std::move(record->thread));
			}
			threads.unwaited.clear();
		}
		for (auto& [record, thread] : reaped)
			thread.join();
		std::lock_guard<std::mutex> guard(threads.lock);
		for (auto& [record, thread] : reaped)
			record->joined = true;
		threads.changed.notify_all();
	}
} sEndedThreadsReaper;

} // namespace

thread_id
ThreadRegistry::Reserve()
{
	return sNextId.fetch_add(1);
}

status_t
ThreadRegistry::Spawn(thread_id newId, const char* name, std::function<status_t()> body)
{
	if (newId < 0)
		return B_BAD_THREAD_ID;
	Registry& threads = registry();
	auto record = std::make_shared<ThreadRecord>();
	record->name = name != nullptr ? name : "";

	// Held until the record is in the map: a body that returns at once blocks in Ended until its
	// record can be found.
	std::lock_guard<std::mutex> guard(threads.lock);
	try {
		record->thread = std::thread([newId, body = std::move(body), name = record->name]() {
			tCurrent = newId;
			// The kernel keeps 15 characters of a thread's name.
			pthread_setname_np(pthread_self(), name.substr(0, 15).c_str());
			status_t result = body();
			registry().Ended(newId, result);
		});
	} catch (const std::system_error& error) {
		return status_from_errno(error.code().value());
	}
	threads.threads.emplace(newId, std::move(record));
	return B_OK;
}

status_t
ThreadRegistry::Wait(thread_id thread, status_t* exitValue)
{
	if (thread == Current())
		return B_NOT_ALLOWED;

	Registry& threads = registry();
	std::unique_lock<std::mutex> guard(threads.lock);
	auto found = threads.threads.find(thread);
	if (found == threads.threads.end())
		return B_BAD_THREAD_ID;
	// The shared pointer keeps the record alive when another waiter erases it from the map.
	std::shared_ptr<ThreadRecord> record = found->second;

	threads.changed.wait(guard, [&] { return record->ended; });
	// Of several waiters the first to wake claims the join; the others wait for joined and read
	// the same exit value.
	if (!record->joining) {
		record->joining = true;
		std::thread handle = std::move(record->thread);
		// The ending thread may still need the lock inside Ended, so joining it with the lock held
		// could deadlock.
		guard.unlock();
		handle.join();
		guard.lock();
		record->joined = true;
		threads.threads.erase(thread);
		std::erase(threads.unwaited, thread);
		threads.changed.notify_all();
	} else {
		threads.changed.wait(guard, [&] { return record->joined; });
	}
	if (exitValue != nullptr)
		*exitValue = record->exitValue;
	return B_OK;
}

thread_id
ThreadRegistry::Current()
{
	// Threads the platform did not start get an id the first time they ask.
	if (tCurrent < 0)
		tCurrent = sNextId.fetch_add(1);
	return tCurrent;
}

thread_id
ThreadRegistry::Find(const char* name)
{
	if (name == nullptr)
		return Current();
	Registry& threads = registry();
	std::lock_guard<std::mutex> guard(threads.lock);
	for (const auto& [id, record] : threads.threads) {
		if (!record->ended && record->name == name)
			return id;
	}
	return B_NAME_NOT_FOUND;
}

} // namespace BPrivate
