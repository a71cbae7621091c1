#ifndef _WINDOW_H
#define _WINDOW_H

#include <atomic>
#include <memory>
#include <thread>
#include <vector>

#include "InterfaceDefs.h"
#include "Looper.h"
#include "Rect.h"
#include "String.h"
#include "SupportDefs.h"

class BMessage;
class BView;

namespace BPrivate {
class VisibilityListener;
class DisplayConnection;
class DisplayWindow;
struct DisplayEvent;
class WindowUpdater;
}

// A window on the screen with its own thread, started by Show(). Every hook of the window and
// of its views runs in that thread, one message at a time, with the window locked. Frame() is
// the client area in screen coordinates; closing deletes the window in its own thread.
class BWindow : public BLooper {
public:
	static constexpr bigtime_t kDefaultPulseRate = 500000;

	BWindow(BRect frame, const char* title, window_look look, window_feel feel, uint32 flags,
		uint32 workspace = B_CURRENT_WORKSPACE);
	BWindow(BRect frame, const char* title, window_type type, uint32 flags,
		uint32 workspace = B_CURRENT_WORKSPACE);
	virtual ~BWindow();

	BWindow(const BWindow&) = delete;
	BWindow& operator=(const BWindow&) = delete;

	// The first Show starts the window's thread; without a display the process ends with one
	// line on standard error and a failure status.
	virtual void Show();
	virtual void Hide();
	bool IsHidden() const;

	void Quit() override;
	bool QuitRequested() override;
	void MessageReceived(BMessage* message) override;
	void DispatchMessage(BMessage* message, BHandler* handler) override;
	virtual void FrameMoved(BPoint newPosition);
	virtual void FrameResized(float newWidth, float newHeight);
	virtual void WindowActivated(bool active);

	BRect Frame() const;
	// (0, 0, Frame().Width(), Frame().Height()).
	BRect Bounds() const;
	// Both take effect on Frame() at once, also before Show.
	void MoveTo(BPoint where);
	void MoveTo(float x, float y);
	void MoveBy(float dx, float dy);
	void ResizeTo(float width, float height);
	void ResizeBy(float dx, float dy);

	void SetTitle(const char* title);
	const char* Title() const;

	window_look Look() const { return fLook; }
	window_feel Feel() const { return fFeel; }
	uint32 Flags() const { return fFlags; }
	uint32 Workspaces() const { return fWorkspaces; }
	bool IsActive() const { return fActive; }

	// The window owns its children. AddChild calls the child's AttachedToWindow at once, in
	// the calling thread.
	void AddChild(BView* child);
	bool RemoveChild(BView* child);
	int32 CountChildren() const;
	BView* ChildAt(int32 index) const;
	BView* FindView(const char* name) const;
	BView* CurrentFocus() const { return fFocus; }

	void SetPulseRate(bigtime_t rate);
	bigtime_t PulseRate() const { return fPulseRate; }

	// Draws now whatever was invalidated.
	void UpdateIfNeeded();

	// Platform use. The display connection of the window's thread (null before Show), for
	// menus and alerts that open their own native windows on it while this thread runs their
	// nested loop; they hand every event of this window to _HandleModalEvent, which keeps the
	// window drawn and drops its input.
	BPrivate::DisplayConnection* _Connection() const { return fConnection.get(); }
	BPrivate::DisplayWindow* _NativeWindow() const { return fNative.get(); }
	// The native window's id (0 while there is none), which any thread may read.
	uint64 _NativeId() const { return fNativeId.load(std::memory_order_acquire); }
	void _HandleModalEvent(const BPrivate::DisplayEvent& event);

	// Platform use: whether the window can be seen: shown, neither hidden nor minimised, and
	// not wholly covered as far as the display tells. Listeners hear each change, in the
	// window's thread (at the first Show, in the showing thread); they are added and removed
	// in the thread that runs the window.
	bool _IsSeen() const { return fSeen; }
	void _AddVisibilityListener(BPrivate::VisibilityListener* listener);
	void _RemoveVisibilityListener(BPrivate::VisibilityListener* listener);

	// Platform use: the views call these.
	void _Invalidate(BRect windowRect);
	void _SetFocus(BView* view);
	void _ViewRemoved(BView* view);
	BPrivate::WindowUpdater* _Updater() const { return fUpdater.get(); }
	// Whether the caller runs in this window's thread (where native calls may be made).
	bool _InWindowThread() const;
	// The window whose thread is calling, or null: menus and alerts run on its connection.
	static BWindow* _CallingWindow();
	// That window's connection; in a thread without a shown window, a connection of its own
	// kept in own. Null when no display can be reached.
	static BPrivate::DisplayConnection* _CallingConnection(
		std::unique_ptr<BPrivate::DisplayConnection>* own);

protected:
	void task_looper() override;

private:
	struct PreparedNative;

	void _Init(BRect frame, const char* title, window_look look, window_feel feel, uint32 flags,
		uint32 workspace);
	void _PrepareNative();
	// True when the preparing thread tried the display, whether or not it got a connection.
	bool _TakePrepared();
	void _HandleEvent(const BPrivate::DisplayEvent& event);
	void _FrameChanged(BRect frame, bool fromDisplay);
	void _ApplyNative();
	void _UpdateSeen();
	void _Update();
	void _Pulse();
	bool _IsIdle();
	void _Wake();
	void _ArmPulse();
	// The display has gone or the process was told to end: asks this window once to quit.
	void _QuitForEnd();

	BRect fFrame;
	BString fTitle;
	window_look fLook = B_TITLED_WINDOW_LOOK;
	window_feel fFeel = B_NORMAL_WINDOW_FEEL;
	uint32 fFlags = 0;
	uint32 fWorkspaces = B_CURRENT_WORKSPACE;
	bool fShown = false;
	bool fHidden = true;
	bool fActive = false;
	bool fFrameDirty = false;
	bool fTitleDirty = false;
	bool fVisibilityDirty = false;
	bool fBufferFresh = false;
	BRect fExposed;
	bool fExposedPending = false;
	bool fRegistered = false;
	bool fEnding = false;
	// Shown without an application object: the window answers the quit signals itself.
	bool fWatchesSignals = false;

	std::vector<BView*> fChildren;
	BView* fFocus = nullptr;

	// What the display last said (visible until it says otherwise), and the whole answer.
	bool fDisplayVisible = true;
	bool fSeen = false;
	std::vector<BPrivate::VisibilityListener*> fVisibilityListeners;

	bigtime_t fPulseRate = kDefaultPulseRate;
	int fPulseFd = -1;

	std::unique_ptr<BPrivate::DisplayConnection> fConnection;
	std::unique_ptr<BPrivate::DisplayWindow> fNative;
	std::atomic<uint64> fNativeId{0};
	std::unique_ptr<BPrivate::WindowUpdater> fUpdater;

	// The connection and the native window, made by fPreparer while the first child attaches
	// (which may decode a photo), and taken by Show.
	std::unique_ptr<PreparedNative> fPrepared;
	std::thread fPreparer;
};

#endif
