#include "VimbWindow.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "AppDefs.h"
#include "Constants.h"
#include "GraphicView.h"
#include "Message.h"
#include "Screen.h"
#include "SettingsFile.h"

namespace {

const BRect kDefaultNormalPosition(100, 100, 400, 400);

// Frames come from a file anyone may edit: take only ones a window can have.
bool
IsUsableFrame(const BRect& frame)
{
	const float kLimit = 32767;
	return std::isfinite(frame.left) && std::isfinite(frame.top) && std::isfinite(frame.right)
		&& std::isfinite(frame.bottom) && frame.IsValid() && std::fabs(frame.left) <= kLimit
		&& std::fabs(frame.top) <= kLimit && frame.Width() <= kLimit
		&& frame.Height() <= kLimit;
}

// The screens' frames, the main screen first.
std::vector<BRect>
ScreenFrames()
{
	std::vector<BRect> frames;
	for (BScreen screen(B_MAIN_SCREEN_ID); screen.IsValid(); ) {
		frames.push_back(screen.Frame());
		if (screen.SetToNext() != B_OK)
			break;
	}
	return frames;
}

// A frame from the settings, no larger than the largest screen: a window larger than every
// screen can be neither seen whole nor taken hold of.
BRect
BoundedBySize(BRect frame, const std::vector<BRect>& screens)
{
	const BRect* largest = nullptr;
	for (const BRect& screen : screens) {
		if (largest == nullptr
			|| screen.Width() * screen.Height() > largest->Width() * largest->Height())
			largest = &screen;
	}
	if (largest == nullptr)
		return frame;
	frame.right = frame.left + std::min(frame.Width(), largest->Width());
	frame.bottom = frame.top + std::min(frame.Height(), largest->Height());
	return frame;
}

// Where a window whose corner lies on no screen goes: the origin, or the main screen's corner
// when the origin lies on no screen either.
BPoint
FallbackCorner(const std::vector<BRect>& screens)
{
	for (const BRect& screen : screens) {
		if (screen.Contains(B_ORIGIN))
			return B_ORIGIN;
	}
	return screens.empty() ? B_ORIGIN : screens.front().LeftTop();
}

bool
OnAScreen(BPoint point, const std::vector<BRect>& screens)
{
	for (const BRect& screen : screens) {
		if (screen.Contains(point))
			return true;
	}
	return false;
}

} // namespace

VimbWindow::VimbWindow(BRect frame, const char* title, window_look look, window_feel feel,
	uint32 flags, entry_ref ref)
	:
	BWindow(frame, title, look, feel, flags, B_CURRENT_WORKSPACE),
	fView(nullptr),
	fNormalPosition()
{
	RestoreState();
	fView = new GraphicView(Bounds(), "view", ref);
	AddChild(fView);
}

VimbWindow::~VimbWindow()
{
	SaveState();
}

void
VimbWindow::MessageReceived(BMessage* message)
{
	if (message == nullptr)
		return;
	switch (message->what) {
		case B_MOUSE_WHEEL_CHANGED:
			fView->MessageReceived(message);
			break;
		case FULL_SCREEN:
			FullScreen();
			break;
		default:
			BWindow::MessageReceived(message);
			break;
	}
}

void
VimbWindow::FullScreen()
{
	// The monitor that holds most of the window (the main screen when there is one).
	BRect screenFrame = BScreen(this).Frame();
	BRect target;
	if (Frame() == screenFrame) {
		target = fNormalPosition;
		// Without a normal frame (settings that could not be read) a window sized to the
		// screen would shrink to nothing.
		if (!IsUsableFrame(target))
			target = kDefaultNormalPosition;
	} else {
		target = screenFrame;
		fNormalPosition = Frame();
	}
	MoveTo(target.LeftTop());
	ResizeTo(target.Width(), target.Height());
}

status_t
VimbWindow::RestoreState()
{
	SettingsFile settings(kSettingFile, kSettingDir, B_USER_SETTINGS_DIRECTORY);
	status_t status = settings.InitCheck();
	if (status != B_OK)
		return status;
	settings.Load();

	std::vector<BRect> screens = ScreenFrames();
	BRect frame;
	status = settings.FindRect(kPosition, &frame);
	if (status == B_OK && IsUsableFrame(frame)) {
		frame = BoundedBySize(frame, screens);
		MoveTo(frame.LeftTop());
		ResizeTo(frame.Width(), frame.Height());
		// Any screen will do: on the one holding most of the window, a corner on the monitor
		// beside it would count as off the screen.
		if (!OnAScreen(frame.LeftTop(), screens))
			MoveTo(FallbackCorner(screens));
	}

	status = settings.FindRect(kNormalPosition, &frame);
	if (status == B_OK && IsUsableFrame(frame)) {
		fNormalPosition = BoundedBySize(frame, screens);
		if (!screens.empty() && !OnAScreen(fNormalPosition.LeftTop(), screens))
			fNormalPosition.OffsetTo(FallbackCorner(screens));
	} else
		fNormalPosition = kDefaultNormalPosition;
	return status;
}

status_t
VimbWindow::SaveState()
{
	SettingsFile settings(kSettingFile, kSettingDir, B_USER_SETTINGS_DIRECTORY);
	status_t status = settings.InitCheck();
	if (status != B_OK)
		return status;
	settings.Load();
	settings.SetRect(kPosition, Frame());
	settings.SetRect(kNormalPosition, fNormalPosition);
	return settings.Save();
}
