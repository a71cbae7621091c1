/*
 * Tests windows against a live X server: what another client sees of a window must agree with what
 * the window says of itself. One server of 1280 by 800 serves the whole program, and two tests
 * start a smaller one of their own. Input reaches a window in its own thread, where InputView and
 * TestWindow record it under the view's lock, and the test thread reads the records under the same
 * lock. The server, the window manager and the window answer in their own time, so the tests poll
 * with WaitFor before they compare.
 */
#include <gtest/gtest.h>

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <mutex>
#include <thread>

#include "AppDefs.h"
#include "Deskbar.h"
#include "InterfaceDefs.h"
#include "Message.h"
#include "OS.h"
#include "Screen.h"
#include "View.h"
#include "Window.h"
#include "XServer.h"

namespace {

XServer sServer;

class XEnvironment : public ::testing::Environment {
public:
	void SetUp() override { ASSERT_TRUE(sServer.Start(1280, 800)) << sServer.Error(); }
	void TearDown() override { sServer.Stop(); }
};

// Registered while statics are set up, before main runs the tests. The test library owns the
// environment and deletes it.
const auto* sEnvironment = ::testing::AddGlobalTestEnvironment(new XEnvironment);

struct Key {
	std::string bytes;
	uint32 modifiers;
	bool repeat;
};

// Paints itself one colour and writes down what reaches it.
class InputView : public BView {
public:
	InputView(BRect frame, rgb_color color)
		:
		BView(frame, "input", B_FOLLOW_ALL_SIDES, B_WILL_DRAW | B_FRAME_EVENTS),
		fColor(color)
	{
	}

	void AttachedToWindow() override { MakeFocus(true); }
	void Draw(BRect update) override { FillRect(update, fColor); }
	void KeyDown(const char* bytes, int32 numBytes) override
	{
		// Stays 0 when the message has no repeat field, so a first press counts as not repeated.
		int32 repeat = 0;
		Window()->CurrentMessage()->FindInt32("be:key_repeat", &repeat);
		std::lock_guard guard(lock);
		downs.push_back({std::string(bytes, size_t(numBytes)), modifiers(), repeat != 0});
	}
	void KeyUp(const char*, int32) override
	{
		std::lock_guard guard(lock);
		ups++;
	}
	void MouseDown(BPoint where) override
	{
		std::lock_guard guard(lock);
		clicks.push_back(where);
	}

	// Takes the lock itself, so a caller must not hold it: std::mutex cannot be locked twice by
	// one thread.
	size_t DownCount()
	{
		std::lock_guard guard(lock);
		return downs.size();
	}

	std::mutex lock;
	std::vector<Key> downs;
	int ups = 0;
	std::vector<BPoint> clicks;

private:
	rgb_color fColor;
};

// Counts the TestWindow destructors that have run. It is atomic because a window is destroyed in
// its own thread while the test polls the count.
std::atomic<int> sClosed{0};

class TestWindow : public BWindow {
public:
	TestWindow(BRect frame, const char* title, rgb_color color = {255, 0, 0, 255})
		:
		BWindow(frame, title, B_TITLED_WINDOW_LOOK, B_NORMAL_WINDOW_FEEL, 0)
	{
		view = new InputView(Bounds(), color);
		AddChild(view);
	}
	~TestWindow() override { sClosed.fetch_add(1); }

	void MessageReceived(BMessage* message) override
	{
		if (message->what == B_MOUSE_WHEEL_CHANGED) {
			float delta = 0;
			message->FindFloat("be:wheel_delta_y", &delta);
			// The wheel record belongs to the window but shares the view's lock, so one guard
			// covers all that a test reads.
			std::lock_guard guard(view->lock);
			wheel.push_back(delta);
			return;
		}
		BWindow::MessageReceived(message);
	}

