#ifndef _LOOPER_STATE_H
#define _LOOPER_STATE_H

#include <atomic>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>

#include "SupportDefs.h"

class BHandler;
class BMessage;

namespace BPrivate {

// What of a looper outlives it: its queue and its lock. Posting threads and threads waiting
// for the lock hold it, so a looper deleting itself never pulls memory from under them.
class LooperState {
public:
	LooperState();
	~LooperState();

	LooperState(const LooperState&) = delete;
	LooperState& operator=(const LooperState&) = delete;

	// B_BAD_VALUE once the looper is quitting or gone.
	status_t Post(std::unique_ptr<BMessage> message, BHandler* target);
	// Ahead of everything already queued, in the order given.
	void PostFirst(std::unique_ptr<BMessage> message);
	std::unique_ptr<BMessage> Pop(BHandler** target);
	// Blocks until the queue fd is readable.
	void WaitForMessages();
	int Fd() const { return fEventFd; }

	// Refuses further posts and makes the queue fd readable, so the loop looks.
	void RequestQuit();
	bool QuitPending() const { return fQuitPending.load(); }

	bool Lock();
	void Unlock();
	bool IsLockedByCaller() const;
	// Drops every hold the calling thread has on the lock.
	void ReleaseCaller();

	// The looper's thread, published before it starts; -1 when it never ran.
	std::atomic<thread_id> thread{-1};

	// The looper is gone: the lock and the queue refuse everyone from now on.
	void Close();

private:
	void _Signal();
	void _Drain();

	struct Entry {
		std::unique_ptr<BMessage> message;
		BHandler* target;
	};

	int fEventFd = -1;
	std::mutex fQueueLock;
	std::deque<Entry> fQueue;
	bool fAcceptsPosts = true;
	std::atomic<bool> fQuitPending{false};

	mutable std::mutex fLock;
	std::condition_variable fLockFree;
	thread_id fOwner = -1;
	int32 fOwnerCount = 0;
	bool fClosed = false;
};

} // namespace BPrivate

#endif
