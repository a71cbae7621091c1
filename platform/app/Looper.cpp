/*
 * Runs a message queue on its own thread and hands each message to the looper or one of its
 * handlers while holding the looper's lock. Posting, locking and quitting fetch the shared state
 * from LooperList instead of reading the member, because the looper may already be deleted. Run
 * starts the thread, task_looper pops and dispatches until a quit is pending, and _ThreadEntry
 * then deletes the object. Handlers are only referenced, never owned.
 */
#include "Looper.h"

#include <algorithm>

#include "AppDefs.h"
#include "LooperList.h"
#include "LooperState.h"
#include "Message.h"
#include "ThreadRegistry.h"

using BPrivate::LooperList;
using BPrivate::LooperState;

BLooper::BLooper(const char* name)
	:
	BHandler(name),
	fState(std::make_shared<LooperState>())
{
	LooperList::Add(this, fState);
}

BLooper::~BLooper()
{
	// Leaving the list first makes new lookups fail; Close() then turns away threads that already
	// hold the state.
	LooperList::Remove(this);
	fState->Close();
	for (BHandler* handler : fHandlers) {
		handler->fLooper = nullptr;
		if (handler->fNextHandler == this)
			handler->fNextHandler = nullptr;
	}
	fHandlers.clear();
}

thread_id
BLooper::Run()
{
	// The id is not reset after a successful start, so a looper runs at most once.
	if (fState->thread.load() >= 0)
		return B_BAD_THREAD_STATE;
	if (fState->Fd() < 0)
		return B_NO_MORE_FDS;

	thread_id id = BPrivate::ThreadRegistry::Reserve();
	fThread = id;
	// Published before the thread starts, so that a Quit() from inside the new thread recognises
	// itself. A failed start undoes it.
	fState->thread.store(id);
	std::shared_ptr<LooperState> state = fState;
	status_t status = BPrivate::ThreadRegistry::Spawn(id, Name(),
		[this, state]() { return _ThreadEntry(this, state); });
	if (status != B_OK) {
		fThread = -1;
		fState->thread.store(-1);
		return status;
	}
	return id;
}

// The state is passed separately because it must outlive the looper deleted here. The lock taken
// before the delete is never unlocked: the destructor's Close() clears its owner and wakes the
// waiters, whose Lock() then fails.
status_t
BLooper::_ThreadEntry(BLooper* looper, std::shared_ptr<LooperState> state)
{
	looper->task_looper();
	// The looper is deleted with its lock held, so no one else is inside it meanwhile.
	if (state->Lock())
		delete looper;
	return B_OK;
}

void
BLooper::Quit()
{
	std::shared_ptr<LooperState> state = LooperList::Find(this);
	if (state == nullptr)
		return;
	thread_id thread = state->thread.load();
	// The looper's own thread only sets the flag and returns to its loop; waiting for itself would
	// never end.
	if (thread >= 0 && thread == find_thread(nullptr)) {
		state->RequestQuit();
		return;
	}
	if (!state->IsLockedByCaller() && !state->Lock()) {
		// Gone meanwhile; its thread may still be ending.
		if (thread >= 0)
			wait_for_thread(thread, nullptr);
		return;
	}
	// With the lock held, no message is being handled by another thread at this point.
	state->RequestQuit();
	if (thread < 0) {
		delete this;
		return;
	}
	// Drops every nested hold, not just one. The looper's thread needs the lock to finish and to
	// delete the looper, so waiting with a hold left would deadlock. The object may be gone from
	// here on.
	state->ReleaseCaller();
	wait_for_thread(thread, nullptr);
}

bool
BLooper::QuitRequested()
{
	return true;
}

status_t
BLooper::PostMessage(uint32 what)
{
	BMessage message(what);
	return PostMessage(&message, nullptr);
}

status_t
BLooper::PostMessage(BMessage* message)
{
	return PostMessage(message, nullptr);
}

