#ifndef _X11_SCREENS_H
#define _X11_SCREENS_H

#include <X11/Xlib.h>

#include <vector>

#include "Rect.h"
#include "SupportDefs.h"

// What a display tells of its screens: monitors, the task bar, the colour profile, the scale
// of the desktop's text.
namespace BPrivate::x11 {

// The rectangle of a width x height area at x, y (right and bottom inclusive).
inline BRect
RectOf(int x, int y, int width, int height)
{
	return BRect(x, y, x + width - 1, y + height - 1);
}

// The monitors, the primary one as main; the root window when XRandR has none.
std::vector<BRect> QueryScreens(Display* display, int32* mainScreen);

// The root window's _ICC_PROFILE, where colour-managed desktops publish the screen's
// profile, if there is one of at most maxSize bytes.
bool QueryScreenProfile(Display* display, std::vector<uint8>* profile, size_t maxSize);

// The first viewable dock window that lies on the main screen, cut to the main screen.
bool QueryDock(Display* display, BRect* frame);

// Screen pixels per pixel of menus and alerts: GDK_SCALE (a whole number) when it is set,
// else Xft.dpi from the server's resources over 96, else 1.
float UIScaleOf(Display* display);

} // namespace BPrivate::x11

#endif
