/*
 * Gives window tests a view that logs its hook calls and a guard that shows a window and quits it
 * when the scope ends. Including the header switches the process to the headless display during
 * static initialisation. Hooks append to the log through _Record, often in a window's thread,
 * while the test reads copies of it, so both sides take the same mutex. A separate atomic counter
 * notices two threads in _Record at once.
 */
#ifndef _TEST_RECORDING_H
#define _TEST_RECORDING_H

#include <atomic>
#include <mutex>
#include <string>
#include <vector>

#include "AppDefs.h"
#include "Display.h"
#include "HeadlessHooks.h"
#include "InterfaceDefs.h"
#include "Message.h"
#include "OS.h"
#include "View.h"
#include "Window.h"

// The headless display, chosen before any window of the test program exists.
inline const bool kHeadlessChosen = (BPrivate::UseHeadlessDisplay(), true);

// A hook fills just the fields it has values for; the defaults let designated initialisers leave
// out the rest.
struct HookCall {
	std::string hook = {};
	thread_id thread = -1;
	std::string bytes = {};
	uint32 modifiers = 0;
	bool repeat = false;
	BPoint where = {};
	BRect rect = {};
	uint32 what = 0;
	float delta = 0;
	bigtime_t when = 0;
};

// Writes down every hook call with its thread; notices two hooks running at once.
class RecordingView : public BView {
public:
	RecordingView(BRect frame, uint32 flags = B_WILL_DRAW | B_FRAME_EVENTS | B_PULSE_NEEDED,
		uint32 resizingMode = B_FOLLOW_ALL_SIDES)
		:
		BView(frame, "recording", resizingMode, flags)
	{
	}

	void AttachedToWindow() override
	{
		// Key hooks go to the focus view, so the focus is claimed as soon as there is a window.
		MakeFocus(true);
		_Record({.hook = "AttachedToWindow"});
	}
	void Draw(BRect update) override { _Record({.hook = "Draw", .rect = update}); }
	void FrameResized(float width, float height) override
	{
		_Record({.hook = "FrameResized", .rect = BRect(0, 0, width, height)});
	}
	void KeyDown(const char* bytes, int32 numBytes) override
	{
		int32 repeat = 0;
		// A message without this field counts as a first press, since repeat starts at 0.
		Window()->CurrentMessage()->FindInt32("be:key_repeat", &repeat);
		_Record({.hook = "KeyDown", .bytes = std::string(bytes, size_t(numBytes)),
			.modifiers = modifiers(), .repeat = repeat != 0});
	}
	void KeyUp(const char* bytes, int32 numBytes) override
	{
		_Record({.hook = "KeyUp", .bytes = std::string(bytes, size_t(numBytes)),
			.modifiers = modifiers()});
	}
	void MouseDown(BPoint where) override
	{
		_Record({.hook = "MouseDown", .modifiers = modifiers(), .where = where});
	}
	void Pulse() override { _Record({.hook = "Pulse"}); }
	void MessageReceived(BMessage* message) override
	{
		float delta = 0;
		message->FindFloat("be:wheel_delta_y", &delta);
		_Record({.hook = "MessageReceived", .what = message->what, .delta = delta});
		// Long enough for a second thread to get in, were hooks not serialised.
		if (message->what == 'slow')
			snooze(2000);
	}

	// Returns copies in logged order, so a test can read them while the window thread appends. An
	// empty name selects every call.
	std::vector<HookCall> Calls(const std::string& hook = "")
	{
		std::lock_guard guard(fLock);
		std::vector<HookCall> calls;
		for (const HookCall& call : fCalls) {
			if (hook.empty() || call.hook == hook)
				calls.push_back(call);
		}
		return calls;
	}
	size_t Count(const std::string& hook) { return Calls(hook).size(); }
	void Forget()
	{
		std::lock_guard guard(fLock);
		fCalls.clear();
	}
	bool Overlapped() const { return fOverlapped.load(); }

private:
	void _Record(HookCall call)
	{
		// fetch_add returns the count before this entry, so a second thread arriving sees 1 and
		// sets a flag that Forget does not clear.
		if (fInside.fetch_add(1) != 0)
			fOverlapped.store(true);
		call.thread = find_thread(nullptr);
		call.when = system_time();
		{
			std::lock_guard guard(fLock);
			fCalls.push_back(std::move(call));
		}
		fInside.fetch_sub(1);
	}

	std::mutex fLock;
	std::vector<HookCall> fCalls;
	std::atomic<int> fInside{0};
	std::atomic<bool> fOverlapped{false};
};

// A shown window that is closed (and so deleted) when the test ends.
class ShownWindow {
public:
	explicit ShownWindow(BWindow* window) : fWindow(window) { fWindow->Show(); }
	~ShownWindow() { Close(); }

	BWindow* operator->() const { return fWindow; }
	BWindow* Get() const { return fWindow; }

	void Close()
	{
		// Quit needs the lock and deletes the window; clearing the pointer makes a second Close,
		// as from the destructor, do nothing.
		if (fWindow != nullptr && fWindow->Lock())
			fWindow->Quit();
		fWindow = nullptr;
	}

private:
	BWindow* fWindow;
};

#endif
