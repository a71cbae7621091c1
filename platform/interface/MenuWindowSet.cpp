/*
 * Holds one pop-up choice as a stack of menu windows, the root at index 0 and each open submenu
 * one level deeper, and drives it from display events and a rest timer. Open must succeed before
 * events are handled, since the handlers take the stack to be non-empty. Run feeds events to
 * HandleEvent and time to HandleTime, then sleeps in poll until the next deadline. A press or
 * release is judged after _Track has moved highlights and closed levels for its position. Close
 * empties the stack and sets fDone, so no level may be used after it.
 */
#include "MenuWindowSet.h"

#include <cerrno>
#include <cmath>
#include <poll.h>

#include "FatalEnd.h"
#include "InterfaceDefs.h"
#include "Menu.h"
#include "MenuItem.h"
#include "OS.h"
#include "QuitSignals.h"
#include "SeparatorItem.h"
#include "Window.h"

namespace BPrivate {

namespace {

// Accepts null, so the result of an item lookup can be passed straight in. An enabled item with a
// submenu passes too; code that chooses an item has to rule that out itself.
bool
is_selectable(const BMenuItem* item)
{
	return item != nullptr && dynamic_cast<const BSeparatorItem*>(item) == nullptr
		&& item->IsEnabled();
}

bool
is_pointer_event(DisplayEventType type)
{
	return type == DisplayEventType::kMouseDown || type == DisplayEventType::kMouseUp
		|| type == DisplayEventType::kMouseMoved || type == DisplayEventType::kWheel;
}

} // namespace

MenuWindowSet::MenuWindowSet(DisplayConnection& connection, std::vector<BRect> screens)
	:
	fConnection(connection),
	fScreens(std::move(screens))
{
}

MenuWindowSet::~MenuWindowSet()
{
	Close();
}

MenuWindow*
MenuWindowSet::LevelAt(int32 level) const
{
	if (level < 0 || level >= CountLevels())
		return nullptr;
	return fLevels[static_cast<size_t>(level)].get();
}

bool
MenuWindowSet::Open(BMenu& menu, BPoint where, bool buttonDown, std::optional<BRect> clickToOpen,
	bigtime_t now, BPoint pointer)
{
	std::unique_ptr<MenuWindow> top = MenuWindow::OpenAt(fConnection, menu, where, fScreens);
	if (top == nullptr)
		return false;
	fLevels.push_back(std::move(top));
	fClickToOpen = clickToOpen;
	fButtonDown = buttonDown;
	// With no button held there is no release to wait for, so the menus start out sticky.
	fSticky = !buttonDown;
	fDone = false;
	fChosen = nullptr;
	fOpenedAt = now;
	fOpenPointer = pointer;
	fMoved = false;

	// Another client may hold the pointer for a moment (a window manager finishing a click):
	// try a few times, then go on; keys and clicks on the menus still work without it.
	for (int attempt = 0; attempt < 20; attempt++) {
		if (fConnection.GrabInput(fLevels.front()->Native()) == B_OK) {
			fGrabbed = true;
			break;
		}
		// The wait is in microseconds: 20 failed attempts at 10 ms each hold Open up for about 0.2
		// s.
		snooze(10000);
	}
	fConnection.Flush();
	return true;
}

// Can be called repeatedly: Run calls it once more on its way out, and so does the destructor. It
// leaves fChosen alone, which is how Run can still return the choice afterwards.
void
MenuWindowSet::Close()
{
	if (fGrabbed) {
		fConnection.UngrabInput();
		fGrabbed = false;
	}
	// Deepest first, so no submenu outlives its parent on screen.
	while (!fLevels.empty())
		fLevels.pop_back();
	fPendingLevel = -1;
	fDone = true;
	fConnection.Flush();
}

BMenuItem*
MenuWindowSet::Run(BWindow* caller)
{
	while (!fDone) {
		DisplayEvent event;
		// Queued events go before the timer, so a pointer that has already left an item cancels
		// its pending submenu before HandleTime could open it.
		while (!fDone && fConnection.NextEvent(&event)) {
			if (!HandleEvent(event, system_time()) && caller != nullptr)
				caller->_HandleModalEvent(event);
		}
		// A display that is gone gives no more events, however its socket polls.
		if (fConnection.IsLost())
			Close();
		if (fDone)
			break;
		bigtime_t now = system_time();
		HandleTime(now);
		if (fDone)
			break;
		fConnection.Flush();
		// Poll watches the descriptor, not the connection's own queue, so events already held
		// there are handled before sleeping.
		if (fConnection.HasPendingEvents())
			continue;

		bigtime_t deadline = NextDeadline();
		int timeout = -1;
		// Microseconds are rounded up to poll's milliseconds: 1500 left gives 2, and 1 left gives
		// 1. Rounding down would wake the loop before the deadline and spin it with a timeout of
		// 0. Without a deadline the -1 waits until a descriptor is ready.
		if (deadline >= 0)
			timeout = deadline <= now ? 0 : static_cast<int>((deadline - now + 999) / 1000);
		// The program being told to end closes the menu, as a click outside it would.
		pollfd fds[3] = {
			{fConnection.EventFd(), POLLIN, 0},
			{BPrivate::FatalEnd::Fd(), POLLIN, 0},
			{BPrivate::QuitSignals::Fd(), POLLIN, 0},
		};
		int result = poll(fds, 3, timeout);
		if ((result < 0 && errno != EINTR)
			|| (result > 0 && (fds[0].revents & (POLLERR | POLLHUP | POLLNVAL)) != 0)) {
			// The display went away: nothing can be chosen any more.
			Close();
		}
		if (result > 0 && ((fds[1].revents | fds[2].revents) & POLLIN) != 0)
			Close();
	}
	Close();
	return fChosen;
}

bool
MenuWindowSet::_IsMenuWindow(native_window window) const
{
	for (const auto& level : fLevels) {
		if (level->Id() == window)
			return true;
	}
	return false;
}

// The result routes the event: on false, Run passes it to the calling window.
bool
MenuWindowSet::HandleEvent(const DisplayEvent& event, bigtime_t now)
{
	if (fDone)
		return false;
	switch (event.type) {
		case DisplayEventType::kMouseMoved:
			_Track(event.screenWhere, now);
			return true;
		case DisplayEventType::kMouseDown:
			_MouseDown(event.screenWhere, now);
			return true;
		case DisplayEventType::kMouseUp:
			_MouseUp(event.screenWhere, now);
			return true;
		case DisplayEventType::kKeyDown:
			_KeyDown(event);
			return true;
		// Taken without effect, so the calling window does not act on them while a menu is open.
		case DisplayEventType::kKeyUp:
		case DisplayEventType::kWheel:
			return true;
		case DisplayEventType::kExpose:
			for (const auto& level : fLevels) {
				if (level->Id() == event.window) {
					level->Expose(event.rect);
					return true;
				}
			}
			return false;
		default:
			return _IsMenuWindow(event.window) && !is_pointer_event(event.type);
	}
}

void
MenuWindowSet::HandleTime(bigtime_t now)
{
	if (fDone || fPendingLevel < 0 || now < fPendingAt)
		return;
	int32 level = fPendingLevel;
	int32 index = fPendingIndex;
	fPendingLevel = -1;
	_OpenSubmenu(level, index, false);
}

bigtime_t
MenuWindowSet::NextDeadline() const
{
	return fPendingLevel >= 0 ? fPendingAt : -1;
}

int32
MenuWindowSet::_LevelAt(BPoint screenPoint) const
{
	// Deepest first: where a submenu overlaps its parent, the submenu gets the point.
	for (int32 level = CountLevels() - 1; level >= 0; level--) {
		if (fLevels[static_cast<size_t>(level)]->Frame().Contains(screenPoint))
			return level;
	}
	return -1;
}

void
MenuWindowSet::_Track(BPoint screenPoint, bigtime_t now)
{
	// Latches: once the pointer has gone beyond the slop on either axis, coming back does not undo
	// it. From an opening x of 100, 103 still counts as unmoved and 104 as moved.
	if (!fMoved && (std::fabs(screenPoint.x - fOpenPointer.x) > kClickSlop
			|| std::fabs(screenPoint.y - fOpenPointer.y) > kClickSlop))
		fMoved = true;
	int32 level = _LevelAt(screenPoint);
	if (level < 0) {
		// Off the menus: the deepest one shows no choice; open submenus stay.
		fLevels.back()->SetHighlighted(-1);
		fPendingLevel = -1;
		return;
	}
	MenuWindow* window = fLevels[static_cast<size_t>(level)].get();
	int32 index = window->ItemAt(screenPoint);
	BMenuItem* item = window->Menu().ItemAt(index);
	// Separators and plain disabled items show no highlight. A disabled item with a submenu keeps
	// its index and is highlighted, but the check further down does not let it open.
	if (!is_selectable(item) && (item == nullptr || item->Submenu() == nullptr))
		index = -1;

	bool childOpen = level + 1 < CountLevels();
	if (childOpen && index == window->Highlighted()) {
		// Back on the item whose submenu is open: keep it, close what is below that.
		_CloseBelow(level + 1);
		// Taking the highlight off the child gives the keyboard back to this level, because
		// _KeyDown works the deepest level that has one.
		fLevels[static_cast<size_t>(level + 1)]->SetHighlighted(-1);
		fPendingLevel = -1;
		return;
	}
	if (childOpen)
		_CloseBelow(level);
	window->SetHighlighted(index);

	if (index >= 0 && item->Submenu() != nullptr && item->IsEnabled()) {
		// Motion within the same item must not restart the wait. Entered at 0 ms and moved over
		// again at 100 ms, the item still opens its submenu at 150 ms.
		if (fPendingLevel != level || fPendingIndex != index) {
			fPendingLevel = level;
			fPendingIndex = index;
			fPendingAt = now + kRestDelay;
		}
	} else {
		fPendingLevel = -1;
	}
}

void
MenuWindowSet::_MouseDown(BPoint screenPoint, bigtime_t now)
{
	fButtonDown = true;
	int32 level = _LevelAt(screenPoint);
	if (level < 0) {
		Close();
		return;
	}
	_Track(screenPoint, now);
	MenuWindow* window = fLevels[static_cast<size_t>(level)].get();
	int32 index = window->Highlighted();
	BMenuItem* item = window->Menu().ItemAt(index);
	// A press opens the submenu without the rest delay. The level test holds when this is the
	// deepest menu, so a submenu that _Track kept open is not opened a second time.
	if (item != nullptr && item->Submenu() != nullptr && item->IsEnabled()
		&& level + 1 == CountLevels())
		_OpenSubmenu(level, index, false);
}

void
MenuWindowSet::_MouseUp(BPoint screenPoint, bigtime_t now)
{
	if (!fButtonDown)
		return;
	fButtonDown = false;
	// Released 200 ms after opening, this can still be the end of the opening click; at exactly
	// 350 ms it no longer is.
	bool endOfOpeningClick = !fSticky && now - fOpenedAt < kClickTime;
	_Track(screenPoint, now);
	// Read after _Track, which also counts the release's own position: a quick drag that sent no
	// motion events before the release is still seen as a move.
	endOfOpeningClick = endOfOpeningClick && !fMoved;
	int32 level = _LevelAt(screenPoint);
	if (level < 0) {
		bool keepOpen = fSticky || endOfOpeningClick
			|| (fClickToOpen.has_value() && fClickToOpen->Contains(screenPoint));
		if (keepOpen)
			fSticky = true;
		else
			Close();
		return;
	}
	// While not yet sticky, a release in this area chooses nothing, even when an item lies under
	// it. Once sticky, a click at the same spot can choose that item.
	if (!fSticky && fClickToOpen.has_value() && fClickToOpen->Contains(screenPoint)) {
		fSticky = true;
		return;
	}
	MenuWindow* window = fLevels[static_cast<size_t>(level)].get();
	BMenuItem* item = window->Menu().ItemAt(window->ItemAt(screenPoint));
	if (item != nullptr && item->Submenu() == nullptr && is_selectable(item)
		&& !endOfOpeningClick) {
		_Choose(item);
		return;
	}
	fSticky = true;
	if (item != nullptr && item->Submenu() != nullptr && item->IsEnabled()
		&& level + 1 == CountLevels())
		_OpenSubmenu(level, window->Highlighted(), false);
}

void
MenuWindowSet::_KeyDown(const DisplayEvent& event)
{
	// Any key, even one without a meaning here, makes the menus sticky, so letting go of a held
	// button off the menus no longer closes them.
	fSticky = true;
	fPendingLevel = -1;
	// Keys work the deepest menu with a highlight: a submenu the pointer opened stays the
	// parent's until the keyboard enters it.
	int32 level = CountLevels() - 1;
	while (level > 0 && fLevels[static_cast<size_t>(level)]->Highlighted() < 0)
		level--;
	MenuWindow* window = fLevels[static_cast<size_t>(level)].get();
	int32 index = window->Highlighted();
	BMenuItem* item = window->Menu().ItemAt(index);
	bool opensSubmenu = item != nullptr && item->Submenu() != nullptr && item->IsEnabled();
	// Only single-byte keys are matched; a longer sequence becomes 0 and falls through to the
	// default.
	switch (event.bytes[1] == '\0' ? event.bytes[0] : 0) {
		case B_ESCAPE:
			Close();
			break;
		case B_DOWN_ARROW:
		case B_UP_ARROW:
			_CloseBelow(level);
			_MoveHighlight(level, event.bytes[0] == B_DOWN_ARROW ? 1 : -1);
			break;
		case B_RIGHT_ARROW:
			if (!opensSubmenu)
				break;
			// The submenu may already be open under the pointer without a highlight. Entering it
			// then only means highlighting its first usable item.
			if (level + 1 < CountLevels())
				_MoveHighlight(level + 1, 1);
			else
				_OpenSubmenu(level, index, true);
			break;
		case B_LEFT_ARROW:
			// Closes this level itself and keeps its parent: from level 2, levels 0 and 1 stay. On
			// the root the key does nothing.
			if (level > 0)
				_CloseBelow(level - 1);
			break;
		case B_ENTER:
		case B_SPACE:
			if (opensSubmenu) {
				if (level + 1 < CountLevels())
					_MoveHighlight(level + 1, 1);
				else
					_OpenSubmenu(level, index, true);
			} else if (is_selectable(item)) {
				_Choose(item);
			}
			break;
		default:
			break;
	}
}

void
MenuWindowSet::_MoveHighlight(int32 level, int32 direction)
{
	MenuWindow* window = fLevels[static_cast<size_t>(level)].get();
	const BMenu& menu = window->Menu();
	int32 count = menu.CountItems();
	if (count == 0)
		return;
	int32 index = window->Highlighted();
	if (index < 0)
		index = direction > 0 ? -1 : count;
	for (int32 step = 0; step < count; step++) {
		// Adding count keeps the dividend from going negative, so the index wraps both ways. With
		// 5 items, up from 0 gives (0 - 1 + 5) % 5 = 4, and down from the -1 of no highlight gives
		// 0. After count steps each item has been tried once, and if none fits the highlight stays
		// as it was.
		index = (index + direction + count) % count;
		const BMenuItem* item = menu.ItemAt(index);
		if (is_selectable(item) || (item->Submenu() != nullptr && item->IsEnabled())) {
			window->SetHighlighted(index);
			return;
		}
	}
}

void
MenuWindowSet::_OpenSubmenu(int32 level, int32 index, bool highlightFirst)
{
	fPendingLevel = -1;
	MenuWindow* parent = LevelAt(level);
	if (parent == nullptr)
		return;
	BMenuItem* item = parent->Menu().ItemAt(index);
	if (item == nullptr || item->Submenu() == nullptr)
		return;
	// Deeper levels go first, so that the new window lands at exactly level + 1, directly below
	// its parent.
	_CloseBelow(level);
	parent->SetHighlighted(index);
	std::unique_ptr<MenuWindow> child = MenuWindow::OpenBeside(fConnection, *item->Submenu(),
		parent->ItemFrame(index), parent->Frame(), fScreens);
	if (child == nullptr)
		return;
	fLevels.push_back(std::move(child));
	if (highlightFirst)
		_MoveHighlight(CountLevels() - 1, 1);
	fConnection.Flush();
}

void
MenuWindowSet::_CloseBelow(int32 level)
{
	while (CountLevels() > level + 1)
		fLevels.pop_back();
	// A pending submenu of a closed level must not open later against another menu at that depth.
	// One pending on the level that stays is kept.
	if (fPendingLevel > level)
		fPendingLevel = -1;
}

void
MenuWindowSet::_Choose(BMenuItem* item)
{
	fChosen = item;
	Close();
}

} // namespace BPrivate
