/*
 * Keeps one display connection for Run() to reuse under its lock, and opens another when DISPLAY
 * changes.
 */
#include "X11QueryConnection.h"

#include <cstdlib>

namespace BPrivate::x11 {

QueryConnection::~QueryConnection()
{
	if (fDisplay == nullptr)
		return;
	// A lost display is not closed, and its loss state is released rather than freed, as the
	// display was opened with its address.
	if (!fLoss->lost.load())
		XCloseDisplay(fDisplay);
	else
		(void)fLoss.release();
}

Display*
QueryConnection::_Display()
{
	const char* name = getenv("DISPLAY");
	if (fDisplay != nullptr && name != nullptr && fName == name)
		return fDisplay;
	if (fDisplay != nullptr) {
		XCloseDisplay(fDisplay);
		fDisplay = nullptr;
	}
	fLoss = std::make_unique<LossState>();
	fDisplay = OpenDisplay(false, fLoss.get());
	if (fDisplay != nullptr)
		fName = name;
	else
		fLoss.reset();
	return fDisplay;
}

void
QueryConnection::_Drop()
{
	(void)fLoss.release();
	fDisplay = nullptr;
	fName.clear();
}

} // namespace BPrivate::x11