	InputView* view;
	std::vector<float> wheel;
};

// A shown window and its X id; closed when the test ends.
class Shown {
public:
	// The window is found by its title, so no other window on the server may bear the same one.
	// The anchors keep a longer title from matching. If the window does not turn up in time, the
	// id stays 0, which the tests check first.
	explicit Shown(TestWindow* window)
		:
		fWindow(window)
	{
		fWindow->Show();
		fTitle = window->Title();
		WaitFor([&] { return (fId = FindWindowByName("^" + fTitle + "$")) != 0; });
	}
	~Shown()
	{
		if (fWindow != nullptr && fWindow->Lock()) {
			fWindow->Quit();
			// The next window may get the same id from the server: let the window manager be
			// done with this one first, so that nothing it still does for it lands there.
			WaitFor([&] { return FindWindowByName("^" + fTitle + "$") == 0; });
		}
	}

	TestWindow* operator->() const { return fWindow; }
	TestWindow* Get() const { return fWindow; }
	unsigned long Id() const { return fId; }
	// For a window that has already quit and deleted itself: the destructor would otherwise lock a
	// deleted object.
	void Forget() { fWindow = nullptr; }

private:
	TestWindow* fWindow;
	std::string fTitle;
	unsigned long fId = 0;
};

// Polls, as moves and sizes take effect on the server some time after the call. A window without a
// geometry counts as not there yet. Sizes here are in pixels, while a BRect includes both edges:
// left 100 and right 399 make a width of 300.
bool
HasGeometry(unsigned long id, WindowGeometry expected)
{
	return WaitFor([&] {
		std::optional<WindowGeometry> geometry = GetGeometry(id);
		return geometry && *geometry == expected;
	});
}

} // namespace

TEST(X11Window, AppearsWithItsClientAreaWhereAskedAndItsTitle)
{
	// The literal is split before the last "e" because a hex escape takes in every hex digit that
	// follows it, and "e" is one.
	const char* title = "Fen\xc3\xaatre \xe2\x80\x94 gr\xc3\xbc\xc3\x9f" "e \xe2\x9c\x93";
	Shown window(new TestWindow(BRect(100, 120, 399, 319), title));
	ASSERT_NE(window.Id(), 0u);
	EXPECT_TRUE(HasGeometry(window.Id(), {100, 120, 300, 200}));
	EXPECT_EQ(GetTitle(window.Id()), title);
	EXPECT_EQ(window->Frame(), BRect(100, 120, 399, 319));

	// Once shown, the window runs in its own thread, so it is changed and read under its lock.
	// ResizeTo takes the distance between the edges: 199 by 99 makes 200 by 100 pixels, and from
	// (250, 180) the frame ends at (449, 279).
	ASSERT_TRUE(window->Lock());
	window->MoveTo(250, 180);
	window->ResizeTo(199, 99);
	window->SetTitle("Moved");
	window->Unlock();
	EXPECT_TRUE(HasGeometry(window.Id(), {250, 180, 200, 100}));
	EXPECT_TRUE(WaitFor([&] { return GetTitle(window.Id()) == "Moved"; }));
	ASSERT_TRUE(window->Lock());
	EXPECT_EQ(window->Frame(), BRect(250, 180, 449, 279));
	window->Unlock();
}

// The native window is made while the view attaches; moved, sized and named again before
// Show, it appears where and as it was asked last.
TEST(X11Window, ChangesBeforeShowWinOverWhereTheWindowWasMade)
{
	auto* made = new TestWindow(BRect(100, 120, 399, 319), "Made");
	made->MoveTo(260, 200);
	made->ResizeTo(239, 139);
	made->SetTitle("Asked last");
	Shown window(made);
	ASSERT_NE(window.Id(), 0u);
	EXPECT_TRUE(HasGeometry(window.Id(), {260, 200, 240, 140}));
	EXPECT_EQ(FindWindowByName("^Made$"), 0u);
	ASSERT_TRUE(window->Lock());
	EXPECT_EQ(window->Frame(), BRect(260, 200, 499, 339));
	window->Unlock();
}

