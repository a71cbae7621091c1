#include "Window.h"

#include <errno.h>
#include <poll.h>
#include <sys/timerfd.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <system_error>
#include <vector>

#include "AppDefs.h"
#include "Application.h"
#include "Canvas.h"
#include "Display.h"
#include "FatalEnd.h"
#include "HeadlessHooks.h"
#include "LaunchActivation.h"
#include "Message.h"
#include "QuitSignals.h"
#include "View.h"
#include "VisibilityListener.h"
#include "WindowUpdater.h"

using BPrivate::CurrentDisplay;
using BPrivate::DisplayConnection;
using BPrivate::DisplayEvent;
using BPrivate::DisplayEventType;
using BPrivate::FatalEnd;
using BPrivate::QuitSignals;

namespace {

// Wakes the window's thread after a change made from another thread.
constexpr uint32 kWakeUp = '_WAK';
// Messages handled at most per round, so that native events are not starved.
constexpr int kMessagesPerRound = 32;

thread_local BWindow* tWindow = nullptr;
// Shown windows of a process without an application object.
std::atomic<int32> sWindowsWithoutApplication{0};
thread_local bool tHasEventModifiers = false;
thread_local uint32 tEventModifiers = 0;
// The state seen with the last input event of any window.
std::atomic<uint32> sLastModifiers{0};

// modifiers() answers with the handled event's state while this lives.
class ModifierScope {
public:
	explicit ModifierScope(const BMessage* message)
		:
		fHad(tHasEventModifiers),
		fPrevious(tEventModifiers)
	{
		int32 value;
		if (message->FindInt32("modifiers", &value) == B_OK) {
			tHasEventModifiers = true;
			tEventModifiers = uint32(value);
		}
	}

	~ModifierScope()
	{
		tHasEventModifiers = fHad;
		tEventModifiers = fPrevious;
	}

private:
	bool fHad;
	uint32 fPrevious;
};

void
LookAndFeelOf(window_type type, window_look* look, window_feel* feel)
{
	*feel = B_NORMAL_WINDOW_FEEL;
	switch (type) {
		case B_DOCUMENT_WINDOW:
			*look = B_DOCUMENT_WINDOW_LOOK;
			break;
		case B_MODAL_WINDOW:
			*look = B_MODAL_WINDOW_LOOK;
			*feel = B_MODAL_APP_WINDOW_FEEL;
			break;
		case B_FLOATING_WINDOW:
			*look = B_FLOATING_WINDOW_LOOK;
			*feel = B_FLOATING_APP_WINDOW_FEEL;
			break;
		case B_BORDERED_WINDOW:
			*look = B_BORDERED_WINDOW_LOOK;
			break;
		default:
			*look = B_TITLED_WINDOW_LOOK;
			break;
	}
}

} // namespace

// What the preparing thread made, with the frame and title it made the window with.
struct BWindow::PreparedNative {
	BPrivate::WindowParams params;
	BString title;
	std::unique_ptr<DisplayConnection> connection;
	std::unique_ptr<BPrivate::DisplayWindow> window;
	// The thread ran: a missing connection is one that could not be had.
	bool tried = false;
};

uint32
modifiers()
{
	if (tHasEventModifiers)
		return tEventModifiers;
	if (tWindow != nullptr && tWindow->_Connection() != nullptr)
		return tWindow->_Connection()->Modifiers();
	return sLastModifiers.load();
}

BWindow::BWindow(BRect frame, const char* title, window_look look, window_feel feel,
	uint32 flags, uint32 workspace)
	:
	BLooper(title)
{
	_Init(frame, title, look, feel, flags, workspace);
}

BWindow::BWindow(BRect frame, const char* title, window_type type, uint32 flags,
	uint32 workspace)
	:
	BLooper(title)
{
	window_look look;
	window_feel feel;
	LookAndFeelOf(type, &look, &feel);
	_Init(frame, title, look, feel, flags, workspace);
}

