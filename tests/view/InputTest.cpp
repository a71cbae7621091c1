/*
 * Drives a viewer window with synthetic keys, wheel turns and posted command codes, then compares
 * what it shows with what the input should lead to. The fixture gives each test its own home and
 * tree of image folders. The window's title carries the path of the shown image, so many checks
 * read the title, while others look into the view through WithView. The window works in a thread
 * of its own, so input is sent first, then the test waits for the window to settle, and only then
 * compares. Tests of the key flag first slow the pulse, so that timing cannot free the flag behind
 * their back.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <thread>
#include <vector>

#include "AppDefs.h"
#include "Constants.h"
#include "GraphicView.h"
#include "Handler.h"
#include "HeadlessHooks.h"
#include "InterfaceDefs.h"
#include "Menu.h"
#include "MenuItem.h"
#include "Message.h"
#include "PopUpMenu.h"

#include "TestTree.h"
#include "ViewerWindow.h"

using namespace vimb_test;

namespace {

// Keys are strings rather than single characters because the same calls also send multi-byte
// characters, such as the two-byte one in the key table.
const char kRight[] = "\x1d";
const char kLeft[] = "\x1c";
const char kUp[] = "\x1e";
const char kDown[] = "\x1f";
const char kHome[] = "\x01";
const char kEnd[] = "\x04";
const char kPageUp[] = "\x0b";
const char kPageDown[] = "\x0c";
const char kBackspace[] = "\x08";
const char kEnter[] = "\x0a";
const char kSpace[] = " ";
const char kTab[] = "\x09";
const char kEscape[] = "\x1b";

class ViewInput : public ::testing::Test {
protected:
	ViewInput() : fTree(fHome.Root()) {}

	// The result is compared directly with the window title, which is the full path of the shown
	// image.
	std::string Pic(const char* name) const { return (fTree.pics / name).string(); }

	// A window on pics, moved to c.png, the third of five images.
	std::unique_ptr<ViewerWindow> OpenAtC()
	{
		auto viewer = std::make_unique<ViewerWindow>(RefFor(fTree.pics));
		viewer->Key(kRight);
		viewer->Key(kRight);
		// This has to be EXPECT, not ASSERT: a fatal assertion returns without a value, which does
		// not compile in a function that returns the window.
		EXPECT_EQ(viewer->Title(), Pic("c.png"));
		return viewer;
	}

	// Must stay declared before fTree. Members are built in declaration order, and fTree's
	// constructor uses fHome.Root().
	FreshHome fHome;
	ImageTree fTree;
};

TEST_F(ViewInput, KeyTable)
{
	// Each row starts on c.png, where the possible moves lead to different titles: previous is b,
	// next is d, first is a and last is e. A key that does nothing leaves c, so no two outcomes
	// can be confused.
	struct Row {
		const char* name;
		const char* bytes;
		uint32 modifiers;
		std::string expected;
	};
	const std::string c = Pic("c.png");
	const Row rows[] = {
		{ "right", kRight, 0, Pic("d.png") },
		{ "space", kSpace, 0, Pic("d.png") },
		{ "enter", kEnter, 0, Pic("d.png") },
		{ "page down", kPageDown, 0, Pic("d.png") },
		{ "left", kLeft, 0, Pic("b.png") },
		{ "backspace", kBackspace, 0, Pic("b.png") },
		{ "page up", kPageUp, 0, Pic("b.png") },
		{ "home", kHome, 0, Pic("a.png") },
		{ "end", kEnd, 0, Pic("e.png") },
		{ "control home", kHome, B_CONTROL_KEY, Pic("a.png") },
		{ "control end", kEnd, B_CONTROL_KEY, Pic("e.png") },
		{ "control right", kRight, B_CONTROL_KEY, Pic("e.png") },
		{ "control space", kSpace, B_CONTROL_KEY, Pic("e.png") },
		{ "control enter", kEnter, B_CONTROL_KEY, Pic("e.png") },
		{ "control page down", kPageDown, B_CONTROL_KEY, Pic("e.png") },
		{ "control left", kLeft, B_CONTROL_KEY, Pic("a.png") },
		{ "control backspace", kBackspace, B_CONTROL_KEY, Pic("a.png") },
		{ "control page up", kPageUp, B_CONTROL_KEY, Pic("a.png") },
		{ "down: first image of the next folder", kDown, 0, (fTree.zeta / "y.png").string() },
		{ "up: last image of the previous folder", kUp, 0, (fTree.alpha / "q.png").string() },
		{ "control down: first child", kDown, B_CONTROL_KEY,
			(fTree.inner / "m.png").string() },
		{ "control up: parent without images", kUp, B_CONTROL_KEY,
			ImageTree::NoImage(fTree.tree) },
		{ "shift is not looked at", kRight, B_SHIFT_KEY, Pic("d.png") },
		{ "caps lock is not looked at", kLeft, B_CAPS_LOCK, Pic("b.png") },
		{ "alt is not control", kRight, B_COMMAND_KEY, Pic("d.png") },
		{ "shift with control", kRight, B_SHIFT_KEY | B_CONTROL_KEY, Pic("e.png") },
		{ "upper-case F", "F", B_SHIFT_KEY, c },
		{ "upper-case Q", "Q", B_SHIFT_KEY, c },
		{ "upper-case W", "W", B_CAPS_LOCK, c },
		{ "a letter outside the table", "x", 0, c },
		{ "tab", kTab, 0, c },
		{ "escape", kEscape, 0, c },
		{ "a two-byte character", "\xc3\xa9", 0, c },
		{ "a three-byte character", "\xe2\x82\xac", 0, c },
	};
	for (const Row& row : rows) {
		SCOPED_TRACE(row.name);
		// A new window for each row keeps the rows independent; after a folder key, for instance,
		// the next row would otherwise start in another folder.
		auto viewer = OpenAtC();
		viewer->Key(row.bytes, row.modifiers);
		EXPECT_EQ(viewer->Title(), row.expected);
		// A title check alone would not name the cause if a key such as the upper-case Q closed
		// the window, so that case gets its own message.
		EXPECT_TRUE(viewer->Idle()) << "the window closed";
	}
}

TEST_F(ViewInput, FullScreenKeyGoesThroughTheWindow)
{
	// BRect edges are inclusive, so 0 to 1279 by 0 to 799 is a screen of 1280 by 800 pixels.
	// Setting it here gives the full-screen frame a known value.
	Headless::SetScreens({ BRect(0, 0, 1279, 799) });
	ViewerWindow viewer(RefFor(fTree.pics));
	BRect normal = viewer.Frame();
	// If the window already filled the screen, the first toggle would change nothing and the
	// checks below would prove nothing.
	ASSERT_NE(normal, BRect(0, 0, 1279, 799));

	viewer.Key("f");
	EXPECT_EQ(viewer.Frame(), BRect(0, 0, 1279, 799));
	// The control key makes no difference here: the second press still toggles, and the frame must
	// return exactly to where it was.
	viewer.Key("f", B_CONTROL_KEY);
	EXPECT_EQ(viewer.Frame(), normal);
}

TEST_F(ViewInput, QuitKeysCloseTheWindow)
{
	for (const char* key : { "q", "w" }) {
		SCOPED_TRACE(key);
		// The settings file serves as the sign that the window has closed. Without this removal,
		// the file written in the "q" round would make the "w" round pass at once.
		fs::remove(fHome.SettingsPath());
		ViewerWindow viewer(RefFor(fTree.pics));
		Headless::SendKey(viewer.Window(), key);
		// The key makes the window close by itself, so the wrapper has to let go of it. Closing
		// happens in the window's thread, hence the wait below instead of a direct check.
		viewer.Forget();
		// The window's destructor writes the settings as it goes.
		EXPECT_TRUE(WaitFor([&] { return fs::exists(fHome.SettingsPath()); }));
	}
}

TEST_F(ViewInput, HeldKeyStepsOncePerPulseOrRelease)
{
	ViewerWindow viewer(RefFor(fTree.pics));
	BWindow* window = viewer.Window();
	viewer.WithView([](GraphicView* view) {
		// The pulse rate is in microseconds, so this is one hour, far longer than the test. The
		// cast matters: 3600 * 1000000 is 3,600,000,000, which overflows a 32-bit int.
		view->Window()->SetPulseRate(bigtime_t(3600) * 1000000);
	});

	// The repeats of a held key are dropped while no pulse comes.
	Headless::SendHeldKey(window, kRight, 5);
	viewer.Idle();
	// Five key-downs arrived, but only the first one counted: one step from a.png to b.png.
	EXPECT_EQ(viewer.Title(), Pic("b.png"));
	EXPECT_TRUE(viewer.WithView([](GraphicView* view) { return view->IsKeyBusy(); }));

	// A multi-byte key neither acts nor frees the flag.
	Headless::SendKeyDown(window, "\xc3\xa9");
	// This key-down is the probe. Had the two-byte key freed the flag, it would step on to c.png.
	Headless::SendKeyDown(window, kRight, 0, true);
	viewer.Idle();
	EXPECT_EQ(viewer.Title(), Pic("b.png"));

	// Releasing the key frees it: the next press acts at once.
	Headless::SendKeyUp(window, kRight);
	// No release follows this press, so the flag is set again and only a pulse can free it in the
	// next part.
	Headless::SendKeyDown(window, kRight);
	viewer.Idle();
	EXPECT_EQ(viewer.Title(), Pic("c.png"));

	// A pulse frees it too, with the key still held.
	viewer.WithView([](GraphicView* view) { view->Window()->SetPulseRate(20000); });
	// The pulse, now due every 20 ms, arrives in the window's thread at no fixed moment, so the
	// flag is polled.
	EXPECT_TRUE(WaitFor([&] {
		return !viewer.WithView([](GraphicView* view) { return view->IsKeyBusy(); });
	}));
	viewer.WithView([](GraphicView* view) {
		view->Window()->SetPulseRate(bigtime_t(3600) * 1000000);
	});
	Headless::SendKeyDown(window, kRight, 0, true);
	viewer.Idle();
	// The sequence ends on d.png: one step for the held key, one after the release and one after
	// the pulse. Any repeat wrongly let through would have gone further.
	EXPECT_EQ(viewer.Title(), Pic("d.png"));
}

TEST_F(ViewInput, KeyOutsideTheTableFreesTheFlagAtOnce)
{
	ViewerWindow viewer(RefFor(fTree.pics));
	BWindow* window = viewer.Window();
	viewer.WithView([](GraphicView* view) {
		view->Window()->SetPulseRate(bigtime_t(3600) * 1000000);
	});
	for (const char* key : { kTab, kEscape, "x", "Q" }) {
		// Printed as a number because tab and escape have no visible form; they show as 9 and 27.
		SCOPED_TRACE(testing::Message() << "key " << int(key[0]));
		std::string before = viewer.Title();
		// Key-downs only: no key-up or pulse may free the flag.
		Headless::SendKeyDown(window, key);
		viewer.Idle();
		EXPECT_EQ(viewer.Title(), before);
		EXPECT_FALSE(viewer.WithView([](GraphicView* view) { return view->IsKeyBusy(); }));
	}
	// A last check that the flag is really free: an ordinary key acts at once, without a release
	// or pulse in between.
	Headless::SendKeyDown(window, kRight);
	viewer.Idle();
	EXPECT_EQ(viewer.Title(), Pic("b.png"));
}

TEST_F(ViewInput, WheelStepsOneImagePerMessage)
{
	struct Row {
		const char* name;
		// Kept apart from delta because zero is a valid delta; a message without the field is a
		// different case from one that carries 0.
		bool hasDelta;
		float delta;
		std::string expected;
	};
	// Only the sign of the delta counts. Had 3.0 meant three steps, the title would end on e.png
	// rather than d.png. NaN is neither above nor below zero, so it must not move either way.
	const Row rows[] = {
		{ "one step down", true, 1.0f, Pic("d.png") },
		{ "a large turn is still one step", true, 3.0f, Pic("d.png") },
		{ "a small turn up", true, -0.5f, Pic("b.png") },
		{ "one step up", true, -1.0f, Pic("b.png") },
		{ "no turn", true, 0.0f, Pic("c.png") },
		{ "not a number", true, std::nanf(""), Pic("c.png") },
		{ "no delta", false, 0.0f, Pic("c.png") },
	};
	for (const Row& row : rows) {
		SCOPED_TRACE(row.name);
		auto viewer = OpenAtC();
		// As the platform sends it: to the window, which hands it to its view.
		BMessage wheel(B_MOUSE_WHEEL_CHANGED);
		if (row.hasDelta)
			wheel.AddFloat("be:wheel_delta_y", row.delta);
		// The sideways delta is present in each row and must have no effect. In the "no delta" row
		// it is the only field, and the image still stays.
		wheel.AddFloat("be:wheel_delta_x", 7.0f);
		viewer->Window()->PostMessage(&wheel);
		viewer->Idle();
		EXPECT_EQ(viewer->Title(), row.expected);
	}
}

TEST_F(ViewInput, WheelFromTheDisplayIgnoresTheKeyFlag)
{
	auto viewer = OpenAtC();
	viewer->WithView([](GraphicView* view) {
		view->Window()->SetPulseRate(bigtime_t(3600) * 1000000);
	});
	// The key is pressed but not released and no pulse is due, so the flag stays set. A further
	// key would be dropped now, while the two wheel turns below must both act.
	Headless::SendKeyDown(viewer->Window(), kLeft);
	viewer->Idle();
	ASSERT_EQ(viewer->Title(), Pic("b.png"));

	Headless::SendWheel(viewer->Window(), 1);
	viewer->Idle();
	EXPECT_EQ(viewer->Title(), Pic("c.png"));
	Headless::SendWheel(viewer->Window(), -1);
	viewer->Idle();
	EXPECT_EQ(viewer->Title(), Pic("b.png"));
}

// Receives whatever the view passes on to its inherited handler.
class Recorder : public BHandler {
public:
	// Does not call the inherited version, so a message recorded here goes no further along the
	// handler chain.
	void MessageReceived(BMessage* message) override { codes.push_back(message->what); }
	std::vector<uint32> codes;
};

TEST_F(ViewInput, CommandCodes)
{
	struct Row {
		const char* name;
		uint32 what;
		std::string expected;
		// True if the view must hand the code on unhandled, in which case the recorder sees it
		// exactly once.
		bool passedOn;
	};
	const std::string c = Pic("c.png");
	const Row rows[] = {
		{ "next image", NEXT_IMAGE, Pic("d.png"), false },
		{ "previous image", PREVIOUS_IMAGE, Pic("b.png"), false },
		{ "last image", LAST_IMAGE, Pic("e.png"), false },
		{ "next folder", NEXT_DIRECTORY, (fTree.zeta / "y.png").string(), false },
		{ "previous folder", PREVIOUS_DIRECTORY, (fTree.alpha / "q.png").string(), false },
		{ "parent folder", PARENT_DIRECTORY, ImageTree::NoImage(fTree.tree), false },
		{ "child folder", CHILD_DIRECTORY, (fTree.inner / "m.png").string(), false },
		{ "'imgh' is no command", 'imgh', c, true },
		{ "an unknown code", 'abcd', c, true },
		{ "a code just past the sort codes", 'key5', c, true },
		{ "a code just past the modes", 'modg', c, true },
		{ "full screen is the window's", FULL_SCREEN, c, true },
		{ "sort by name shows the first image", SORT_BY_NAME, Pic("a.png"), false },
		{ "wheel without a delta", B_MOUSE_WHEEL_CHANGED, c, false },
	};
	for (const Row& row : rows) {
		SCOPED_TRACE(row.name);
		auto viewer = OpenAtC();
		Recorder recorder;
		// Puts the recorder directly behind the view and keeps the handler that was there, so that
		// it can be put back.
		BHandler* next = viewer->WithView([&](GraphicView* view) {
			BHandler* old = view->NextHandler();
			view->SetNextHandler(&recorder);
			return old;
		});
		viewer->Post(row.what);
		EXPECT_EQ(viewer->Title(), row.expected);
		// Must happen before the end of the loop body. The recorder is declared after the viewer
		// and so is destroyed first, and the view would be left pointing at a dead handler while
		// its window still runs.
		viewer->WithView([&](GraphicView* view) { view->SetNextHandler(next); });
		if (row.passedOn)
			EXPECT_EQ(recorder.codes, std::vector<uint32>{row.what});
		else
			EXPECT_TRUE(recorder.codes.empty());
	}
}

TEST_F(ViewInput, ModeCommandsSetTheModeAndRedraw)
{
	ViewerWindow viewer(RefFor(fTree.pics));
	int32 presented = Headless::PresentCount(viewer.Window());
	viewer.Post(SCALE);
	EXPECT_EQ(viewer.WithView([](GraphicView* view) { return view->Mode(); }), SCALE);
	// Only an increase is asked for, since the number of redraws for one command is not part of
	// the rule.
	EXPECT_GT(Headless::PresentCount(viewer.Window()), presented);

	presented = Headless::PresentCount(viewer.Window());
	viewer.Post(ORIGINAL_SIZE);
	EXPECT_EQ(viewer.WithView([](GraphicView* view) { return view->Mode(); }), ORIGINAL_SIZE);
	EXPECT_GT(Headless::PresentCount(viewer.Window()), presented);
	EXPECT_EQ(viewer.Title(), Pic("a.png"));
}

// A sort command from another sender sorts the images but leaves the menu's mark, which alone
// orders the sibling folders.
TEST_F(ViewInput, SortCommandFromAnotherSenderKeepsTheMark)
{
	// Modification times against the names: e is the oldest, a the newest.
	time_t now = time(nullptr);
	// The times run against the names: a.png gets now - 600, b.png now - 700, and so on down to
	// e.png with now - 1000.
	int age = 0;
	for (const char* name : { "a.png", "b.png", "c.png", "d.png", "e.png" })
		SetTimes(fTree.pics / name, now - 1000 + 100 * (4 - age++));
	// y.png is older than z.png, so it comes first in zeta by name and by time alike. The last
	// check then depends on the folder order alone.
	SetTimes(fTree.zeta / "y.png", now - 500);
	SetTimes(fTree.zeta / "z.png", now - 400);
	// Folders by modification time: zeta, pics, alpha.
	SetTimes(fTree.zeta, now - 3000);
	SetTimes(fTree.pics, now - 2000);
	SetTimes(fTree.alpha, now - 1000);

	auto viewer = OpenAtC();
	// Posted straight to the view, the command does not pass through the menu. The images are
	// sorted and shown from the first, but no menu item is chosen.
	viewer->Post(SORT_BY_MODIFICATION_TIME);
	EXPECT_EQ(viewer->Title(), Pic("e.png"));
	viewer->Key(kRight);
	EXPECT_EQ(viewer->Title(), Pic("d.png"));

	std::string marked = viewer->WithView([](GraphicView* view) {
		BMenuItem* marked = view->PopUpMenu()->FindItem(kSortBy)->Submenu()->FindMarked();
		return std::string(marked != nullptr ? marked->Label() : "");
	});
	EXPECT_EQ(marked, kName);
	// Still by name: zeta comes after pics.
	viewer->Key(kDown);
	// By modification time, the folder after pics would be alpha, so landing in zeta shows that
	// the mark decided.
	EXPECT_EQ(viewer->Title(), (fTree.zeta / "y.png").string());
}

// Compared as one whole string, so a change to the help text, line breaks included, has to be made
// here too. There is no line break at the end.
const char kExpectedHelp[] =
	"Vimb by dorvakin\n"
	"Inspired by the Vellumbrook picture viewer\n"
	"\n"
	"->, SPACE, ENTER : Next Image\n"
	"<-, BACKSPACE : Previous Image\n"
	"Alt(Ctl) + -> : Last Image\n"
	"Alt(Ctl) + <- : First Image\n"
	"DOWN ARROW : Next Folder\n"
	"UP ARROW : Previous Folder\n"
	"Alt(Ctl) + DOWN ARROW : Child Folder\n"
	"Alt(Ctl) + UP ARROW : Parent Folder\n"
	"Q, W : Quit\n"
	"\n"
	"Write to dorvakin@example.org";

TEST_F(ViewInput, HelpShowsTheKeysAndChangesNothing)
{
	auto viewer = OpenAtC();
	Headless::ClearScripts();
	int32 alerts = Headless::AlertCount();
	// Queued before the command is posted, so that the alert finds its answer when it opens.
	Headless::QueueAlertAnswer(0);
	viewer->Post(HELP);
	EXPECT_EQ(Headless::AlertCount(), alerts + 1);
	EXPECT_STREQ(Headless::LastAlertText().String(), kExpectedHelp);
	EXPECT_EQ(viewer->Title(), Pic("c.png"));
	// The window still takes keys after the alert, and the position in the folder has not moved.
	viewer->Key(kRight);
	EXPECT_EQ(viewer->Title(), Pic("d.png"));
}

} // namespace