TEST(X11Window, CloseBoxQuitsTheWindow)
{
	// Windows closed by earlier tests have been counted too.
	sClosed = 0;
	Shown window(new TestWindow(BRect(200, 200, 399, 399), "Close me"));
	ASSERT_NE(window.Id(), 0u);
	ASSERT_TRUE(CloseWindow(window.Id()));
	EXPECT_TRUE(WaitFor([] { return sClosed.load() == 1; }));
	// Forgotten only when its destructor has run. If the close failed, the window is still there
	// and Shown has to quit it.
	if (sClosed.load() == 1)
		window.Forget();
}

// A window manager that misses the first request to show each window, as one that has only
// just started can.
class ForgetfulWindowManager {
public:
	ForgetfulWindowManager()
		:
		fDisplay(XOpenDisplay(nullptr))
	{
		if (fDisplay == nullptr)
			return;
		// With this mask on the root window, the server hands map and configure requests to this
		// client instead of carrying them out. One client at a time may hold it, so the server
		// must have no other window manager.
		XSelectInput(fDisplay, DefaultRootWindow(fDisplay), SubstructureRedirectMask);
		// The round trip makes sure that the mask is in force before a test shows its window. A
		// request that came earlier would be carried out unseen.
		XSync(fDisplay, False);
		fThread = std::thread([this] { _Run(); });
	}

	~ForgetfulWindowManager()
	{
		// The thread must have ended before the connection it reads from is closed. Without a
		// display it was never started, so there is nothing to join.
		fStop = true;
		if (fThread.joinable())
			fThread.join();
		if (fDisplay != nullptr)
			XCloseDisplay(fDisplay);
	}

	bool IsRunning() const { return fDisplay != nullptr; }
	int MapRequests() const { return fMapRequests.load(); }

private:
	void _Run()
	{
		while (!fStop) {
			while (XPending(fDisplay) > 0) {
				XEvent event;
				XNextEvent(fDisplay, &event);
				if (event.type == MapRequest) {
					// fetch_add returns the count before this request: 0 for the first, which is
					// dropped, and 1 for the second, which maps the window. The count runs over
					// all windows of this manager.
					if (fMapRequests.fetch_add(1) > 0)
						XMapWindow(fDisplay, event.xmaprequest.window);
				} else if (event.type == ConfigureRequest) {
					// Passed on as asked, since the server leaves the change undone otherwise. The
					// value mask tells which of the copied fields count.
					const XConfigureRequestEvent& request = event.xconfigurerequest;
					XWindowChanges changes = {};
					changes.x = request.x;
					changes.y = request.y;
					changes.width = request.width;
					changes.height = request.height;
					changes.border_width = request.border_width;
					changes.sibling = request.above;
					changes.stack_mode = request.detail;
					XConfigureWindow(fDisplay, request.window, unsigned(request.value_mask),
						&changes);
				}
			}
			XFlush(fDisplay);
			usleep(5000);
		}
	}

	::Display* fDisplay;
	std::atomic<bool> fStop{false};
	std::atomic<int> fMapRequests{0};
	std::thread fThread;
};

TEST(X11Window, AWindowTheWindowManagerMissedIsShownAgain)
{
	XServer bare;
	ASSERT_TRUE(bare.Start(640, 480, false)) << bare.Error();
	{
		// The inner block closes the window first, then the manager, and both before their server
		// stops.
		ForgetfulWindowManager manager;
		ASSERT_TRUE(manager.IsRunning());
		Shown window(new TestWindow(BRect(20, 20, 219, 219), "Missed once"));
		EXPECT_NE(window.Id(), 0u);
		// One request was missed and one repeated. A third would mean that the window goes on
		// asking after it has been mapped.
		EXPECT_EQ(manager.MapRequests(), 2);
	}
	bare.Stop();
}