void
BWindow::_Init(BRect frame, const char* title, window_look look, window_feel feel,
	uint32 flags, uint32 workspace)
{
	fFrame = frame;
	fTitle = title != nullptr ? title : "";
	fLook = look;
	fFeel = feel;
	fFlags = flags;
	fWorkspaces = workspace;
	fUpdater = std::make_unique<BPrivate::WindowUpdater>();
	// The backend is chosen before the window's views decode anything: the translation kit
	// takes the screen's colour profile from it.
	CurrentDisplay();
	if (be_app != nullptr) {
		be_app->_RegisterWindow(this);
		fRegistered = true;
	}
}

BWindow::~BWindow()
{
	_TakePrepared();
	while (!fChildren.empty()) {
		BView* child = fChildren.back();
		fChildren.pop_back();
		child->_Detach();
		delete child;
	}
	fFocus = nullptr;
	fNativeId.store(0, std::memory_order_release);
	fNative.reset();
	fConnection.reset();
	if (fPulseFd >= 0)
		close(fPulseFd);
	if (tWindow == this)
		tWindow = nullptr;
	if (fRegistered && be_app != nullptr) {
		be_app->_UnregisterWindow(this);
		// After the window is gone from the registry, so that quitting the application waits
		// only for the others.
		if ((fFlags & B_QUIT_ON_WINDOW_CLOSE) != 0)
			be_app->PostMessage(B_QUIT_REQUESTED);
	}
	if (fWatchesSignals) {
		// Without an application the windows answer the quit signals themselves; once the
		// last has saved, the process is left to do what it did before with a signal.
		if (sWindowsWithoutApplication.fetch_sub(1) == 1)
			FatalEnd::ExitIfBegun();
		QuitSignals::Release(true);
	}
}

void
BWindow::Show()
{
	if (fShown) {
		if (fHidden) {
			fHidden = false;
			fVisibilityDirty = true;
			_Wake();
		}
		return;
	}

	// A display the preparing thread could not reach has been reported once already.
	bool tried = _TakePrepared();
	status_t status = B_OK;
	if (fConnection == nullptr && !tried)
		fConnection = BPrivate::CurrentDisplay().Connect(&status);
	if (fConnection == nullptr) {
		// The backend has said why on standard error; without a display there is nothing
		// this process can show.
		fflush(stderr);
		_exit(EXIT_FAILURE);
	}
	BPrivate::WindowParams params;
	params.frame = fFrame;
	params.title = fTitle.String();
	params.look = fLook;
	params.feel = fFeel;
	params.flags = fFlags;
	if (fNative == nullptr)
		fNative = fConnection->CreateWindow(params);
	if (fNative == nullptr) {
		fprintf(stderr, "%s: cannot create a window\n", program_invocation_short_name);
		fflush(stderr);
		_exit(EXIT_FAILURE);
	}
	fNativeId.store(fNative->Id(), std::memory_order_release);
	// The native window starts with the frame and title set so far.
	fFrameDirty = fTitleDirty = fVisibilityDirty = false;
	fShown = true;
	fHidden = false;
	fPulseFd = timerfd_create(CLOCK_MONOTONIC, TFD_NONBLOCK | TFD_CLOEXEC);
	_ArmPulse();
	fUpdater->Invalidate(Bounds());
	// A window that a launch opens comes to the front as that launch asked.
	BPrivate::LaunchActivation activation;
	if (be_app != nullptr && be_app->_TakeLaunchActivation(&activation))
		fNative->Activate(activation.startupId.c_str(), activation.userTime);
	fNative->Show();
	_UpdateSeen();
	if (be_app == nullptr && QuitSignals::Acquire() == B_OK) {
		fWatchesSignals = true;
		sWindowsWithoutApplication.fetch_add(1);
	}
	Run();
}

