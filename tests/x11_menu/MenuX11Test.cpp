// Pop-up menus and alerts on a real X server with a window manager, driven by xdotool.

#include <gtest/gtest.h>

#include <X11/Xlib.h>
#include <cairo.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <deque>
#include <memory>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "Alert.h"
#include "Menu.h"
#include "MenuItem.h"
#include "MenuRender.h"
#include "Message.h"
#include "PopUpMenu.h"
#include "View.h"
#include "ViewerMenu.h"
#include "Window.h"
#include "XServer.h"

using namespace std::chrono_literals;

namespace {

// One server is shared by the whole run: XEnvironment starts it before the first test and stops it
// after the last, so windows a test leaves open would still be there for the next one.
XServer gServer;

// Openbox claims the root window a moment before it handles map requests, and a window
// mapped in between stays unmapped: map a probe until the window manager shows it.
bool
WaitForWindowManager()
{
	Display* display = XOpenDisplay(nullptr);
	if (display == nullptr)
		return false;
	Window probe = XCreateSimpleWindow(display, DefaultRootWindow(display), 0, 0, 10, 10, 0, 0, 0);
	// The map request is sent again in every round, because one sent too early is not caught up
	// later. XSync pushes it to the server, and the pause gives the window manager time to answer
	// before the state is read.
	bool shown = WaitFor([&] {
		XMapWindow(display, probe);
		XSync(display, False);
		std::this_thread::sleep_for(100ms);
		XWindowAttributes attributes;
		return XGetWindowAttributes(display, probe, &attributes) != 0
			&& attributes.map_state == IsViewable;
	}, 20s);
	XDestroyWindow(display, probe);
	XCloseDisplay(display);
	return shown;
}

class XEnvironment : public ::testing::Environment {
public:
	void SetUp() override
	{
		// The edge test computes its expected positions from this 1280 by 800 screen, so the two
		// must change together.
		ASSERT_TRUE(gServer.Start(1280, 800)) << gServer.Error();
		ASSERT_TRUE(WaitForWindowManager());
	}
	void TearDown() override { gServer.Stop(); }
};

// Registered while globals are initialised, which is before the tests run. googletest takes
// ownership of the object and deletes it.
[[maybe_unused]] ::testing::Environment* const gEnvironment
	= ::testing::AddGlobalTestEnvironment(new XEnvironment);

// Stands for a menu that closed without a choice. It differs from the nullopt of Answers::Take,
// which means that no answer came in time.
const std::string kNone = "(none)";
// On the screen this colour is 0xc81e1e (200 is 0xc8, 30 is 0x1e), the value the tests wait for to
// know that the host has drawn.
constexpr rgb_color kHostColor = {200, 30, 30, 255};

// Answers handed from the window's thread to the test.
class Answers {
public:
	void Put(std::string answer)
	{
		{
			std::lock_guard guard(fLock);
			fAnswers.push_back(std::move(answer));
		}
		fChanged.notify_all();
	}

	std::optional<std::string> Take(std::chrono::milliseconds deadline = 10s)
	{
		std::unique_lock guard(fLock);
		// The condition is checked before waiting as well, so an answer put before Take was called
		// is found at once, and a spurious wake-up does not end the wait.
		if (!fChanged.wait_for(guard, deadline, [&] { return !fAnswers.empty(); }))
			return std::nullopt;
		std::string answer = fAnswers.front();
		fAnswers.pop_front();
		return answer;
	}

private:
	std::mutex fLock;
	std::condition_variable fChanged;
	std::deque<std::string> fAnswers;
};

std::string
LabelOf(BMenuItem* item)
{
	return item != nullptr ? item->Label() : kNone;
}

// Opens the menu the way the viewer does: one pixel up and left of the pointer.
class HostView : public BView {
public:
	HostView(BRect frame, BPopUpMenu* menu, Answers* answers)
		: BView(frame, "host", B_FOLLOW_ALL_SIDES, B_WILL_DRAW), fMenu(menu), fAnswers(answers) {}