TEST(X11Window, KeysArriveWithTheirBytesAndModifiers)
{
	Shown window(new TestWindow(BRect(50, 50, 249, 249), "Keys"));
	ASSERT_NE(window.Id(), 0u);
	struct Row {
		const char* key;
		std::string bytes;
		uint32 modifiers;
	};
	const Row rows[] = {
		{"Right", "\x1d", 0},
		{"ctrl+Right", "\x1d", B_CONTROL_KEY},
		{"q", "q", 0},
		{"ctrl+q", "q", B_CONTROL_KEY},
		{"shift+q", "Q", B_SHIFT_KEY},
		{"Return", "\x0a", 0},
		{"BackSpace", "\x08", 0},
		{"Home", "\x01", 0},
		{"Next", "\x0c", 0},
		{"space", " ", 0},
	};
	for (const Row& row : rows) {
		SCOPED_TRACE(row.key);
		// Waiting for exactly one more key down also shows that the modifier in "ctrl+q" brings
		// none of its own.
		size_t before = window->view->DownCount();
		ASSERT_TRUE(SendKeys(window.Id(), {row.key}));
		ASSERT_TRUE(WaitFor([&] { return window->view->DownCount() == before + 1; }));
		std::lock_guard guard(window->view->lock);
		const Key& key = window->view->downs.back();
		EXPECT_EQ(key.bytes, row.bytes);
		// Other modifier bits, such as those of lock keys, are left out of the comparison.
		EXPECT_EQ(key.modifiers & (B_CONTROL_KEY | B_SHIFT_KEY), row.modifiers);
		EXPECT_FALSE(key.repeat);
	}
	// Ten rows give ten key ups, though three of them also press a modifier: its release is not
	// counted.
	EXPECT_TRUE(WaitFor([&] {
		std::lock_guard guard(window->view->lock);
		return window->view->ups == int(std::size(rows));
	}));
}

TEST(X11Window, HeldKeysRepeatWithoutKeyUps)
{
	Shown window(new TestWindow(BRect(50, 50, 249, 249), "Held"));
	ASSERT_NE(window.Id(), 0u);
	ASSERT_TRUE(HoldKey(window.Id(), "Right", std::chrono::milliseconds(1500)));
	// The release comes after the last repeat, so from here on the list of key downs is complete.
	// X by default reports a held key as pairs of release and press, and those releases must not
	// reach the view.
	ASSERT_TRUE(WaitFor([&] {
		std::lock_guard guard(window->view->lock);
		return window->view->ups == 1;
	}));
	std::lock_guard guard(window->view->lock);
	const std::vector<Key>& downs = window->view->downs;
	ASSERT_GE(downs.size(), 3u);
	EXPECT_FALSE(downs[0].repeat);
	for (size_t i = 1; i < downs.size(); i++) {
		EXPECT_TRUE(downs[i].repeat);
		EXPECT_EQ(downs[i].bytes, "\x1d");
	}
	EXPECT_EQ(window->view->ups, 1);
}

TEST(X11Window, WheelTurnsAndClicksArrive)
{
	Shown window(new TestWindow(BRect(300, 100, 499, 299), "Wheel"));
	ASSERT_NE(window.Id(), 0u);
	// The pointer is aimed at the window, so the window has to be in its place first.
	ASSERT_TRUE(HasGeometry(window.Id(), {300, 100, 200, 200}));
	ASSERT_TRUE(Wheel(window.Id(), 2));
	ASSERT_TRUE(Wheel(window.Id(), -1));
	EXPECT_TRUE(WaitFor([&] {
		std::lock_guard guard(window->view->lock);
		return window->wheel.size() == 3;
	}));
	ASSERT_TRUE(Click(window.Id(), 30, 40, 3));
	EXPECT_TRUE(WaitFor([&] {
		std::lock_guard guard(window->view->lock);
		return window->view->clicks.size() == 1;
	}));
	std::lock_guard guard(window->view->lock);
	// Each notch is a message of its own: two one way and one back give 1, 1, -1.
	EXPECT_EQ(window->wheel, (std::vector<float>{1, 1, -1}));
	// The EXPECT above does not end the test, so the list may be empty here.
	if (!window->view->clicks.empty()) {
		EXPECT_EQ(window->view->clicks[0], BPoint(30, 40));
	}
}

