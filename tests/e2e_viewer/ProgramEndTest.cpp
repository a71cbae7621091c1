#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <thread>

#include "Constants.h"
#include "StoredSettings.h"
#include "XServer.h"

#include "../view/TestTree.h"
#include "VimbProcess.h"

using namespace vimb_test;
using namespace std::chrono_literals;

namespace {

const Rgb kRed{255, 0, 0};
const Rgb kGreen{0, 255, 0};

const WindowGeometry kFullScreen{0, 0, 1280, 800};

std::string
ReadText(const fs::path& path)
{
	std::ifstream in(path);
	return std::string(std::istreambuf_iterator<char>(in), {});
}

// How the program ends other than by a closed window: signals, the X server going away, a
// settings folder that is full. A fresh user for each test, with a runtime folder of its own.
class ProgramEnd : public ::testing::Test {
protected:
	ProgramEnd()
	{
		fRuntime = fHome.Root() / "run";
		fs::create_directories(fRuntime);
		chmod(fRuntime.c_str(), 0700);
		const char* old = getenv("XDG_RUNTIME_DIR");
		if (old != nullptr)
			fOldRuntime = old;
		setenv("XDG_RUNTIME_DIR", fRuntime.c_str(), 1);

		WritePng(Home("pics/a.png"), 30, 20, kRed);
		WritePng(Home("zeta/y.png"), 30, 20, kGreen);
	}
	~ProgramEnd() override
	{
		if (fOldRuntime)
			setenv("XDG_RUNTIME_DIR", fOldRuntime->c_str(), 1);
		else
			unsetenv("XDG_RUNTIME_DIR");
	}

	fs::path Home(const std::string& relative) const { return fHome.Home() / relative; }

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

	// Opens pics, then steps to the sibling folder zeta: the folder to be saved is not the
	// one the program was started on.
	unsigned long OpenZeta(VimbProcess& vimb)
	{
		unsigned long window = WaitForWindow(vimb);
		EXPECT_NE(window, 0u);
		EXPECT_TRUE(WaitForTitle(window, Home("pics/a.png")));
		EXPECT_TRUE(SendKeys(window, { "Down" }));
		EXPECT_TRUE(WaitForTitle(window, Home("zeta/y.png"))) << GetTitle(window);
		return window;
	}

	// Opens the pop-up menu, walks it with keys and waits until the window of that name
	// (the menu itself, or the help alert) is open.
	bool OpenMenuOrAlert(unsigned long window, const std::vector<std::string>& keys,
		const char* open)
	{
		if (!OpenPopUpMenu(window) || !SendKeys(window, keys))
			return false;
		if (!WaitForShown(open)) {
			ADD_FAILURE() << open << " is not open";
			return false;
		}
		return true;
	}

	FreshHome fHome;
	fs::path fRuntime;
	std::optional<std::string> fOldRuntime;
};

TEST_F(ProgramEnd, EachQuitSignalInFullScreenSavesTheFolderAndTheScreensFrame)
{
	for (int signal : { SIGTERM, SIGHUP, SIGINT }) {
		SCOPED_TRACE(strsignal(signal));
		fs::remove_all(fHome.Config() / "dorvakin");
		VimbProcess vimb({ "--open", Home("pics/a.png").string() });
		unsigned long window = OpenZeta(vimb);
		ASSERT_TRUE(SendKeys(window, { "f" }));
		ASSERT_TRUE(WaitFor([&] { return GetGeometry(window) == kFullScreen; }, 5s));

		ASSERT_EQ(0, kill(vimb.Pid(), signal));
		EXPECT_EQ(vimb.WaitForExit(), 0);
		StoredSettings stored;
		ASSERT_EQ(stored.loaded, B_OK);
		EXPECT_EQ(stored.Path(), Home("zeta").string());
		EXPECT_EQ(stored.Rect(kPosition), BRect(0, 0, 1279, 799));
		EXPECT_EQ(stored.Rect(kNormalPosition), BRect(85, 104, 285, 304));
		// Gone, not merely hidden.
		EXPECT_TRUE(WaitFor([&] { return FindWindowByPid(vimb.Pid()) == 0; }, 2s));
	}
}

TEST_F(ProgramEnd, AQuitSignalWithTheMenuOrTheHelpAlertOpenStillSaves)
{
	struct Row {
		const char* what;
		std::vector<std::string> keysInMenu;
		const char* open;	// the window that is open when the signal comes
	};
	const Row rows[] = {
		{"the pop-up menu", { "Left" }, "^PopUpMenu$"},
		// Help is the item after the separator, three below "Mode".
		{"the help alert", { "Left", "Up", "Up", "Return" }, "^Vimb$"},
	};
	for (const Row& row : rows) {
		SCOPED_TRACE(row.what);
		fs::remove_all(fHome.Config() / "dorvakin");
		VimbProcess vimb({ "--open", Home("pics/a.png").string() });
		unsigned long window = OpenZeta(vimb);
		ASSERT_TRUE(OpenMenuOrAlert(window, row.keysInMenu, row.open));

		ASSERT_EQ(0, kill(vimb.Pid(), SIGTERM));
		EXPECT_EQ(vimb.WaitForExit(), 0);
		StoredSettings stored;
		ASSERT_EQ(stored.loaded, B_OK);
		EXPECT_EQ(stored.Path(), Home("zeta").string());
	}
}

TEST_F(ProgramEnd, TheXServerGoingAwaySavesTheFolderAndEndsWithOneLine)
{
	struct Row {
		const char* what;
		std::vector<std::string> keysInMenu;
		const char* open;	// the window that is open when the server goes, if any
	};
	const Row rows[] = {
		{"showing an image", {}, nullptr},
		{"with the pop-up menu open", { "Left" }, "^PopUpMenu$"},
		// Help is the item after the separator, three below "Mode".
		{"with the help alert open", { "Left", "Up", "Up", "Return" }, "^Vimb$"},
	};
	for (const Row& row : rows) {
		SCOPED_TRACE(row.what);
		fs::remove_all(fHome.Config() / "dorvakin");
		// A server of this test's own, so that the others keep theirs.
		XServer server;
		ASSERT_TRUE(server.Start(1024, 768)) << server.Error();
		fs::path errors = fHome.Root() / "stderr";
		VimbProcess vimb;
		ASSERT_TRUE(vimb.StartCommand({ kVimbBinary, "--open", Home("pics/a.png").string() },
			errors.string()));
		unsigned long window = OpenZeta(vimb);
		if (row.open != nullptr) {
			ASSERT_TRUE(OpenMenuOrAlert(window, row.keysInMenu, row.open));
		}

		server.Stop();
		EXPECT_EQ(vimb.WaitForExit(10s), 1);
		EXPECT_EQ(ReadText(errors), "vimb: lost the connection to the display\n");
		StoredSettings stored;
		ASSERT_EQ(stored.loaded, B_OK);
		EXPECT_EQ(stored.Path(), Home("zeta").string());
		EXPECT_TRUE(stored.Rect(kPosition).IsValid());
	}
}

// Runs the program with its settings folder full: on a small file system of its own in a
// mount namespace when this user may make one, else under a file-size limit of the settings
// file's present size.
class FullSettingsFolder {
public:
	explicit FullSettingsFolder(const FreshHome& home)
		:
		fHome(home)
	{
		int status = -1;
		RunCommand({ "unshare", geteuid() == 0 ? "-m" : "-Urm", "true" }, &status);
		fMount = status == 0;
	}

