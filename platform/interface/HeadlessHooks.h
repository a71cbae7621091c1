#ifndef _HEADLESS_HOOKS_H
#define _HEADLESS_HOOKS_H

#include <memory>
#include <string>
#include <vector>

#include "HeadlessDisplay.h"
#include "Point.h"
#include "Rect.h"
#include "String.h"
#include "SupportDefs.h"

class BBitmap;
class BView;
class BWindow;

// Test hooks for windows, views, menus and alerts on the headless display. Call
// BPrivate::UseHeadlessDisplay() first. Input goes to a shown window's event queue and is
// handled in the window's thread, as input from a server would be; use WaitUntilIdle before
// looking at the result.
namespace BPrivate::Headless {

// Keys: bytes are UTF-8 or one key code of InterfaceDefs.h ("\x1d" is the right arrow).
void SendKeyDown(BWindow* window, const char* bytes, uint32 modifiers = 0, bool repeat = false);
void SendKeyUp(BWindow* window, const char* bytes, uint32 modifiers = 0);
// A key-down followed by its key-up.
void SendKey(BWindow* window, const char* bytes, uint32 modifiers = 0);
// A held key: one key-down, then repeats auto-repeated key-downs, no key-up.
void SendHeldKey(BWindow* window, const char* bytes, int32 repeats, uint32 modifiers = 0);

// A press and release at a point in window coordinates.
void SendMouseDown(BWindow* window, BPoint where, int32 buttons = 1, uint32 modifiers = 0);
// The same at a point in a view's coordinates, to the view's window.
void SendMouseDown(BView* view, BPoint where, int32 buttons = 1, uint32 modifiers = 0);
// One wheel step: deltaY +1 is towards the user (down), -1 away.
void SendWheel(BWindow* window, float deltaY, float deltaX = 0);
// The close box.
void SendCloseRequest(BWindow* window);
// The user (or a window manager) moved or resized the window to frame.
void SendFrameChange(BWindow* window, BRect frame);
// The window went out of sight (minimised, wholly covered) or came back.
void SendVisibility(BWindow* window, bool visible);

// What the window shows: title and frame of its native window, and a copy of the pixels last
// presented (null while it has presented nothing).
BString Title(BWindow* window);
BRect Frame(BWindow* window);
bool IsShown(BWindow* window);
std::unique_ptr<BBitmap> Pixels(BWindow* window);
// How often the window has presented.
int32 PresentCount(BWindow* window);
// How often the window was asked to come to the front, and the last startup id it was given.
int32 ActivationCount(BWindow* window, BString* startupId = nullptr);

// Waits until the window has handled every event and message queued so far and drawn what it
// had to. False when the timeout passed or the window quit meanwhile.
bool WaitUntilIdle(BWindow* window, bigtime_t timeout = 5000000);

// Scripted answers for menus and alerts, taken in order. A pop-up answer is the path of labels
// to choose ({"Mode", "Scale"}); an empty path chooses nothing. Without a queued answer a pop-up
// chooses nothing and an alert answers with its last button.
void QueuePopUpAnswer(const std::vector<std::string>& path);
void QueueAlertAnswer(int32 buttonIndex);
void ClearScripts();

// For the menu and alert code on a headless connection.
bool TakePopUpAnswer(std::vector<std::string>* path);
bool TakeAlertAnswer(int32* buttonIndex);
void RecordPopUpGo(BPoint screenWhere);
void RecordAlert(const char* text);

// What the menus and alerts were asked.
int32 PopUpGoCount();
BPoint LastPopUpWhere();
int32 AlertCount();
BString LastAlertText();

// Platform use: the message WaitUntilIdle posts to a window, which the window answers with
// NotifyIdle once it has nothing left to do.
constexpr uint32 kIdleCheck = '_IDL';

} // namespace BPrivate::Headless

#endif