status_t
BLooper::PostMessage(BMessage* message, BHandler* handler)
{
	if (message == nullptr)
		return B_BAD_VALUE;
	std::shared_ptr<LooperState> state = LooperList::Find(this);
	if (state == nullptr)
		return B_BAD_VALUE;
	// The looper is not in its own handler list, so a message kept under its pointer would be
	// discarded at dispatch.
	if (handler == this)
		handler = nullptr;
	if (handler != nullptr && handler->Looper() != this)
		return B_MISMATCHED_VALUES;
	return state->Post(std::make_unique<BMessage>(*message), handler);
}

bool
BLooper::Lock()
{
	std::shared_ptr<LooperState> state = LooperList::Find(this);
	return state != nullptr && state->Lock();
}

void
BLooper::Unlock()
{
	std::shared_ptr<LooperState> state = LooperList::Find(this);
	if (state != nullptr)
		state->Unlock();
}

bool
BLooper::IsLocked() const
{
	std::shared_ptr<LooperState> state = LooperList::Find(this);
	return state != nullptr && state->IsLockedByCaller();
}

void
BLooper::DispatchMessage(BMessage* message, BHandler* handler)
{
	if (message == nullptr)
		return;
	if (handler == nullptr)
		handler = this;
	// Only a quit request aimed at the looper is treated specially; one posted to another handler
	// reaches it as an ordinary message.
	if (handler == this && message->what == B_QUIT_REQUESTED) {
		if (QuitRequested())
			Quit();
		return;
	}
	handler->MessageReceived(message);
}

void
BLooper::AddHandler(BHandler* handler)
{
	if (handler == nullptr || handler == this || handler->fLooper == this)
		return;
	if (handler->fLooper != nullptr)
		handler->fLooper->RemoveHandler(handler);
	handler->fLooper = this;
	// A next handler that was set beforehand is kept.
	if (handler->fNextHandler == nullptr)
		handler->fNextHandler = this;
	fHandlers.push_back(handler);
}

bool
BLooper::RemoveHandler(BHandler* handler)
{
	auto found = std::find(fHandlers.begin(), fHandlers.end(), handler);
	if (found == fHandlers.end())
		return false;
	fHandlers.erase(found);
	handler->fLooper = nullptr;
	if (handler->fNextHandler == this)
		handler->fNextHandler = nullptr;
	return true;
}

BHandler*
BLooper::HandlerAt(int32 index) const
{
	if (index < 0 || index >= CountHandlers())
		return nullptr;
	return fHandlers[static_cast<size_t>(index)];
}

int
BLooper::MessageQueueFd() const
{
	return fState->Fd();
}

BMessage*
BLooper::NextQueuedMessage(BHandler** target)
{
	return fState->Pop(target).release();
}

void
BLooper::DispatchQueuedMessage(BMessage* message, BHandler* target)
{
	// Frees the message on every way out, including when the lock is refused or the target has
	// been removed.
	std::unique_ptr<BMessage> owned(message);
	if (owned == nullptr || !fState->Lock())
		return;
	// A handler removed since the message was posted no longer takes it.
	if (target == nullptr || std::find(fHandlers.begin(), fHandlers.end(), target)
			!= fHandlers.end()) {
		// Restored afterwards, so a dispatch nested inside another leaves the outer message
		// current.
		BMessage* previous = fCurrentMessage;
		fCurrentMessage = message;
		DispatchMessage(message, target != nullptr ? target : this);
		fCurrentMessage = previous;
	}
	fState->Unlock();
}

void
BLooper::task_looper()
{
	// Checked before each pop, so messages still queued when a quit is requested are not handled.
	while (!QuitPending()) {
		BHandler* target = nullptr;
		BMessage* message = NextQueuedMessage(&target);
		if (message == nullptr) {
			fState->WaitForMessages();
			continue;
		}
		DispatchQueuedMessage(message, target);
	}
}

bool
BLooper::QuitPending() const
{
	return fState->QuitPending();
}