	bool MountsItsOwn() const { return fMount; }

	bool Start(VimbProcess& vimb, const std::vector<std::string>& arguments)
	{
		std::vector<std::string> command;
		if (fMount) {
			fs::path small = fHome.Root() / "small";
			fs::create_directories(small);
			// Copied in, run on a full file system, and copied back with the attributes.
			const char* script =
				"small=$1; shift; "
				"mount -t tmpfs -o size=64k tmpfs \"$small\" || exit 97; "
				"cp -a \"$XDG_CONFIG_HOME/.\" \"$small/\" || exit 98; "
				"cat /dev/zero > \"$small/filler\" 2>/dev/null; "
				"XDG_CONFIG_HOME=\"$small\" \"$@\"; status=$?; "
				"rm -rf \"$XDG_CONFIG_HOME/dorvakin\" && "
				"cp -a \"$small/dorvakin\" \"$XDG_CONFIG_HOME/\" || exit 99; "
				"exit $status";
			command = { "unshare", geteuid() == 0 ? "-m" : "-Urm", "sh", "-c", script, "sh",
				small.string(), kVimbBinary };
		} else {
			std::string size = std::to_string(fs::file_size(fHome.SettingsPath()));
			command = { "prlimit", "--fsize=" + size + ":" + size, "--", kVimbBinary };
		}
		command.insert(command.end(), arguments.begin(), arguments.end());
		// A write past the limit fails instead of ending the program; the disposition is
		// inherited by the program.
		struct sigaction ignore = {}, previous;
		ignore.sa_handler = SIG_IGN;
		sigaction(SIGXFSZ, &ignore, &previous);
		bool started = vimb.StartCommand(command);
		sigaction(SIGXFSZ, &previous, nullptr);
		return started;
	}

private:
	const FreshHome& fHome;
	bool fMount = false;
};

TEST_F(ProgramEnd, AFullSettingsFolderLeavesThePreviousFolderForTheNextStart)
{
	{
		VimbProcess vimb({ "--open", Home("pics/a.png").string() });
		unsigned long window = WaitForWindow(vimb);
		ASSERT_TRUE(WaitForTitle(window, Home("pics/a.png")));
		ASSERT_TRUE(SendKeys(window, { "q" }));
		ASSERT_EQ(vimb.WaitForExit(), 0);
	}
	ASSERT_EQ(StoredSettings().Path(), Home("pics").string());

	// A folder whose path makes the settings outgrow the page the file has now.
	fs::path deep = Home("deep");
	while (deep.string().size() + 101 <= 3920)
		deep /= std::string(100, 'd');
	deep /= std::string(4019 - deep.string().size(), 'e');
	WritePng(deep / "b.png", 30, 20, kGreen);

	FullSettingsFolder full(fHome);
	if (!full.MountsItsOwn())
		std::cout << "[ NOTE     ] no mount namespace here: the settings file gets a size limit\n";
	{
		VimbProcess vimb;
		ASSERT_TRUE(full.Start(vimb, { "--open", (deep / "b.png").string() }));
		unsigned long window = 0;
		ASSERT_TRUE(WaitFor([&] { return (window = FindWindowByName("eeee/b\\.png$")) != 0; }));
		ASSERT_TRUE(SendKeys(window, { "q" }));
		ASSERT_EQ(vimb.WaitForExit(), 0);
	}
	StoredSettings stored;
	ASSERT_EQ(stored.loaded, B_OK);
	EXPECT_EQ(stored.Path(), Home("pics").string());

	VimbProcess vimb(std::vector<std::string>{});
	unsigned long window = WaitForWindow(vimb);
	ASSERT_NE(window, 0u);
	EXPECT_TRUE(WaitForTitle(window, Home("pics/a.png"))) << GetTitle(window);
	ASSERT_TRUE(SendKeys(window, { "q" }));
	EXPECT_EQ(vimb.WaitForExit(), 0);
}

} // namespace