void
BWindow::Hide()
{
	if (!fShown || fHidden)
		return;
	fHidden = true;
	fVisibilityDirty = true;
	_Wake();
}

bool
BWindow::IsHidden() const
{
	return fHidden;
}

void
BWindow::Quit()
{
	BLooper::Quit();
}

bool
BWindow::QuitRequested()
{
	return true;
}

void
BWindow::MessageReceived(BMessage* message)
{
	BLooper::MessageReceived(message);
}

void
BWindow::DispatchMessage(BMessage* message, BHandler* handler)
{
	if (message == nullptr)
		return;
	switch (message->what) {
		case B_KEY_DOWN:
		case B_KEY_UP:
		{
			BView* target = handler == nullptr || handler == this
				? fFocus : dynamic_cast<BView*>(handler);
			if (target == nullptr)
				break;
			const char* bytes = nullptr;
			if (message->FindString("bytes", &bytes) != B_OK || bytes == nullptr)
				bytes = "";
			ModifierScope scope(message);
			int32 length = int32(strlen(bytes));
			if (message->what == B_KEY_DOWN)
				target->KeyDown(bytes, length);
			else
				target->KeyUp(bytes, length);
			return;
		}
		case B_MOUSE_DOWN:
		case B_MOUSE_UP:
		{
			BPoint where;
			if (message->FindPoint("where", &where) != B_OK)
				return;
			BView* target = nullptr;
			for (auto child = fChildren.rbegin(); child != fChildren.rend() && target == nullptr;
					++child)
				target = (*child)->_ViewAt(where);
			if (target == nullptr)
				return;
			ModifierScope scope(message);
			BPoint local = target->ConvertFromScreen(where + fFrame.LeftTop());
			if (message->what == B_MOUSE_DOWN)
				target->MouseDown(local);
			else
				target->MouseUp(local);
			return;
		}
		case B_MOUSE_WHEEL_CHANGED:
		{
			ModifierScope scope(message);
			BLooper::DispatchMessage(message, handler);
			return;
		}
		case B_PULSE:
			_Pulse();
			return;
		case kWakeUp:
			return;
		case BPrivate::kActivateWindow:
			if (fNative != nullptr && !fHidden) {
				BPrivate::LaunchActivation activation = BPrivate::LaunchActivation::From(message);
				fNative->Activate(activation.startupId.c_str(), activation.userTime);
			}
			return;
		case BPrivate::Headless::kIdleCheck:
		{
			int64 token;
			if (message->FindInt64("token", &token) != B_OK)
				return;
			UpdateIfNeeded();
			if (_IsIdle())
				BPrivate::Headless::NotifyIdle(token);
			else
				PostMessage(message);
			return;
		}
		default:
			break;
	}
	BLooper::DispatchMessage(message, handler);
}

void
BWindow::FrameMoved(BPoint)
{
}

void
BWindow::FrameResized(float, float)
{
}

void
BWindow::WindowActivated(bool)
{
}

BRect
BWindow::Frame() const
{
	return fFrame;
}

BRect
BWindow::Bounds() const
{
	return BRect(0, 0, fFrame.Width(), fFrame.Height());
}

void
BWindow::MoveTo(BPoint where)
{
	MoveTo(where.x, where.y);
}

void
BWindow::MoveTo(float x, float y)
{
	_FrameChanged(fFrame.OffsetToCopy(BPoint(x, y)), false);
}

void
BWindow::MoveBy(float dx, float dy)
{
	MoveTo(fFrame.left + dx, fFrame.top + dy);
}

void
BWindow::ResizeTo(float width, float height)
{
	BRect frame = fFrame;
	frame.right = frame.left + std::max(width, 0.0f);
	frame.bottom = frame.top + std::max(height, 0.0f);
	_FrameChanged(frame, false);
}

void
BWindow::ResizeBy(float dx, float dy)
{
	ResizeTo(fFrame.Width() + dx, fFrame.Height() + dy);
}

