#ifndef _QUIT_SIGNALS_H
#define _QUIT_SIGNALS_H

#include "SupportDefs.h"

namespace BPrivate {

// SIGTERM, SIGHUP and SIGINT as a descriptor to poll: the handler only notes the signal and
// writes one byte to a pipe, and the pipe is never drained, so every loop that polls Fd() sees
// it. A signal that the process ignored when the handlers were installed stays ignored.
class QuitSignals {
public:
	// One more user; the first one installs the handlers.
	static status_t Acquire();
	// One user less; the last one puts back the earlier handlers and, when reraise is set and
	// a signal came meanwhile, raises it again so that the earlier handling takes place.
	static void Release(bool reraise);

	// Readable once a signal came; -1 while no handler is installed.
	static int Fd();
	// The first signal that came, or 0.
	static int Caught();
};

} // namespace BPrivate

#endif
