#ifndef _THREAD_REGISTRY_H
#define _THREAD_REGISTRY_H

#include <functional>

#include "SupportDefs.h"

namespace BPrivate {

// The threads the platform starts, so that they can be found and waited for by id. An ended
// thread stays known until someone waits for it; only the most recent few ended threads that
// nobody waited for are kept, the older ones are reaped.
class ThreadRegistry {
public:
	// A fresh id for Spawn(), so that a caller can publish it before the thread runs.
	static thread_id Reserve();
	// Starts body in a new thread under the reserved id.
	static status_t Spawn(thread_id id, const char* name, std::function<status_t()> body);

	static status_t Wait(thread_id thread, status_t* exitValue);
	static thread_id Current();
	static thread_id Find(const char* name);
};

} // namespace BPrivate

#endif
