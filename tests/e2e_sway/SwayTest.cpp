// The viewer as a native Wayland client, under sway's headless backend at scale 2.

#include <gtest/gtest.h>

#include <cairo.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "Constants.h"
#include "ProcFile.h"
#include "StoredSettings.h"
#include "SwayServer.h"
#include "VirtualPointer.h"
#include "XServer.h"

#include "../e2e_viewer/VimbProcess.h"
#include "../view/TestTree.h"

using namespace vimb_test;
using namespace std::chrono_literals;

namespace {

constexpr int kScale = SwayServer::kScale;
constexpr unsigned int kBlack = 0x000000;
constexpr unsigned int kWhite = 0xffffff;

// One-pixel squares by turns, black first: shown at any other scale than one image pixel per
// device pixel, it turns grey.
void
WriteCheckerboardPng(const fs::path& path, int width, int height)
{
	fs::create_directories(path.parent_path());
	cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_RGB24, width, height);
	cairo_t* cr = cairo_create(surface);
	cairo_set_source_rgb(cr, 1, 1, 1);
	cairo_paint(cr);
	cairo_set_source_rgb(cr, 0, 0, 0);
	for (int y = 0; y < height; y++) {
		for (int x = (y % 2); x < width; x += 2)
			cairo_rectangle(cr, x, y, 1, 1);
	}
	cairo_fill(cr);
	cairo_destroy(cr);
	cairo_surface_write_to_png(surface, path.c_str());
	cairo_surface_destroy(surface);
}

// A fresh user with a sway session; the viewer's runtime folder is its own, so that every
// test starts a first instance.
class SwayEndToEnd : public ::testing::Test {
protected:
	void SetUp() override
	{
		std::string unavailable = SwayServer::Unavailable();
		if (!unavailable.empty())
			GTEST_SKIP() << "no Wayland compositor to test under: " << unavailable;
		ASSERT_TRUE(fSway.Start()) << fSway.Error();
		// Made before the viewer starts, so that its seat has a pointer from the beginning:
		// a pointer that appears later may enter the window before the viewer has bound it.
		fPointerReady = fPointer.Connect();
	}

	fs::path Home(const std::string& relative) const { return fHome.Home() / relative; }

	std::optional<SwayServer::Window> WaitForWindow(const VimbProcess& vimb)
	{
		std::optional<SwayServer::Window> window;
		WaitFor([&] { return (window = fSway.WindowOf(vimb.Pid())).has_value(); });
		return window;
	}

	// Waits until the process's window satisfies the condition; the window as last seen.
	template<typename Condition>
	std::optional<SwayServer::Window> WaitForWindowWhere(const VimbProcess& vimb,
		Condition condition)
	{
		std::optional<SwayServer::Window> window;
		WaitFor([&] {
			window = fSway.WindowOf(vimb.Pid());
			return window && condition(*window);
		}, 5s);
		return window;
	}

	// Waits until the process's window is titled with the file of the home folder; the window
	// as last seen.
	std::optional<SwayServer::Window> WaitForWindowTitled(const VimbProcess& vimb,
		const std::string& relative)
	{
		std::string title = Home(relative).string();
		return WaitForWindowWhere(vimb,
			[&](const SwayServer::Window& w) { return w.name == title; });
	}

	// A key (in wtype's arguments), then the title it must lead to.
	void Step(const VimbProcess& vimb, const std::vector<std::string>& keys,
		const std::string& title)
	{
		SCOPED_TRACE(keys.back());
		ASSERT_TRUE(fSway.Type(keys));
		std::optional<SwayServer::Window> window = WaitForWindowWhere(vimb,
			[&](const SwayServer::Window& w) { return w.name == title; });
		EXPECT_TRUE(window && window->name == title) << (window ? window->name : "no window");
	}

	// The pointer's device, or a skip when the compositor offers none.
	VirtualPointer* Pointer()
	{
		return fPointerReady ? &fPointer : nullptr;
	}

	SwayServer fSway;
	VirtualPointer fPointer;
	bool fPointerReady = false;
	FreshUser fHome;
};

