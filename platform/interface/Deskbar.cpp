/*
 * Reads the dock's frame once, at construction; a failed query leaves the rectangle invalid.
 */
#include "Deskbar.h"

#include "Display.h"

BDeskbar::BDeskbar()
{
	if (BPrivate::CurrentDisplay().GetDockFrame(&fFrame) != B_OK)
		fFrame = BRect();
}