	void Draw(BRect) override { FillRect(Bounds(), kHostColor); }

	void MouseDown(BPoint where) override
	{
		BPoint point = ConvertToScreen(where);
		// A click at (60, 50) in a host at (fHost.x, fHost.y) therefore opens the menu at fHost.x
		// + 59, fHost.y + 49.
		point.x -= 1;
		point.y -= 1;
		// The call is synchronous: the window's thread stays in Go until the menu closes, and only
		// then is the answer put. A test must close the menu before it can take an answer.
		fAnswers->Put(LabelOf(fMenu->Go(point, false, true, BRect(0, 0, 10, 10), false)));
	}

private:
	BPopUpMenu* fMenu;
	Answers* fAnswers;
};

class HostWindow : public BWindow {
public:
	static constexpr uint32 kOpenMenu = 'open';
	static constexpr uint32 kOpenAlert = 'alrt';

	// BRect edges are inclusive, so 200 to 599 by 150 to 449 is a window of 400 by 300 pixels. The
	// fixture waits for that width.
	HostWindow(Answers* answers)
		:
		BWindow(BRect(200, 150, 599, 449), "Menu host", B_TITLED_WINDOW, B_NOT_RESIZABLE),
		fViewer(std::make_unique<ViewerMenu>()),
		fMenu(fViewer->Menu()),
		fAnswers(answers)
	{
		AddChild(new HostView(Bounds(), fMenu, answers));
	}

	void MessageReceived(BMessage* message) override
	{
		switch (message->what) {
			case kOpenMenu:
			{
				BPoint where;
				message->FindPoint("where", &where);
				fAnswers->Put(LabelOf(fMenu->Go(where, false, true, BRect(0, 0, 10, 10), false)));
				break;
			}
			case kOpenAlert:
			{
				const char* text = "";
				message->FindString("text", &text);
				int32 buttons = message->GetInt32("buttons", 1);
				// The answer is the index of the pressed button as text. With one button "OK" is
				// 0; with two, "Cancel" is 0 and "OK" is 1.
				auto* alert = new BAlert("Vimb", text, buttons > 1 ? "Cancel" : "OK",
					buttons > 1 ? "OK" : nullptr, nullptr, B_WIDTH_AS_USUAL, B_INFO_ALERT);
				fAnswers->Put(std::to_string(alert->Go()));
				break;
			}
			default:
				BWindow::MessageReceived(message);
		}
	}