TEST_F(SwayEndToEnd, TheWindowIsAnXdgToplevelTitledWithItsImage)
{
	WritePng(Home("a.png"), 60, 40, Rgb{255, 0, 0});
	VimbProcess vimb(std::vector<std::string>{});
	std::optional<SwayServer::Window> window = WaitForWindowTitled(vimb, "a.png");
	ASSERT_TRUE(window) << "no window under sway";
	EXPECT_EQ(window->appId, "vimb");
	EXPECT_EQ(window->shell, "xdg_shell");
	EXPECT_EQ(window->name, Home("a.png").string());
	// sway draws the window's frame: the library for frames of the program's own stays
	// unloaded.
	std::string loaded = ReadProcFile("/proc/" + std::to_string(vimb.Pid()) + "/maps");
	ASSERT_FALSE(loaded.empty());
	EXPECT_EQ(loaded.find("libdecor"), std::string::npos);
}

// At original size every image pixel is one device pixel of the output at scale 2: the
// checkerboard is exactly its own size on the screenshot, and nowhere grey.
TEST_F(SwayEndToEnd, OriginalSizeIsOneImagePixelPerDevicePixel)
{
	constexpr int kSide = 64;
	WriteCheckerboardPng(Home("checkers.png"), kSide, kSide);
	VimbProcess vimb(std::vector<std::string>{});
	std::optional<SwayServer::Window> window = WaitForWindowTitled(vimb, "checkers.png");
	ASSERT_TRUE(window);

	// The bounds of black and white in the window's device pixels, once it is drawn.
	int left = 0, top = 0, right = -1, bottom = -1;
	std::optional<SwayServer::Shot> shot;
	auto measure = [&] {
		shot = fSway.Screenshot();
		if (!shot)
			return false;
		left = top = INT32_MAX;
		right = bottom = -1;
		int x0 = window->x * kScale, y0 = window->y * kScale;
		for (int y = y0; y < y0 + window->height * kScale && y < shot->height; y++) {
			for (int x = x0; x < x0 + window->width * kScale && x < shot->width; x++) {
				unsigned int pixel = shot->At(x, y);
				if (pixel != kBlack && pixel != kWhite)
					continue;
				left = std::min(left, x);
				top = std::min(top, y);
				right = std::max(right, x);
				bottom = std::max(bottom, y);
			}
		}
		return right - left + 1 == kSide && bottom - top + 1 == kSide;
	};
	EXPECT_TRUE(WaitFor(measure, 5s)) << "black and white cover " << right - left + 1 << " x "
		<< bottom - top + 1 << " device pixels";
	ASSERT_TRUE(shot);
	int wrong = 0;
	for (int y = 0; y < kSide && top + y < shot->height; y++) {
		for (int x = 0; x < kSide && left + x < shot->width; x++) {
			unsigned int expected = (x + y) % 2 == 0 ? kBlack : kWhite;
			if (shot->At(left + x, top + y) != expected)
				wrong++;
		}
	}
	EXPECT_EQ(wrong, 0) << "pixels that differ from the image's";
}

TEST_F(SwayEndToEnd, KeysStepImagesAndFolders)
{
	WritePng(Home("pics/a.png"), 30, 20, Rgb{255, 0, 0});
	WritePng(Home("pics/b.png"), 30, 20, Rgb{0, 255, 0});
	WritePng(Home("pics/inner/m.png"), 20, 20, Rgb{0, 0, 255});
	WritePng(Home("zeta/y.png"), 20, 20, Rgb{0, 255, 0});
	VimbProcess vimb({ "--open", Home("pics/a.png").string() });
	ASSERT_TRUE(WaitForWindowTitled(vimb, "pics/a.png"));

	Step(vimb, { "-k Right" }, Home("pics/b.png"));
	Step(vimb, { "-k Left" }, Home("pics/a.png"));
	Step(vimb, { "-k Down" }, Home("zeta/y.png"));
	Step(vimb, { "-k Up" }, Home("pics/b.png"));
	Step(vimb, { "-M ctrl", "-k Down", "-m ctrl" }, Home("pics/inner/m.png"));
	Step(vimb, { "-M ctrl", "-k Up", "-m ctrl" }, Home("pics/a.png"));
	Step(vimb, { "-k End" }, Home("pics/b.png"));
}

