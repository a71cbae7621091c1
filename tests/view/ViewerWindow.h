#ifndef _VIMB_TEST_VIEWER_WINDOW_H
#define _VIMB_TEST_VIEWER_WINDOW_H

// A real viewer window on the headless display, shown and driven the way the platform drives
// it, with the view's state read under the window's lock.

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <ostream>
#include <string>

#include "Bitmap.h"
#include "Entry.h"
#include "GraphicView.h"
#include "HeadlessHooks.h"
#include "InterfaceDefs.h"
#include "Message.h"
#include "OS.h"
#include "VimbApplication.h"
#include "VimbWindow.h"

#include "TestTree.h"
#include "XServer.h"

namespace vimb_test {

namespace Headless = BPrivate::Headless;

inline entry_ref
RefFor(const fs::path& path)
{
	entry_ref ref;
	EXPECT_EQ(get_ref_for_path(path.c_str(), &ref), B_OK) << path;
	return ref;
}

inline BRect
StandardFrame()
{
	BRect frame = kStandardWindowFrame;
	frame.OffsetTo(StandardWindowLocation());
	return frame;
}

class ViewerWindow {
public:
	explicit ViewerWindow(const entry_ref& folder, BRect frame = StandardFrame(),
		uint32 flags = B_ASYNCHRONOUS_CONTROLS | B_QUIT_ON_WINDOW_CLOSE)
	{
		fWindow = new VimbWindow(frame, kStandardWindowTitle, B_TITLED_WINDOW_LOOK,
			B_NORMAL_WINDOW_FEEL, flags, folder);
		fWindow->Show();
		fThread = fWindow->Thread();
		Idle();
	}
	~ViewerWindow() { Close(); }

	ViewerWindow(const ViewerWindow&) = delete;
	ViewerWindow& operator=(const ViewerWindow&) = delete;

	VimbWindow* Window() const { return fWindow; }
	bool IsOpen() const { return fWindow != nullptr; }

	// Runs f(view) under the window's lock.
	template<typename F>
	auto WithView(F f)
	{
		struct Unlocker {
			BWindow* window;
			~Unlocker() { window->Unlock(); }
		};
		EXPECT_TRUE(fWindow->Lock());
		Unlocker unlocker{fWindow};
		return f(fWindow->View());
	}

	// Waits for the window to handle what was sent: long enough for the largest picture
	// decoded on a busy machine.
	bool Idle() { return Headless::WaitUntilIdle(fWindow, 60000000); }

	std::string Title() { return Headless::Title(fWindow).String(); }
	BRect Frame() { return Headless::Frame(fWindow); }

	void Key(const char* bytes, uint32 modifiers = 0)
	{
		Headless::SendKey(fWindow, bytes, modifiers);
		Idle();
	}

	void Post(uint32 what)
	{
		BMessage message(what);
		Post(&message);
	}
	void Post(BMessage* message)
	{
		fWindow->PostMessage(message, fWindow->View());
		Idle();
	}

	// Quits the window as its close box would, and waits until its destructor has run.
	void Close()
	{
		if (fWindow == nullptr)
			return;
		if (fWindow->Lock())
			fWindow->Quit();
		fWindow = nullptr;
	}

	// The window quits by itself (its view asked it to): waits until its thread has ended,
	// its destructors (which save the settings) with it, and forgets it.
	void Forget()
	{
		fWindow = nullptr;
		if (fThread >= 0)
			wait_for_thread(fThread, nullptr);
		fThread = -1;
	}

private:
	VimbWindow* fWindow = nullptr;
	thread_id fThread = -1;
};

// One presented pixel of a window, in window coordinates.
inline Rgb
PixelAt(const BBitmap& pixels, int x, int y)
{
	const uint8_t* row = static_cast<const uint8_t*>(pixels.Bits()) + y * pixels.BytesPerRow();
	uint32_t value;
	memcpy(&value, row + 4 * x, sizeof value);
	return Rgb{uint8_t(value >> 16), uint8_t(value >> 8), uint8_t(value)};
}

inline std::ostream&
operator<<(std::ostream& out, const Rgb& color)
{
	return out << "rgb(" << int(color.r) << ", " << int(color.g) << ", " << int(color.b) << ")";
}

} // namespace vimb_test

#endif
