/*
 * Picks one monitor out of the display's list, by index or by the largest overlap with a window.
 * Each lookup asks the display anew; the BScreen keeps a copy of the frame, which later monitor
 * changes do not update.
 */
#include "Screen.h"

#include <vector>

#include "Display.h"
#include "Window.h"

namespace {

// The screens with the main one first, so that an id is an index.
std::vector<BRect>
Screens()
{
	std::vector<BRect> frames;
	int32 mainScreen = 0;
	if (BPrivate::CurrentDisplay().GetScreens(&frames, &mainScreen) != B_OK)
		return {};
	if (mainScreen > 0 && size_t(mainScreen) < frames.size())
		std::swap(frames[0], frames[size_t(mainScreen)]);
	return frames;
}

float
Area(BRect rect)
{
	// Edges are inclusive: a frame from 0 to 1279 has Width() 1279 but covers 1280 pixels.
	return rect.IsValid() ? (rect.Width() + 1) * (rect.Height() + 1) : 0;
}

} // namespace

BScreen::BScreen(screen_id id)
{
	_SetTo(Screens(), id.id);
}

BScreen::BScreen(BWindow* window)
{
	std::vector<BRect> frames = Screens();
	int32 best = 0;
	if (window != nullptr) {
		float bestArea = 0;
		for (size_t i = 0; i < frames.size(); i++) {
			float area = Area(frames[i] & window->Frame());
			// On a tie the earlier screen stays, and a window that overlaps none gets index 0.
			if (area > bestArea) {
				bestArea = area;
				best = int32(i);
			}
		}
	}
	_SetTo(frames, best);
}

status_t
BScreen::SetToNext()
{
	BScreen next(screen_id{fID.id + 1});
	if (!next.IsValid())
		return B_ERROR;
	*this = next;
	return B_OK;
}

void
BScreen::_SetTo(const std::vector<BRect>& frames, int32 index)
{
	fValid = index >= 0 && size_t(index) < frames.size();
	fID = screen_id{index};
	fFrame = fValid ? frames[size_t(index)] : BRect();
}
