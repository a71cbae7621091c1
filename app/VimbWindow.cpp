#include "VimbWindow.h"

#include <cmath>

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
	BRect screenFrame = BScreen(B_MAIN_SCREEN_ID).Frame();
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

	BRect frame;
	status = settings.FindRect(kPosition, &frame);
	if (status == B_OK && IsUsableFrame(frame)) {
		MoveTo(frame.LeftTop());
		ResizeTo(frame.Width(), frame.Height());
		if (!BScreen(this).Frame().Contains(frame.LeftTop()))
			MoveTo(B_ORIGIN);
	}

	status = settings.FindRect(kNormalPosition, &frame);
	if (status == B_OK && IsUsableFrame(frame))
		fNormalPosition = frame;
	else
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
