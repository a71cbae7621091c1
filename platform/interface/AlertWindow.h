#ifndef _ALERT_WINDOW_H
#define _ALERT_WINDOW_H

#include <memory>
#include <optional>
#include <vector>

#include "Display.h"
#include "InterfaceDefs.h"
#include "Rect.h"
#include "String.h"

typedef struct _cairo cairo_t;
typedef struct _PangoLayout PangoLayout;

class BAlert;
class BWindow;

namespace BPrivate {

// An alert on the screen: a dialog window transient for the caller's window, centred on it
// (or on the main screen), with an information sign, the text with its line breaks and the
// buttons, the last of which is the default.
class AlertWindow {
public:
	// parent: the caller's native window and frame, when there is one.
	static std::unique_ptr<AlertWindow> Open(DisplayConnection& connection, const BAlert& alert,
		DisplayWindow* parent, std::optional<BRect> parentFrame, BRect screen);
	~AlertWindow();

	AlertWindow(const AlertWindow&) = delete;
	AlertWindow& operator=(const AlertWindow&) = delete;

	// Where a window of that size goes: centred on the parent frame (or the screen) and kept
	// inside the screen.
	static BRect Place(int32 width, int32 height, std::optional<BRect> parentFrame, BRect screen);

	// Runs the nested loop until a button is pressed; other windows' events go to caller's
	// modal hook. The index of the button, or -1 when the display went away.
	int32 Run(BWindow* caller);

	// One event: true when the alert took it. Keys are taken from every window of the
	// connection: Enter presses the default button, Escape the first one, a button's
	// shortcut that button. A click presses the button it is released on.
	bool HandleEvent(const DisplayEvent& event);
	bool IsDone() const { return fResult >= 0 || fFailed; }
	int32 Result() const { return fResult; }

	native_window Id() const { return fWindow->Id(); }
	BRect Frame() const { return fFrame; }
	// Button frames in window coordinates.
	BRect ButtonFrame(int32 index) const;

private:
	// scale: screen pixels per pixel of the look.
	AlertWindow(const BAlert& alert, float scale);
	void _Layout(button_width rule);
	void _Draw();
	void _DrawButton(cairo_t* cairo, int32 index);
	void _DrawSign(cairo_t* cairo);
	int32 _ButtonAt(BPoint where) const;
	void _SetPressed(int32 index);

	float fScale = 1;
	int32 fButtonCount = 0;
	char fShortcuts[3] = {};
	PangoLayout* fText = nullptr;
	std::vector<PangoLayout*> fLabels;
	std::vector<BRect> fButtons;
	int32 fWidth = 0;
	int32 fHeight = 0;
	BRect fTextFrame;
	BRect fFrame;
	int32 fPressed = -1;
	int32 fResult = -1;
	bool fFailed = false;
	std::unique_ptr<DisplayWindow> fWindow;
	DisplayConnection* fConnection = nullptr;
};

} // namespace BPrivate

#endif
