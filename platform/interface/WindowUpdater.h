#ifndef _WINDOW_UPDATER_H
#define _WINDOW_UPDATER_H

#include <cmath>

#include "Rect.h"

namespace BPrivate {

class Canvas;

// The area a window has to draw at its next update, and the canvas its views draw on while
// the update runs. Invalidations before an update are merged into one area.
class WindowUpdater {
public:
	void Invalidate(BRect area)
	{
		if (!area.IsValid())
			return;
		// Whole pixels: a fractional edge still needs its pixel drawn.
		area = BRect(std::floor(area.left), std::floor(area.top), std::ceil(area.right),
			std::ceil(area.bottom));
		fArea = fPending ? (fArea | area) : area;
		fPending = true;
	}

	bool Pending() const { return fPending; }

	BRect TakeArea()
	{
		fPending = false;
		return fArea;
	}

	Canvas* CurrentCanvas() const { return fCanvas; }
	void SetCanvas(Canvas* canvas) { fCanvas = canvas; }

private:
	BRect fArea;
	bool fPending = false;
	Canvas* fCanvas = nullptr;
};

} // namespace BPrivate

#endif
