/*
 * Keeps what an alert is to say and runs it to an answer. Both Go() forms call _Run() and then
 * delete the object, so an alert has to be made with new and must not be touched after Go().
 * _Run() takes the calling thread's connection, answers from the test hooks when it is headless,
 * and otherwise hands the alert to an AlertWindow whose nested loop gives the button index, or -1
 * without an answer.
 */
#include "Alert.h"

#include <optional>

#include "AlertWindow.h"
#include "Display.h"
#include "HeadlessHooks.h"
#include "Invoker.h"
#include "Message.h"
#include "OS.h"
#include "Window.h"

using namespace BPrivate;

BAlert::BAlert(const char* title, const char* text, const char* button0, const char* button1,
	const char* button2, button_width width, alert_type type)
	:
	fTitle(title),
	fText(text),
	fWidth(width),
	fType(type)
{
	const char* labels[kMaxButtons] = {button0, button1, button2};
	for (const char* label : labels) {
		// The buttons are the labels up to the first missing one.
		if (label == nullptr || label[0] == '\0')
			break;
		fLabels[fButtonCount++] = label;
	}
	// At least one button exists from here on, so index 0 and the last index are valid for Escape
	// and Enter.
	if (fButtonCount == 0)
		fLabels[fButtonCount++] = "OK";
}

BAlert::~BAlert() = default;

const char*
BAlert::ButtonLabel(int32 index) const
{
	if (index < 0 || index >= fButtonCount)
		return nullptr;
	return fLabels[index].String();
}

void
BAlert::SetShortcut(int32 index, char key)
{
	if (index >= 0 && index < fButtonCount)
		fShortcuts[index] = key;
}

char
BAlert::Shortcut(int32 index) const
{
	if (index < 0 || index >= fButtonCount)
		return 0;
	return fShortcuts[index];
}

int32
BAlert::Go()
{
	int32 result = _Run();
	delete this;
	return result;
}

status_t
BAlert::Go(BInvoker* invoker)
{
	int32 result = _Run();
	delete this;
	if (invoker == nullptr)
		return result >= 0 ? B_OK : B_ERROR;
	status_t status = B_BAD_VALUE;
	// Works on a copy, since "which" is added to it; an unanswered alert sends -1. An invoker
	// without a message is not invoked and gives B_BAD_VALUE.
	if (invoker->Message() != nullptr) {
		BMessage message(*invoker->Message());
		message.AddInt32("which", result);
		status = invoker->Invoke(&message);
	}
	delete invoker;
	return status;
}

int32
BAlert::_Run()
{
	BWindow* caller = BWindow::_CallingWindow();
	// Declared before the window, so that a connection held here is destroyed after the window
	// that points to it.
	std::unique_ptr<DisplayConnection> own;
	DisplayConnection* connection = BWindow::_CallingConnection(&own);
	if (connection == nullptr)
		return -1;

	if (connection->IsHeadless()) {
		Headless::RecordAlert(fText.String());
		int32 button = 0;
		// A missing or out-of-range answer counts as the first button.
		if (!Headless::TakeAlertAnswer(&button) || button < 0 || button >= fButtonCount)
			button = 0;
		return button;
	}

	std::vector<BRect> screens;
	int32 mainScreen = 0;
	CurrentDisplay().GetScreens(&screens, &mainScreen);
	BRect screen;
	if (mainScreen >= 0 && mainScreen < static_cast<int32>(screens.size()))
		screen = screens[static_cast<size_t>(mainScreen)];
	std::optional<BRect> parentFrame;
	DisplayWindow* parent = caller != nullptr ? caller->_NativeWindow() : nullptr;
	// A hidden caller still becomes the parent, but the alert is then centred on the main screen.
	if (caller != nullptr && !caller->IsHidden()) {
		parentFrame = caller->Frame();
		// The screen the parent is on, so the alert stays with it.
		BPoint centre(parentFrame->left + parentFrame->Width() / 2,
			parentFrame->top + parentFrame->Height() / 2);
		for (const BRect& frame : screens) {
			if (frame.Contains(centre))
				screen = frame;
		}
	}
	std::unique_ptr<AlertWindow> window
		= AlertWindow::Open(*connection, *this, parent, parentFrame, screen);
	if (window == nullptr)
		return -1;
	return window->Run(caller);
}
