/*
 * Drives BWindow objects through headless input and checks what their views and native windows end
 * up with. The usual path is to build a window with a recording view, show it, send input or
 * messages, wait until it is idle and then compare the logged hook calls. The wait matters because
 * input is handled in the window's thread, not in the test's. Where a running window's frame is
 * read or changed, the test holds the window's lock. Tests of destruction count destructor calls
 * in atomics shared by the file, which they reset first.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <thread>

#include "Application.h"
#include "Bitmap.h"
#include "Recording.h"
#include "TempFolder.h"

using namespace BPrivate;

namespace {

// Plain pointers without ownership: the view goes with its window, and the window is quit by a
// ShownWindow or deleted by the test.
struct Fixture {
	BWindow* window;
	RecordingView* view;
};

// Adding the view attaches it, so AttachedToWindow is already logged when this returns. The
// default frame includes both edges and gives bounds of (0, 0, 199, 99).
Fixture
MakeWindow(BRect frame = BRect(50, 60, 249, 159), uint32 flags = 0)
{
	auto* window = new BWindow(frame, "Test", B_TITLED_WINDOW_LOOK, B_NORMAL_WINDOW_FEEL, flags);
	auto* view = new RecordingView(window->Bounds());
	window->AddChild(view);
	return {window, view};
}

// Destructors record the thread they ran in.
std::atomic<int> sDestroyed{0};
std::atomic<thread_id> sDestroyedIn{-1};

class CountingWindow : public BWindow {
public:
	CountingWindow(BRect frame, uint32 flags)
		:
		BWindow(frame, "Counting", B_TITLED_WINDOW_LOOK, B_NORMAL_WINDOW_FEEL, flags)
	{
	}
	// The thread is stored before the count rises, so whoever sees the new count also finds the
	// thread that belongs to it.
	~CountingWindow() override
	{
		sDestroyedIn.store(find_thread(nullptr));
		sDestroyed.fetch_add(1);
	}
};

} // namespace

TEST(Window, FrameMovesAndResizesAtOnceAlsoBeforeShow)
{
	BWindow* window = new BWindow(BRect(100, 100, 300, 300), "Frame", B_TITLED_WINDOW_LOOK,
		B_NORMAL_WINDOW_FEEL, 0);
	window->MoveTo(10, 20);
	EXPECT_EQ(window->Frame(), BRect(10, 20, 210, 220));
	// Sizes are differences between edges, not pixel counts: from (10, 20) the right edge becomes
	// 10 + 400 = 410 and the bottom 20 + 300 = 320.
	window->ResizeTo(400, 300);
	EXPECT_EQ(window->Frame(), BRect(10, 20, 410, 320));
	EXPECT_EQ(window->Bounds(), BRect(0, 0, 400, 300));

	ShownWindow shown(window);
	EXPECT_EQ(Headless::Frame(window), BRect(10, 20, 410, 320));
	EXPECT_EQ(Headless::Title(window), BString("Frame"));
	// From Show on the window has a thread of its own, so changes made here need its lock.
	ASSERT_TRUE(window->Lock());
	window->MoveTo(BPoint(5, 6));
	// The literal is split because a hex escape takes every hex digit that follows, and the final
	// e would become part of \x9f.
	window->SetTitle("Gr\xc3\xbc\xc3\x9f" "e");
	EXPECT_EQ(window->Frame(), BRect(5, 6, 405, 306));
	window->Unlock();
	// The window's own frame was right at once; the native one is compared after the lock is free
	// and the window thread has caught up.
	ASSERT_TRUE(Headless::WaitUntilIdle(window));
	EXPECT_EQ(Headless::Frame(window), BRect(5, 6, 405, 306));
	EXPECT_EQ(Headless::Title(window), BString("Gr\xc3\xbc\xc3\x9f" "e"));
	EXPECT_STREQ(window->Title(), "Gr\xc3\xbc\xc3\x9f" "e");
}

// The native window is made while the first child attaches; what changes after that and
// before Show still reaches it, and a window never shown lets it go.
TEST(Window, FrameAndTitleSetAfterTheFirstChildReachTheNativeWindow)
{
	Fixture fixture = MakeWindow(BRect(50, 60, 249, 159));
	fixture.window->MoveTo(30, 40);
	fixture.window->ResizeTo(299, 199);
	fixture.window->SetTitle("Later");
	ShownWindow window(fixture.window);
	ASSERT_TRUE(Headless::WaitUntilIdle(window.Get()));
	// The last move and size count: 30 + 299 = 329 and 40 + 199 = 239.
	EXPECT_EQ(Headless::Frame(window.Get()), BRect(30, 40, 329, 239));
	EXPECT_EQ(Headless::Title(window.Get()), BString("Later"));
	EXPECT_GE(fixture.view->Count("Draw"), 1u);

	// Never shown: deleting the window takes the native window made for it along.
	int32 before = Headless::CountWindows();
	Fixture unshown = MakeWindow();
	// It is made on a thread of its own.
	for (bigtime_t start = system_time(); Headless::CountWindows() == before
			&& system_time() - start < 5000000;)
		snooze(1000);
	// The loop above gives up after five seconds, so a native window that never comes fails here
	// instead of hanging the test.
	EXPECT_EQ(Headless::CountWindows(), before + 1) << "no native window was made for the first child";
	delete unshown.window;
	EXPECT_EQ(Headless::CountWindows(), before);
}

TEST(Window, AddChildAttachesInTheCallingThreadAndHooksRunInTheWindowThread)
{
	Fixture fixture = MakeWindow();
	// Asserted, not just expected, because the next line reads element 0.
	ASSERT_EQ(fixture.view->Count("AttachedToWindow"), 1u);
	EXPECT_EQ(fixture.view->Calls("AttachedToWindow")[0].thread, find_thread(nullptr));
	EXPECT_EQ(fixture.view->Window(), fixture.window);
	EXPECT_TRUE(fixture.view->IsFocus());

	ShownWindow window(fixture.window);
	Headless::SendKey(window.Get(), "a");
	Headless::SendMouseDown(window.Get(), BPoint(3, 4));
	BMessage test('test');
	// Naming the view as the target brings the message to its MessageReceived rather than to the
	// window's.
	window->PostMessage(&test, fixture.view);
	ASSERT_TRUE(Headless::WaitUntilIdle(window.Get()));

	std::vector<HookCall> calls = fixture.view->Calls();
	// Attaching, key down, key up, mouse down and the posted message make five; drawing adds at
	// least one more.
	ASSERT_GE(calls.size(), 5u);
	for (const HookCall& call : calls) {
		// Attaching ran in the test's thread, as checked above; each other hook must have run in
		// the window's.
		if (call.hook == "AttachedToWindow")
			continue;
		SCOPED_TRACE(call.hook);
		EXPECT_EQ(call.thread, window->Thread());
	}
	EXPECT_EQ(fixture.view->Count("KeyDown"), 1u);
	EXPECT_EQ(fixture.view->Count("KeyUp"), 1u);
	EXPECT_EQ(fixture.view->Count("MouseDown"), 1u);
	EXPECT_GE(fixture.view->Count("Draw"), 1u);
}

TEST(Window, MessagesFromManyThreadsAreHandledOneAtATimeInTheWindowThread)
{
	Fixture fixture = MakeWindow();
	ShownWindow window(fixture.window);
	constexpr int kThreads = 4;
	constexpr int kMessages = 25;
	std::vector<std::thread> senders;
	for (int i = 0; i < kThreads; i++) {
		senders.emplace_back([&] {
			for (int j = 0; j < kMessages; j++) {
				BMessage message('slow');
				window->PostMessage(&message, fixture.view);
			}
		});
	}
	// Input arriving meanwhile takes its turn too.
	for (int j = 0; j < kMessages; j++)
		Headless::SendKeyDown(window.Get(), "x");
	// Joined before the wait: with senders still posting, the window could be idle for a moment
	// and the counts below would fall short.
	for (std::thread& sender : senders)
		sender.join();
	// The view sleeps 2000 microseconds for each of the 4 * 25 = 100 messages, at least 0.2
	// seconds in all, so the wait gets an explicit limit.
	ASSERT_TRUE(Headless::WaitUntilIdle(window.Get(), 20000000));

	std::vector<HookCall> received = fixture.view->Calls("MessageReceived");
	EXPECT_EQ(received.size(), size_t(kThreads * kMessages));
	for (const HookCall& call : received)
		EXPECT_EQ(call.thread, window->Thread());
	EXPECT_EQ(fixture.view->Count("KeyDown"), size_t(kMessages));
	EXPECT_FALSE(fixture.view->Overlapped());
}

TEST(Window, KeysReachTheFocusViewWithTheirBytesAndModifiers)
{
	struct Row {
		const char* name;
		const char* bytes;
		uint32 modifiers;
	};
	const Row rows[] = {
		{"letter", "q", 0},
		{"control arrow", "\x1d", B_CONTROL_KEY},
		{"shift letter", "Q", B_SHIFT_KEY},
		{"several modifiers", "\x0a", B_CONTROL_KEY | B_SHIFT_KEY | B_COMMAND_KEY},
		{"two-byte character", "\xc3\xa9", 0},
	};
	Fixture fixture = MakeWindow();
	ShownWindow window(fixture.window);
	for (const Row& row : rows) {
		SCOPED_TRACE(row.name);
		// Drops the previous row's calls, so that exactly one key down and one key up must be left
		// for this row.
		fixture.view->Forget();
		Headless::SendKey(window.Get(), row.bytes, row.modifiers);
		ASSERT_TRUE(Headless::WaitUntilIdle(window.Get()));
		std::vector<HookCall> downs = fixture.view->Calls("KeyDown");
		std::vector<HookCall> ups = fixture.view->Calls("KeyUp");
		ASSERT_EQ(downs.size(), 1u);
		ASSERT_EQ(ups.size(), 1u);
		// A character of several bytes has to come in one call: \xc3\xa9 is one KeyDown with two
		// bytes, not two calls.
		EXPECT_EQ(downs[0].bytes, row.bytes);
		EXPECT_EQ(downs[0].modifiers, row.modifiers);
		EXPECT_FALSE(downs[0].repeat);
		EXPECT_EQ(ups[0].bytes, row.bytes);
	}
}

TEST(Window, HeldKeysRepeatAsKeyDownsWithoutKeyUps)
{
	Fixture fixture = MakeWindow();
	ShownWindow window(fixture.window);
	// One press and three repeats make four KeyDown calls, and only the last three carry the
	// repeat flag.
	Headless::SendHeldKey(window.Get(), "\x1d", 3);
	ASSERT_TRUE(Headless::WaitUntilIdle(window.Get()));
	std::vector<HookCall> downs = fixture.view->Calls("KeyDown");
	ASSERT_EQ(downs.size(), 4u);
	EXPECT_FALSE(downs[0].repeat);
	for (size_t i = 1; i < downs.size(); i++)
		EXPECT_TRUE(downs[i].repeat);
	EXPECT_EQ(fixture.view->Count("KeyUp"), 0u);
	// The release is sent by itself, which shows that the earlier count of 0 was not just a KeyUp
	// that never gets through.
	Headless::SendKeyUp(window.Get(), "\x1d");
	ASSERT_TRUE(Headless::WaitUntilIdle(window.Get()));
	EXPECT_EQ(fixture.view->Count("KeyUp"), 1u);
}

TEST(Window, ModifiersOutsideAnEventAreTheKeyboardsState)
{
	// No window handles an event in this thread.
	Fixture fixture = MakeWindow();
	ShownWindow window(fixture.window);
	Headless::SendKeyDown(window.Get(), "a", B_SHIFT_KEY);
	ASSERT_TRUE(Headless::WaitUntilIdle(window.Get()));
	// Read after the wait, when the key down has been handled, and before the key up is sent.
	EXPECT_EQ(modifiers(), uint32(B_SHIFT_KEY));
	Headless::SendKeyUp(window.Get(), "a");
	ASSERT_TRUE(Headless::WaitUntilIdle(window.Get()));
}

namespace {

class WheelWindow : public BWindow {
public:
	WheelWindow()
		:
		BWindow(BRect(0, 0, 99, 99), "Wheel", B_TITLED_WINDOW_LOOK, B_NORMAL_WINDOW_FEEL, 0)
	{
	}
	// Wheel messages end here, noted with their thread; the rest goes to BWindow for its default
	// handling.
	void MessageReceived(BMessage* message) override
	{
		if (message->what == B_MOUSE_WHEEL_CHANGED) {
			float delta = 0;
			message->FindFloat("be:wheel_delta_y", &delta);
			std::lock_guard guard(lock);
			deltas.push_back(delta);
			threads.push_back(find_thread(nullptr));
			return;
		}
		BWindow::MessageReceived(message);
	}

	// Guards both vectors, which the window thread fills and the test reads. It is separate from
	// the window's own Lock().
	std::mutex lock;
	std::vector<float> deltas;
	std::vector<thread_id> threads;
};

} // namespace

TEST(Window, WheelTurnsGoToTheWindowWithTheirDelta)
{
	auto* wheel = new WheelWindow;
	auto* view = new RecordingView(wheel->Bounds());
	wheel->AddChild(view);
	ShownWindow window(wheel);
	Headless::SendWheel(window.Get(), 1);
	Headless::SendWheel(window.Get(), -1);
	Headless::SendWheel(window.Get(), 3);
	ASSERT_TRUE(Headless::WaitUntilIdle(window.Get()));
	std::lock_guard guard(wheel->lock);
	// Turns are neither merged nor reordered: three turns give three messages, where a sum would
	// be a single 3.
	EXPECT_EQ(wheel->deltas, (std::vector<float>{1, -1, 3}));
	for (thread_id thread : wheel->threads)
		EXPECT_EQ(thread, window->Thread());
	// Not also to the view: the window decides.
	EXPECT_EQ(view->Count("MessageReceived"), 0u);
}

TEST(Window, MouseDownGoesToTheViewUnderThePointerInItsCoordinates)
{
	auto* window = new BWindow(BRect(100, 100, 299, 199), "Mouse", B_TITLED_WINDOW_LOOK,
		B_NORMAL_WINDOW_FEEL, 0);
	auto* left = new RecordingView(BRect(0, 0, 99, 99), B_WILL_DRAW, B_FOLLOW_LEFT_TOP);
	auto* right = new RecordingView(BRect(100, 0, 199, 99), B_WILL_DRAW, B_FOLLOW_LEFT_TOP);
	// Becomes a child of right, so its corner is at (110, 20) in the window.
	auto* inner = new RecordingView(BRect(10, 20, 49, 59), B_WILL_DRAW, B_FOLLOW_LEFT_TOP);
	window->AddChild(left);
	window->AddChild(right);
	right->AddChild(inner);
	ShownWindow shown(window);

	Headless::SendMouseDown(window, BPoint(5, 6), B_SECONDARY_MOUSE_BUTTON, B_CONTROL_KEY);
	// Window coordinates: taking off right's (100, 0) and inner's (10, 20) leaves (30, 30), and
	// the innermost view gets the click.
	Headless::SendMouseDown(window, BPoint(140, 50));
	// Sent to a view, the point is in that view's coordinates. (5, 7) lies left of inner, so right
	// itself gets it.
	Headless::SendMouseDown(right, BPoint(5, 7));
	ASSERT_TRUE(Headless::WaitUntilIdle(window));

	std::vector<HookCall> leftDowns = left->Calls("MouseDown");
	ASSERT_EQ(leftDowns.size(), 1u);
	EXPECT_EQ(leftDowns[0].where, BPoint(5, 6));
	EXPECT_EQ(leftDowns[0].modifiers, uint32(B_CONTROL_KEY));
	std::vector<HookCall> innerDowns = inner->Calls("MouseDown");
	ASSERT_EQ(innerDowns.size(), 1u);
	EXPECT_EQ(innerDowns[0].where, BPoint(30, 30));
	std::vector<HookCall> rightDowns = right->Calls("MouseDown");
	ASSERT_EQ(rightDowns.size(), 1u);
	EXPECT_EQ(rightDowns[0].where, BPoint(5, 7));
	// The origins add up: 100 + 100 + 10 = 210 across and 100 + 0 + 20 = 120 down.
	EXPECT_EQ(inner->ConvertToScreen(BPoint(0, 0)), BPoint(210, 120));
}

TEST(Window, ResizingTheWindowResizesFollowingViewsAndTellsThem)
{
	Fixture fixture = MakeWindow(BRect(0, 0, 199, 99));
	auto* corner = new RecordingView(BRect(180, 80, 199, 99), B_WILL_DRAW | B_FRAME_EVENTS,
		B_FOLLOW_RIGHT | B_FOLLOW_BOTTOM);
	fixture.window->AddChild(corner);
	ShownWindow window(fixture.window);
	ASSERT_TRUE(Headless::WaitUntilIdle(window.Get()));
	// Drops the calls from attaching and the first drawing, so what is counted below comes from
	// the resize.
	fixture.view->Forget();

	// As a window manager would: the frame changes from outside.
	Headless::SendFrameChange(window.Get(), BRect(10, 10, 309, 159));
	ASSERT_TRUE(Headless::WaitUntilIdle(window.Get()));
	ASSERT_TRUE(window->Lock());
	EXPECT_EQ(window->Frame(), BRect(10, 10, 309, 159));
	EXPECT_EQ(fixture.view->Frame(), BRect(0, 0, 299, 149));
	// The window grew by 100 and 50, and a view tied to the right and bottom edges moves by as
	// much: 180 + 100 = 280, 80 + 50 = 130.
	EXPECT_EQ(corner->Frame(), BRect(280, 130, 299, 149));
	window->Unlock();
	std::vector<HookCall> resized = fixture.view->Calls("FrameResized");
	ASSERT_EQ(resized.size(), 1u);
	EXPECT_EQ(resized[0].rect, BRect(0, 0, 299, 149));
	EXPECT_EQ(resized[0].thread, window->Thread());
	// It asked for frame events but was only moved; its size stayed the same.
	EXPECT_EQ(corner->Count("FrameResized"), 0u);
	// And the whole view is drawn again at the new size.
	std::vector<HookCall> draws = fixture.view->Calls("Draw");
	ASSERT_FALSE(draws.empty());
	EXPECT_EQ(draws.back().rect, BRect(0, 0, 299, 149));

	// ResizeTo from the program does the same at once.
	ASSERT_TRUE(window->Lock());
	window->ResizeTo(99, 49);
	EXPECT_EQ(fixture.view->Frame(), BRect(0, 0, 99, 49));
	// The second call is counted while the lock is still held, so the hook ran inside ResizeTo and
	// not later from the window's queue.
	EXPECT_EQ(fixture.view->Count("FrameResized"), 2u);
	window->Unlock();
	ASSERT_TRUE(Headless::WaitUntilIdle(window.Get()));
	// The position from outside stays and only the size changes: 10 + 99 = 109, 10 + 49 = 59.
	EXPECT_EQ(Headless::Frame(window.Get()), BRect(10, 10, 109, 59));
}

TEST(Window, PulsesArriveAtTheDefaultRate)
{
	Fixture fixture = MakeWindow();
	// Made without B_PULSE_NEEDED, so it must get no pulse although its window sends them to the
	// other view.
	auto* quiet = new RecordingView(BRect(0, 0, 9, 9), B_WILL_DRAW, B_FOLLOW_LEFT_TOP);
	fixture.window->AddChild(quiet);
	EXPECT_EQ(fixture.window->PulseRate(), 500000);
	ShownWindow window(fixture.window);
	bigtime_t start = system_time();
	// Four pulses at 500000 microseconds take about two seconds; the limit of five ends the loop
	// if none come.
	while (fixture.view->Count("Pulse") < 4 && system_time() - start < 5000000)
		snooze(20000);
	std::vector<HookCall> pulses = fixture.view->Calls("Pulse");
	ASSERT_GE(pulses.size(), 4u);
	// The timer does not drift, so the mean is close even when one pulse comes late; a late
	// pulse is not followed by a burst of others.
	bigtime_t mean = (pulses.back().when - pulses.front().when) / bigtime_t(pulses.size() - 1);
	// Four pulses have three gaps between them, which is why the mean divides by one less than the
	// count.
	EXPECT_GT(mean, 450000);
	EXPECT_LT(mean, 600000);
	for (size_t i = 1; i < pulses.size(); i++) {
		// Half the rate is the least gap allowed, so pulses sent in a row to catch up would fail
		// here.
		EXPECT_GT(pulses[i].when - pulses[i - 1].when, 250000);
		EXPECT_EQ(pulses[i].thread, window->Thread());
	}
	EXPECT_EQ(quiet->Count("Pulse"), 0u);
}

TEST(Window, CloseBoxQuitsAndTheWindowIsDeletedInItsOwnThread)
{
	sDestroyed = 0;
	auto* counting = new CountingWindow(BRect(0, 0, 99, 99), 0);
	counting->Show();
	// Read before the close request, because the window may be deleted at any moment after it.
	thread_id thread = counting->Thread();
	Headless::SendCloseRequest(counting);
	status_t exitValue;
	// Once the thread has ended its window is gone, so the counters can be read without further
	// waiting.
	EXPECT_EQ(wait_for_thread(thread, &exitValue), B_OK);
	EXPECT_EQ(sDestroyed.load(), 1);
	EXPECT_EQ(sDestroyedIn.load(), thread);
}

TEST(Window, WorksWithoutAnApplicationAndFromAnyThread)
{
	// The test means nothing if an application object is left over from another test.
	ASSERT_EQ(be_app, nullptr);
	sDestroyed = 0;
	thread_id windowThread = -1;
	std::thread host([&] {
		auto* window = new CountingWindow(BRect(0, 0, 49, 49), B_QUIT_ON_WINDOW_CLOSE);
		window->Show();
		// Taken before the quit message is posted, since the window may not outlive that call for
		// long.
		windowThread = window->Thread();
		window->PostMessage(B_QUIT_REQUESTED);
		wait_for_thread(windowThread, nullptr);
	});
	// The join also makes the plain variable windowThread readable here, as the host thread wrote
	// it.
	host.join();
	EXPECT_GE(windowThread, 0);
	EXPECT_EQ(sDestroyed.load(), 1);
}

namespace {

std::atomic<int> sAppWindowsDestroyed{0};

class AppWindow : public BWindow {
public:
	AppWindow(BRect frame)
		:
		BWindow(frame, "App", B_TITLED_WINDOW_LOOK, B_NORMAL_WINDOW_FEEL,
			B_ASYNCHRONOUS_CONTROLS | B_QUIT_ON_WINDOW_CLOSE)
	{
	}
	~AppWindow() override
	{
		// Slows the destructor before it counts, so that a Run returning too early would be seen
		// as a count below 2.
		snooze(50000);
		sAppWindowsDestroyed.fetch_add(1);
	}
};

class TwoWindowApp : public BApplication {
public:
	TwoWindowApp() : BApplication("application/x-vnd.test-interface-two-windows") {}

	void ReadyToRun() override
	{
		first = new AppWindow(BRect(0, 0, 99, 99));
		second = new AppWindow(BRect(200, 0, 299, 99));
		first->Show();
		// Only the first window is asked to close; the second has to go because
		// B_QUIT_ON_WINDOW_CLOSE ends the application.
		second->Show();
		// The user closes the first one.
		Headless::SendCloseRequest(first);
	}

	BWindow* first = nullptr;
	BWindow* second = nullptr;
};

} // namespace

TEST(Window, QuitOnWindowCloseEndsRunAfterEveryWindowIsDestroyed)
{
	TempFolder runtime;
	ASSERT_TRUE(runtime.IsValid());
	// Set before the application exists and removed after the inner block has destroyed it, so it
	// covers the application's whole life.
	setenv("XDG_RUNTIME_DIR", runtime.Path().c_str(), 1);
	sAppWindowsDestroyed = 0;
	{
		TwoWindowApp app;
		app.Run();
		// Checked inside the block, while the application still exists and can be asked for its
		// windows.
		EXPECT_EQ(sAppWindowsDestroyed.load(), 2);
		EXPECT_EQ(app.CountWindows(), 0);
	}
	EXPECT_EQ(be_app, nullptr);
	unsetenv("XDG_RUNTIME_DIR");
}

namespace {

// Stands in for a menu's nested loop, which reads the window's connection while a hook runs
// and hands the window's own events back to it.
class ModalView : public RecordingView {
public:
	explicit ModalView(BRect frame) : RecordingView(frame) {}

	void MessageReceived(BMessage* message) override
	{
		// The trigger message is not logged itself; any other message is recorded as usual.
		if (message->what != 'modl') {
			RecordingView::MessageReceived(message);
			return;
		}
		// Input and a window manager's resize arrive while the loop runs.
		Headless::SendKeyDown(Window(), "a");
		Headless::SendFrameChange(Window(), BRect(20, 30, 219, 179));
		// Counted after the events are sent and before the loop, so a higher count afterwards
		// comes from handling them.
		presentsBefore = Headless::PresentCount(Window());
		DisplayEvent event;
		while (Window()->_Connection()->NextEvent(&event))
			Window()->_HandleModalEvent(event);
		presentsAfter = Headless::PresentCount(Window());
	}

	// Plain integers will do: the window thread writes them in the hook and the test reads them
	// once the window is idle.
	int32 presentsBefore = 0;
	int32 presentsAfter = 0;
};

} // namespace

TEST(Window, ModalEventsKeepTheWindowDrawnAndDropItsInput)
{
	auto* window = new BWindow(BRect(0, 0, 99, 99), "Modal", B_TITLED_WINDOW_LOOK,
		B_NORMAL_WINDOW_FEEL, 0);
	auto* view = new ModalView(window->Bounds());
	window->AddChild(view);
	ShownWindow shown(window);
	ASSERT_TRUE(Headless::WaitUntilIdle(window));
	// The first drawing must not count, or the single Draw expected below would prove nothing
	// about the loop.
	view->Forget();

	BMessage modal('modl');
	window->PostMessage(&modal, view);
	ASSERT_TRUE(Headless::WaitUntilIdle(window));
	EXPECT_EQ(view->Count("KeyDown"), 0u);
	ASSERT_TRUE(window->Lock());
	EXPECT_EQ(window->Frame(), BRect(20, 30, 219, 179));
	window->Unlock();
	EXPECT_EQ(view->Count("FrameResized"), 1u);
	// Drawn and presented at once, before the hook returned.
	EXPECT_EQ(view->Count("Draw"), 1u);
	EXPECT_GT(view->presentsAfter, view->presentsBefore);
	std::unique_ptr<BBitmap> pixels = Headless::Pixels(window);
	ASSERT_NE(pixels, nullptr);
	// The pixels follow the new frame: 219 - 20 = 199 and 179 - 30 = 149.
	EXPECT_EQ(pixels->Bounds(), BRect(0, 0, 199, 149));
}
