/*
 * Holds a message queue mirrored by an eventfd, and a recursive lock built from a mutex and a
 * condition variable. Each half has its own mutex, so posting does not wait for a message being
 * handled. Queue changes and their signals happen under the same mutex, which keeps the fd
 * readable exactly while there is something to look at.
 */
#include "LooperState.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <cerrno>

#include "Message.h"
#include "OS.h"

namespace BPrivate {

LooperState::LooperState()
	:
	fEventFd(eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC))
{
}

LooperState::~LooperState()
{
	if (fEventFd >= 0)
		close(fEventFd);
}

void
LooperState::_Signal()
{
	uint64_t one = 1;
	// Can only fail when the counter is about to overflow, and then it is readable anyway.
	(void)!write(fEventFd, &one, sizeof(one));
}

void
LooperState::_Drain()
{
	// One read resets the whole counter, however many signals were added, and returns at once when
	// it is zero.
	uint64_t count;
	(void)!read(fEventFd, &count, sizeof(count));
}

status_t
LooperState::Post(std::unique_ptr<BMessage> message, BHandler* target)
{
	std::lock_guard<std::mutex> guard(fQueueLock);
	if (!fAcceptsPosts || fEventFd < 0)
		return B_BAD_VALUE;
	fQueue.push_back({std::move(message), target});
	// Later posts find the fd readable already.
	if (fQueue.size() == 1)
		_Signal();
	return B_OK;
}

void
LooperState::PostFirst(std::unique_ptr<BMessage> message)
{
	std::lock_guard<std::mutex> guard(fQueueLock);
	fQueue.push_front({std::move(message), nullptr});
	_Signal();
}

std::unique_ptr<BMessage>
LooperState::Pop(BHandler** target)
{
	std::lock_guard<std::mutex> guard(fQueueLock);
	if (fQueue.empty()) {
		// Once quitting, the fd stays readable so that every poll sees it.
		if (!fQuitPending.load())
			_Drain();
		return nullptr;
	}
	Entry entry = std::move(fQueue.front());
	fQueue.pop_front();
	// Done before the mutex is released; otherwise a post in between could have its signal wiped
	// out.
	if (fQueue.empty() && !fQuitPending.load())
		_Drain();
	if (target != nullptr)
		*target = entry.target;
	return std::move(entry.message);
}

void
LooperState::WaitForMessages()
{
	pollfd wait = {fEventFd, POLLIN, 0};
	while (poll(&wait, 1, -1) < 0 && errno == EINTR) {
	}
}

void
LooperState::RequestQuit()
{
	std::lock_guard<std::mutex> guard(fQueueLock);
	fAcceptsPosts = false;
	// Set under the queue mutex, so Pop() cannot miss the flag and drain the signal that follows.
	fQuitPending.store(true);
	_Signal();
}

bool
LooperState::Lock()
{
	thread_id self = find_thread(nullptr);
	std::unique_lock<std::mutex> guard(fLock);
	if (fClosed)
		return false;
	// Nested locking only counts: two Lock() calls need two Unlock() calls.
	if (fOwner == self) {
		fOwnerCount++;
		return true;
	}
	fLockFree.wait(guard, [this] { return fClosed || fOwner < 0; });
	if (fClosed)
		return false;
	fOwner = self;
	fOwnerCount = 1;
	return true;
}

void
LooperState::Unlock()
{
	std::lock_guard<std::mutex> guard(fLock);
	if (fOwner != find_thread(nullptr))
		return;
	if (--fOwnerCount == 0) {
		fOwner = -1;
		// One waiter is enough, as only one can take the lock; Close() wakes all because each must
		// fail.
		fLockFree.notify_one();
	}
}

bool
LooperState::IsLockedByCaller() const
{
	std::lock_guard<std::mutex> guard(fLock);
	return fOwner >= 0 && fOwner == find_thread(nullptr);
}

void
LooperState::ReleaseCaller()
{
	std::lock_guard<std::mutex> guard(fLock);
	if (fOwner != find_thread(nullptr))
		return;
	fOwner = -1;
	fOwnerCount = 0;
	fLockFree.notify_one();
}

void
LooperState::Close()
{
	{
		// This mutex is let go before the other is taken, so the two are never held together.
		std::lock_guard<std::mutex> guard(fQueueLock);
		fAcceptsPosts = false;
		fQueue.clear();
	}
	std::lock_guard<std::mutex> guard(fLock);
	fClosed = true;
	fOwner = -1;
	fOwnerCount = 0;
	fLockFree.notify_all();
}

} // namespace BPrivate
