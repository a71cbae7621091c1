#ifndef _HANDLER_H
#define _HANDLER_H

#include <string>

#include "SupportDefs.h"

class BLooper;
class BMessage;

// Something that messages are handed to: a looper, a window, a view.
class BHandler {
public:
	explicit BHandler(const char* name = nullptr);
	virtual ~BHandler();

	BHandler(const BHandler&) = delete;
	BHandler& operator=(const BHandler&) = delete;

	const char* Name() const { return fName.c_str(); }
	void SetName(const char* name);

	// The looper this handler was added to; null when it belongs to none.
	BLooper* Looper() const { return fLooper; }

	// A message this handler does not know goes to the next handler, when there is one, and
	// is otherwise dropped.
	virtual void MessageReceived(BMessage* message);

	BHandler* NextHandler() const { return fNextHandler; }
	void SetNextHandler(BHandler* handler);

private:
	friend class BLooper;

	std::string fName;
	BLooper* fLooper = nullptr;
	BHandler* fNextHandler = nullptr;
};

#endif