// One press of f covers the output (its whole 640 x 400 logical pixels), one more gives the
// window its own frame back.
TEST_F(SwayEndToEnd, FullScreenTogglesInOnePressEachWay)
{
	WritePng(Home("a.png"), 60, 40, Rgb{0, 0, 255});
	VimbProcess vimb(std::vector<std::string>{});
	std::optional<SwayServer::Window> normal = WaitForWindowTitled(vimb, "a.png");
	ASSERT_TRUE(normal);
	ASSERT_FALSE(normal->fullScreen);

	for (int round = 0; round < 2; round++) {
		SCOPED_TRACE(round);
		ASSERT_TRUE(fSway.Type({ "f" }));
		std::optional<SwayServer::Window> full = WaitForWindowWhere(vimb,
			[&](const SwayServer::Window& w) { return w.fullScreen; });
		ASSERT_TRUE(full && full->fullScreen) << "not full screen after one press";
		EXPECT_EQ(full->width * kScale, SwayServer::kWidth);
		EXPECT_EQ(full->height * kScale, SwayServer::kHeight);
		// Drawn to the output's edges: the view's colour reaches the corner.
		EXPECT_TRUE(WaitFor([&] {
			std::optional<SwayServer::Shot> shot = fSway.Screenshot();
			return shot && shot->At(SwayServer::kWidth - 1, SwayServer::kHeight - 1) == 0xd8d8d8
				&& shot->At(SwayServer::kWidth / 2, SwayServer::kHeight / 2) == 0x0000ff;
		}, 5s));

		ASSERT_TRUE(fSway.Type({ "f" }));
		std::optional<SwayServer::Window> back = WaitForWindowWhere(vimb,
			[&](const SwayServer::Window& w) { return !w.fullScreen; });
		ASSERT_TRUE(back && !back->fullScreen) << "still full screen after one press";
		EXPECT_TRUE(WaitForWindowWhere(vimb, [&](const SwayServer::Window& w) {
			return w.width == normal->width && w.height == normal->height;
		}));
	}
}

TEST_F(SwayEndToEnd, AClickOpensThePopUpMenuAndEscapeClosesIt)
{
	WritePng(Home("a.png"), 200, 200, Rgb{255, 0, 0});
	VimbProcess vimb(std::vector<std::string>{});
	std::optional<SwayServer::Window> window = WaitForWindowTitled(vimb, "a.png");
	ASSERT_TRUE(window);
	if (Pointer() == nullptr)
		GTEST_SKIP() << fPointer.Error();
	VirtualPointer& pointer = *Pointer();

	// The area to the right of and below the click, where the menu opens, in device pixels.
	int clickX = window->x + 10, clickY = window->y + 10;
	auto red = [&](bool all) {
		std::optional<SwayServer::Shot> shot = fSway.Screenshot();
		if (!shot)
			return false;
		int reds = 0, total = 0;
		for (int y = clickY * kScale + 4; y < (clickY + 40) * kScale; y += 3) {
			for (int x = clickX * kScale + 4; x < (clickX + 40) * kScale; x += 3) {
				total++;
				reds += shot->At(x, y) == 0xff0000;
			}
		}
		return all ? reds == total : reds < total / 2;
	};
	ASSERT_TRUE(WaitFor([&] { return red(true); }, 5s)) << "the image is not shown";

	ASSERT_TRUE(pointer.MoveTo(clickX, clickY, SwayServer::kWidth / kScale,
		SwayServer::kHeight / kScale));
	ASSERT_TRUE(pointer.Click(3));
	EXPECT_TRUE(WaitFor([&] { return red(false); }, 5s)) << "no menu over the image";

	ASSERT_TRUE(fSway.Type({ "-k Escape" }));
	// The pointer goes where its picture hides nothing of the area.
	ASSERT_TRUE(pointer.MoveTo(clickX + 60, clickY + 60, SwayServer::kWidth / kScale,
		SwayServer::kHeight / kScale));
	EXPECT_TRUE(WaitFor([&] { return red(true); }, 5s)) << "the menu stayed";
	// Still running, and still taking keys.
	ASSERT_TRUE(fSway.Type({ "q" }));
	EXPECT_EQ(vimb.WaitForExit(), 0);
}

