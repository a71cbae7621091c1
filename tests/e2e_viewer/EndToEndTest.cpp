#include <gtest/gtest.h>

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <optional>
#include <string>
#include <thread>

#include "ClientWindow.h"
#include "Constants.h"
#include "SettingsFile.h"
#include "StoredSettings.h"
#include "XServerEnvironment.h"

#include "../view/TestTree.h"
#include "VimbProcess.h"

// Last: its macros are not for the headers above.
#include <X11/Xlib.h>
#include <X11/Xutil.h>

using namespace vimb_test;
using namespace std::chrono_literals;

namespace {

const auto* const kEnvironment = ::testing::AddGlobalTestEnvironment(new XServerEnvironment);

const std::vector<std::string> kNoArguments;

const Rgb kRed{255, 0, 0};
const Rgb kGreen{0, 255, 0};
const Rgb kBlue{0, 0, 255};
const Rgb kBackground{216, 216, 216};

const WindowGeometry kStandardGeometry{85, 104, 201, 201};
const WindowGeometry kFullScreen{0, 0, 1280, 800};

// The first sub-folder in the order the file system lists them.
std::string
FirstListedFolder(const fs::path& folder)
{
	std::string first;
	DIR* dir = opendir(folder.c_str());
	if (dir == nullptr)
		return first;
	while (struct dirent* entry = readdir(dir)) {
		std::string name = entry->d_name;
		if (name != "." && name != ".." && fs::is_directory(folder / name)) {
			first = name;
			break;
		}
	}
	closedir(dir);
	return first;
}

// A fresh user: home and settings folders, and a runtime folder of its own so that every test
// starts its own first instance.
class VimbEndToEnd : public ::testing::Test {
protected:
	VimbEndToEnd()
	{
		fRuntime = fHome.Root() / "run";
		fs::create_directories(fRuntime);
		chmod(fRuntime.c_str(), 0700);
		const char* old = getenv("XDG_RUNTIME_DIR");
		if (old != nullptr)
			fOldRuntime = old;
		setenv("XDG_RUNTIME_DIR", fRuntime.c_str(), 1);
	}
	~VimbEndToEnd() override
	{
		if (fOldRuntime)
			setenv("XDG_RUNTIME_DIR", fOldRuntime->c_str(), 1);
		else
			unsetenv("XDG_RUNTIME_DIR");
	}

	fs::path Home(const std::string& relative) const { return fHome.Home() / relative; }

	// The program's first visible window.
	unsigned long WaitForWindow(VimbProcess& vimb)
	{
		unsigned long window = 0;
		WaitFor([&] { return (window = FindWindowByPid(vimb.Pid())) != 0; });
		return window;
	}

	bool WaitForTitle(unsigned long window, const std::string& title)
	{
		return WaitFor([&] { return GetTitle(window) == title; }, 5s);
	}

	bool WaitForGeometry(unsigned long window, const WindowGeometry& geometry)
	{
		return WaitFor([&] { return GetGeometry(window) == geometry; }, 5s);
	}

	// A key, then the title it must lead to.
	void Step(unsigned long window, const std::string& key, const std::string& title)
	{
		SCOPED_TRACE(key);
		ASSERT_TRUE(SendKeys(window, { key }));
		EXPECT_TRUE(WaitForTitle(window, title)) << "title is " << GetTitle(window);
	}

	// The colour at a point of the window's client area, as the screen shows it.
	std::optional<Rgb> ColorAt(unsigned long window, int x, int y)
	{
		std::optional<WindowGeometry> geometry = GetGeometry(window);
		if (!geometry)
			return std::nullopt;
		std::optional<unsigned int> pixel = ScreenPixel(geometry->x + x, geometry->y + y);
		if (!pixel)
			return std::nullopt;
		return Rgb{uint8_t(*pixel >> 16), uint8_t(*pixel >> 8), uint8_t(*pixel)};
	}

	bool WaitForColor(unsigned long window, int x, int y, Rgb color)
	{
		return WaitFor([&] { return ColorAt(window, x, y) == color; }, 5s);
	}


	// Opens the pop-up menu at a point of the window and walks it with keys, until it closes.
	// The pointer rests on the first item, "Mode", which may have opened its submenu; Left
	// leaves the keys in the top menu either way.
	void ChooseFromMenu(unsigned long window, const std::vector<std::string>& keys)
	{
		ASSERT_TRUE(OpenPopUpMenu(window));
		ASSERT_TRUE(SendKeys(window, keys));
		EXPECT_TRUE(WaitForGone("^PopUpMenu$")) << "the keys chose nothing";
	}

