/*
 * Turns test calls into display events for a window, reads back what its native window shows, and
 * keeps scripted answers for menus and alerts. Input calls fill in a DisplayEvent and pass it
 * through Send, which looks up the native window and drops the event when there is none. The
 * queries do the same lookup and fall back to an empty value. Scripted answers and the record of
 * what was asked share one process-wide store: tests queue answers, the Take functions remove them
 * oldest first, and every access holds the store's lock.
 */
#include "HeadlessHooks.h"

#include <cstring>
#include <deque>
#include <mutex>

#include "Bitmap.h"
#include "Display.h"
#include "Message.h"
#include "View.h"
#include "Window.h"

namespace BPrivate::Headless {

namespace {

// The scripted answers for menus and alerts, and what they were asked. One per process.
struct Scripts {
	// Guards all the fields below, so that a count and the value recorded with it change together.
	std::mutex lock;
	std::deque<std::vector<std::string>> popUpAnswers;
	std::deque<int32> alertAnswers;
	int32 popUpGoCount = 0;
	BPoint lastPopUpWhere;
	int32 alertCount = 0;
	BString lastAlertText;
};

// Built on first use; the language makes that initialisation safe when several threads arrive at
// once.
Scripts&
TheScripts()
{
	static Scripts scripts;
	return scripts;
}

// A result of 0 means there is no native window to talk to, which callers check before going
// further.
native_window
NativeOf(BWindow* window)
{
	return window != nullptr ? window->_NativeId() : 0;
}

void
Send(BWindow* window, const DisplayEvent& event)
{
	native_window native = NativeOf(window);
	if (native != 0)
		SendEvent(native, event);
}

DisplayEvent
KeyEvent(DisplayEventType type, const char* bytes, uint32 modifiers, bool repeat)
{
	DisplayEvent event;
	event.type = type;
	event.modifiers = modifiers;
	event.repeat = repeat;
	// Null is treated as an empty string, which gives key 0. Longer input is cut so that the last
	// byte stays free for the terminator.
	strncpy(event.bytes, bytes != nullptr ? bytes : "", sizeof(event.bytes) - 1);
	// The cast keeps bytes above 127 positive: a UTF-8 lead byte of 0xC3 gives key 195, and "\x1d"
	// gives 29.
	event.key = static_cast<uint8>(event.bytes[0]);
	return event;
}

} // namespace

void
SendKeyDown(BWindow* window, const char* bytes, uint32 modifiers, bool repeat)
{
	Send(window, KeyEvent(DisplayEventType::kKeyDown, bytes, modifiers, repeat));
}

void
SendKeyUp(BWindow* window, const char* bytes, uint32 modifiers)
{
	Send(window, KeyEvent(DisplayEventType::kKeyUp, bytes, modifiers, false));
}

void
SendKey(BWindow* window, const char* bytes, uint32 modifiers)
{
	SendKeyDown(window, bytes, modifiers);
	SendKeyUp(window, bytes, modifiers);
}

void
SendHeldKey(BWindow* window, const char* bytes, int32 repeats, uint32 modifiers)
{
	SendKeyDown(window, bytes, modifiers);
	// With repeats at 3 the window gets four key-downs, the last three marked as repeats; zero or
	// less leaves just the first.
	for (int32 i = 0; i < repeats; i++)
		SendKeyDown(window, bytes, modifiers, true);
}

void
SendMouseDown(BWindow* window, BPoint where, int32 buttons, uint32 modifiers)
{
	DisplayEvent event;
	event.type = DisplayEventType::kMouseDown;
	event.where = where;
	event.buttons = buttons;
	event.clicks = 1;
	event.modifiers = modifiers;
	Send(window, event);
	// The release reuses the press's event, so position, click count and modifiers carry over;
	// only the type and the buttons, now none, differ.
	event.type = DisplayEventType::kMouseUp;
	event.buttons = 0;
	Send(window, event);
}

void
SendMouseDown(BView* view, BPoint where, int32 buttons, uint32 modifiers)
{
	// A view outside any window has nowhere to send the click, so nothing happens.
	if (view != nullptr && view->Window() != nullptr)
		SendMouseDown(view->Window(), view->ConvertToWindow(where), buttons, modifiers);
}

void
SendWheel(BWindow* window, float deltaY, float deltaX)
{
	DisplayEvent event;
	event.type = DisplayEventType::kWheel;
	event.wheelDeltaX = deltaX;
	event.wheelDeltaY = deltaY;
	Send(window, event);
}

void
SendCloseRequest(BWindow* window)
{
	DisplayEvent event;
	event.type = DisplayEventType::kCloseRequested;
	Send(window, event);
}

void
SendFrameChange(BWindow* window, BRect frame)
{
	DisplayEvent event;
	event.type = DisplayEventType::kFrameChanged;
	event.rect = frame;
	Send(window, event);
}

void
SendVisibility(BWindow* window, bool visible)
{
	DisplayEvent event;
	event.type = DisplayEventType::kVisibilityChanged;
	event.visible = visible;
	Send(window, event);
}

BString
Title(BWindow* window)
{
	native_window native = NativeOf(window);
	// The native_window argument selects the display's own overload, so this is not a recursive
	// call.
	return native != 0 ? Title(native) : BString();
}

BRect
Frame(BWindow* window)
{
	native_window native = NativeOf(window);
	return native != 0 ? Frame(native) : BRect();
}

bool
IsShown(BWindow* window)
{
	native_window native = NativeOf(window);
	return native != 0 && IsShown(native);
}

std::unique_ptr<BBitmap>
Pixels(BWindow* window)
{
	native_window native = NativeOf(window);
	PresentedPixels pixels;
	if (native == 0 || !Pixels(native, &pixels))
		return nullptr;
	// Bounds include their last pixel, so 640 pixels across end at 639.
	auto copy = std::make_unique<BBitmap>(BRect(0, 0, pixels.width - 1, pixels.height - 1));
	if (!copy->IsValid())
		return nullptr;
	// Presented rows are read as tightly packed, four bytes a pixel, while the bitmap advances by
	// its own BytesPerRow, hence a copy row by row.
	size_t row = size_t(pixels.width) * 4;
	for (int32 y = 0; y < pixels.height; y++) {
		memcpy(static_cast<uint8*>(copy->Bits()) + size_t(y) * copy->BytesPerRow(),
			pixels.bytes.data() + size_t(y) * row, row);
	}
	return copy;
}

int32
PresentCount(BWindow* window)
{
	native_window native = NativeOf(window);
	return native != 0 ? PresentCount(native) : 0;
}

int32
ActivationCount(BWindow* window, BString* startupId)
{
	native_window native = NativeOf(window);
	// Without a native window startupId is left untouched.
	return native != 0 ? ActivationCount(native, startupId) : 0;
}

bool
WaitUntilIdle(BWindow* window, bigtime_t timeout)
{
	native_window native = NativeOf(window);
	// The check is registered before its message is posted, so the token already exists when the
	// window answers; 0 means there is nothing to wait for.
	int64 token = native != 0 ? BeginIdleCheck(native) : 0;
	if (token == 0)
		return false;
	BMessage check(kIdleCheck);
	check.AddInt64("token", token);
	// A check that could not be posted is answered at once, and forgotten.
	if (window->PostMessage(&check) != B_OK)
		timeout = 0;
	return WaitForIdle(token, timeout);
}

void
QueuePopUpAnswer(const std::vector<std::string>& path)
{
	std::lock_guard guard(TheScripts().lock);
	TheScripts().popUpAnswers.push_back(path);
}

void
QueueAlertAnswer(int32 buttonIndex)
{
	std::lock_guard guard(TheScripts().lock);
	TheScripts().alertAnswers.push_back(buttonIndex);
}

void
ClearScripts()
{
	Scripts& scripts = TheScripts();
	std::lock_guard guard(scripts.lock);
	// Unused answers go along with the records, so nothing carries over into the next script.
	scripts.popUpAnswers.clear();
	scripts.alertAnswers.clear();
	scripts.popUpGoCount = 0;
	scripts.lastPopUpWhere = BPoint();
	scripts.alertCount = 0;
	scripts.lastAlertText = BString();
}

bool
TakePopUpAnswer(std::vector<std::string>* path)
{
	Scripts& scripts = TheScripts();
	std::lock_guard guard(scripts.lock);
	if (scripts.popUpAnswers.empty())
		return false;
	*path = std::move(scripts.popUpAnswers.front());
	// The labels were moved out first, since this destroys the front entry. On an empty queue path
	// keeps what the caller had.
	scripts.popUpAnswers.pop_front();
	return true;
}

bool
TakeAlertAnswer(int32* buttonIndex)
{
	Scripts& scripts = TheScripts();
	std::lock_guard guard(scripts.lock);
	if (scripts.alertAnswers.empty())
		return false;
	*buttonIndex = scripts.alertAnswers.front();
	scripts.alertAnswers.pop_front();
	return true;
}

void
RecordPopUpGo(BPoint screenWhere)
{
	std::lock_guard guard(TheScripts().lock);
	TheScripts().popUpGoCount++;
	TheScripts().lastPopUpWhere = screenWhere;
}

void
RecordAlert(const char* text)
{
	std::lock_guard guard(TheScripts().lock);
	TheScripts().alertCount++;
	// Null text is recorded as an empty string, and the alert still counts.
	TheScripts().lastAlertText = text != nullptr ? text : "";
}

int32
PopUpGoCount()
{
	std::lock_guard guard(TheScripts().lock);
	return TheScripts().popUpGoCount;
}

BPoint
LastPopUpWhere()
{
	std::lock_guard guard(TheScripts().lock);
	return TheScripts().lastPopUpWhere;
}

int32
AlertCount()
{
	std::lock_guard guard(TheScripts().lock);
	return TheScripts().alertCount;
}

BString
LastAlertText()
{
	std::lock_guard guard(TheScripts().lock);
	// The returned string is constructed before the guard is released, so a concurrent RecordAlert
	// cannot change it halfway.
	return TheScripts().lastAlertText;
}

} // namespace BPrivate::Headless