namespace {

bool
CoversTheScreen(const std::string& shot)
{
	// Takes a new picture on every try, because the window may have its size before it has
	// painted. The four corners and a point in the middle must be pure blue, so a border or a bar
	// left along an edge fails the check.
	return WaitFor([&] {
		if (!TakeScreenshot(shot))
			return false;
		for (auto [x, y] : {std::pair{0, 0}, {1279, 0}, {0, 799}, {1279, 799}, {640, 400}}) {
			if (PixelOfPng(shot, x, y) != 0x0000ffu)
				return false;
		}
		return true;
	});
}

} // namespace

TEST(X11Window, FrameOfTheScreenCoversItAndMovingBackRestores)
{
	BRect screen = BScreen(B_MAIN_SCREEN_ID).Frame();
	ASSERT_EQ(screen, BRect(0, 0, 1279, 799));
	const BRect normal(100, 100, 399, 299);
	struct Row {
		const char* name;
		// Shown covering the screen already (a saved full-screen frame), or moved there.
		bool startsCovering;
	};
	const Row rows[] = {
		{"moved to the screen's frame", false},
		{"shown with the screen's frame", true},
	};
	std::string shot = std::string(VIMB_BINARY_DIR) + "/x11-interface-full.png";
	for (const Row& row : rows) {
		SCOPED_TRACE(row.name);
		// A title of its own: the last row's window may not be gone from the server yet.
		std::string title = std::string("Full ") + (row.startsCovering ? "from the start" : "later");
		Shown window(new TestWindow(row.startsCovering ? screen : normal, title.c_str(),
			{0, 0, 255, 255}));
		ASSERT_NE(window.Id(), 0u);
		if (!row.startsCovering) {
			ASSERT_TRUE(HasGeometry(window.Id(), {100, 100, 300, 200}));
			ASSERT_TRUE(window->Lock());
			// Width() is 1279 for a screen of 1280 pixels, which is the distance ResizeTo expects.
			window->MoveTo(screen.LeftTop());
			window->ResizeTo(screen.Width(), screen.Height());
			window->Unlock();
		}
		EXPECT_TRUE(HasGeometry(window.Id(), {0, 0, 1280, 800}));
		EXPECT_TRUE(CoversTheScreen(shot)) << "see " << shot;
		ASSERT_TRUE(window->Lock());
		EXPECT_EQ(window->Frame(), screen);
		window->Unlock();

		ASSERT_TRUE(window->Lock());
		window->MoveTo(normal.LeftTop());
		window->ResizeTo(normal.Width(), normal.Height());
		window->Unlock();
		EXPECT_TRUE(HasGeometry(window.Id(), {100, 100, 300, 200}));
		// Still there once the window manager has settled.
		EXPECT_TRUE(SyncWithWindowManager());
		EXPECT_TRUE(HasGeometry(window.Id(), {100, 100, 300, 200}));
		ASSERT_TRUE(window->Lock());
		EXPECT_EQ(window->Frame(), normal);
		window->Unlock();
	}
	unlink(shot.c_str());
}

