/*
 * Messages pass down a chain of next handlers until one overrides MessageReceived, and a destroyed
 * handler leaves its looper.
 */
#include "Handler.h"

#include "Looper.h"

BHandler::BHandler(const char* name)
	:
	fName(name != nullptr ? name : "")
{
}

BHandler::~BHandler()
{
	// A looper can be its own fLooper, and its BLooper part is already destroyed here, so it is
	// not called.
	if (fLooper != nullptr && fLooper != this)
		fLooper->RemoveHandler(this);
}

void
BHandler::SetName(const char* name)
{
	fName = name != nullptr ? name : "";
}

void
BHandler::MessageReceived(BMessage* message)
{
	if (fNextHandler != nullptr && fNextHandler != this)
		fNextHandler->MessageReceived(message);
}

void
BHandler::SetNextHandler(BHandler* handler)
{
	fNextHandler = handler;
}
