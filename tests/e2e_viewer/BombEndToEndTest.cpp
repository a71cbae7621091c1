// Files that claim far more than they hold, opened in the real program: the viewer and its
// decoder helpers together stay small at every moment, and the program goes on.

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <thread>

#include "XServer.h"

#include "../sandbox/BombSVG.h"
#include "../sandbox/HelperWatch.h"
#include "../translation/BombFixtures.h"
#include "../view/TestTree.h"
#include "VimbProcess.h"

using namespace vimb_test;
using namespace std::chrono_literals;

namespace {

constexpr size_t kMiB = size_t(1) << 20;

// The processes whose parent is this one.
std::vector<pid_t>
Children(pid_t parent)
{
	std::vector<pid_t> children;
	std::error_code error;
	for (const auto& entry : fs::directory_iterator("/proc", error)) {
		std::string name = entry.path().filename();
		if (name.empty() || !std::all_of(name.begin(), name.end(), ::isdigit))
			continue;
		pid_t process = pid_t(std::stoi(name));
		std::string parentField = helper_watch::StatusField(process, "PPid");
		if (!parentField.empty() && pid_t(std::stoi(parentField)) == parent)
			children.push_back(process);
	}
	return children;
}

// The highest resident memory of a process and its children together, sampled every 2 ms.
class FamilyWatch {
public:
	explicit FamilyWatch(pid_t process)
		:
		fThread([this, process] {
			while (!fDone) {
				size_t total = helper_watch::Resident(process);
				for (pid_t child : Children(process))
					total += helper_watch::Resident(child);
				fPeak = std::max(fPeak.load(), total);
				std::this_thread::sleep_for(2ms);
			}
		})
	{
	}
	~FamilyWatch() { Stop(); }

	size_t Stop()
	{
		fDone = true;
		if (fThread.joinable())
			fThread.join();
		return fPeak;
	}

private:
	std::atomic<bool> fDone = false;
	std::atomic<size_t> fPeak = 0;
	std::thread fThread;
};

class BombEndToEnd : public ::testing::Test {
protected:
	void Write(const fs::path& path, const std::vector<uint8>& bytes)
	{
		fs::create_directories(path.parent_path());
		std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
			std::streamsize(bytes.size()));
	}

	FreshUser fHome;
};

// A folder of the two SVG bombs (embedded grey and RGBA PNGs claiming 30,000 x 30,000 pixels),
// the run-length BMP declaring 2554 x 64883 pixels and a small picture: each bomb opened,
// shown (the drawing without its picture) and stepped past, onto the BMP, with the viewer and
// its helpers under 1.5 GB together at every moment.
TEST_F(BombEndToEnd, TheViewerAndItsHelpersStaySmall)
{
	fs::path folder = fHome.Home() / "bombs";
	Write(folder / "a-grey.svg", fixtures::PNGBombSVG(0, 30000, 20000));
	Write(folder / "b-rgba.svg", fixtures::PNGBombSVG(6, 30000, 5400));
	Write(folder / "c-giant.bmp", fixtures::DeclaredGiantBMP());
	WritePng(folder / "d-small.png", 60, 60, {200, 10, 10});

	// The folder's first image is shown first; each step waits for the next title.
	VimbProcess vimb({"--open", (folder / "a-grey.svg").string()});
	FamilyWatch watch(vimb.Pid());
	unsigned long window = 0;
	ASSERT_TRUE(WaitFor([&] { return (window = FindWindowByPid(vimb.Pid())) != 0; }));
	bool first = true;
	for (const char* name : {"a-grey.svg", "b-rgba.svg", "c-giant.bmp", "d-small.png"}) {
		SCOPED_TRACE(name);
		if (!first) {
			ASSERT_TRUE(SendKeys(window, {"Right"}));
		}
		first = false;
		fs::path file = folder / name;
		EXPECT_TRUE(WaitFor([&] { return GetTitle(window) == file.string(); }, 10s))
			<< GetTitle(window);
	}
	size_t peak = watch.Stop();
	RecordProperty("peak_megabytes", int(peak / kMiB));
	EXPECT_LT(peak, 1500 * kMiB);
	ASSERT_TRUE(SendKeys(window, {"q"}));
	EXPECT_EQ(vimb.WaitForExit(), 0);
}

} // namespace
