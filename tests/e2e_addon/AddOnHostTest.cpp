// The add-on host under a real X server and window manager: the window it opens, its return
// when the window closes, and the settings it shares with the program.

#include <signal.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Constants.h"
#include "Desktop.h"
#include "DesktopSession.h"
#include "FindDirectory.h"
#include "SettingsFile.h"

namespace {

// Runs the built host and program as child processes and judges them from outside: by the title
// and geometry of their window, their exit status and the settings file they leave. A test finds
// the window by process id, may reshape it, then ends the process by a close message or a signal.
// The settings are read only after that exit, since the window saves as it closes. The base class
// gives each test its own settings folder, so one process finds there what an earlier one in the
// same test wrote.
class AddOnHostTest : public DesktopSession {
protected:
	struct Saved {
		BRect position;
		std::string path;
	};

	// Uses EXPECT because gtest's ASSERT macros need a function returning void. A missing file or
	// field therefore fails the test, yet the caller still gets a value, with an empty path if
	// none was found.
	Saved ReadSettings()
	{
		SettingsFile settings(kSettingFile, kSettingDir, B_USER_SETTINGS_DIRECTORY);
		EXPECT_EQ(settings.InitCheck(), B_OK);
		EXPECT_EQ(settings.Load(), B_OK) << SettingsPath();
		Saved saved;
		EXPECT_EQ(settings.FindRect(kPosition, &saved.position), B_OK);
		const char* path = nullptr;
		EXPECT_EQ(settings.FindString(kPath, &path), B_OK);
		saved.path = path != nullptr ? path : "";
		return saved;
	}

	// Gives the window another frame, as the user would by dragging it.
	void Reshape(unsigned long window, int x, int y, int width, int height)
	{
		std::string id = std::to_string(window);
		RunCommand({"xdotool", "windowsize", "--sync", id, std::to_string(width),
			std::to_string(height)});
		RunCommand({"xdotool", "windowmove", "--sync", id, std::to_string(x),
			std::to_string(y)});
		// Waits for the new size only; the position is not checked here.
		EXPECT_TRUE(WaitFor([&] {
			std::optional<WindowGeometry> geometry = GetGeometry(window);
			return geometry && geometry->width == width && geometry->height == height;
		}));
	}

