#ifndef _SCREEN_H
#define _SCREEN_H

#include <vector>

#include "InterfaceDefs.h"
#include "Rect.h"
#include "SupportDefs.h"

class BWindow;

// One screen (a monitor) of the desktop. The main screen is the primary monitor.
class BScreen {
public:
	explicit BScreen(screen_id id = B_MAIN_SCREEN_ID);
	// The screen that holds most of the window.
	explicit BScreen(BWindow* window);

	bool IsValid() const { return fValid; }
	status_t SetToNext();
	screen_id ID() const { return fID; }
	// In screen coordinates: (0, 0, 1279, 799) for a lone 1280x800 monitor. Invalid when the
	// screen does not exist.
	BRect Frame() const { return fFrame; }

private:
	void _SetTo(const std::vector<BRect>& frames, int32 index);

	screen_id fID = B_MAIN_SCREEN_ID;
	BRect fFrame;
	bool fValid = false;
};

#endif
