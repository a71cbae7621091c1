// Animations in the real program under a real window manager: each format's frames in order at
// their delays, the 0 ms rule, nothing decoded or drawn while the window is minimised, and a
// step away that ends the frames.

#include <gtest/gtest.h>

#include <dirent.h>
#include <sys/stat.h>

#include <chrono>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "ProcFile.h"
#include "OS.h"
#include "XServerEnvironment.h"

#include "../animation/AnimationFixtures.h"
#include "../e2e_viewer/VimbProcess.h"
#include "../view/TestTree.h"

using namespace vimb_test;
using namespace anim_fixtures;
using namespace std::chrono_literals;

namespace {

const auto* const kEnvironment = ::testing::AddGlobalTestEnvironment(new XServerEnvironment);

constexpr uint32 kRed = 0xff0000ff;
constexpr uint32 kGreen = 0x00ff00ff;
constexpr uint32 kBlue = 0x0000ffff;
constexpr uint32 kWhite = 0xffffffff;

// The screen's 0xRRGGBB of a colour.
unsigned int
ScreenColor(uint32 color)
{
	return color >> 8;
}

Animation
Colors(const std::vector<uint32>& colors, const std::vector<int32>& delays, int32 plays,
	int32 width = 400, int32 height = 300)
{
	Animation animation{width, height, {}, plays};
	for (size_t i = 0; i < colors.size(); i++)
		animation.frames.push_back({0, 0, width, height, colors[i], delays[i]});
	return animation;
}

// Processor time of a process in clock ticks, -1 once it is gone.
long
ProcessorTime(pid_t process)
{
	std::string text = ReadProcFile("/proc/" + std::to_string(process) + "/stat");
	size_t end = text.rfind(')');
	if (end == std::string::npos)
		return -1;
	std::istringstream fields(text.substr(end + 2));
	std::string field;
	long total = 0;
	for (int i = 3; i <= 15 && fields >> field; i++) {
		if (i == 14 || i == 15)
			total += std::stol(field);
	}
	return total;
}

// The viewer and its helpers: the processes whose parent it is.
std::vector<pid_t>
ViewerAndHelpers(pid_t viewer)
{
	std::vector<pid_t> processes = {viewer};
	DIR* proc = opendir("/proc");
	while (dirent* entry = proc != nullptr ? readdir(proc) : nullptr) {
		pid_t process = atoi(entry->d_name);
		if (process <= 0)
			continue;
		std::string text = ReadProcFile("/proc/" + std::to_string(process) + "/stat");
		size_t end = text.rfind(')');
		if (end == std::string::npos)
			continue;
		std::istringstream fields(text.substr(end + 2));
		std::string state;
		pid_t parent = 0;
		fields >> state >> parent;
		if (parent == viewer)
			processes.push_back(process);
	}
	if (proc != nullptr)
		closedir(proc);
	return processes;
}

long
TotalTime(const std::vector<pid_t>& processes)
{
	long total = 0;
	for (pid_t process : processes)
		total += std::max(ProcessorTime(process), 0L);
	return total;
}

// Whether a thread of the processes is running or waiting for a processor: the viewer's
// decoding ahead runs niced, and on a loaded machine may wait a while before it starts.
bool
AnyRunnable(const std::vector<pid_t>& processes)
{
	for (pid_t process : processes) {
		std::string tasks = "/proc/" + std::to_string(process) + "/task";
		DIR* folder = opendir(tasks.c_str());
		while (dirent* entry = folder != nullptr ? readdir(folder) : nullptr) {
			if (entry->d_name[0] == '.')
				continue;
			std::string text = ReadProcFile(tasks + "/" + entry->d_name + "/stat");
			size_t end = text.rfind(')');
			if (end != std::string::npos && end + 2 < text.size() && text[end + 2] == 'R') {
				closedir(folder);
				return true;
			}
		}
		if (folder != nullptr)
			closedir(folder);
	}
	return false;
}

// Waits until the processes have used no processor time for a while and none of their
// threads is waiting to: what the viewer still does once a frame has gone (decoding a
// neighbour ahead, the frame under way) is not playback.
bool
SettlesDown(const std::vector<pid_t>& processes)
{
	return WaitFor([&] {
		long before = TotalTime(processes);
		std::this_thread::sleep_for(300ms);
		return TotalTime(processes) == before && !AnyRunnable(processes);
	}, 10s);
}

// A change of the sampled colour: it happened between the start of the last sample that did
// not see it and the end of the first that did.
struct Change {
	bigtime_t after;
	bigtime_t before;
	unsigned int color;
};

class AnimationEndToEnd : public ::testing::Test {
protected:
	fs::path Write(const std::string& relative, const Bytes& bytes)
	{
		fs::path path = fHome.Home() / relative;
		fs::create_directories(path.parent_path());
		std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
			std::streamsize(bytes.size()));
		return path;
	}