void
BWindow::SetTitle(const char* title)
{
	fTitle = title != nullptr ? title : "";
	fTitleDirty = true;
	_Wake();
}

const char*
BWindow::Title() const
{
	return fTitle.String();
}

void
BWindow::AddChild(BView* child)
{
	if (child == nullptr || child->Window() != nullptr || child->Parent() != nullptr)
		return;
	fChildren.push_back(child);
	// Attaching may take long (a view loads its first image): meanwhile another thread
	// gets the window ready to show.
	if (!fShown)
		_PrepareNative();
	child->_Attach(this, nullptr);
	_Invalidate(child->Frame());
}

bool
BWindow::RemoveChild(BView* child)
{
	auto found = std::find(fChildren.begin(), fChildren.end(), child);
	if (found == fChildren.end())
		return false;
	fChildren.erase(found);
	_Invalidate(child->Frame());
	child->_Detach();
	return true;
}

int32
BWindow::CountChildren() const
{
	return int32(fChildren.size());
}

BView*
BWindow::ChildAt(int32 index) const
{
	if (index < 0 || index >= CountChildren())
		return nullptr;
	return fChildren[size_t(index)];
}

BView*
BWindow::FindView(const char* name) const
{
	for (BView* child : fChildren) {
		if (BView* found = child->FindView(name))
			return found;
	}
	return nullptr;
}

void
BWindow::SetPulseRate(bigtime_t rate)
{
	fPulseRate = std::max(rate, bigtime_t(0));
	_ArmPulse();
}

void
BWindow::UpdateIfNeeded()
{
	if (!_InWindowThread())
		return;
	_ApplyNative();
	_Update();
}

void
BWindow::_HandleModalEvent(const DisplayEvent& event)
{
	if (fNative == nullptr || event.window != fNative->Id())
		return;
	switch (event.type) {
		case DisplayEventType::kExpose:
		case DisplayEventType::kFrameChanged:
			_HandleEvent(event);
			_ApplyNative();
			_Update();
			break;
		case DisplayEventType::kCloseRequested:
			// Closed once the menu or alert is done.
			PostMessage(B_QUIT_REQUESTED);
			break;
		case DisplayEventType::kVisibilityChanged:
			// Kept up to date, so that the window is known unseen after the menu or alert.
			_HandleEvent(event);
			break;
		default:
			break;
	}
}

void
BWindow::_Invalidate(BRect windowRect)
{
	fUpdater->Invalidate(windowRect & Bounds());
	_Wake();
}

void
BWindow::_SetFocus(BView* view)
{
	fFocus = view;
}

void
BWindow::_ViewRemoved(BView* view)
{
	if (fFocus == view)
		fFocus = nullptr;
}

void
BWindow::_PrepareNative()
{
	if (fPrepared != nullptr || fConnection != nullptr)
		return;
	auto prepared = std::make_unique<PreparedNative>();
	prepared->title = fTitle;
	prepared->params.frame = fFrame;
	prepared->params.look = fLook;
	prepared->params.feel = fFeel;
	prepared->params.flags = fFlags;
	PreparedNative* target = prepared.get();
	try {
		fPreparer = std::thread([target] {
			status_t status = B_OK;
			target->connection = BPrivate::CurrentDisplay().Connect(&status);
			target->tried = true;
			if (target->connection == nullptr)
				return;
			target->params.title = target->title.String();
			target->window = target->connection->CreateWindow(target->params);
		});
	} catch (const std::system_error&) {
		// No thread to be had: Show does it all.
		return;
	}
	fPrepared = std::move(prepared);
}

