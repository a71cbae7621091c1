// An animation in a native Wayland window under sway: on a workspace nobody looks at, the
// compositor sends no frame callbacks, and the viewer and its helpers stop spending time.

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "ProcFile.h"
#include "SwayServer.h"
#include "XServer.h"

#include "../animation/AnimationFixtures.h"
#include "../e2e_viewer/VimbProcess.h"
#include "../view/TestTree.h"

using namespace vimb_test;
using namespace std::chrono_literals;

namespace {

// Processor time of the process and its children so far, in clock ticks.
long
TreeTime(pid_t root)
{
	// Gives one process's user plus system time and writes its parent's id. If the stat file can't
	// be read as expected, as when the process has just ended, it returns 0 and leaves the parent
	// as it was.
	auto timeOf = [](pid_t process, pid_t* parent) {
		std::string text = ReadProcFile("/proc/" + std::to_string(process) + "/stat");
		// The command name stands in parentheses and may itself hold spaces or parentheses, so
		// fields are counted from the last closing one.
		size_t end = text.rfind(')');
		if (end == std::string::npos)
			return 0L;
		// Skipping the parenthesis and the space makes the first field read number 3, the state:
		// in "7 (a b) S 1", field 4 is then the parent, 1.
		std::istringstream fields(text.substr(end + 2));
		std::string field;
		long total = 0;
		for (int i = 3; i <= 15 && fields >> field; i++) {
			if (i == 4)
				*parent = std::stoi(field);
			if (i == 14 || i == 15)
				total += std::stol(field);
		}
		return total;
	};
	long total = 0;
	// Only direct children count, and one that has ended drops out of the sum.
	for (const auto& entry : fs::directory_iterator("/proc")) {
		// Names that aren't numbers, such as "meminfo", give 0 and are passed over.
		pid_t process = atoi(entry.path().filename().c_str());
		if (process <= 0)
			continue;
		pid_t parent = 0;
		long time = timeOf(process, &parent);
		if (process == root || parent == root)
			total += time;
	}
	return total;
}

TEST(SwayAnimation, AWindowOnAnotherWorkspaceUsesNoProcessorTime)
{
	std::string unavailable = SwayServer::Unavailable();
	if (!unavailable.empty())
		GTEST_SKIP() << "no Wayland compositor to test under: " << unavailable;
	SwayServer sway;
	ASSERT_TRUE(sway.Start()) << sway.Error();
	FreshHome home;
	fs::path runtime = home.Root() / "run";
	fs::create_directories(runtime);
	chmod(runtime.c_str(), 0700);
	// Copied into a string, since setenv may invalidate what getenv returned.
	std::string oldRuntime = getenv("XDG_RUNTIME_DIR") != nullptr ? getenv("XDG_RUNTIME_DIR") : "";
	setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);

	anim_fixtures::Animation animation{1200, 700, {}, 0};
	// Neighbouring frames differ in every pixel, so each step of the animation repaints the whole
	// image.
	for (int i = 0; i < 12; i++) {
		animation.frames.push_back({0, 0, 1200, 700, i % 2 == 0 ? 0xff0000ffu : 0x0000ffffu,
			20});
	}
	anim_fixtures::Bytes bytes = anim_fixtures::GIF(animation);
	fs::path file = home.Home() / "busy" / "a.gif";
	fs::create_directories(file.parent_path());
	// The temporary stream closes at the end of this statement, so the file is complete before the
	// viewer opens it.
	std::ofstream(file, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
		std::streamsize(bytes.size()));

	{
		VimbProcess vimb({"--open", file.string()});
		ASSERT_TRUE(WaitFor([&] { return sway.WindowOf(vimb.Pid()).has_value(); }, 10s));
		long before = TreeTime(vimb.Pid());
		std::this_thread::sleep_for(1s);
		long playing = TreeTime(vimb.Pid()) - before;
		EXPECT_GT(playing, 5) << "playing cost too little to tell";

		ASSERT_TRUE(sway.Command("workspace 2"));
		// Half a second without a frame callback makes the window unseen; the frame under
		// way may still finish.
		std::this_thread::sleep_for(900ms);
		// A new baseline after the wait keeps the last visible frames out of the hidden count.
		before = TreeTime(vimb.Pid());
		std::this_thread::sleep_for(1500ms);
		long hidden = TreeTime(vimb.Pid()) - before;
		EXPECT_LE(hidden, 2) << "ticks while hidden, against " << playing << " in 1 s playing";

		ASSERT_TRUE(sway.Command("workspace 1"));
		before = TreeTime(vimb.Pid());
		EXPECT_TRUE(WaitFor([&] { return TreeTime(vimb.Pid()) - before > 5; }, 5s))
			<< "no playing once seen again";
		vimb.Kill();
	}
	if (oldRuntime.empty())
		unsetenv("XDG_RUNTIME_DIR");
	else
		setenv("XDG_RUNTIME_DIR", oldRuntime.c_str(), 1);
}

} // namespace