	// The viewer's window once it shows one of the colours in its middle.
	unsigned long Open(VimbProcess& vimb, const fs::path& file)
	{
		EXPECT_TRUE(vimb.Start({"--open", file.string()}));
		unsigned long window = 0;
		EXPECT_TRUE(WaitFor([&] { return (window = FindWindowByPid(vimb.Pid())) != 0; }, 10s));
		if (window == 0)
			return 0;
		std::optional<WindowGeometry> geometry;
		EXPECT_TRUE(WaitFor([&] {
			geometry = GetGeometry(window);
			return geometry && geometry->width > 0;
		}, 5s));
		if (geometry) {
			fMiddleX = geometry->x + geometry->width / 2;
			fMiddleY = geometry->y + geometry->height / 2;
		}
		return window;
	}

	std::vector<Change> Watch(std::chrono::milliseconds duration)
	{
		std::vector<Change> changes;
		bigtime_t end = system_time() + bigtime_t(duration.count()) * 1000;
		bigtime_t lastStart = system_time();
		while (system_time() < end) {
			bigtime_t start = system_time();
			std::optional<unsigned int> pixel = ScreenPixel(fMiddleX, fMiddleY);
			if (pixel && (changes.empty() || changes.back().color != *pixel))
				changes.push_back({lastStart, system_time(), *pixel});
			lastStart = start;
			std::this_thread::sleep_for(2ms);
		}
		return changes;
	}

	// The changes follow the colours in turn, each at the time the delays summed from the
	// first one seen give.
	void ExpectPlayed(const std::vector<Change>& changes, const std::vector<uint32>& colors,
		const std::vector<int32>& delays)
	{
		// A frame may come this far off beside what the sampling spans: the window manager,
		// the server and a busy machine; below the shortest delay.
		constexpr bigtime_t kTolerance = 50000;
		ASSERT_GE(changes.size(), colors.size() + 2);
		size_t start = 0;
		while (start < colors.size() && changes[0].color != ScreenColor(colors[start]))
			start++;
		ASSERT_LT(start, colors.size()) << std::hex << changes[0].color;
		bigtime_t dueFrom = changes[0].after;
		bigtime_t dueTo = changes[0].before;
		for (size_t i = 1; i < changes.size(); i++) {
			size_t frame = (start + i) % colors.size();
			bigtime_t delay = bigtime_t(delays[(frame + colors.size() - 1) % colors.size()])
				* 1000;
			dueFrom += delay;
			dueTo += delay;
			EXPECT_EQ(changes[i].color, ScreenColor(colors[frame])) << "change " << i;
			EXPECT_TRUE(changes[i].before >= dueFrom - kTolerance
				&& changes[i].after <= dueTo + kTolerance)
				<< "change " << i << " seen " << (changes[i].after - dueFrom) / 1000 << " to "
				<< (changes[i].before - dueFrom) / 1000 << " ms after it was due";
		}
	}

	void Quit(unsigned long window, VimbProcess& vimb)
	{
		ASSERT_TRUE(SendKeys(window, {"q"}));
		EXPECT_EQ(vimb.WaitForExit(), 0);
	}

	FreshUser fHome;
	int fMiddleX = 0;
	int fMiddleY = 0;
};

struct Format {
	const char* name;
	const char* file;
	Bytes (*make)(const Animation&);
};

Bytes
PlainAPNG(const Animation& animation)
{
	return APNG(animation);
}

TEST_F(AnimationEndToEnd, EachFormatShowsItsFramesInOrderAtTheirDelays)
{
	const std::vector<uint32> colors = {kRed, kGreen, kBlue, kWhite};
	const std::vector<int32> delays = {150, 250, 200, 120};
	for (const Format& format : {Format{"GIF", "a.gif", GIF}, Format{"APNG", "a.png", PlainAPNG},
			Format{"WebP", "a.webp", WebP}, Format{"JPEG XL", "a.jxl", JXL}}) {
		SCOPED_TRACE(format.name);
		fs::path file = Write(std::string(format.name) + "/" + format.file,
			format.make(Colors(colors, delays, 0)));
		VimbProcess vimb;
		unsigned long window = Open(vimb, file);
		ASSERT_NE(window, 0u);
		ASSERT_TRUE(WaitFor([&] { return ScreenPixel(fMiddleX, fMiddleY) == ScreenColor(kGreen); },
			5s)) << "the second frame never showed";
		ExpectPlayed(Watch(1800ms), colors, delays);
		Quit(window, vimb);
	}
}

