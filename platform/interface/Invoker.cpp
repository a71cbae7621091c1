/*
 * Keeps a message and a target, and posts the one to the other on request. SetTarget only stores
 * pointers; Invoke works out the looper from them at call time, through Target. When no looper was
 * given, a handler can therefore join one after it was set.
 */
#include "Invoker.h"

#include "Handler.h"
#include "Looper.h"
#include "Message.h"

BInvoker::BInvoker() = default;

BInvoker::BInvoker(BMessage* message, const BHandler* handler, const BLooper* looper)
	:
	fMessage(message)
{
	SetTarget(handler, looper);
}

BInvoker::~BInvoker()
{
	delete fMessage;
}

status_t
BInvoker::SetMessage(BMessage* message)
{
	// Setting the message already held must not delete it.
	if (message != fMessage) {
		delete fMessage;
		fMessage = message;
	}
	return B_OK;
}

uint32
BInvoker::Command() const
{
	return fMessage != nullptr ? fMessage->what : 0;
}

status_t
BInvoker::SetTarget(const BHandler* handler, const BLooper* looper)
{
	fHandler = const_cast<BHandler*>(handler);
	fLooper = const_cast<BLooper*>(looper);
	return B_OK;
}

BHandler*
BInvoker::Target(BLooper** looper) const
{
	if (looper != nullptr)
		*looper = fLooper != nullptr ? fLooper : (fHandler != nullptr ? fHandler->Looper() : nullptr);
	return fHandler;
}

status_t
BInvoker::Invoke(BMessage* message)
{
	if (message == nullptr)
		message = fMessage;
	if (message == nullptr)
		return B_BAD_VALUE;
	BLooper* looper = nullptr;
	Target(&looper);
	if (looper == nullptr)
		return B_BAD_HANDLER;
	// The handler is named only while it belongs to this looper; otherwise the looper alone gets
	// the message.
	if (fHandler != nullptr && fHandler->Looper() == looper)
		return looper->PostMessage(message, fHandler);
	return looper->PostMessage(message);
}
