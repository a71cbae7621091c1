#ifndef _X11_CONNECTION_H
#define _X11_CONNECTION_H

#include <X11/Xlib.h>

#include <deque>
#include <map>
#include <memory>
#include <set>
#include <string>

#include "Display.h"
#include "X11Atoms.h"
#include "X11Xlib.h"

namespace BPrivate::x11 {

class X11Window;

// One window thread's connection to the X server: its windows, and their events.
class X11Connection : public DisplayConnection {
public:
	X11Connection(Display* display, std::unique_ptr<LossState> loss);
	~X11Connection() override;

	// The display offers a visual the back buffers can be drawn for.
	bool IsUsable() const { return fVisual != nullptr; }

	bool IsHeadless() const override { return false; }
	bool IsLost() const override { return fLoss->lost.load(std::memory_order_relaxed); }
	int EventFd() const override { return ConnectionNumber(fDisplay); }
	float UIScale() const override { return fUIScale; }

	std::unique_ptr<DisplayWindow> CreateWindow(const WindowParams& params) override;
	bool NextEvent(DisplayEvent* event) override;
	int WaitLimit() override;
	bool HasPendingEvents() override;

	uint32 Modifiers() override;
	BPoint PointerPosition() override;
	status_t GrabInput(DisplayWindow* window) override;
	void UngrabInput() override;
	void Flush() override;

	void Forget(X11Window* window);

	// The server's time now: the time stamp of a property change on a window of our own.
	uint32 ServerTime();
	// Tells the launcher that the launch with this startup id is complete, so that its
	// feedback (a busy pointer, a task bar entry) ends.
	void EndStartup(const std::string& startupId);

	Display* fDisplay;
	Atoms fAtoms;
	Visual* fVisual = nullptr;
	int fDepth = 24;
	Colormap fColormap = 0;
	bool fOwnColormap = false;
	bool fShm = false;

private:
	// An unmapped window of our own for time stamps and startup messages.
	Window _HelperWindow();
	// Queues the event (if any) that a native event makes.
	void _Translate(const XEvent& native);

	// Handed to the library with the display, so it lives as long as the display does.
	std::unique_ptr<LossState> fLoss;
	Window fHelperWindow = 0;
	float fUIScale = 1;

	std::map<Window, X11Window*> fWindows;
	// The window managers' frames around our windows.
	std::map<Window, X11Window*> fFrames;
	std::deque<DisplayEvent> fQueue;
	std::set<unsigned int> fKeysDown;
	int32 fLastButton = 0;
	bigtime_t fLastClickTime = 0;
	int32 fClicks = 0;
};

} // namespace BPrivate::x11

#endif