TEST_F(AnimationEndToEnd, AZeroDelayGIFPlaysAtAHundredMilliseconds)
{
	const std::vector<uint32> colors = {kRed, kBlue};
	fs::path file = Write("zero/a.gif", GIF(Colors(colors, {0, 0}, 0)));
	VimbProcess vimb;
	unsigned long window = Open(vimb, file);
	ASSERT_NE(window, 0u);
	ASSERT_TRUE(WaitFor([&] { return ScreenPixel(fMiddleX, fMiddleY) == ScreenColor(kBlue); },
		5s));
	ExpectPlayed(Watch(1000ms), colors, {100, 100});
	Quit(window, vimb);
}

TEST_F(AnimationEndToEnd, AMinimisedWindowUsesNoProcessorTime)
{
	// Large frames at a short delay: playing them costs a measurable share of a core.
	std::vector<uint32> colors;
	std::vector<int32> delays;
	for (int i = 0; i < 12; i++) {
		colors.push_back(i % 2 == 0 ? kRed : kBlue);
		delays.push_back(20);
	}
	fs::path file = Write("busy/a.gif", GIF(Colors(colors, delays, 0, 1200, 700)));
	VimbProcess vimb;
	unsigned long window = Open(vimb, file);
	ASSERT_NE(window, 0u);
	ASSERT_TRUE(WaitFor([&] { return ScreenPixel(fMiddleX, fMiddleY) == ScreenColor(kBlue); },
		5s));
	std::vector<pid_t> processes = ViewerAndHelpers(vimb.Pid());
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
	// The sanitizer builds decode in the viewer's process.
	ASSERT_GE(processes.size(), 1u);
#else
	ASSERT_GE(processes.size(), 2u) << "no helper";
#endif
	long before = TotalTime(processes);
	std::this_thread::sleep_for(1s);
	long playing = TotalTime(processes) - before;
	EXPECT_GT(playing, 5) << "playing cost too little to tell";

	ASSERT_EQ(RunCommand({"xdotool", "windowminimize", "--sync", std::to_string(window)}), "");
	ASSERT_TRUE(SyncWithWindowManager());
	processes = ViewerAndHelpers(vimb.Pid());
	// The frame under way as the window went may still finish.
	ASSERT_TRUE(SettlesDown(processes)) << "still busy once minimised";
	before = TotalTime(processes);
	std::this_thread::sleep_for(1500ms);
	long minimised = TotalTime(processes) - before;
	EXPECT_LE(minimised, 1) << "ticks while minimised, against " << playing << " in 1 s playing";

	// Shown again, it plays on.
	ASSERT_TRUE(ActivateWindow(window));
	std::vector<Change> changes;
	EXPECT_TRUE(WaitFor([&] {
		changes = Watch(300ms);
		return changes.size() >= 3;
	}, 5s));
	Quit(window, vimb);
}

TEST_F(AnimationEndToEnd, SteppingAwayStopsTheFrames)
{
	fs::path file = Write("step/a.gif", GIF(Colors({kRed, kGreen}, {30, 30}, 0, 1200, 700)));
	Write("step/b.gif", GIF(Colors({kWhite}, {100}, 1)));
	VimbProcess vimb;
	unsigned long window = Open(vimb, file);
	ASSERT_NE(window, 0u);
	ASSERT_TRUE(WaitFor([&] { return ScreenPixel(fMiddleX, fMiddleY) == ScreenColor(kGreen); },
		5s));
	ASSERT_TRUE(SendKeys(window, {"Right"}));
	ASSERT_TRUE(WaitFor([&] { return ScreenPixel(fMiddleX, fMiddleY) == ScreenColor(kWhite); },
		5s));
	std::vector<pid_t> processes = ViewerAndHelpers(vimb.Pid());
	ASSERT_TRUE(SettlesDown(processes)) << "still busy after the step";
	long before = TotalTime(processes);
	std::vector<Change> changes = Watch(1000ms);
	EXPECT_EQ(changes.size(), 1u) << "the screen changed after the step";
	// The sampling itself costs the viewer nothing; one tick may fall in the measurement.
	EXPECT_LE(TotalTime(processes) - before, 1);
	Quit(window, vimb);
}

} // namespace