	BPopUpMenu* Menu() const { return fMenu; }

private:
	// The viewer's own menu.
	std::unique_ptr<ViewerMenu> fViewer;
	// Borrowed from fViewer, which must stay declared before it: members are initialised in
	// declaration order, and this one is read out of the viewer.
	BPopUpMenu* fMenu;
	Answers* fAnswers;
};

bool
Xdo(const std::vector<std::string>& args)
{
	std::vector<std::string> argv = {"xdotool"};
	argv.insert(argv.end(), args.begin(), args.end());
	// Starts as a failure, so a run that leaves the status untouched is not taken for a success.
	int status = -1;
	RunCommand(argv, &status);
	return status == 0;
}

bool
MovePointer(float x, float y)
{
	// The casts cut off fractions, so a centre at 351.5 becomes 351. With --sync xdotool returns
	// only after the pointer has moved, so what follows acts at the new place.
	return Xdo({"mousemove", "--sync", std::to_string(int(x)), std::to_string(int(y))});
}

// The visible window with exactly this name, waited for.
unsigned long
WaitForWindow(const std::string& name, std::chrono::milliseconds deadline = 5s)
{
	unsigned long window = 0;
	// The anchors keep a longer title that merely contains the name from matching. The lambda
	// stores the last result in window, which is still 0 when the time runs out.
	WaitFor([&] { return (window = FindWindowByName("^" + name + "$")) != 0; }, deadline);
	return window;
}

bool
WindowGone(const std::string& name)
{
	// Tests that loop over rows need this between rounds: the next window has the same name, and
	// the search could otherwise find the one still closing.
	return WaitFor([&] { return FindWindowByName("^" + name + "$") == 0; }, 5s);
}

// Item frames of a menu as it is drawn, relative to the menu window.
BPrivate::MenuGeometry
GeometryOf(const BMenu& menu)
{
	// Measuring the menu here, instead of writing sizes down as constants, lets the expected
	// positions follow the labels and the font.
	BPrivate::MenuRender render;
	return render.Measure(menu);
}

BPoint
ItemCentre(const WindowGeometry& window, const BPrivate::MenuGeometry& geometry, int index)
{
	const BRect& item = geometry.items[size_t(index)];
	// Item frames start at the menu's own corner, so the window's position is added. For a window
	// at x 300 and an item from 2 to 101, x is 300 + 2 + 99 / 2 = 351.5. The index is not checked
	// and must name an existing item.
	return BPoint(window.x + item.left + item.Width() / 2, window.y + item.top + item.Height() / 2);
}

// A screenshot kept next to the tests, and cut to a part of the screen when asked.
std::string
Screenshot(const std::string& name, std::optional<WindowGeometry> crop = std::nullopt)
{
	std::filesystem::path folder = std::filesystem::path(VIMB_BINARY_DIR) / "x11_menu";
	std::filesystem::create_directories(folder);
	// The same name gives the same path, so callers that poll use one file again and again. An
	// empty result means that no picture was taken.
	std::string path = (folder / (name + ".png")).string();
	if (!TakeScreenshot(path, crop))
		return std::string();
	return path;
}

// Whether the screen shows the menu highlight (a grey of 176) at a point.
bool
WaitForHighlight(BPoint point)
{
	return WaitFor([&] {
		std::optional<unsigned int> pixel = ScreenPixel(int(point.x), int(point.y));
		if (!pixel.has_value())
			return false;
		// Each channel must lie between 174 and 178. 0xb0b0b0 passes, as 0xb0 is 176; the host's
		// red fails on its first channel, 200.
		for (int shift : {16, 8, 0}) {
			if (std::abs(int((*pixel >> shift) & 0xff) - 176) > 2)
				return false;
		}
		return true;
	}, 5s);
}

int
Grey(unsigned int pixel)
{
	// The plain mean of the channels. The host's red gives (200 + 30 + 30) / 3 = 86, which
	// TextBands counts as dark, so areas searched for text must stay inside the alert.
	return int(((pixel >> 16) & 0xff) + ((pixel >> 8) & 0xff) + (pixel & 0xff)) / 3;
}

class MenuX11 : public ::testing::Test {
protected:
	void SetUp() override
	{
		fWindow = new HostWindow(&fAnswers);
		fWindow->Show();
		fNative = WaitForWindow("Menu host", 10s);
		ASSERT_NE(fNative, 0u);
		// A window can be found by name before it has its final size, so the geometry is polled
		// until the width is right and read once more afterwards. Expected positions in the tests
		// are computed from fHost.
		ASSERT_TRUE(WaitFor([&] {
			auto geometry = GetGeometry(fNative);
			return geometry.has_value() && geometry->width == 400;
		}));
		fHost = *GetGeometry(fNative);
		// The window has drawn once before anything covers it.
		ASSERT_TRUE(WaitForScreenPixel(fHost.x + fHost.width / 2, fHost.y + fHost.height / 2,
			0xc81e1eu)) << "the window never drew";
	}

	void TearDown() override
	{
		// Whatever a failed test left open must not keep the window's thread.
		Xdo({"key", "Escape"});
		// Quit must be called with the window locked and also destroys it, which is why nothing
		// deletes fWindow. The window writes to fAnswers, so it has to end before the fixture
		// does.
		if (fWindow->Lock())
			fWindow->Quit();
	}

	// Only posts the request and returns; the menu opens later on the window's thread. Callers
	// wait for it with MenuWindow before they send keys or clicks.
	void OpenAt(BPoint where)
	{
		BMessage message(HostWindow::kOpenMenu);
		message.AddPoint("where", where);
		ASSERT_EQ(fWindow->PostMessage(&message), B_OK);
	}