	FreshHome fHome;
	fs::path fRuntime;
	std::optional<std::string> fOldRuntime;
};

TEST_F(VimbEndToEnd, FirstStartStepsThroughTheHomeFolderAndQuits)
{
	WritePng(Home("a.png"), 60, 40, kRed);
	WritePng(Home("b.png"), 60, 40, kGreen);
	WritePng(Home("c.png"), 60, 40, kBlue);

	VimbProcess vimb(kNoArguments);
	unsigned long window = WaitForWindow(vimb);
	ASSERT_NE(window, 0u);
	EXPECT_TRUE(WaitForTitle(window, Home("a.png")));
	EXPECT_TRUE(WaitForGeometry(window, kStandardGeometry))
		<< "at " << GetGeometry(window)->x << ", " << GetGeometry(window)->y;
	EXPECT_TRUE(WaitForColor(window, 100, 100, kRed));
	EXPECT_TRUE(WaitForColor(window, 10, 10, kBackground));

	Step(window, "Right", Home("b.png"));
	EXPECT_TRUE(WaitForColor(window, 100, 100, kGreen));
	Step(window, "space", Home("c.png"));
	Step(window, "Right", Home("c.png"));
	Step(window, "Left", Home("b.png"));
	Step(window, "BackSpace", Home("a.png"));
	Step(window, "ctrl+Right", Home("c.png"));
	Step(window, "ctrl+Left", Home("a.png"));
	Step(window, "End", Home("c.png"));
	Step(window, "Home", Home("a.png"));
	Step(window, "Next", Home("b.png"));
	Step(window, "Prior", Home("a.png"));
	Step(window, "Return", Home("b.png"));
	Step(window, "Q", Home("b.png"));

	ASSERT_TRUE(Wheel(window, 1));
	EXPECT_TRUE(WaitForTitle(window, Home("c.png")));
	ASSERT_TRUE(Wheel(window, -2));
	EXPECT_TRUE(WaitForTitle(window, Home("a.png")));

	ASSERT_TRUE(SendKeys(window, { "q" }));
	EXPECT_EQ(vimb.WaitForExit(), 0);

	StoredSettings stored;
	ASSERT_EQ(stored.loaded, B_OK);
	EXPECT_EQ(stored.Rect(kPosition), BRect(85, 104, 285, 304));
	EXPECT_EQ(stored.Rect(kNormalPosition), BRect(100, 100, 400, 400));
	EXPECT_EQ(stored.Path(), fHome.Home().string());
	EXPECT_EQ(stored.Int(kModeSetting), 0);
	EXPECT_EQ(stored.Int(kSortSetting), 0);
}

TEST_F(VimbEndToEnd, HeldKeyStepsAtThePulseRate)
{
	for (int i = 0; i < 30; i++) {
		char name[16];
		snprintf(name, sizeof name, "%02d.png", i);
		WritePng(Home(name), 8, 8, kRed);
	}
	VimbProcess vimb(kNoArguments);
	unsigned long window = WaitForWindow(vimb);
	ASSERT_TRUE(WaitForTitle(window, Home("00.png")));
	// Held for 1.2 s: one step at once and one per pulse of half a second, not one per repeat.
	auto pressed = std::chrono::steady_clock::now();
	ASSERT_TRUE(HoldKey(window, "Right", 1200ms));
	auto held = std::chrono::duration_cast<std::chrono::milliseconds>(
		std::chrono::steady_clock::now() - pressed);
	// Done once the title has stayed the same for longer than a pulse.
	std::string title = GetTitle(window);
	auto changed = std::chrono::steady_clock::now();
	EXPECT_TRUE(WaitFor([&] {
		std::string now = GetTitle(window);
		if (now != title) {
			title = now;
			changed = std::chrono::steady_clock::now();
		}
		return std::chrono::steady_clock::now() - changed > 700ms;
	}, 10s));
	EXPECT_TRUE(title == Home("02.png") || title == Home("03.png") || title == Home("04.png"))
		<< title << " after a key held for " << held.count() << " ms";
}

TEST_F(VimbEndToEnd, FoldersMenuAndFullScreen)
{
	WritePng(Home("pics/a.png"), 30, 20, kRed);
	WritePng(Home("pics/b.png"), 90, 60, kGreen);
	WritePng(Home("pics/c.png"), 60, 40, kBlue);
	WritePng(Home("pics/inner/m.png"), 20, 20, kBlue);
	WritePng(Home("zeta/y.png"), 20, 20, kGreen);

	VimbProcess vimb({ "--open", Home("pics/b.png").string() });
	unsigned long window = WaitForWindow(vimb);
	ASSERT_NE(window, 0u);
	EXPECT_TRUE(WaitForTitle(window, Home("pics/a.png")));

	Step(window, "Down", Home("zeta/y.png"));
	Step(window, "Down", Home("zeta/y.png"));
	Step(window, "Up", Home("pics/c.png"));
	Step(window, "ctrl+Down", Home("pics/inner/m.png"));
	Step(window, "ctrl+Up", Home("pics/a.png"));
	Step(window, "ctrl+Up", fHome.Home().string() + " -- No Image");
	// The old image stays on screen.
	EXPECT_TRUE(WaitForColor(window, 100, 100, kRed));
	std::string firstChild = FirstListedFolder(fHome.Home());
	Step(window, "ctrl+Down", firstChild == "pics" ? Home("pics/a.png") : Home("zeta/y.png"));
	if (firstChild != "pics")
		Step(window, "Up", Home("pics/c.png"));
	Step(window, "Home", Home("pics/a.png"));

	// Scale: the 30 by 20 image grows to the width of the window.
	ChooseFromMenu(window, { "Left", "Right", "Down", "Return" });
	EXPECT_TRUE(WaitForColor(window, 5, 100, kRed));
	EXPECT_TRUE(WaitForColor(window, 100, 20, kBackground));

	// Sort by size: the smallest first, a.png (30 by 20) then c.png then b.png.
	Step(window, "Right", Home("pics/b.png"));
	ChooseFromMenu(window, { "Left", "Down", "Right", "Down", "Return" });
	EXPECT_TRUE(WaitForTitle(window, Home("pics/a.png")));
	Step(window, "Right", Home("pics/c.png"));

	ASSERT_TRUE(SendKeys(window, { "f" }));
	EXPECT_TRUE(WaitForGeometry(window, kFullScreen));
	EXPECT_TRUE(WaitForColor(window, 640, 400, kBlue));
	ASSERT_TRUE(SendKeys(window, { "f" }));
	EXPECT_TRUE(WaitForGeometry(window, kStandardGeometry));

	ASSERT_TRUE(SendKeys(window, { "w" }));
	EXPECT_EQ(vimb.WaitForExit(), 0);
	StoredSettings stored;
	EXPECT_EQ(stored.Int(kModeSetting), 1);
	EXPECT_EQ(stored.Int(kSortSetting), 1);
	EXPECT_EQ(stored.Path(), Home("pics").string());
}

TEST_F(VimbEndToEnd, HelpAlertShowsAndGoes)
{
	WritePng(Home("a.png"), 60, 40, kRed);
	WritePng(Home("b.png"), 60, 40, kGreen);
	WritePng(Home("c.png"), 60, 40, kBlue);
	VimbProcess vimb(kNoArguments);
	unsigned long window = WaitForWindow(vimb);
	ASSERT_TRUE(WaitForTitle(window, Home("a.png")));

	// Help is the item after the separator, three below "Mode".
	ChooseFromMenu(window, { "Left", "Up", "Up", "Return" });
	unsigned long alert = 0;
	EXPECT_TRUE(WaitFor([&] { return (alert = FindWindowByName("^Vimb$")) != 0; }));
	// The view takes no key while the alert is up, neither the alert's nor its own: "End",
	// were it taken later, would show c.png, and the step after the alert never b.png.
	RunCommand({ "xdotool", "key", "--delay", "30", "End" });
	EXPECT_TRUE(SendKeys(window, { "End" }));
	EXPECT_EQ(GetTitle(window), Home("a.png"));
	ASSERT_TRUE(SendKeys(alert, { "Return" }));
	EXPECT_TRUE(WaitFor([&] { return FindWindowByName("^Vimb$") == 0; }));
	Step(window, "Right", Home("b.png"));
	ASSERT_TRUE(SendKeys(window, { "q" }));
	EXPECT_EQ(vimb.WaitForExit(), 0);
}

// Rows of an area of the screen with text in them: rows with dark pixels, but not a line
// across the whole area (a separator or a border).
int
TextRows(const WindowGeometry& area)
{
	Display* display = XOpenDisplay(nullptr);
	if (display == nullptr)
		return -1;
	XImage* image = XGetImage(display, DefaultRootWindow(display), area.x, area.y,
		unsigned(area.width), unsigned(area.height), AllPlanes, ZPixmap);
	int rows = 0;
	for (int y = 0; image != nullptr && y < area.height; y++) {
		int dark = 0;
		for (int x = 0; x < area.width; x++) {
			unsigned long pixel = XGetPixel(image, x, y);
			int grey = int(((pixel >> 16) & 0xff) + ((pixel >> 8) & 0xff) + (pixel & 0xff)) / 3;
			dark += grey < 90 ? 1 : 0;
		}
		rows += dark > 0 && dark < area.width * 4 / 5 ? 1 : 0;
	}
	if (image != nullptr)
		XDestroyImage(image);
	XCloseDisplay(display);
	return rows;
}

// The program draws the text of its menu and of the help alert (the text library draws it into
// the program's own window buffers).
TEST_F(VimbEndToEnd, MenuAndHelpTextIsDrawn)
{
	WritePng(Home("a.png"), 60, 40, kRed);
	VimbProcess vimb(kNoArguments);
	unsigned long window = WaitForWindow(vimb);
	ASSERT_TRUE(WaitForTitle(window, Home("a.png")));

	ASSERT_TRUE(OpenPopUpMenu(window));
	unsigned long menu = FindWindowByName("^PopUpMenu$");
	std::optional<WindowGeometry> menuFrame = GetGeometry(menu);
	ASSERT_TRUE(menuFrame.has_value());
	// The labels' column: right of the marks, left of the submenu arrows.
	WindowGeometry labels = *menuFrame;
	labels.x += 8;
	labels.width = labels.width / 2 - 8;
	labels.y += 3;
	labels.height -= 6;
	int menuRows = 0;
	// Every item has a line of text: well over three rows of pixels each.
	EXPECT_TRUE(WaitFor([&] { return (menuRows = TextRows(labels)) > 20; }, 5s))
		<< menuRows << " rows with text in the menu";

	// Help is the item after the separator, three below "Mode".
	ASSERT_TRUE(SendKeys(window, { "Left", "Up", "Up", "Return" }));
	unsigned long alert = 0;
	ASSERT_TRUE(WaitFor([&] { return (alert = FindWindowByName("^Vimb$")) != 0; }));
	std::optional<WindowGeometry> alertFrame = GetGeometry(alert);
	ASSERT_TRUE(alertFrame.has_value());
	// The text column: right of the sign, above the buttons.
	WindowGeometry text = *alertFrame;
	text.x += 60;
	text.width -= 68;
	text.y += 4;
	text.height -= 54;
	int alertRows = 0;
	EXPECT_TRUE(WaitFor([&] { return (alertRows = TextRows(text)) > 20; }, 5s))
		<< alertRows << " rows with text in the alert";
	ASSERT_TRUE(SendKeys(alert, { "Return" }));
	EXPECT_TRUE(WaitFor([&] { return FindWindowByName("^Vimb$") == 0; }));
	ASSERT_TRUE(SendKeys(window, { "q" }));
	EXPECT_EQ(vimb.WaitForExit(), 0);
}

TEST_F(VimbEndToEnd, NextStartReopensWhereTheLastEnded)
{
	WritePng(Home("pics/a.png"), 30, 20, kRed);
	WritePng(Home("zeta/x.png"), 30, 20, kRed);
	WritePng(Home("zeta/y.png"), 30, 20, kGreen);
	// By modification time y.png comes first.
	time_t now = time(nullptr);
	SetTimes(Home("zeta/x.png"), now - 100);
	SetTimes(Home("zeta/y.png"), now - 200);
	SetTimes(Home("pics"), now - 300);
	SetTimes(Home("zeta"), now - 250);
	{
		VimbProcess vimb({ "--open", Home("pics/a.png").string() });
		unsigned long window = WaitForWindow(vimb);
		ASSERT_TRUE(WaitForTitle(window, Home("pics/a.png")));
		RunCommand({ "xdotool", "windowsize", "--sync", std::to_string(window), "400", "300" });
		RunCommand({ "xdotool", "windowmove", "--sync", std::to_string(window), "300", "200" });
		ASSERT_TRUE(WaitFor([&] {
			std::optional<WindowGeometry> geometry = GetGeometry(window);
			return geometry && geometry->width == 400 && geometry->height == 300;
		}, 5s));
		ChooseFromMenu(window, { "Left", "Right", "Down", "Return" });
		ChooseFromMenu(window, { "Left", "Down", "Right", "Down", "Down", "Down", "Return" });
		Step(window, "Down", Home("zeta/y.png"));
		ASSERT_TRUE(SendKeys(window, { "q" }));
		EXPECT_EQ(vimb.WaitForExit(), 0);
	}
	StoredSettings stored;
	BRect frame = stored.Rect(kPosition);
	EXPECT_EQ(stored.Int(kModeSetting), 1);
	EXPECT_EQ(stored.Int(kSortSetting), 3);
	EXPECT_EQ(stored.Path(), Home("zeta").string());

	VimbProcess vimb(kNoArguments);
	unsigned long window = WaitForWindow(vimb);
	ASSERT_NE(window, 0u);
	EXPECT_TRUE(WaitForTitle(window, Home("zeta/y.png")));
	WindowGeometry expected{int(frame.left), int(frame.top), int(frame.Width()) + 1,
		int(frame.Height()) + 1};
	EXPECT_TRUE(WaitForGeometry(window, expected));
	EXPECT_EQ(expected.width, 400);
	EXPECT_EQ(expected.height, 300);
	// Scaled: the 30 by 20 image fills the width.
	EXPECT_TRUE(WaitForColor(window, 15, 150, kGreen));
	EXPECT_TRUE(WaitForColor(window, 200, 10, kBackground));
	ASSERT_TRUE(SendKeys(window, { "q" }));
	EXPECT_EQ(vimb.WaitForExit(), 0);
}

TEST_F(VimbEndToEnd, OpenedDocumentsAndASecondLaunch)
{
	WritePng(Home("pics/a.png"), 30, 20, kRed);
	WritePng(Home("pics/c.png"), 30, 20, kBlue);
	WritePng(Home("zeta/y.png"), 30, 20, kGreen);

	VimbProcess first({ "--open", "file://" + Home("pics/c.png").string() });
	unsigned long window = WaitForWindow(first);
	ASSERT_NE(window, 0u);
	EXPECT_TRUE(WaitForTitle(window, Home("pics/a.png")));

	// A later launch hands its document over and ends; the first process opens a window.
	VimbProcess second({ "--open", Home("zeta/y.png").string() });
	EXPECT_EQ(second.WaitForExit(), 0);
	unsigned long other = 0;
	EXPECT_TRUE(WaitFor([&] {
		other = FindWindowByName("^" + Home("zeta/y.png").string() + "$");
		return other != 0;
	}));
	ASSERT_NE(other, 0u);
	std::string pids = RunCommand({ "xdotool", "search", "--onlyvisible", "--pid",
		std::to_string(first.Pid()) });
	EXPECT_NE(pids.find(std::to_string(other)), std::string::npos) << pids;
	EXPECT_TRUE(WaitForTitle(window, Home("pics/a.png")));

	// Closing one window ends the program.
	ASSERT_TRUE(SendKeys(other, { "q" }));
	EXPECT_EQ(first.WaitForExit(), 0);
}

// Launching again while another program's window is in front brings Vimb to the front: the
// window that was active last when the launch has no documents, the new window when it has.
TEST_F(VimbEndToEnd, ALaterLaunchBringsItsWindowToTheFront)
{
	WritePng(Home("a.png"), 30, 20, kRed);
	WritePng(Home("pics/b.png"), 30, 20, kGreen);
	VimbProcess first(kNoArguments);
	unsigned long window = WaitForWindow(first);
	ASSERT_NE(window, 0u);
	ASSERT_TRUE(WaitForTitle(window, Home("a.png")));

	ClientWindow other("another program");
	ASSERT_NE(other.Id(), 0u);
	struct Row {
		const char* name;
		std::vector<std::string> arguments;
		bool fromLauncher;
		std::string title;
	};
	const Row rows[] = {
		{ "no documents, from a terminal", {}, false, Home("a.png") },
		{ "no documents, from a launcher", {}, true, Home("a.png") },
		{ "a document, from a launcher", { "--open", Home("pics/b.png").string() }, true,
			Home("pics/b.png") },
		{ "no documents: the window active last", {}, false, Home("pics/b.png") },
	};
	int launch = 0;
	for (const Row& row : rows) {
		SCOPED_TRACE(row.name);
		ASSERT_TRUE(ActivateWindow(other.Id()));
		ASSERT_TRUE(WaitFor([&] { return ActiveWindow() == other.Id(); }, 5s));

		// A launcher names the launch and the time of the click that asked for it.
		std::string startupId = "e2e-launcher-" + std::to_string(getpid()) + "-"
			+ std::to_string(launch++) + "_TIME" + std::to_string(other.ServerTime());
		if (row.fromLauncher)
			setenv("DESKTOP_STARTUP_ID", startupId.c_str(), 1);
		VimbProcess second(row.arguments);
		unsetenv("DESKTOP_STARTUP_ID");
		EXPECT_EQ(second.WaitForExit(), 0);

		unsigned long expected = 0;
		EXPECT_TRUE(WaitFor([&] {
			expected = FindWindowByName("^" + row.title + "$");
			return expected != 0 && ActiveWindow() == expected;
		}, 5s)) << "active: " << ActiveWindow() << ", expected " << expected;
		if (row.fromLauncher) {
			std::string id = RunCommand({ "xprop", "-id", std::to_string(expected),
				"_NET_STARTUP_ID" });
			EXPECT_NE(id.find(startupId), std::string::npos) << id;
		}
	}
	std::string windows = RunCommand({ "xdotool", "search", "--onlyvisible", "--pid",
		std::to_string(first.Pid()) });
	EXPECT_EQ(std::count(windows.begin(), windows.end(), '\n'), 2) << windows;
	EXPECT_EQ(FindWindowByName("^" + Home("a.png").string() + "$"), window);
	ASSERT_TRUE(SendKeys(window, { "q" }));
	EXPECT_EQ(first.WaitForExit(), 0);
}

// On a screen of 192 dpi (Xft.dpi in the server's resources), or with GDK_SCALE=2, the menu and
// the help alert are twice their size; the window and the image keep their pixels.
TEST_F(VimbEndToEnd, MenusAndAlertsFollowTheScreensResolution)
{
	WritePng(Home("a.png"), 60, 40, kRed);
	struct Sizes {
		int menuWidth = 0;
		int menuHeight = 0;
		int alertHeight = 0;
	};
	auto measure = [&](int dpi, const char* gdkScale = nullptr) {
		Sizes sizes;
		if (gdkScale != nullptr)
			setenv("GDK_SCALE", gdkScale, 1);
		else
			unsetenv("GDK_SCALE");
		std::string resources = "Xft.dpi:\t" + std::to_string(dpi) + "\n";
		EXPECT_TRUE(RunCommand({ "xprop", "-root", "-f", "RESOURCE_MANAGER", "8s", "-set",
			"RESOURCE_MANAGER", resources }).empty());
		VimbProcess vimb(kNoArguments);
		unsetenv("GDK_SCALE");
		unsigned long window = WaitForWindow(vimb);
		EXPECT_NE(window, 0u);
		if (window == 0)
			return sizes;
		EXPECT_TRUE(WaitForTitle(window, Home("a.png")));
		EXPECT_TRUE(WaitForGeometry(window, kStandardGeometry));
		EXPECT_TRUE(WaitForColor(window, 100, 100, kRed));

		EXPECT_TRUE(Click(window, 20, 20, 3));
		unsigned long menu = 0;
		EXPECT_TRUE(WaitFor([&] { return (menu = FindWindowByName("^PopUpMenu$")) != 0; }));
		if (std::optional<WindowGeometry> geometry = GetGeometry(menu)) {
			sizes.menuWidth = geometry->width;
			sizes.menuHeight = geometry->height;
		}
		// Help is the item after the separator, three below "Mode".
		EXPECT_TRUE(SendKeys(window, { "Left", "Up", "Up", "Return" }));
		unsigned long alert = 0;
		EXPECT_TRUE(WaitFor([&] { return (alert = FindWindowByName("^Vimb$")) != 0; }));
		if (std::optional<WindowGeometry> geometry = GetGeometry(alert))
			sizes.alertHeight = geometry->height;
		EXPECT_TRUE(SendKeys(alert, { "Return" }));
		EXPECT_TRUE(WaitFor([&] { return FindWindowByName("^Vimb$") == 0; }));
		EXPECT_TRUE(SendKeys(window, { "q" }));
		EXPECT_EQ(vimb.WaitForExit(), 0);
		return sizes;
	};
	Sizes normal = measure(96);
	ASSERT_GT(normal.menuHeight, 0);
	ASSERT_GT(normal.alertHeight, 0);
	struct Row {
		const char* name;
		int dpi;
		const char* gdkScale;
		double factor;
	};
	const Row rows[] = {
		{ "192 dpi", 192, nullptr, 2 },
		{ "GDK_SCALE", 96, "2", 2 },
		{ "GDK_SCALE before Xft.dpi", 192, "1", 1 },
	};
	for (const Row& row : rows) {
		SCOPED_TRACE(row.name);
		Sizes sizes = measure(row.dpi, row.gdkScale);
		EXPECT_NEAR(sizes.menuHeight, row.factor * normal.menuHeight, 0.1 * normal.menuHeight)
			<< normal.menuHeight << " and " << sizes.menuHeight;
		EXPECT_NEAR(sizes.menuWidth, row.factor * normal.menuWidth, 0.1 * normal.menuWidth)
			<< normal.menuWidth << " and " << sizes.menuWidth;
		EXPECT_NEAR(sizes.alertHeight, row.factor * normal.alertHeight,
			0.1 * normal.alertHeight) << normal.alertHeight << " and " << sizes.alertHeight;
	}
	RunCommand({ "xprop", "-root", "-remove", "RESOURCE_MANAGER" });
}

// A document opens the folder that holds it, at that folder's first image.
TEST_F(VimbEndToEnd, DocumentsOpenTheFolderThatHoldsThem)
{
	WritePng(Home("h.png"), 30, 20, kRed);
	WritePng(Home("pics/a.png"), 30, 20, kRed);
	WritePng(Home("pics/b.png"), 30, 20, kGreen);
	WritePng(Home("zeta/y.png"), 30, 20, kGreen);
	fs::create_symlink(Home("zeta/y.png"), Home("pics/link-to-y.png"));
	struct Row {
		const char* name;
		std::vector<std::string> arguments;
		std::string title;
	};
	const Row rows[] = {
		{ "an image that is not the first", { "--open", Home("pics/b.png").string() },
			Home("pics/a.png") },
		{ "a link stands for its target", { "--open", Home("pics/link-to-y.png").string() },
			Home("zeta/y.png") },
		{ "a folder opens the folder above it", { "--open", Home("zeta").string() },
			Home("h.png") },
		{ "only the first of several documents",
			{ "--open", Home("zeta/y.png").string(), Home("pics/b.png").string() },
			Home("zeta/y.png") },
	};
	for (const Row& row : rows) {
		SCOPED_TRACE(row.name);
		VimbProcess vimb(row.arguments);
		unsigned long window = WaitForWindow(vimb);
		ASSERT_NE(window, 0u);
		EXPECT_TRUE(WaitForTitle(window, row.title)) << GetTitle(window);
		// One window only.
		std::string windows = RunCommand({ "xdotool", "search", "--onlyvisible", "--pid",
			std::to_string(vimb.Pid()) });
		EXPECT_EQ(std::count(windows.begin(), windows.end(), '\n'), 1) << windows;
		ASSERT_TRUE(SendKeys(window, { "q" }));
		EXPECT_EQ(vimb.WaitForExit(), 0);
	}
}

TEST_F(VimbEndToEnd, DocumentsThatOpenNothingGiveTheDefaultWindow)
{
	WritePng(Home("h.png"), 30, 20, kRed);
	WritePng(Home("elsewhere/e.png"), 30, 20, kRed);
	struct Row {
		const char* name;
		std::vector<std::string> arguments;
	};
	const Row rows[] = {
		{ "the root has no parent", { "--open", "/" } },
		{ "a document that names nothing", { "--open", Home("missing.png").string() } },
		{ "URIs of other schemes open nothing",
			{ "http://example.org" + Home("elsewhere/e.png").string() } },
	};
	for (const Row& row : rows) {
		SCOPED_TRACE(row.name);
		VimbProcess vimb(row.arguments);
		unsigned long window = WaitForWindow(vimb);
		ASSERT_NE(window, 0u);
		EXPECT_TRUE(WaitForTitle(window, Home("h.png")));
		ASSERT_TRUE(SendKeys(window, { "q" }));
		EXPECT_EQ(vimb.WaitForExit(), 0);
	}
}

} // namespace
