/*
 * Simulates a desktop inside the process, so that window code runs without a display server and
 * tests can drive and inspect it. Window threads publish title, frame, pixels and counters into
 * the WindowState objects of the one World, where the functions of the Headless namespace read
 * them under its lock. Input goes the other way: SendEvent finds the window's connection and
 * pushes onto its queue, and the connection's thread takes the event out with NextEvent. The
 * world's lock is taken before a queue's lock, never while one is held.
 */
#include "HeadlessDisplay.h"

#include <cairo.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <map>
#include <mutex>
#include <new>

namespace BPrivate {

namespace {

class HeadlessConnection;

// What a test can see of one native window.
struct WindowState {
	BString title;
	BRect frame;
	bool shown = false;
	bool closed = false;
	// A copy apart from the back buffer, so a test can read it while the window's thread draws the
	// next picture.
	Headless::PresentedPixels front;
	int32 presents = 0;
	int32 activations = 0;
	BString startupId;
	// Not owned; null once the connection is destroyed, and SendEvent then returns false.
	HeadlessConnection* connection = nullptr;
};

// The headless desktop: screens, task bar, windows and the scripted answers. One per process.
struct World {
	std::mutex lock;
	// Signalled after a present, a close and an idle answer; WaitForIdle sleeps on it.
	std::condition_variable changed;
	std::vector<BRect> screens = {BRect(0, 0, 1279, 799)};
	int32 mainScreen = 0;
	std::optional<BRect> dock;
	// The window's destructor removes its entry; an idle check may keep the state alive longer.
	std::map<native_window, std::shared_ptr<WindowState>> windows;
	// Starts at 1, so that 0, the default parent in WindowParams, matches no window.
	native_window nextWindow = 1;

	// Each idle check holds its window's state, so that it sees the window close.
	struct IdleCheck {
		std::shared_ptr<WindowState> state;
		bool reached = false;
	};
	std::map<int64, IdleCheck> idleChecks;
	// Starts at 1 because BeginIdleCheck returns 0 for an unknown window.
	int64 nextToken = 1;

	// Destroyed at exit after every window thread's last touch, which the lock orders.
	~World() { std::lock_guard guard(lock); }
};

World&
TheWorld()
{
	static World world;
	return world;
}

// A BRect's width is right minus left, one less than its pixels: (0, 0, 1279, 799) gives a buffer
// of 1280 by 800. An empty or inverted frame still gets one pixel each way.
cairo_surface_t*
MakeBuffer(BRect frame)
{
	int width = std::max(1, int(std::lround(frame.Width())) + 1);
	int height = std::max(1, int(std::lround(frame.Height())) + 1);
	return cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, height);
}

// The frame and buffer held here are used without a lock and belong to the thread that runs the
// window. What tests may see goes through fState, under the world's lock.
class HeadlessWindow : public DisplayWindow {
public:
	HeadlessWindow(native_window id, std::shared_ptr<WindowState> state, BRect frame)
		:
		fId(id),
		fState(std::move(state)),
		fFrame(frame),
		fBuffer(MakeBuffer(frame))
	{
	}

	~HeadlessWindow() override
	{
		{
			World& world = TheWorld();
			std::lock_guard guard(world.lock);
			fState->closed = true;
			fState->shown = false;
			world.windows.erase(fId);
			// Under the lock: whoever sees the window closed may end the process at once.
			world.changed.notify_all();
		}
		cairo_surface_destroy(fBuffer);
	}

	native_window Id() const override { return fId; }
	BRect Frame() const override { return fFrame; }
	cairo_surface_t* BackBuffer() override { return fBuffer; }