bool
BWindow::_TakePrepared()
{
	if (fPrepared == nullptr)
		return false;
	if (fPreparer.joinable())
		fPreparer.join();
	std::unique_ptr<PreparedNative> prepared = std::move(fPrepared);
	// The backend has said on standard error why there is no connection.
	if (prepared->connection == nullptr)
		return prepared->tried;
	fConnection = std::move(prepared->connection);
	fNative = std::move(prepared->window);
	if (fNative == nullptr)
		return true;
	fNativeId.store(fNative->Id(), std::memory_order_release);
	// Frame and title set while the window was being made.
	if (fFrame != prepared->params.frame)
		fNative->SetFrame(fFrame);
	if (fTitle != prepared->title)
		fNative->SetTitle(fTitle.String());
	return true;
}

BWindow*
BWindow::_CallingWindow()
{
	return tWindow;
}

DisplayConnection*
BWindow::_CallingConnection(std::unique_ptr<DisplayConnection>* own)
{
	if (tWindow != nullptr && tWindow->_Connection() != nullptr)
		return tWindow->_Connection();
	status_t status = B_OK;
	*own = CurrentDisplay().Connect(&status);
	return own->get();
}

void
BWindow::task_looper()
{
	tWindow = this;
	while (!QuitPending()) {
		DisplayEvent event;
		while (!QuitPending() && fConnection->NextEvent(&event)) {
			if (!Lock())
				return;
			_HandleEvent(event);
			Unlock();
		}
		if (!fEnding && fConnection->IsLost()) {
			// The whole program ends, each window saving first, without a drawing.
			FatalEnd::Begin();
			_QuitForEnd();
		}
		for (int i = 0; i < kMessagesPerRound && !QuitPending(); i++) {
			BHandler* target = nullptr;
			BMessage* message = NextQueuedMessage(&target);
			if (message == nullptr)
				break;
			DispatchQueuedMessage(message, target);
		}
		if (QuitPending())
			break;
		bool lost = fConnection->IsLost();
		if (!lost && Lock()) {
			_ApplyNative();
			_Update();
			Unlock();
		}
		fConnection->Flush();

		enum { kQueue, kPulse, kDisplay, kEnd, kSignals, kCount };
		pollfd fds[kCount] = {
			{MessageQueueFd(), POLLIN, 0},
			{fPulseFd, POLLIN, 0},
			// A connection that is gone reads as ready for ever.
			{lost ? -1 : fConnection->EventFd(), POLLIN, 0},
			{fEnding ? -1 : FatalEnd::Fd(), POLLIN, 0},
			{fEnding || !fWatchesSignals ? -1 : QuitSignals::Fd(), POLLIN, 0},
		};
		// Events the connection has read already do not make its fd readable.
		int timeout = fConnection->HasPendingEvents() ? 0 : fConnection->WaitLimit();
		if (poll(fds, kCount, timeout) < 0 && errno != EINTR)
			break;
		if ((fds[kPulse].revents & POLLIN) != 0) {
			uint64_t expirations;
			(void)!read(fPulseFd, &expirations, sizeof(expirations));
			if (!fHidden && !lost)
				DispatchQueuedMessage(new BMessage(B_PULSE), nullptr);
		}
		if (((fds[kEnd].revents | fds[kSignals].revents) & POLLIN) != 0)
			_QuitForEnd();
	}
	tWindow = nullptr;
}

void
BWindow::_QuitForEnd()
{
	if (fEnding)
		return;
	fEnding = true;
	// As the close box would: the window may still refuse, and then the process ends
	// without it once its patience is over.
	PostMessage(B_QUIT_REQUESTED);
}

