/*
 * Turns one native event into at most one DisplayEvent and appends it to fQueue, from which
 * NextEvent hands it out. Each case either fills in the event and breaks to the push at the end,
 * or returns to drop it. Members of the connection carry what a single event cannot tell: the keys
 * held down, the last click and its count, and which frame surrounds which window.
 */
#include "X11Connection.h"

#include <X11/Xutil.h>

#include "X11Keys.h"
#include "X11Screens.h"
#include "X11Window.h"

namespace BPrivate::x11 {

namespace {

// In microseconds, like the DisplayTime values it is compared with: half a second.
constexpr bigtime_t kDoubleClickTime = 500000;

} // namespace

void
X11Connection::_Translate(const XEvent& native)
{
	DisplayEvent event;
	event.window = native.xany.window;
	event.when = DisplayTime();
	switch (native.type) {
		case KeyPress:
		case KeyRelease:
		{
			const XKeyEvent& key = native.xkey;
			event.modifiers = ModifiersOf(key.state);
			event.where = BPoint(key.x, key.y);
			event.screenWhere = BPoint(key.x_root, key.y_root);
			if (native.type == KeyPress) {
				// With detectable auto-repeat a held key sends presses only.
				event.repeat = !fKeysDown.insert(key.keycode).second;
				event.type = DisplayEventType::kKeyDown;
			} else {
				fKeysDown.erase(key.keycode);
				event.type = DisplayEventType::kKeyUp;
			}
			// fKeysDown is already updated here, so a key that yields no event is still tracked as
			// held or released.
			if (!KeyBytes(key, &event))
				return;
			break;
		}
		case ButtonPress:
		case ButtonRelease:
		{
			const XButtonEvent& button = native.xbutton;
			event.modifiers = ModifiersOf(button.state);
			event.where = BPoint(button.x, button.y);
			event.screenWhere = BPoint(button.x_root, button.y_root);
			// X reports a wheel step as a press and release of buttons 4 to 7; counting the press
			// alone gives one event per step.
			if (button.button >= 4 && button.button <= 7) {
				if (native.type == ButtonRelease)
					return;
				event.type = DisplayEventType::kWheel;
				// Buttons 4 and 6 give -1, 5 and 7 give 1; the first pair is vertical, the second
				// horizontal.
				float step = button.button % 2 == 0 ? -1 : 1;
				(button.button <= 5 ? event.wheelDeltaY : event.wheelDeltaX) = step;
				break;
			}
			// Indexed by X's button number, where 2 is the middle button and 3 the right one.
			static constexpr int32 kButtons[] = {0, B_PRIMARY_MOUSE_BUTTON,
				B_TERTIARY_MOUSE_BUTTON, B_SECONDARY_MOUSE_BUTTON};
			int32 pressed = button.button <= 3 ? kButtons[button.button] : 0;
			if (native.type == ButtonPress) {
				event.type = DisplayEventType::kMouseDown;
				event.buttons = pressed;
				// The gap is measured from the previous press, not the first: presses at 0, 300
				// and 600 ms count 1, 2 and 3. Another button, or a gap of 500 ms or more, starts
				// again at 1.
				bool again = pressed == fLastButton
					&& event.when - fLastClickTime < kDoubleClickTime;
				fClicks = again ? fClicks + 1 : 1;
				fLastButton = pressed;
				fLastClickTime = event.when;
				event.clicks = fClicks;
			} else {
				event.type = DisplayEventType::kMouseUp;
				event.buttons = 0;
			}
			break;
		}
		case MotionNotify:
			event.type = DisplayEventType::kMouseMoved;
			event.modifiers = ModifiersOf(native.xmotion.state);
			event.where = BPoint(native.xmotion.x, native.xmotion.y);
			event.screenWhere = BPoint(native.xmotion.x_root, native.xmotion.y_root);
			break;
		case Expose:
			event.type = DisplayEventType::kExpose;
			event.rect = RectOf(native.xexpose.x, native.xexpose.y, native.xexpose.width,
				native.xexpose.height);
			break;
		case ReparentNotify:
		{
			// Some window managers move their frame without telling the window (XWayland's
			// among them), so the frame's own moves are watched too.
			auto found = fWindows.find(native.xreparent.window);
			// A notify can also be delivered through a parent; only the one reported on the window
			// itself is used.
			if (found == fWindows.end() || native.xreparent.event != native.xreparent.window)
				return;
			// A window has one frame at a time, so the old entry goes first; a window put back
			// directly under the root is left with none.
			std::erase_if(fFrames, [&](const auto& frame) {
				return frame.second == found->second;
			});
			Window parent = native.xreparent.parent;
			if (parent != DefaultRootWindow(fDisplay)) {
				// Asks for the frame's own ConfigureNotify events, which the next case looks up in
				// fFrames.
				XSelectInput(fDisplay, parent, StructureNotifyMask);
				fFrames[parent] = found->second;
			}
			return;
		}
		case ConfigureNotify:
		{
			auto frame = fFrames.find(native.xconfigure.window);
			if (frame != fFrames.end()) {
				// The later reports are taken off the queue only to be dropped: FrameConfigured is
				// not passed the native event, so one call stands for them all.
				XEvent latest = native;
				while (XCheckTypedWindowEvent(fDisplay, native.xconfigure.window,
						ConfigureNotify, &latest)) {
				}
				if (!frame->second->FrameConfigured(&event))
					return;
				break;
			}
			auto found = fWindows.find(native.xconfigure.window);
			if (found == fWindows.end())
				return;
			// While the user drags a border the reports pile up; only the last counts.
			XEvent latest = native;
			while (XCheckTypedWindowEvent(fDisplay, native.xconfigure.window,
					ConfigureNotify, &latest)) {
			}
			// Gets the last report drained above, not the one that came in; false means there is
			// nothing to tell.
			if (!found->second->Configured(latest.xconfigure, &event))
				return;
			break;
		}
		case MapNotify:
		case UnmapNotify:
		{
			auto found = fWindows.find(native.xany.window);
			if (found == fWindows.end())
				return;
			if (native.type == MapNotify)
				found->second->Mapped();
			else
				found->second->Unmapped();
			// A minimised window is unmapped.
			event.type = DisplayEventType::kVisibilityChanged;
			event.visible = native.type == MapNotify;
			break;
		}
		case VisibilityNotify:
			event.type = DisplayEventType::kVisibilityChanged;
			// A partly covered window still counts as visible.
			event.visible = native.xvisibility.state != VisibilityFullyObscured;
			break;
		case ClientMessage:
			// Requests under WM_PROTOCOLS carry the protocol's atom in the first data item; those
			// other than the close request are dropped.
			if (native.xclient.message_type != fAtoms.wmProtocols
				|| Atom(native.xclient.data.l[0]) != fAtoms.wmDeleteWindow)
				return;
			event.type = DisplayEventType::kCloseRequested;
			break;
		case FocusIn:
		case FocusOut:
			// A keyboard grab, such as the one in GrabInput, produces focus events of its own;
			// passing them on would make a window look deactivated while the grab lasts.
			if (native.xfocus.mode == NotifyGrab || native.xfocus.mode == NotifyUngrab)
				return;
			event.type = native.type == FocusIn
				? DisplayEventType::kActivated : DisplayEventType::kDeactivated;
			break;
		default:
			return;
	}
	fQueue.push_back(event);
}

} // namespace BPrivate::x11
