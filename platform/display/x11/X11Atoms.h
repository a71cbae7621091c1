#ifndef _X11_ATOMS_H
#define _X11_ATOMS_H

#include <X11/Xlib.h>

namespace BPrivate::x11 {

// The atoms a connection uses, interned together in one round trip.
struct Atoms {
	Atom wmProtocols, wmDeleteWindow, wmState, utf8String, netWmName, netWmIconName, netWmPid,
		netWmState, netWmStateFullscreen, netWmWindowType, netWmWindowTypeNormal,
		netWmWindowTypeDialog, netWmWindowTypeDock, netClientList, netWmDesktop, motifWmHints,
		netActiveWindow, netWmUserTime, netStartupId, netStartupInfoBegin, netStartupInfo,
		timestamp;

	explicit Atoms(Display* display);
};

} // namespace BPrivate::x11

#endif