	// Copies the whole buffer whatever the area, so the front picture is complete after each
	// successful copy.
	void Present(BRect area) override
	{
		(void)area;
		// Cairo must finish pending drawing before the pixel memory is read directly.
		cairo_surface_flush(fBuffer);
		int width = cairo_image_surface_get_width(fBuffer);
		int height = cairo_image_surface_get_height(fBuffer);
		int stride = cairo_image_surface_get_stride(fBuffer);
		const uint8* pixels = cairo_image_surface_get_data(fBuffer);
		World& world = TheWorld();
		{
			std::lock_guard guard(world.lock);
			Headless::PresentedPixels& front = fState->front;
			try {
				front.bytes.resize(size_t(width) * size_t(height) * 4);
				front.width = width;
				front.height = height;
				for (int y = 0; y < height; y++) {
					// Row by row, because cairo's stride may be larger than width * 4 while the
					// copy is packed: at width 100, row 2 starts at byte 800 of the copy but at 2
					// * stride in the buffer.
					memcpy(front.bytes.data() + size_t(y) * size_t(width) * 4,
						pixels + size_t(y) * stride, size_t(width) * 4);
				}
			} catch (const std::bad_alloc&) {
				// Without memory the front becomes empty and Pixels returns false, but the present
				// still counts.
				front = Headless::PresentedPixels();
			}
			fState->presents++;
		}
		world.changed.notify_all();
	}

	void SetFrame(BRect frame) override
	{
		// Compares rounded sizes, so a mere move, or a change from 99.6 to 100.4, keeps the buffer
		// and the surface pointers already handed out.
		bool resized = std::lround(frame.Width()) != std::lround(fFrame.Width())
			|| std::lround(frame.Height()) != std::lround(fFrame.Height());
		fFrame = frame;
		if (resized) {
			cairo_surface_destroy(fBuffer);
			fBuffer = MakeBuffer(frame);
		}
		std::lock_guard guard(TheWorld().lock);
		fState->frame = frame;
	}

	void SetTitle(const char* title) override
	{
		std::lock_guard guard(TheWorld().lock);
		fState->title = title != nullptr ? title : "";
	}

	void Show() override { _SetShown(true); }
	void Hide() override { _SetShown(false); }

	void Activate(const char* startupId, uint32) override
	{
		std::lock_guard guard(TheWorld().lock);
		fState->activations++;
		fState->startupId = startupId != nullptr ? startupId : "";
	}

private:
	void _SetShown(bool shown)
	{
		std::lock_guard guard(TheWorld().lock);
		fState->shown = shown;
	}

	native_window fId;
	std::shared_ptr<WindowState> fState;
	BRect fFrame;
	// Owned; replaced in SetFrame and destroyed with the window.
	cairo_surface_t* fBuffer;
};

class HeadlessConnection : public DisplayConnection {
public:
	HeadlessConnection()
		:
		fEventFd(eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC))
	{
	}

	~HeadlessConnection() override
	{
		// SendEvent holds this lock from finding the connection until its push is done, so no push
		// can reach a connection that is being destroyed.
		std::lock_guard guard(TheWorld().lock);
		for (auto& [id, state] : TheWorld().windows) {
			if (state->connection == this)
				state->connection = nullptr;
		}
		if (fEventFd >= 0)
			close(fEventFd);
	}

	bool IsValid() const { return fEventFd >= 0; }
	bool IsHeadless() const override { return true; }
	int EventFd() const override { return fEventFd; }

	std::unique_ptr<DisplayWindow> CreateWindow(const WindowParams& params) override
	{
		BRect frame = params.frame;
		World& world = TheWorld();
		std::lock_guard guard(world.lock);
		// Centred on the parent, or on the main screen if the parent is unknown. With a parent at
		// (0, 0, 799, 599), a dialog of width 299 and height 199 lands at left 250, top 200.
		if (params.role == WindowRole::kDialog) {
			BRect around = world.screens[size_t(world.mainScreen)];
			auto parent = world.windows.find(params.parent);
			if (parent != world.windows.end())
				around = parent->second->frame;
			frame.OffsetTo(std::round(around.left + (around.Width() - frame.Width()) / 2),
				std::round(around.top + (around.Height() - frame.Height()) / 2));
		}
		native_window id = world.nextWindow++;
		auto state = std::make_shared<WindowState>();
		state->title = params.title != nullptr ? params.title : "";
		state->frame = frame;
		state->connection = this;
		world.windows[id] = state;
		auto window = std::make_unique<HeadlessWindow>(id, state, frame);
		fWindows[id] = window.get();
		return window;
	}

