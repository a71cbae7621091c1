// The real program started from a terminal: what its arguments open, what it answers, what it
// says without a display, and how it ends when a save meets the file-size limit.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <iterator>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "Constants.h"
#include "SettingsFile.h"
#include "StoredSettings.h"
#include "XServer.h"

#include "../e2e_viewer/VimbProcess.h"
#include "../view/TestTree.h"

using namespace vimb_test;
using namespace std::chrono_literals;

extern char** environ;

namespace {

// What a run of the program that ends by itself left behind.
struct Ended {
	int status = -1;
	std::string output;
	std::vector<std::string> errorLines;
};

std::string
ReadFile(const fs::path& path)
{
	std::ifstream in(path, std::ios::binary);
	return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::vector<std::string>
Lines(const std::string& text)
{
	std::vector<std::string> lines;
	std::istringstream in(text);
	for (std::string line; std::getline(in, line);)
		lines.push_back(line);
	return lines;
}

// The exit status of a child once it has ended, 128 + the signal for one that a signal ended;
// -1, and the child killed, when it still runs after the time.
int
Reap(pid_t pid, std::chrono::milliseconds time)
{
	int status = 0;
	bool ended = WaitFor([&] { return waitpid(pid, &status, WNOHANG) == pid; }, time);
	if (!ended) {
		kill(pid, SIGKILL);
		waitpid(pid, nullptr, 0);
		return -1;
	}
	return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

// "/a b/c%.png" as a file URI.
std::string
FileUri(const fs::path& path)
{
	std::string uri = "file://";
	const char* hex = "0123456789ABCDEF";
	for (unsigned char c : path.string()) {
		if (isalnum(c) || c == '/' || c == '-' || c == '.' || c == '_')
			uri += char(c);
		else
			uri += std::string("%") + hex[c >> 4] + hex[c & 15];
	}
	return uri;
}

class CommandLine : public ::testing::Test {
protected:
	void SetUp() override
	{
		WritePng(Home("pics/a.png"), 20, 20, {255, 0, 0});
		WritePng(Home("pics/b.png"), 30, 20, {0, 255, 0});
		WritePng(Home("with space/a%b.png"), 20, 20, {0, 0, 255});
		WritePng(Home("with space/\xc3\xbc.png"), 20, 20, {0, 0, 255});
		WritePng(Home("zeta/y.png"), 16, 16, {30, 30, 30});
		WritePng(Home("alpha/p.png"), 16, 16, {10, 10, 10});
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

	// Runs the program to its end with the environment changed as given (an empty value
	// removes the variable), in folder, its output and error output kept.
	Ended Run(const std::vector<std::string>& arguments,
		const std::map<std::string, std::string>& changes = {}, const fs::path& folder = {})
	{
		std::map<std::string, std::string> environment;
		for (char** entry = environ; *entry != nullptr; entry++) {
			std::string text = *entry;
			size_t equals = text.find('=');
			if (equals != std::string::npos)
				environment[text.substr(0, equals)] = text.substr(equals + 1);
		}
		for (const auto& [name, value] : changes) {
			if (value.empty())
				environment.erase(name);
			else
				environment[name] = value;
		}
		std::vector<std::string> strings;
		for (const auto& [name, value] : environment)
			strings.push_back(name + "=" + value);
		std::vector<char*> envp;
		for (std::string& s : strings)
			envp.push_back(s.data());
		envp.push_back(nullptr);
		std::vector<std::string> command = {kVimbBinary};
		command.insert(command.end(), arguments.begin(), arguments.end());
		std::vector<char*> argv;
		for (std::string& s : command)
			argv.push_back(s.data());
		argv.push_back(nullptr);

		fs::path output = fHome.Root() / "stdout";
		fs::path error = fHome.Root() / "stderr";
		posix_spawn_file_actions_t actions;
		posix_spawn_file_actions_init(&actions);
		posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, output.c_str(),
			O_WRONLY | O_CREAT | O_TRUNC, 0600);
		posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, error.c_str(),
			O_WRONLY | O_CREAT | O_TRUNC, 0600);
		if (!folder.empty())
			posix_spawn_file_actions_addchdir_np(&actions, folder.c_str());
		pid_t pid = -1;
		Ended ended;
		int spawned = posix_spawn(&pid, kVimbBinary, &actions, nullptr, argv.data(),
			envp.data());
		posix_spawn_file_actions_destroy(&actions);
		if (spawned != 0)
			return ended;
		ended.status = Reap(pid, 10s);
		ended.output = ReadFile(output);
		ended.errorLines = Lines(ReadFile(error));
		fs::remove(output);
		fs::remove(error);
		return ended;
	}

	FreshUser fHome;
};

// A file or a URI opens the folder that holds it, at its first image, as the desktop entry's
// --open does; "--" lets a name start with "-".
TEST_F(CommandLine, FilesAndUrisOpenTheirFolder)
{
	WritePng(Home("dash/-d.png"), 20, 20, {255, 255, 0});
	const struct {
		const char* name;
		std::vector<std::string> arguments;
		fs::path folder;
		fs::path title;
	} rows[] = {
		{"a path", {Home("pics/b.png").string()}, {}, Home("pics/a.png")},
		{"a relative path", {"pics/b.png"}, fHome.Home(), Home("pics/a.png")},
		{"a file URI", {FileUri(Home("pics/b.png"))}, {}, Home("pics/a.png")},
		{"a URI with escapes", {FileUri(Home("with space/\xc3\xbc.png"))}, {},
			Home("with space/a%b.png")},
		{"a localhost URI", {"file://localhost" + Home("pics/b.png").string()}, {},
			Home("pics/a.png")},
		{"the desktop entry's form", {"--open", FileUri(Home("pics/b.png"))}, {},
			Home("pics/a.png")},
		{"only the first document counts", {Home("zeta/y.png").string(),
			Home("pics/b.png").string()}, {}, Home("zeta/y.png")},
		{"a name after --", {"--", "-d.png"}, Home("dash"), Home("dash/-d.png")},
		{"a document that names nothing is left out", {Home("missing.png").string(),
			Home("pics/b.png").string()}, {}, Home("pics/a.png")},
	};
	for (const auto& row : rows) {
		SCOPED_TRACE(row.name);
		VimbProcess vimb;
		if (row.folder.empty()) {
			ASSERT_TRUE(vimb.Start(row.arguments));
		} else {
			std::vector<std::string> command = {"env", "-C", row.folder.string(), kVimbBinary};
			command.insert(command.end(), row.arguments.begin(), row.arguments.end());
			ASSERT_TRUE(vimb.StartCommand(command));
		}
		unsigned long window = WaitForWindow(vimb);
		ASSERT_NE(window, 0u);
		EXPECT_TRUE(WaitForTitle(window, row.title)) << GetTitle(window);
		ASSERT_TRUE(SendKeys(window, {"q"}));
		EXPECT_EQ(vimb.WaitForExit(), 0);
	}
}

// Help and version answer on standard output with status 0, an unknown option is refused in
// one line with status 2; none of them needs a display or opens a window.
TEST_F(CommandLine, HelpVersionAndUnknownOptions)
{
	const std::string unknown = "vimb: unknown option '--bogus' (vimb --help lists the options)";
	const struct {
		const char* name;
		std::vector<std::string> arguments;
		int status;
		std::string firstOutputLine;
		std::vector<std::string> errorLines;
	} rows[] = {
		{"help", {"--help"}, 0, "Usage: vimb [FILE]...", {}},
		{"short help", {"-h"}, 0, "Usage: vimb [FILE]...", {}},
		{"version", {"--version"}, 0, "vimb " VIMB_VERSION, {}},
		{"unknown option", {"--bogus", Home("pics/a.png").string()}, 2, "", {unknown}},
		{"unknown short option", {"-z"}, 2, "",
			{"vimb: unknown option '-z' (vimb --help lists the options)"}},
	};
	const std::map<std::string, std::string> displays[] = {
		{},
		{{"DISPLAY", ""}, {"WAYLAND_DISPLAY", ""}},
		{{"DISPLAY", ":65000"}, {"WAYLAND_DISPLAY", ""}},
	};
	for (const auto& display : displays) {
		SCOPED_TRACE(display.empty() ? "with the display"
			: "DISPLAY=" + display.at("DISPLAY"));
		for (const auto& row : rows) {
			SCOPED_TRACE(row.name);
			Ended ended = Run(row.arguments, display);
			EXPECT_EQ(ended.status, row.status);
			std::vector<std::string> output = Lines(ended.output);
			if (row.firstOutputLine.empty()) {
				EXPECT_TRUE(output.empty()) << ended.output;
			} else {
				ASSERT_FALSE(output.empty());
				EXPECT_EQ(output[0], row.firstOutputLine);
			}
			EXPECT_EQ(ended.errorLines, row.errorLines);
		}
	}
	EXPECT_EQ(FindWindowByName("Graphic Viewer|pics"), 0u);
}

// While the program runs, a later launch hands its files to it; help and refused options are
// answered by the later launch itself, and the running program opens nothing for them.
TEST_F(CommandLine, LaterLaunchesHandTheirFilesToTheRunningProgram)
{
	VimbProcess vimb({Home("pics/b.png").string()});
	unsigned long window = WaitForWindow(vimb);
	ASSERT_NE(window, 0u);
	ASSERT_TRUE(WaitForTitle(window, Home("pics/a.png")));

	EXPECT_EQ(Run({"--bogus", Home("alpha/p.png").string()}).status, 2);
	EXPECT_EQ(Run({"--help", Home("alpha/p.png").string()}).status, 0);
	Ended later = Run({FileUri(Home("zeta/y.png"))});
	EXPECT_EQ(later.status, 0);
	EXPECT_TRUE(later.errorLines.empty());
	// The instance takes launches in turn: had one of the others been handed over, its
	// window would be there by now.
	unsigned long second = 0;
	EXPECT_TRUE(WaitFor([&] { return (second = FindWindowByName("zeta/y\\.png$")) != 0; }));
	EXPECT_EQ(FindWindowByName("alpha/p\\.png$"), 0u);
	EXPECT_EQ(GetTitle(window), Home("pics/a.png").string());

	ASSERT_TRUE(SendKeys(window, {"q"}));
	EXPECT_EQ(vimb.WaitForExit(), 0);
}

// Without a display, or with one that is not there, the program says so once and ends.
TEST_F(CommandLine, NoDisplayIsReportedOnce)
{
	const struct {
		const char* name;
		std::map<std::string, std::string> environment;
		std::string line;
	} rows[] = {
		{"no DISPLAY", {{"DISPLAY", ""}, {"WAYLAND_DISPLAY", ""}},
			"vimb: cannot open a window: no display (DISPLAY is not set)"},
		{"a display that is not there", {{"DISPLAY", ":65000"}, {"WAYLAND_DISPLAY", ""}},
			"vimb: cannot open a window: cannot connect to display \":65000\""},
	};
	for (const auto& row : rows) {
		SCOPED_TRACE(row.name);
		Ended ended = Run({Home("pics/a.png").string()}, row.environment);
		EXPECT_EQ(ended.status, 1);
		EXPECT_EQ(ended.errorLines, std::vector<std::string>{row.line});
		EXPECT_EQ(ended.output, "");
	}
}

// A save that meets the file-size limit (ulimit -f) fails: the program ends as usual, with
// status 0, and the settings stay those of the save before.
TEST_F(CommandLine, FileSizeLimitFailsTheSaveNotTheProgram)
{
	if (RunCommand({"prlimit", "--version"}).empty())
		GTEST_SKIP() << "prlimit (util-linux) is not installed";
	{
		VimbProcess vimb({Home("pics/b.png").string()});
		unsigned long window = WaitForWindow(vimb);
		ASSERT_NE(window, 0u);
		ASSERT_TRUE(WaitForTitle(window, Home("pics/a.png")));
		ASSERT_TRUE(SendKeys(window, {"q"}));
		ASSERT_EQ(vimb.WaitForExit(), 0);
	}
	ASSERT_EQ(StoredSettings().Path(), Home("pics").string());
	std::string before = ReadFile(fHome.SettingsPath());

	// A folder whose path makes the settings outgrow what the limit lets the file hold.
	fs::path deep = Home(std::string(200, 'd'));
	WritePng(deep / "b.png", 30, 20, {0, 255, 0});
	std::string limit = std::to_string(fs::file_size(fHome.SettingsPath()));
	{
		// The signal's disposition is the default one, as from a terminal.
		struct sigaction fallback = {}, previous;
		fallback.sa_handler = SIG_DFL;
		sigaction(SIGXFSZ, &fallback, &previous);
		VimbProcess vimb;
		bool started = vimb.StartCommand({"prlimit", "--fsize=" + limit + ":" + limit, "--",
			kVimbBinary, "--open", (deep / "b.png").string()});
		sigaction(SIGXFSZ, &previous, nullptr);
		ASSERT_TRUE(started);
		unsigned long window = 0;
		ASSERT_TRUE(WaitFor([&] { return (window = FindWindowByName("dddd/b\\.png$")) != 0; }));
		ASSERT_TRUE(SendKeys(window, {"q"}));
		EXPECT_EQ(vimb.WaitForExit(), 0) << "128 + " << SIGXFSZ << " is the signal's end";
	}
	StoredSettings stored;
	ASSERT_EQ(stored.loaded, B_OK);
	EXPECT_EQ(stored.Path(), Home("pics").string());
	EXPECT_EQ(ReadFile(fHome.SettingsPath()), before);
}

} // namespace