// A launch without documents while the viewer runs brings its window to the front, through
// an activation token, and opens no other.
TEST_F(SwayEndToEnd, ARelaunchFocusesTheRunningWindow)
{
	WritePng(Home("a.png"), 60, 40, Rgb{255, 0, 0});
	VimbProcess first(std::vector<std::string>{});
	ASSERT_TRUE(WaitForWindowTitled(first, "a.png"));
	// Away to an empty workspace: the window is neither shown nor focused.
	ASSERT_TRUE(fSway.Command("workspace 2"));
	ASSERT_TRUE(WaitForWindowWhere(first, [](const SwayServer::Window& w) {
		return !w.focused;
	}));

	VimbProcess second(std::vector<std::string>{});
	EXPECT_EQ(second.WaitForExit(), 0);
	std::optional<SwayServer::Window> focused = WaitForWindowWhere(first,
		[](const SwayServer::Window& w) { return w.focused; });
	EXPECT_TRUE(focused && focused->focused) << "the running window did not come to the front";
	int windows = 0;
	for (const SwayServer::Window& window : fSway.Windows())
		windows += window.appId == "vimb";
	EXPECT_EQ(windows, 1);
}

// q ends the viewer with its state saved: the frame (at the position it asked for, whole
// logical pixels in size) and the folder.
TEST_F(SwayEndToEnd, QSavesTheState)
{
	WritePng(Home("pics/a.png"), 60, 40, Rgb{255, 0, 0});
	VimbProcess vimb({ "--open", Home("pics/a.png").string() });
	ASSERT_TRUE(WaitForWindowTitled(vimb, "pics/a.png"));
	ASSERT_TRUE(fSway.Type({ "q" }));
	EXPECT_EQ(vimb.WaitForExit(), 0);

	StoredSettings stored;
	ASSERT_EQ(stored.loaded, B_OK);
	BRect position = stored.Rect(kPosition);
	EXPECT_EQ(position.LeftTop(), BPoint(85, 104));
	EXPECT_EQ(int(position.Width() + 1) % kScale, 0) << position.Width() + 1;
	EXPECT_EQ(stored.Path(), Home("pics").string());
}

// Wayland leaves key repeat to the program: a held key repeats at the compositor's rate, and
// the repeats are marked as such, so the view steps once at once and once per pulse.
TEST_F(SwayEndToEnd, AHeldKeyStepsAtThePulseRate)
{
	for (int i = 0; i < 30; i++) {
		char name[16];
		snprintf(name, sizeof name, "%02d.png", i);
		WritePng(Home(name), 8, 8, Rgb{255, 0, 0});
	}
	VimbProcess vimb(std::vector<std::string>{});
	ASSERT_TRUE(WaitForWindowTitled(vimb, "00.png"));
	// Held for 1.2 s, beyond the compositor's repeat delay of 0.6 s.
	ASSERT_TRUE(fSway.Type({ "-P Right", "-s 1200", "-p Right" }));
	std::optional<SwayServer::Window> window = WaitForWindowWhere(vimb,
		[&](const SwayServer::Window& w) { return w.name != Home("00.png").string(); });
	ASSERT_TRUE(window);
	std::string stepped = window->name;
	EXPECT_TRUE(stepped == Home("02.png") || stepped == Home("03.png")
		|| stepped == Home("04.png")) << stepped;
	// The key is up: the next press is a step of its own.
	ASSERT_TRUE(fSway.Type({ "-k Left" }));
	window = WaitForWindowWhere(vimb,
		[&](const SwayServer::Window& w) { return w.name != stepped; });
	ASSERT_TRUE(window);
	EXPECT_LT(window->name, stepped);
}

