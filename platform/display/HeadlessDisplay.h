#ifndef _HEADLESS_DISPLAY_H
#define _HEADLESS_DISPLAY_H

#include <optional>
#include <vector>

#include "Display.h"
#include "Point.h"
#include "Rect.h"
#include "String.h"
#include "SupportDefs.h"

// Hooks of the headless backend, in its own terms: native windows, events and pixels. Call
// BPrivate::UseHeadlessDisplay() first. An event goes to the queue of the connection that made
// the window and is taken from there in that connection's thread, as input from a server would.
namespace BPrivate::Headless {

// The screens (the first is the main one unless mainScreen says otherwise) and the task bar.
// The default is one 1280x800 screen and no task bar.
void SetScreens(const std::vector<BRect>& frames, int32 mainScreen = 0);
void SetDockFrame(std::optional<BRect> frame);

// Queues the event for the window, stamped with the time and given its screen position from
// "where". False when no connection holds that window.
bool SendEvent(native_window window, DisplayEvent event);

// The last presented pixels: premultiplied 32-bit rows of width * 4 bytes.
struct PresentedPixels {
	int32 width = 0;
	int32 height = 0;
	std::vector<uint8> bytes;
};

// What the window shows: its title, frame and a copy of the pixels last presented (false
// while it has presented nothing), and how often it has presented.
BString Title(native_window window);
BRect Frame(native_window window);
bool IsShown(native_window window);
bool Pixels(native_window window, PresentedPixels* pixels);
int32 PresentCount(native_window window);
// How often the window was asked to come to the front, and the last startup id it was given.
int32 ActivationCount(native_window window, BString* startupId = nullptr);
// How many native windows exist now, shown or not.
int32 CountWindows();

// Idle checks. BeginIdleCheck gives a token for the window (0 when there is no such window);
// whoever runs the window answers it with NotifyIdle once it has nothing left to do.
// WaitForIdle waits for that answer and forgets the token: false when the timeout passed or
// the window closed first.
int64 BeginIdleCheck(native_window window);
bool WaitForIdle(int64 token, bigtime_t timeout);
void NotifyIdle(int64 token);

} // namespace BPrivate::Headless

#endif
