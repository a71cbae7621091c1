#ifndef _X11_WINDOW_H
#define _X11_WINDOW_H

#include <X11/Xlib.h>

#include <optional>
#include <string>
#include <utility>

#include "Display.h"
#include "X11Buffer.h"

namespace BPrivate::x11 {

class X11Connection;

// A frame the window manager has not confirmed within this time is taken as refused.
constexpr bigtime_t kRequestPatience = 1000000;
// A window the window manager has not taken in this long after it was shown is shown again:
// a request can go unseen, as when the window manager has only just started.
constexpr bigtime_t kMapPatience = 500000;
constexpr int kMapRequests = 5;

// A native window of a connection, with its back buffer.
class X11Window : public DisplayWindow {
public:
	X11Window(X11Connection& connection, const WindowParams& params);
	~X11Window() override;

	bool IsValid() const { return fWindow != 0; }
	native_window Id() const override { return fWindow; }
	BRect Frame() const override { return fFrame; }
	cairo_surface_t* BackBuffer() override { return fBuffer.Surface(); }
	void Present(BRect area) override;
	void SetFrame(BRect frame) override;
	void SetTitle(const char* title) override;
	void Show() override;
	void Hide() override;
	void Activate(const char* startupId, uint32 userTime) override;

	// The window manager put the window on the screen, or took it off.
	void Mapped();
	void Unmapped() { fViewable = false; }

	// Native geometry reports; true (with the frame in event) when the frame changed.
	bool Configured(const XConfigureEvent& configure, DisplayEvent* event);
	// The window manager's frame around the window moved or changed: where the window is now.
	bool FrameConfigured(DisplayEvent* event);
	bool RequestExpired(DisplayEvent* event);
	// When the window is due to be looked after (a map to send again, a frame request to give
	// up on), or 0.
	bigtime_t NextDeadline() const;
	// Shows the window again when the window manager has not taken it in time.
	void MapIfOverdue(bigtime_t now);

private:
	// Shown, not yet on the screen, and still to be asked again if that lasts.
	bool _MapUnanswered() const
	{
		return fMapped && !fViewable && fRole != WindowRole::kPopUp
			&& fMapRequests < kMapRequests;
	}
	// The window manager has taken the window in (it set WM_STATE), shown or not.
	bool _IsManaged() const;
	void _SetFullScreenState(bool fullScreen);
	void _RequestActivation(const std::string& startupId, uint32 time);
	void _SetSizeHints();

	X11Connection& fConnection;
	Display* fDisplay;
	WindowRole fRole;
	uint32 fFlags;
	Window fWindow = 0;
	GC fGC = nullptr;
	BRect fFrame;
	bool fMapped = false;
	bigtime_t fMapTime = 0;
	int fMapRequests = 0;
	bool fFullScreen = false;

	WindowBuffer fBuffer;

	std::optional<BRect> fRequested;
	bigtime_t fRequestTime = 0;
	std::optional<BRect> fRefused;

	bool fViewable = false;
	// An activation asked for before the window was on the screen: startup id and time.
	std::optional<std::pair<std::string, uint32>> fPendingActivation;
};

} // namespace BPrivate::x11

#endif