TEST_F(SwayEndToEnd, WheelStepsGoThroughTheImages)
{
	WritePng(Home("a.png"), 30, 20, Rgb{255, 0, 0});
	WritePng(Home("b.png"), 30, 20, Rgb{0, 255, 0});
	WritePng(Home("c.png"), 30, 20, Rgb{0, 0, 255});
	VimbProcess vimb(std::vector<std::string>{});
	std::optional<SwayServer::Window> window = WaitForWindowTitled(vimb, "a.png");
	ASSERT_TRUE(window);
	if (Pointer() == nullptr)
		GTEST_SKIP() << fPointer.Error();
	VirtualPointer& pointer = *Pointer();
	ASSERT_TRUE(pointer.MoveTo(window->x + 20, window->y + 20, SwayServer::kWidth / kScale,
		SwayServer::kHeight / kScale));
	struct Row {
		int steps;
		const char* title;
	};
	for (const Row& row : {Row{1, "b.png"}, Row{1, "c.png"}, Row{-2, "a.png"}}) {
		SCOPED_TRACE(row.steps);
		ASSERT_TRUE(pointer.Wheel(row.steps));
		EXPECT_TRUE(WaitForWindowTitled(vimb, row.title));
	}
}

// The compositor going away is the end of the display, as a lost X server is: the window
// saves, the program says so in one line and ends with status 1.
TEST_F(SwayEndToEnd, TheCompositorGoingAwayEndsWithStatusOne)
{
	WritePng(Home("pics/a.png"), 30, 20, Rgb{255, 0, 0});
	std::string errors = (fHome.Root() / "errors").string();
	VimbProcess vimb;
	ASSERT_TRUE(vimb.StartCommand({ kVimbBinary, "--open", Home("pics/a.png").string() },
		errors));
	ASSERT_TRUE(WaitForWindowTitled(vimb, "pics/a.png"));
	fSway.Stop();
	EXPECT_EQ(vimb.WaitForExit(), 1);
	std::ifstream file(errors);
	std::string text((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
	EXPECT_EQ(text, "vimb: lost the connection to the display\n");
	StoredSettings stored;
	ASSERT_EQ(stored.loaded, B_OK);
	EXPECT_EQ(stored.Path(), Home("pics").string());
}

// Help from the pop-up menu: the alert is a toplevel of its own (a dialog of the window) that
// takes the keys until Return closes it.
TEST_F(SwayEndToEnd, TheHelpAlertIsADialogThatTakesTheKeys)
{
	WritePng(Home("a.png"), 60, 40, Rgb{255, 0, 0});
	WritePng(Home("b.png"), 60, 40, Rgb{0, 255, 0});
	VimbProcess vimb(std::vector<std::string>{});
	std::optional<SwayServer::Window> window = WaitForWindowTitled(vimb, "a.png");
	ASSERT_TRUE(window);
	if (Pointer() == nullptr)
		GTEST_SKIP() << fPointer.Error();
	VirtualPointer& pointer = *Pointer();
	auto alerts = [&] {
		int count = 0;
		for (const SwayServer::Window& w : fSway.Windows())
			count += w.pid == vimb.Pid() && w.name == "Vimb";
		return count;
	};
	ASSERT_TRUE(pointer.MoveTo(window->x + 10, window->y + 10, SwayServer::kWidth / kScale,
		SwayServer::kHeight / kScale));
	ASSERT_TRUE(pointer.Click(3));
	// Help is the item after the separator, three below "Mode"; the menu takes the keys as
	// soon as it is open, which the screen shows.
	ASSERT_TRUE(WaitFor([&] {
		std::optional<SwayServer::Shot> shot = fSway.Screenshot();
		return shot && shot->At((window->x + 30) * kScale, (window->y + 15) * kScale) != 0xd8d8d8;
	}, 5s)) << "no menu";
	ASSERT_TRUE(fSway.Type({ "-k Left", "-k Up", "-k Up", "-k Return" }));
	EXPECT_TRUE(WaitFor([&] { return alerts() == 1; }, 5s)) << "no alert";
	ASSERT_TRUE(fSway.Type({ "-k Return" }));
	EXPECT_TRUE(WaitFor([&] { return alerts() == 0; }, 5s)) << "the alert stayed";
	Step(vimb, { "-k Right" }, Home("b.png"));
}

} // namespace
