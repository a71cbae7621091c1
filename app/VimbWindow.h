#ifndef _VIMB_WINDOW_H
#define _VIMB_WINDOW_H

#include "EntryRef.h"
#include "Rect.h"
#include "SupportDefs.h"
#include "Window.h"

class BMessage;
class GraphicView;

// A viewer window: one GraphicView, a full-screen toggle and a frame kept in the settings.
class VimbWindow : public BWindow {
public:
	VimbWindow(BRect frame, const char* title, window_look look, window_feel feel, uint32 flags,
		entry_ref ref);
	virtual ~VimbWindow();

	void MessageReceived(BMessage* message) override;

	void FullScreen();

	status_t RestoreState();
	status_t SaveState();

	GraphicView* View() const { return fView; }
	BRect NormalPosition() const { return fNormalPosition; }

private:
	GraphicView* fView;
	BRect fNormalPosition;
};

#endif
