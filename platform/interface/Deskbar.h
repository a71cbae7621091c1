#ifndef _DESKBAR_H
#define _DESKBAR_H

#include "Rect.h"
#include "SupportDefs.h"

// The desktop's task bar: the dock window on the main screen.
class BDeskbar {
public:
	BDeskbar();

	bool IsRunning() const { return fFrame.IsValid(); }
	// The screen rectangle the task bar covers, read when the object was made; the default
	// (invalid) rectangle when there is none.
	BRect Frame() const { return fFrame; }

private:
	BRect fFrame;
};

#endif
