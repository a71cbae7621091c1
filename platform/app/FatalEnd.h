#ifndef _FATAL_END_H
#define _FATAL_END_H

#include "SupportDefs.h"

namespace BPrivate {

// The process cannot go on (its display is gone) but its windows still save their state
// first: every loop that polls Fd() quits, and the process ends with EXIT_FAILURE once they
// are done, or after kPatience at the latest, so that a window that is stuck cannot keep it.
class FatalEnd {
public:
	static constexpr bigtime_t kPatience = 5000000;

	// Once per process; later calls do nothing.
	static void Begin();
	static bool Begun();
	// Readable once Begin was called.
	static int Fd();
	// Ends the process with EXIT_FAILURE when Begin was called, else returns.
	static void ExitIfBegun();
};

} // namespace BPrivate

#endif