TEST(X11Window, DockWindowIsTheTaskBar)
{
	// The test needs a start without a task bar, or the waits below could be met by another
	// window.
	EXPECT_FALSE(BDeskbar().Frame().IsValid());

	Display* display = XOpenDisplay(nullptr);
	ASSERT_NE(display, nullptr);
	Window dock = XCreateSimpleWindow(display, DefaultRootWindow(display), 0, 0, 1280, 32, 0, 0,
		0x404040);
	Atom type = XInternAtom(display, "_NET_WM_WINDOW_TYPE", False);
	Atom dockType = XInternAtom(display, "_NET_WM_WINDOW_TYPE_DOCK", False);
	// Xlib takes items of format 32 as an array of longs, which is what an Atom is. The type is
	// set before the window is mapped, so that it is known by the time the window appears.
	XChangeProperty(display, dock, type, XA_ATOM, 32, PropModeReplace,
		reinterpret_cast<unsigned char*>(&dockType), 1);
	// As panels do: they choose their own place.
	XSizeHints hints = {};
	hints.flags = USPosition | PPosition | PSize;
	hints.width = 1280;
	hints.height = 32;
	XSetWMNormalHints(display, dock, &hints);
	XMapWindow(display, dock);
	XFlush(display);

	// A height of 32 pixels from the top edge puts the bottom at 31.
	EXPECT_TRUE(WaitFor([] { return BDeskbar().Frame() == BRect(0, 0, 1279, 31); }))
		<< BDeskbar().Frame().left << "," << BDeskbar().Frame().top << ","
		<< BDeskbar().Frame().right << "," << BDeskbar().Frame().bottom;

	XDestroyWindow(display, dock);
	XCloseDisplay(display);
	EXPECT_TRUE(WaitFor([] { return !BDeskbar().Frame().IsValid(); }));
}

TEST(X11WindowDeathTest, WithoutADisplayOneLineAndAFailureStatus)
{
	// This style runs the program anew for the death test instead of going on from a fork, which
	// would carry over just one of the threads.
	GTEST_FLAG_SET(death_test_style, "threadsafe");
	struct Row {
		const char* name;
		const char* display;
		const char* line;
	};
	// The patterns run from the start of the error output to its end and allow a single line
	// break, so a second line of output fails the row.
	const Row rows[] = {
		{"not set", nullptr, "^[^\n]*no display[^\n]*\n$"},
		{"no server there", ":987", "^[^\n]*cannot connect to display \":987\"[^\n]*\n$"},
	};
	for (const Row& row : rows) {
		SCOPED_TRACE(row.name);
		// DISPLAY is changed in the child process alone, so later tests still find their server.
		EXPECT_EXIT({
			if (row.display == nullptr)
				unsetenv("DISPLAY");
			else
				setenv("DISPLAY", row.display, 1);
			auto* window = new BWindow(BRect(0, 0, 99, 99), "No display", B_TITLED_WINDOW_LOOK,
				B_NORMAL_WINDOW_FEEL, 0);
			window->Show();
		}, ::testing::ExitedWithCode(1), row.line);
	}
}

TEST(X11WindowDeathTest, LosingTheDisplayEndsWithOneLineAndAFailureStatus)
{
	GTEST_FLAG_SET(death_test_style, "threadsafe");
	// Status 2 or 3 means that the preparation failed, so neither passes for the expected 1. If
	// the lost display goes unnoticed, the loop ends after about ten seconds (100 times 100000
	// microseconds) and the test fails, as the code has not exited.
	EXPECT_EXIT({
		XServer doomed;
		if (!doomed.Start(640, 480, false))
			exit(2);
		auto* window = new BWindow(BRect(10, 10, 109, 109), "Doomed", B_TITLED_WINDOW_LOOK,
			B_NORMAL_WINDOW_FEEL, 0);
		window->Show();
		// Shown, so that the display goes from under a window that uses it.
		if (!WaitFor([] { return FindWindowByName("^Doomed$") != 0; }))
			exit(3);
		doomed.Stop();
		// The window's thread notices and ends the process; give up after a while.
		for (int i = 0; i < 100; i++)
			snooze(100000);
	}, ::testing::ExitedWithCode(1), "^[^\n]*lost the connection to the display\n$");
}
