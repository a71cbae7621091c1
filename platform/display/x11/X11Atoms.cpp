/*
 * Interns a fixed list of atom names in a single request to the server and stores each result in
 * its own member of Atoms, pairing the two lists by position.
 */
#include "X11Atoms.h"

namespace BPrivate::x11 {

Atoms::Atoms(Display* display)
{
	const char* names[] = {"WM_PROTOCOLS", "WM_DELETE_WINDOW", "WM_STATE", "UTF8_STRING",
		"_NET_WM_NAME", "_NET_WM_ICON_NAME", "_NET_WM_PID", "_NET_WM_STATE",
		"_NET_WM_STATE_FULLSCREEN", "_NET_WM_WINDOW_TYPE", "_NET_WM_WINDOW_TYPE_NORMAL",
		"_NET_WM_WINDOW_TYPE_DIALOG", "_NET_WM_WINDOW_TYPE_DOCK", "_NET_CLIENT_LIST",
		"_NET_WM_DESKTOP", "_MOTIF_WM_HINTS", "_NET_ACTIVE_WINDOW", "_NET_WM_USER_TIME",
		"_NET_STARTUP_ID", "_NET_STARTUP_INFO_BEGIN", "_NET_STARTUP_INFO",
		"_VIMB_TIMESTAMP"};
	// Entry i receives the atom of names[i], so a new name and its member go in at the same place
	// in both lists; the assertion below catches a missing entry, not a swapped pair.
	Atom* atoms[] = {&wmProtocols, &wmDeleteWindow, &wmState, &utf8String, &netWmName,
		&netWmIconName, &netWmPid, &netWmState, &netWmStateFullscreen, &netWmWindowType,
		&netWmWindowTypeNormal, &netWmWindowTypeDialog, &netWmWindowTypeDock,
		&netClientList, &netWmDesktop, &motifWmHints, &netActiveWindow, &netWmUserTime,
		&netStartupId, &netStartupInfoBegin, &netStartupInfo, &timestamp};
	constexpr int kCount = sizeof(names) / sizeof(names[0]);
	static_assert(kCount == sizeof(atoms) / sizeof(atoms[0]));
	Atom values[kCount];
	XInternAtoms(display, const_cast<char**>(names), kCount, False, values);
	for (int i = 0; i < kCount; i++)
		*atoms[i] = values[i];
}

} // namespace BPrivate::x11