	// From any thread; the caller holds the world's lock, so the connection stays.
	void Push(const DisplayEvent& event)
	{
		std::lock_guard guard(fQueueLock);
		fQueue.push_back(event);
		uint64_t one = 1;
		// Only the step from empty to one event writes. The descriptor then stays readable until
		// NextEvent empties the queue and drains it under the same lock, so no wake-up is lost.
		if (fQueue.size() == 1)
			(void)!write(fEventFd, &one, sizeof(one));
	}

	bool NextEvent(DisplayEvent* event) override
	{
		{
			std::lock_guard guard(fQueueLock);
			if (fQueue.empty()) {
				_Drain();
				return false;
			}
			*event = fQueue.front();
			fQueue.pop_front();
			if (fQueue.empty())
				_Drain();
		}
		// The queue's lock is released by now. _Alive and SetFrame take the world's lock, and
		// SendEvent takes the two in the opposite order, so holding both here could deadlock.
		switch (event->type) {
			case DisplayEventType::kKeyDown:
			case DisplayEventType::kMouseDown:
			case DisplayEventType::kWheel:
				// Modifiers() and PointerPosition() answer from events already taken, not from
				// those still queued.
				fModifiers = event->modifiers;
				fPointer = event->screenWhere;
				break;
			case DisplayEventType::kKeyUp:
			case DisplayEventType::kMouseUp:
				fModifiers = 0;
				break;
			case DisplayEventType::kFrameChanged:
			{
				// The window manager's word is final, as on a server.
				auto found = fWindows.find(event->window);
				// The buffer is resized before the caller sees the event, so BackBuffer() already
				// has the new size when it redraws.
				if (found != fWindows.end() && _Alive(event->window))
					found->second->SetFrame(event->rect);
				break;
			}
			default:
				break;
		}
		return true;
	}

	bool HasPendingEvents() override
	{
		std::lock_guard guard(fQueueLock);
		return !fQueue.empty();
	}

	uint32 Modifiers() override { return fModifiers; }
	BPoint PointerPosition() override { return fPointer; }
	status_t GrabInput(DisplayWindow*) override { return B_OK; }
	void UngrabInput() override {}
	void Flush() override {}

private:
	// One read sets the eventfd's counter back to zero, which makes the descriptor unreadable.
	// Called with fQueueLock held and the queue empty.
	void _Drain()
	{
		uint64_t count;
		(void)!read(fEventFd, &count, sizeof(count));
	}

	bool _Alive(native_window id)
	{
		std::lock_guard guard(TheWorld().lock);
		return TheWorld().windows.count(id) != 0;
	}

	int fEventFd;
	std::mutex fQueueLock;
	std::deque<DisplayEvent> fQueue;
	// Windows made here; an entry may outlive its window, so _Alive is asked first.
	std::map<native_window, HeadlessWindow*> fWindows;
	uint32 fModifiers = 0;
	BPoint fPointer;
};

class HeadlessBackend : public DisplayBackend {
public:
	const char* Name() const override { return "headless"; }

	std::unique_ptr<DisplayConnection> Connect(status_t* status) override
	{
		auto connection = std::make_unique<HeadlessConnection>();
		if (!connection->IsValid()) {
			*status = B_NO_MORE_FDS;
			return nullptr;
		}
		*status = B_OK;
		return connection;
	}

	status_t GetScreens(std::vector<BRect>* frames, int32* mainScreen) override
	{
		std::lock_guard guard(TheWorld().lock);
		*frames = TheWorld().screens;
		*mainScreen = TheWorld().mainScreen;
		return B_OK;
	}

	status_t GetDockFrame(BRect* frame) override
	{
		std::lock_guard guard(TheWorld().lock);
		if (!TheWorld().dock)
			return B_ENTRY_NOT_FOUND;
		*frame = *TheWorld().dock;
		return B_OK;
	}
};

// The caller holds the world's lock.
std::shared_ptr<WindowState>
StateOf(native_window window)
{
	auto found = TheWorld().windows.find(window);
	return found != TheWorld().windows.end() ? found->second : nullptr;
}

} // namespace

std::unique_ptr<DisplayBackend>
MakeHeadlessBackend()
{
	return std::make_unique<HeadlessBackend>();
}

