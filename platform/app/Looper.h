#ifndef _LOOPER_H
#define _LOOPER_H

#include <memory>
#include <vector>

#include "Handler.h"
#include "OS.h"

class BMessage;

namespace BPrivate {
class LooperState;
}

// A message queue with a thread of its own. Run() starts the thread, which handles one
// message at a time with the looper locked. When the loop ends, the looper's thread deletes
// the looper; a looper that never ran is deleted by Quit() itself.
//
// Posting and locking look the looper up first, so PostMessage() and Lock() on a looper
// that has gone fail instead of touching freed memory.
class BLooper : public BHandler {
public:
	explicit BLooper(const char* name = nullptr);
	virtual ~BLooper();

	// Starts the looper's thread and returns its id; B_BAD_THREAD_STATE when it runs already.
	virtual thread_id Run();

	// From the looper's thread: the loop ends after the current message. From another
	// thread: the same, and Quit() waits until the looper's thread has ended, so the looper
	// is gone when it returns. The caller's locks on the looper are released either way;
	// a caller that does not hold the lock takes it first.
	virtual void Quit();

	// Asked when B_QUIT_REQUESTED arrives; true lets the looper quit.
	virtual bool QuitRequested();

	// Callable from any thread. The message is copied. B_OK, or B_BAD_VALUE once the
	// looper is gone or quitting.
	status_t PostMessage(uint32 what);
	status_t PostMessage(BMessage* message);
	// For handler, which must belong to this looper (null: the looper itself).
	status_t PostMessage(BMessage* message, BHandler* handler);

	// A recursive lock, held by the looper's thread while it handles a message. Lock()
	// waits and gives false when the looper is gone (or goes while waiting).
	bool Lock();
	void Unlock();
	// Whether the calling thread holds the lock.
	bool IsLocked() const;

	// The looper's thread; -1 before Run().
	thread_id Thread() const { return fThread; }

	// B_QUIT_REQUESTED asks QuitRequested() and quits when it agrees; everything else goes
	// to handler's MessageReceived (the looper's own when handler is null).
	virtual void DispatchMessage(BMessage* message, BHandler* handler);

	void AddHandler(BHandler* handler);
	bool RemoveHandler(BHandler* handler);
	int32 CountHandlers() const { return static_cast<int32>(fHandlers.size()); }
	BHandler* HandlerAt(int32 index) const;

	// The message being handled, null between messages.
	BMessage* CurrentMessage() const { return fCurrentMessage; }

protected:
	// An eventfd that is readable while messages wait (or Quit() wants the loop to look).
	int MessageQueueFd() const;
	// Pops one message without blocking; null when the queue is empty. The caller owns it.
	// target, when given, receives the handler the message was posted to (null: the looper).
	BMessage* NextQueuedMessage(BHandler** target = nullptr);
	// Handles one popped message as the default loop does: locks, dispatches to target (or
	// the looper) with CurrentMessage() set, unlocks and deletes the message.
	void DispatchQueuedMessage(BMessage* message, BHandler* target = nullptr);
	// The thread's body. The default waits on the queue and dispatches each message under
	// the lock until QuitPending(); an override must return once QuitPending() is true.
	virtual void task_looper();
	bool QuitPending() const;

private:
	friend class BApplication;

	static status_t _ThreadEntry(BLooper* looper, std::shared_ptr<BPrivate::LooperState> state);

	std::shared_ptr<BPrivate::LooperState> fState;
	thread_id fThread = -1;
	BMessage* fCurrentMessage = nullptr;
	std::vector<BHandler*> fHandlers;
};

#endif