void
BWindow::_HandleEvent(const DisplayEvent& event)
{
	if (fNative == nullptr || event.window != fNative->Id())
		return;
	switch (event.type) {
		case DisplayEventType::kKeyDown:
		case DisplayEventType::kKeyUp:
		{
			auto* message = new BMessage(event.type == DisplayEventType::kKeyDown
				? B_KEY_DOWN : B_KEY_UP);
			message->AddInt64("when", event.when);
			message->AddInt32("modifiers", int32(event.modifiers));
			message->AddInt32("key", event.key);
			message->AddString("bytes", event.bytes);
			message->AddInt8("byte", int8(event.bytes[0]));
			message->AddInt32("raw_char", static_cast<uint8>(event.bytes[0]));
			if (event.repeat)
				message->AddInt32("be:key_repeat", 1);
			sLastModifiers.store(event.modifiers);
			DispatchQueuedMessage(message, nullptr);
			break;
		}
		case DisplayEventType::kMouseDown:
		case DisplayEventType::kMouseUp:
		{
			auto* message = new BMessage(event.type == DisplayEventType::kMouseDown
				? B_MOUSE_DOWN : B_MOUSE_UP);
			message->AddInt64("when", event.when);
			message->AddPoint("where", event.where);
			message->AddPoint("screen_where", event.screenWhere);
			message->AddInt32("buttons", event.buttons);
			message->AddInt32("clicks", event.clicks);
			message->AddInt32("modifiers", int32(event.modifiers));
			sLastModifiers.store(event.modifiers);
			DispatchQueuedMessage(message, nullptr);
			break;
		}
		case DisplayEventType::kWheel:
		{
			auto* message = new BMessage(B_MOUSE_WHEEL_CHANGED);
			message->AddInt64("when", event.when);
			message->AddFloat("be:wheel_delta_x", event.wheelDeltaX);
			message->AddFloat("be:wheel_delta_y", event.wheelDeltaY);
			message->AddInt32("modifiers", int32(event.modifiers));
			DispatchQueuedMessage(message, nullptr);
			break;
		}
		case DisplayEventType::kExpose:
			// The back buffer still holds the picture unless the size changed since; exposed
			// areas are presented together once the events at hand are handled.
			if (fBufferFresh) {
				fExposed = fExposedPending ? (fExposed | event.rect) : event.rect;
				fExposedPending = true;
			} else {
				fUpdater->Invalidate(event.rect);
			}
			break;
		case DisplayEventType::kFrameChanged:
			if (event.rect != fFrame)
				_FrameChanged(event.rect, true);
			break;
		case DisplayEventType::kCloseRequested:
			if ((fFlags & B_NOT_CLOSABLE) == 0)
				PostMessage(B_QUIT_REQUESTED);
			break;
		case DisplayEventType::kVisibilityChanged:
			fDisplayVisible = event.visible;
			_UpdateSeen();
			break;
		case DisplayEventType::kActivated:
		case DisplayEventType::kDeactivated:
			fActive = event.type == DisplayEventType::kActivated;
			if (fActive && fRegistered && be_app != nullptr)
				be_app->_WindowActivated(this);
			WindowActivated(fActive);
			break;
		default:
			break;
	}
}

void
BWindow::_FrameChanged(BRect frame, bool fromDisplay)
{
	BRect old = fFrame;
	fFrame = frame;
	if (!fromDisplay) {
		fFrameDirty = true;
		_Wake();
	}
	float dx = frame.Width() - old.Width();
	float dy = frame.Height() - old.Height();
	if (dx != 0 || dy != 0) {
		std::vector<BView*> resized;
		for (BView* child : fChildren)
			child->_ParentResized(dx, dy, &resized);
		fBufferFresh = false;
		fUpdater->Invalidate(Bounds());
		for (BView* view : resized) {
			if ((view->Flags() & B_FRAME_EVENTS) != 0)
				view->FrameResized(view->Bounds().Width(), view->Bounds().Height());
		}
		FrameResized(frame.Width(), frame.Height());
	}
	if (frame.LeftTop() != old.LeftTop())
		FrameMoved(frame.LeftTop());
}