namespace Headless {

void
SetScreens(const std::vector<BRect>& frames, int32 mainScreen)
{
	std::lock_guard guard(TheWorld().lock);
	// A bad call leaves the earlier screens in place. CreateWindow indexes screens with mainScreen
	// unchecked, so the index must stay in range.
	if (frames.empty() || mainScreen < 0 || size_t(mainScreen) >= frames.size())
		return;
	TheWorld().screens = frames;
	TheWorld().mainScreen = mainScreen;
}

void
SetDockFrame(std::optional<BRect> frame)
{
	std::lock_guard guard(TheWorld().lock);
	TheWorld().dock = frame;
}

// Overwrites the caller's window, time and screen position. With the window's corner at (100, 50),
// a where of (10, 20) gives (110, 70), using the frame as it is when sent.
bool
SendEvent(native_window window, DisplayEvent event)
{
	std::lock_guard guard(TheWorld().lock);
	std::shared_ptr<WindowState> state = StateOf(window);
	if (state == nullptr || state->connection == nullptr)
		return false;
	event.window = window;
	event.when = DisplayTime();
	event.screenWhere = event.where + state->frame.LeftTop();
	state->connection->Push(event);
	return true;
}

BString
Title(native_window window)
{
	std::lock_guard guard(TheWorld().lock);
	std::shared_ptr<WindowState> state = StateOf(window);
	return state != nullptr ? state->title : BString();
}

BRect
Frame(native_window window)
{
	std::lock_guard guard(TheWorld().lock);
	std::shared_ptr<WindowState> state = StateOf(window);
	return state != nullptr ? state->frame : BRect();
}

bool
IsShown(native_window window)
{
	std::lock_guard guard(TheWorld().lock);
	std::shared_ptr<WindowState> state = StateOf(window);
	return state != nullptr && state->shown;
}

bool
Pixels(native_window window, PresentedPixels* pixels)
{
	std::lock_guard guard(TheWorld().lock);
	std::shared_ptr<WindowState> state = StateOf(window);
	if (state == nullptr || state->front.bytes.empty())
		return false;
	*pixels = state->front;
	return true;
}

int32
PresentCount(native_window window)
{
	std::lock_guard guard(TheWorld().lock);
	std::shared_ptr<WindowState> state = StateOf(window);
	return state != nullptr ? state->presents : 0;
}

int32
ActivationCount(native_window window, BString* startupId)
{
	std::lock_guard guard(TheWorld().lock);
	std::shared_ptr<WindowState> state = StateOf(window);
	if (state == nullptr)
		return 0;
	if (startupId != nullptr)
		*startupId = state->startupId;
	return state->activations;
}

int32
CountWindows()
{
	std::lock_guard guard(TheWorld().lock);
	return int32(TheWorld().windows.size());
}

int64
BeginIdleCheck(native_window window)
{
	World& world = TheWorld();
	std::lock_guard guard(world.lock);
	std::shared_ptr<WindowState> state = StateOf(window);
	if (state == nullptr)
		return 0;
	int64 token = world.nextToken++;
	world.idleChecks[token] = {std::move(state), false};
	return token;
}

// Returns at once if the answer came before the call. An answer followed by a close still counts
// as reached; a close alone ends the wait early with false. Use one waiter per token, since the
// entry is erased at the end.
bool
WaitForIdle(int64 token, bigtime_t timeout)
{
	World& world = TheWorld();
	std::unique_lock guard(world.lock);
	auto found = world.idleChecks.find(token);
	if (found == world.idleChecks.end())
		return false;
	// Waiting releases the lock, but the reference stays good: a std::map does not move its
	// entries when others come or go.
	World::IdleCheck& check = found->second;
	bool reached = world.changed.wait_for(guard, std::chrono::microseconds(timeout),
		[&] { return check.reached || check.state->closed; });
	reached = reached && check.reached;
	world.idleChecks.erase(found);
	return reached;
}

void
NotifyIdle(int64 token)
{
	World& world = TheWorld();
	{
		std::lock_guard guard(world.lock);
		auto found = world.idleChecks.find(token);
		// The waiter may have timed out and erased the token already; a late answer is then
		// dropped.
		if (found == world.idleChecks.end())
			return;
		found->second.reached = true;
	}
	world.changed.notify_all();
}

} // namespace Headless

} // namespace BPrivate
