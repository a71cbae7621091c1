#ifndef _VIMB_APPLICATION_H
#define _VIMB_APPLICATION_H

#include "Application.h"
#include "Point.h"
#include "Rect.h"

class BMessage;

inline constexpr char kApplicationSignature[] = "application/x-vnd.dorvakin-Vimb";

// Every viewer window starts with this frame, moved to StandardWindowLocation(), and this
// title; its saved frame, when there is one, replaces the frame at once.
inline constexpr BRect kStandardWindowFrame(100, 100, 300, 300);
inline constexpr char kStandardWindowTitle[] = "Graphic Viewer";

// Opens one viewer window per batch of documents, or one on the last folder when started
// without any.
class VimbApplication : public BApplication {
public:
	VimbApplication();
	virtual ~VimbApplication();

	void ReadyToRun() override;
	void RefsReceived(BMessage* message) override;

private:
	bool fRefsOpened;
};

// Where a new window's left-top corner goes: beside the task bar when it covers the usual spot.
BPoint StandardWindowLocation();

#endif