	// Menu windows are found by the menu's name: "PopUpMenu" for the top one and the item's label,
	// such as "Mode", for a submenu.
	std::optional<WindowGeometry> MenuWindow(const std::string& name)
	{
		unsigned long window = WaitForWindow(name);
		if (window == 0)
			return std::nullopt;
		return GetGeometry(window);
	}

	Answers fAnswers;
	HostWindow* fWindow = nullptr;
	unsigned long fNative = 0;
	WindowGeometry fHost;
};

TEST_F(MenuX11, OpensAtThePointAndEscapeClosesWithoutChoice)
{
	OpenAt(BPoint(300, 250));
	std::optional<WindowGeometry> menu = MenuWindow("PopUpMenu");
	ASSERT_TRUE(menu.has_value());
	BPrivate::MenuGeometry geometry = GeometryOf(*fWindow->Menu());
	// Opened by message, the menu appears exactly at the point given; the shift by one pixel
	// belongs to HostView::MouseDown alone.
	EXPECT_EQ(*menu, (WindowGeometry{300, 250, geometry.width, geometry.height}));
	ASSERT_TRUE(Xdo({"key", "Escape"}));
	EXPECT_EQ(fAnswers.Take(), kNone);
	EXPECT_TRUE(WindowGone("PopUpMenu"));
}

TEST_F(MenuX11, MenusNearTheEdgesAreMovedOntoTheScreen)
{
	BPrivate::MenuGeometry geometry = GeometryOf(*fWindow->Menu());
	const int w = geometry.width;
	const int h = geometry.height;
	struct Row {
		const char* name;
		BPoint where;
		int x;
		int y;
	};
	// A menu 120 pixels wide opened at x 1250 would end at 1370, so it is expected at 1280 - 120 =
	// 1160. The coordinate that does not overflow must stay as asked.
	const Row rows[] = {
		{"right edge", BPoint(1250, 300), 1280 - w, 300},
		{"bottom edge", BPoint(300, 780), 300, 800 - h},
		{"bottom right corner", BPoint(1279, 799), 1280 - w, 800 - h},
	};
	for (const Row& row : rows) {
		SCOPED_TRACE(row.name);
		OpenAt(row.where);
		std::optional<WindowGeometry> menu = MenuWindow("PopUpMenu");
		ASSERT_TRUE(menu.has_value());
		EXPECT_EQ(*menu, (WindowGeometry{row.x, row.y, w, h}));
		Xdo({"key", "Escape"});
		EXPECT_EQ(fAnswers.Take(), kNone);
		ASSERT_TRUE(WindowGone("PopUpMenu"));
	}
}

TEST_F(MenuX11, ClickThenPickModeThenScale)
{
	// A click in the view opens the menu; its release leaves the menu open.
	ASSERT_TRUE(Click(fNative, 60, 50));
	std::optional<WindowGeometry> top = MenuWindow("PopUpMenu");
	ASSERT_TRUE(top.has_value());
	EXPECT_EQ(top->x, fHost.x + 60 - 1);
	EXPECT_EQ(top->y, fHost.y + 50 - 1);
	BPrivate::MenuGeometry topGeometry = GeometryOf(*fWindow->Menu());

	// Items are addressed by position: 0 is "Mode" and 1 is "Sort By" in the top menu, and 1 is
	// "Scale" in the first submenu. A change of order in the viewer's menu needs new indexes here.
	BPoint mode = ItemCentre(*top, topGeometry, 0);
	ASSERT_TRUE(MovePointer(mode.x, mode.y));
	std::optional<WindowGeometry> sub = MenuWindow("Mode");
	ASSERT_TRUE(sub.has_value()) << "the submenu opens when the pointer rests on its item";
	EXPECT_EQ(sub->x, top->x + top->width);
	BPrivate::MenuGeometry subGeometry = GeometryOf(*fWindow->Menu()->SubmenuAt(0));
	BPoint scale = ItemCentre(*sub, subGeometry, 1);
	ASSERT_TRUE(MovePointer(scale.x, scale.y));
	// The item under the pointer is highlighted, left of its label.
	EXPECT_TRUE(WaitForHighlight(BPoint(sub->x + subGeometry.items[1].left + 3, scale.y)));
	// The crop runs from 20 pixels left of the top menu to 20 pixels right of the submenu, hence
	// the 40 added to the span. The picture is only kept for people to look at; its result is not
	// checked.
	Screenshot("menu", WindowGeometry{top->x - 20, top->y - 20,
		sub->x + sub->width - top->x + 40, std::max(top->height, sub->height) + 40});
	ASSERT_TRUE(Xdo({"click", "1"}));
	EXPECT_EQ(fAnswers.Take(), "Scale");
	EXPECT_TRUE(WindowGone("PopUpMenu"));
	EXPECT_TRUE(WindowGone("Mode"));
}

TEST_F(MenuX11, PressDragAndReleaseChooses)
{
	ASSERT_TRUE(Xdo({"mousemove", "--sync", "--window", std::to_string(fNative), "80", "70"}));
	// Only the press is sent, so the button stays down while the menu opens and the pointer
	// travels through the submenu. The release further down makes the choice.
	ASSERT_TRUE(Xdo({"mousedown", "1"}));
	std::optional<WindowGeometry> top = MenuWindow("PopUpMenu");
	ASSERT_TRUE(top.has_value());
	BPrivate::MenuGeometry topGeometry = GeometryOf(*fWindow->Menu());
	BPoint sortBy = ItemCentre(*top, topGeometry, 1);
	ASSERT_TRUE(MovePointer(sortBy.x, sortBy.y));
	std::optional<WindowGeometry> sub = MenuWindow("Sort By");
	ASSERT_TRUE(sub.has_value());
	BPoint size = ItemCentre(*sub, GeometryOf(*fWindow->Menu()->SubmenuAt(1)), 1);
	ASSERT_TRUE(MovePointer(size.x, size.y));
	ASSERT_TRUE(Xdo({"mouseup", "1"}));
	EXPECT_EQ(fAnswers.Take(), "Size");
}

TEST_F(MenuX11, AClickOutsideClosesWithoutChoice)
{
	OpenAt(BPoint(300, 250));
	ASSERT_TRUE(MenuWindow("PopUpMenu").has_value());
	ASSERT_TRUE(MovePointer(1000, 700));
	ASSERT_TRUE(Xdo({"click", "1"}));
	// Takes the one answer the closed menu gives. The queue is then empty, so anything the shorter
	// wait below finds must come from a second opening.
	EXPECT_EQ(fAnswers.Take(), kNone);
	// The click went to the menu, not to the window below it as a new mouse-down.
	EXPECT_EQ(fAnswers.Take(500ms), std::nullopt);
}

TEST_F(MenuX11, KeyboardChoosesToo)
{
	// After "Right" a single "Down" is enough to reach "Size", the second item, so entering the
	// submenu must itself select the first one.
	OpenAt(BPoint(300, 250));
	ASSERT_TRUE(MenuWindow("PopUpMenu").has_value());
	// Down to "Sort By", into it, down to "Size", and choose.
	ASSERT_TRUE(Xdo({"key", "--delay", "50", "Down", "Down", "Right", "Down", "Return"}));
	EXPECT_EQ(fAnswers.Take(), "Size");
}

TEST_F(MenuX11, TheWindowStaysDrawnWhileAMenuOrAnAlertIsOpen)
{
	struct Row {
		const char* name;
		bool alert;
		std::string answer;
	};
	const Row rows[] = {
		{"menu", false, kNone},
		{"alert", true, "0"},
	};
	for (const Row& row : rows) {
		SCOPED_TRACE(row.name);
		if (row.alert) {
			BMessage message(HostWindow::kOpenAlert);
			message.AddString("text", "Covering the middle of the window");
			ASSERT_EQ(fWindow->PostMessage(&message), B_OK);
			ASSERT_NE(WaitForWindow("Vimb"), 0u);
		} else {
			// Near the top right of the host, so the menu stays clear of the point at (60, 260)
			// whose colour is checked below.
			OpenAt(BPoint(fHost.x + 300, fHost.y + 20));
			ASSERT_TRUE(MenuWindow("PopUpMenu").has_value());
		}

		// Another client's window covers the bottom left of the host and goes away again.
		Display* display = XOpenDisplay(nullptr);
		ASSERT_NE(display, nullptr);
		XSetWindowAttributes attributes = {};
		// Keeps the window manager from placing or framing the cover, so it lies exactly where it
		// is created: 10 to 159 across and 230 to 289 down in the host, around the checked point.
		attributes.override_redirect = True;
		attributes.background_pixel = BlackPixel(display, DefaultScreen(display));
		Window cover = XCreateWindow(display, DefaultRootWindow(display), fHost.x + 10,
			fHost.y + 230, 150, 60, 0, CopyFromParent, InputOutput, CopyFromParent,
			CWOverrideRedirect | CWBackPixel, &attributes);
		XMapRaised(display, cover);
		XSync(display, False);
		// Without this check a cover that never appeared would leave the point red, and the check
		// for redrawing would pass without testing anything.
		EXPECT_TRUE(WaitForScreenPixel(fHost.x + 60, fHost.y + 260, 0x000000u))
			<< "the cover never showed";
		// Removing the cover exposes that part of the host, which must be painted again although
		// its thread is still inside Go.
		XDestroyWindow(display, cover);
		XSync(display, False);
		XCloseDisplay(display);

		EXPECT_TRUE(WaitForScreenPixel(fHost.x + 60, fHost.y + 260, 0xc81e1eu))
			<< "the uncovered part is drawn again";
		EXPECT_FALSE(Screenshot("exposed").empty());
		Xdo({"key", "Escape"});
		EXPECT_EQ(fAnswers.Take(), row.answer);
		ASSERT_TRUE(WindowGone(row.alert ? "Vimb" : "PopUpMenu"));
	}
}

// Rows of the area that hold dark (text) pixels, as bands: (first row, last row).
std::vector<std::pair<int, int>>
TextBands(const std::string& png, int left, int top, int right, int bottom)
{
	std::vector<std::pair<int, int>> bands;
	cairo_surface_t* image = cairo_image_surface_create_from_png(png.c_str());
	if (cairo_surface_status(image) != CAIRO_STATUS_SUCCESS)
		return bands;
	const unsigned char* data = cairo_image_surface_get_data(image);
	// Rows lie stride bytes apart, which may be more than four times the width. The limits are
	// inclusive and are not checked against the image, so callers must keep them within it.
	int stride = cairo_image_surface_get_stride(image);
	bool inBand = false;
	for (int y = top; y <= bottom; y++) {
		bool dark = false;
		for (int x = left; x <= right && !dark; x++) {
			uint32_t value;
			memcpy(&value, data + size_t(y) * stride + size_t(x) * 4, 4);
			// The mask drops the top byte, which holds alpha or nothing. One dark pixel is enough
			// to make the row count as text, and the inner loop stops there.
			dark = Grey(value & 0xffffff) < 90;
		}
		// A band opens at the first dark row and its end moves along with each further one. Dark
		// rows 12 to 20 and 30 to 38 give (12, 20) and (30, 38).
		if (dark && !inBand)
			bands.push_back({y, y});
		if (dark)
			bands.back().second = y;
		inBand = dark;
	}
	cairo_surface_destroy(image);
	return bands;
}

// Waits until an alert shows its text, which it draws with its buttons.
bool
WaitForDrawn(const WindowGeometry& alert)
{
	return WaitFor([&] {
		// The picture is cut to the alert, so the text area is counted from its own corner: 60
		// pixels are left out for the sign and 50 at the bottom for the buttons.
		std::string shot = Screenshot("alert-drawn", alert);
		return !shot.empty() && !TextBands(shot, 60, 4, alert.width - 8, alert.height - 50).empty();
	}, 5s);
}

TEST_F(MenuX11, AlertShowsItsLinesAndEnterAnswers)
{
	BMessage message(HostWindow::kOpenAlert);
	message.AddString("text", "Vimb by dorvakin\nSecond line of the text\n\nThe fourth line");
	ASSERT_EQ(fWindow->PostMessage(&message), B_OK);
	unsigned long alert = WaitForWindow("Vimb");
	ASSERT_NE(alert, 0u);
	std::optional<WindowGeometry> frame = GetGeometry(alert);
	ASSERT_TRUE(frame.has_value());
	// Centred on the window it belongs to.
	EXPECT_NEAR(frame->x + frame->width / 2, fHost.x + fHost.width / 2, 2);
	EXPECT_NEAR(frame->y + frame->height / 2, fHost.y + fHost.height / 2, 2);

	// The text column, right of the sign, above the button row, once the alert has drawn.
	std::vector<std::pair<int, int>> bands;
	// bands is captured by reference and keeps the last result. If nothing is drawn in time it
	// stays empty, and the count below fails the test.
	WaitFor([&] {
		std::string shot = Screenshot("alert-screen");
		bands = TextBands(shot, frame->x + 60, frame->y + 4, frame->x + frame->width - 8,
			frame->y + frame->height - 50);
		return !bands.empty();
	}, 5s);
	ASSERT_EQ(bands.size(), 3u) << "three lines of text, one of them empty";
	// With first rows at 10, 26 and 58 the gap is 16, and the next distance of 32 exceeds 16 * 3 /
	// 2 = 24. If the empty line were dropped, the distance would be about 16 and fail.
	int lineGap = bands[1].first - bands[0].first;
	EXPECT_GT(bands[2].first - bands[1].first, lineGap * 3 / 2) << "the empty line keeps its place";
	Screenshot("alert", WindowGeometry{frame->x - 10, frame->y - 30, frame->width + 20,
		frame->height + 40});

	ASSERT_TRUE(SendKeys(alert, {"Return"}));
	EXPECT_EQ(fAnswers.Take(), "0");
	EXPECT_TRUE(WindowGone("Vimb"));
}

TEST_F(MenuX11, AlertKeysAndClicksPressTheirButton)
{
	struct Row {
		const char* name;
		std::string key;		// or empty: click
		// Counted from the right because the buttons are aligned there, whatever width the text
		// gives the alert. The two clicks, at 50 and 134, lie 84 pixels apart, one on each button.
		int clickFromRight;		// x of the click, from the alert's right edge
		std::string expected;
	};
	// Two usual-width buttons, right-aligned: "OK" (the default) at the right, "Cancel" left.
	const Row rows[] = {
		{"Enter presses the default", "Return", 0, "1"},
		{"Escape presses the first", "Escape", 0, "0"},
		{"click on OK", "", 50, "1"},
		{"click on Cancel", "", 134, "0"},
	};
	for (const Row& row : rows) {
		SCOPED_TRACE(row.name);
		BMessage message(HostWindow::kOpenAlert);
		message.AddString("text", "Two buttons");
		message.AddInt32("buttons", 2);
		ASSERT_EQ(fWindow->PostMessage(&message), B_OK);
		unsigned long alert = WaitForWindow("Vimb");
		ASSERT_NE(alert, 0u);
		std::optional<WindowGeometry> frame = GetGeometry(alert);
		ASSERT_TRUE(frame.has_value());
		// Finding the window does not mean that it has drawn its buttons, so keys and clicks wait
		// until its text is on the screen.
		ASSERT_TRUE(WaitForDrawn(*frame)) << "the alert never drew";
		if (!row.key.empty())
			ASSERT_TRUE(SendKeys(alert, {row.key}));
		else
			ASSERT_TRUE(Click(alert, frame->width - row.clickFromRight, frame->height - 26));
		EXPECT_EQ(fAnswers.Take(), row.expected);
		ASSERT_TRUE(WindowGone("Vimb"));
	}
}

} // namespace
