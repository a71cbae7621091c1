#ifndef _INVOKER_H
#define _INVOKER_H

#include "SupportDefs.h"

class BHandler;
class BLooper;
class BMessage;

// Something that sends a message when it is used: a menu item, a button. It owns its message.
class BInvoker {
public:
	BInvoker();
	// Takes ownership of message (which may be null).
	explicit BInvoker(BMessage* message, const BHandler* handler = nullptr,
		const BLooper* looper = nullptr);
	virtual ~BInvoker();

	BInvoker(const BInvoker&) = delete;
	BInvoker& operator=(const BInvoker&) = delete;

	// Replaces and deletes the message held so far; takes ownership of the new one.
	virtual status_t SetMessage(BMessage* message);
	BMessage* Message() const { return fMessage; }
	// The message's what code, or 0 without a message.
	uint32 Command() const;

	// Where Invoke() posts: the handler's looper, or the looper itself when handler is null.
	virtual status_t SetTarget(const BHandler* handler, const BLooper* looper = nullptr);
	BHandler* Target(BLooper** looper = nullptr) const;
	bool IsTargetLocal() const { return true; }

	// Posts a copy of message (or of Message() when null) to the target. B_BAD_VALUE without
	// a message, B_BAD_HANDLER without a target.
	virtual status_t Invoke(BMessage* message = nullptr);

private:
	BMessage* fMessage = nullptr;
	BHandler* fHandler = nullptr;
	BLooper* fLooper = nullptr;
};

#endif