void
BWindow::_ApplyNative()
{
	if (fNative == nullptr || !_InWindowThread())
		return;
	if (fFrameDirty) {
		fFrameDirty = false;
		fNative->SetFrame(fFrame);
	}
	if (fTitleDirty) {
		fTitleDirty = false;
		fNative->SetTitle(fTitle.String());
	}
	if (fVisibilityDirty) {
		fVisibilityDirty = false;
		if (fHidden) {
			fNative->Hide();
		} else {
			fNative->Show();
			fUpdater->Invalidate(Bounds());
		}
		_UpdateSeen();
	}
}

void
BWindow::_UpdateSeen()
{
	bool seen = fShown && !fHidden && fDisplayVisible;
	if (seen == fSeen)
		return;
	fSeen = seen;
	// A listener may remove itself while it is told.
	std::vector<BPrivate::VisibilityListener*> listeners = fVisibilityListeners;
	for (BPrivate::VisibilityListener* listener : listeners) {
		if (std::find(fVisibilityListeners.begin(), fVisibilityListeners.end(), listener)
			!= fVisibilityListeners.end())
			listener->VisibilityChanged(seen);
	}
}

void
BWindow::_AddVisibilityListener(BPrivate::VisibilityListener* listener)
{
	if (listener != nullptr && std::find(fVisibilityListeners.begin(),
			fVisibilityListeners.end(), listener) == fVisibilityListeners.end())
		fVisibilityListeners.push_back(listener);
}

void
BWindow::_RemoveVisibilityListener(BPrivate::VisibilityListener* listener)
{
	std::erase(fVisibilityListeners, listener);
}

void
BWindow::_Update()
{
	if (fNative == nullptr || fHidden || !_InWindowThread())
		return;
	if (fExposedPending && !fUpdater->Pending()) {
		fExposedPending = false;
		if (fBufferFresh) {
			fNative->Present(fExposed & Bounds());
			return;
		}
		fUpdater->Invalidate(fExposed);
	}
	if (!fUpdater->Pending())
		return;
	if (fExposedPending) {
		// Drawn and presented with the update.
		fExposedPending = false;
		fUpdater->Invalidate(fExposed);
	}
	BRect area = fUpdater->TakeArea() & Bounds();
	if (!area.IsValid())
		return;
	{
		BPrivate::Canvas canvas(fNative->BackBuffer());
		fUpdater->SetCanvas(&canvas);
		// What no view covers shows the default view colour too.
		canvas.SetOrigin(B_ORIGIN, area);
		canvas.FillRect(area, kDefaultViewColor);
		for (BView* child : fChildren)
			child->_DrawTree(area);
		fUpdater->SetCanvas(nullptr);
	}
	fNative->Present(area);
	if (area.Contains(Bounds()))
		fBufferFresh = true;
}

void
BWindow::_Pulse()
{
	std::vector<BView*> views;
	for (BView* child : fChildren)
		child->_CollectPulseViews(&views);
	for (BView* view : views)
		view->Pulse();
}

bool
BWindow::_IsIdle()
{
	pollfd queue = {MessageQueueFd(), POLLIN, 0};
	bool messagesWaiting = poll(&queue, 1, 0) > 0;
	// A hidden window draws nothing, so what it has to draw does not keep it busy.
	bool drawing = (fUpdater->Pending() || fExposedPending) && !fHidden;
	return !messagesWaiting && !fConnection->HasPendingEvents() && !drawing && !fFrameDirty
		&& !fTitleDirty && !fVisibilityDirty;
}

bool
BWindow::_InWindowThread() const
{
	return tWindow == this;
}

void
BWindow::_Wake()
{
	if (fShown && !_InWindowThread() && Thread() >= 0)
		PostMessage(kWakeUp);
}

void
BWindow::_ArmPulse()
{
	if (fPulseFd < 0)
		return;
	itimerspec timer = {};
	timer.it_interval.tv_sec = fPulseRate / 1000000;
	timer.it_interval.tv_nsec = (fPulseRate % 1000000) * 1000;
	timer.it_value = timer.it_interval;
	timerfd_settime(fPulseFd, 0, &timer, nullptr);
}