	// A BRect's Width() is right minus left, one less than the pixels covered: left 250 and right
	// 569 give 319, so a width of 320.
	static WindowGeometry GeometryOf(BRect frame)
	{
		return {int(frame.left), int(frame.top), int(frame.Width()) + 1,
			int(frame.Height()) + 1};
	}
};

TEST_F(AddOnHostTest, OpensTheChosenFolderAndReturnsWhenTheWindowCloses)
{
	std::string shown = MakeFolder("Shown Pictures");
	std::string first = MakeImage("Shown Pictures/a.png");
	std::string sub = MakeFolder("Shown Pictures/sub folder");
	std::string inSub = MakeImage("Shown Pictures/sub folder/b.png");

	struct Case {
		const char* what;
		std::vector<std::string> arguments;
		std::string title;
	};
	// The first argument is the shown folder, the rest the selection. A selected file leaves the
	// shown folder in place, so a.png is the title; a selected folder replaces it, so b.png is.
	const Case cases[] = {
		{"nothing selected", {shown}, first},
		{"only a file selected", {shown, first}, first},
		{"a file, then a folder, as URIs", {FileUri(shown), FileUri(first), FileUri(sub)}, inSub},
	};
	for (const Case& row : cases) {
		SCOPED_TRACE(row.what);
		std::vector<std::string> argv = row.arguments;
		argv.insert(argv.begin(), VIMB_HOST_PATH);
		Process host(argv, Log());
		unsigned long window = WindowWithTitle(host, row.title);
		ASSERT_NE(window, 0u);
		// process_refs keeps the host waiting while the window is open.
		EXPECT_TRUE(host.Running());
		EXPECT_EQ(CloseAndWait(host, window), 0);
	}
}

TEST_F(AddOnHostTest, SharesTheSettingsWithTheProgramBothWays)
{
	std::string shown = MakeFolder("pictures");
	std::string image = MakeImage("pictures/a.png");

	{
		Process host({VIMB_HOST_PATH, shown}, Log());
		unsigned long window = WindowWithTitle(host, image);
		ASSERT_NE(window, 0u);
		Reshape(window, 250, 150, 320, 240);
		ASSERT_EQ(CloseAndWait(host, window), 0);
	}
	Saved byHost = ReadSettings();
	EXPECT_EQ(byHost.path, shown);
	// Only the size is held against the request; the saved position is compared with the next
	// window's below.
	EXPECT_EQ(GeometryOf(byHost.position).width, 320);
	EXPECT_EQ(GeometryOf(byHost.position).height, 240);

	// Started without documents, the program opens where the add-on's window was closed.
	{
		Process program({VIMB_PROGRAM_PATH}, Log());
		unsigned long window = WindowWithTitle(program, image);
		ASSERT_NE(window, 0u);
		EXPECT_EQ(GetGeometry(window), GeometryOf(byHost.position));
		Reshape(window, 120, 90, 300, 200);
		ASSERT_EQ(CloseAndWait(program, window), 0);
	}
	Saved byProgram = ReadSettings();
	EXPECT_EQ(GeometryOf(byProgram.position).width, 300);

	// And the add-on's next window opens where the program's was closed.
	std::string other = MakeFolder("other");
	std::string otherImage = MakeImage("other/b.png", 32);
	// The argument decides the folder, the saved settings only the frame.
	Process host({VIMB_HOST_PATH, other}, Log());
	unsigned long window = WindowWithTitle(host, otherImage);
	ASSERT_NE(window, 0u);
	EXPECT_EQ(GetGeometry(window), GeometryOf(byProgram.position));
	EXPECT_EQ(CloseAndWait(host, window), 0);
	EXPECT_EQ(ReadSettings().path, other);
}

TEST_F(AddOnHostTest, AQuitSignalClosesTheWindowWhichSavesThenEndsTheHostByIt)
{
	std::string shown = MakeFolder("pictures");
	std::string image = MakeImage("pictures/a.png");
	for (int signal : {SIGTERM, SIGHUP, SIGINT}) {
		SCOPED_TRACE(strsignal(signal));
		// Otherwise the file from the previous signal, also 310 wide, could satisfy the checks
		// below.
		std::filesystem::remove(SettingsPath());
		Process host({VIMB_HOST_PATH, shown}, Log());
		unsigned long window = WindowWithTitle(host, image);
		ASSERT_NE(window, 0u);
		Reshape(window, 200, 120, 310, 230);
		// Wait tells the outcomes apart: -1 for an end by signal, 0 or more for an ordinary exit,
		// no value if the host still runs.
		ASSERT_EQ(0, kill(host.Pid(), signal));
		// Ended by the signal once the window has saved, as without the add-on.
		EXPECT_EQ(host.Wait(std::chrono::seconds(10)), -1);
		Saved saved = ReadSettings();
		EXPECT_EQ(saved.path, shown);
		EXPECT_EQ(GeometryOf(saved.position).width, 310);
	}
}

TEST_F(AddOnHostTest, RefusesWrongArgumentsWithoutOpeningAWindow)
{
	for (const std::vector<std::string>& argv : {
			std::vector<std::string>{VIMB_HOST_PATH},
			std::vector<std::string>{VIMB_HOST_PATH, "--no-such-option", fRoot}}) {
		SCOPED_TRACE(argv.size());
		Process host(argv, Log());
		// No window is searched for: a host that had opened one would still be waiting, and Wait
		// would give no value instead of 2.
		EXPECT_EQ(host.Wait(std::chrono::seconds(10)), 2);
	}
}

}	// namespace
