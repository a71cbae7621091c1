// What a file may cost in a helper follows what its header declares: pictures that claim far
// more than their file holds are refused within the outer picture's need or decoded within
// their own; the helper runs locked down.

#include <gtest/gtest.h>

#include <grp.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <thread>

#include "Bitmap.h"
#include "BombFixtures.h"
#include "BombSVG.h"
#include "DecoderOptions.h"
#include "DecoderPool.h"
#include "Fixtures.h"
#include "HelperWatch.h"
#include "HostileTranslators.h"
#include "TempFolder.h"
#include "TranslatorRoster.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using helper_watch::MemoryWatch;

constexpr size_t kMiB = size_t(1) << 20;

// The soft address-space limit of a process, from /proc/<process>/limits.
size_t
SoftAddressSpaceLimit(pid_t process)
{
	std::ifstream limits("/proc/" + std::to_string(process) + "/limits");
	std::string line;
	while (std::getline(limits, line)) {
		if (line.rfind("Max address space", 0) == 0) {
			std::istringstream fields(line.substr(17));
			std::string soft;
			fields >> soft;
			return soft == "unlimited" ? SIZE_MAX : size_t(std::stoull(soft));
		}
	}
	return SIZE_MAX;
}

// The helper program with the limits the viewer gives it.
BPrivate::DecoderOptions
ViewerOptions()
{
	BPrivate::DecoderOptions options;
	options.helper = VIMB_DECODER;
	return options;
}

class BoundsTest : public testing::Test {
protected:
	void SetUp() override
	{
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
		GTEST_SKIP() << "the sanitizer builds decode in process";
#endif
		ASSERT_TRUE(fixtures::Write(fFolder / "photo.jpg", fixtures::JPEG()));
	}

	void ExpectTheNextImageShows(BTranslatorRoster& roster)
	{
		std::unique_ptr<BBitmap> bitmap(roster.DecodeFile((fFolder / "photo.jpg").c_str()));
		ASSERT_NE(bitmap, nullptr);
		EXPECT_EQ(bitmap->Bounds(), BRect(0, 0, fixtures::kWidth - 1, fixtures::kHeight - 1));
	}

	TempFolder fFolder;
};

// An SVG of 300 x 300 whose embedded PNG claims 30,000 x 30,000 pixels: 2.7 GB decoded as
// grey, which the standing limit would allow; 3.6 GB as RGBA. Either is held to what the
// outer picture needs and gives the drawing without the picture, at once.
TEST_F(BoundsTest, AnEmbeddedPictureIsHeldToTheOuterPicturesNeed)
{
	struct Case {
		const char* name;
		fixtures::Bytes bytes;
	};
	const Case kCases[] = {
		{"grey PNG", fixtures::PNGBombSVG(0, 30000, 20000)},
		{"RGBA PNG", fixtures::PNGBombSVG(6, 30000, 5400)},
		// No header of this kind is read before the library: the limit alone holds it.
		{"grey PNM", fixtures::PNMBombSVG()},
	};
	BTranslatorRoster roster(ViewerOptions());
	ExpectTheNextImageShows(roster);
	for (const Case& c : kCases) {
		SCOPED_TRACE(c.name);
		fs::path path = fFolder / (std::string(c.name) + ".svg");
		EXPECT_LT(c.bytes.size(), size_t(1) << 20);
		ASSERT_TRUE(fixtures::Write(path, c.bytes));

		MemoryWatch watch([&roster] { return roster.Decoders()->Processes(); });
		Clock::time_point start = Clock::now();
		std::unique_ptr<BBitmap> bitmap(roster.DecodeFile(path.c_str()));
		auto elapsed = Clock::now() - start;
		size_t peak = watch.Stop();
		std::string name = c.name;
		std::replace(name.begin(), name.end(), ' ', '_');
		RecordProperty(name + "_milliseconds",
			int(std::chrono::duration_cast<std::chrono::milliseconds>(elapsed).count()));
		RecordProperty(name + "_peak_megabytes", int(peak / kMiB));
		RecordProperty(name + "_helper_megabytes", int(watch.LargestHelper() / kMiB));
		if (bitmap != nullptr) {
			EXPECT_EQ(bitmap->Bounds(), BRect(0, 0, 299, 299));
		}
		EXPECT_LT(elapsed, std::chrono::seconds(2));
		EXPECT_LT(peak, 1500 * kMiB);
		// No helper came near what the embedded picture claims.
		EXPECT_LT(watch.LargestHelper(), 1024 * kMiB);
		ExpectTheNextImageShows(roster);
	}
}

// The address-space limit of a helper's decode follows the header: while a codec whose
// header claimed 64 x 64 pixels decodes, the helper's limit is the margin above what it
// used before; one that then takes memory without end is stopped there, far below the
// standing limit.
TEST_F(BoundsTest, ADecodesLimitFollowsWhatItsHeaderClaims)
{
	BPrivate::DecoderOptions options = ViewerOptions();
	options.helper = fs::read_symlink("/proc/self/exe").string();
	options.timeLimit = 5'000'000;
	BTranslatorRoster roster(options);
	ExpectTheNextImageShows(roster);
	ASSERT_TRUE(fixtures::Write(fFolder / "hang", fixtures::Text(hostile::Magic("small-hang"))));
	ASSERT_TRUE(fixtures::Write(fFolder / "hog", fixtures::Text(hostile::Magic("small-hog"))));
	// A file for the full helper first, so that it is ready when the hanging one comes.
	ASSERT_TRUE(fixtures::Write(fFolder / "small.bmp", fixtures::RunLengthBMP(16, 16, {})));
	delete roster.DecodeFile((fFolder / "small.bmp").c_str());

	// The soft limit in /proc/<helper>/limits while the decode hangs.
	std::atomic<bool> hung = false;
	std::thread hanging([&] {
		delete roster.DecodeFile((fFolder / "hang").c_str());
		hung = true;
	});
	size_t lowest = options.memoryLimit;
	while (!hung && lowest == options.memoryLimit) {
		usleep(10'000);
		for (pid_t helper : roster.Decoders()->Processes())
			lowest = std::min(lowest, SoftAddressSpaceLimit(helper));
	}
	hanging.join();
	RecordProperty("limit_megabytes", int(lowest / kMiB));
	EXPECT_LT(lowest, size_t(1024) * kMiB);

	MemoryWatch watch([&roster] { return roster.Decoders()->Processes(); });
	EXPECT_EQ(std::unique_ptr<BBitmap>(roster.DecodeFile((fFolder / "hog").c_str())), nullptr);
	watch.Stop();
	RecordProperty("hog_megabytes", int(watch.LargestHelper() / kMiB));
	EXPECT_LT(watch.LargestHelper(), size_t(1024) * kMiB);
	ExpectTheNextImageShows(roster);
}

// A run-length BMP of under 400 bytes declaring 2554 x 64883 pixels (a 663 MB bitmap) shows:
// the helper fills what the runs leave at memory speed, holding the picture and a few
// megabytes beside it.
TEST_F(BoundsTest, APictureLargeForItsFileDecodesWithinItsOwnSize)
{
	BTranslatorRoster roster(ViewerOptions());
	fs::path path = fFolder / "giant.bmp";
	fixtures::Bytes giant = fixtures::DeclaredGiantBMP();
	EXPECT_LT(giant.size(), size_t(400));
	ASSERT_TRUE(fixtures::Write(path, giant));
	constexpr size_t kPicture = size_t(2554) * 64883 * 4;
	// A file of the same kind first, so that the helper that takes the giant is ready.
	ASSERT_TRUE(fixtures::Write(fFolder / "small.bmp", fixtures::RunLengthBMP(16, 16, {})));
	delete roster.DecodeFile((fFolder / "small.bmp").c_str());
	std::vector<pid_t> helpers = roster.Decoders()->Processes();
	std::vector<size_t> before;
	std::vector<unsigned long long> ticksBefore;
	for (pid_t helper : helpers) {
		before.push_back(helper_watch::Resident(helper));
		ticksBefore.push_back(helper_watch::CPUTicks(helper));
	}

	MemoryWatch watch([&roster] { return roster.Decoders()->Processes(); });
	std::unique_ptr<BBitmap> bitmap(roster.DecodeFile(path.c_str()));
	watch.Stop();
	ASSERT_NE(bitmap, nullptr);
	EXPECT_EQ(bitmap->Bounds(), BRect(0, 0, 2553, 64882));
	const uint32* bottom = reinterpret_cast<const uint32*>(static_cast<const uint8*>(
		bitmap->Bits()) + size_t(bitmap->BytesPerRow()) * 64882);
	EXPECT_EQ(bottom[0], 0xffffffffu);
	EXPECT_EQ(bottom[255], 0xff111111u);
	EXPECT_EQ(bottom[2553], 0xff444444u);
	EXPECT_EQ(*static_cast<const uint32*>(bitmap->Bits()), 0u);
	ASSERT_EQ(roster.Decoders()->Processes(), helpers);

	// The processor time of the helpers, which the machine's load stretches little. Most of
	// it is the kernel's making the shared pages (0.65 s for 663 MB on the machine this was
	// written on, without huge pages); the pixbuf loader that read these files before took
	// 10 s in the fuzzing build. The wall-clock time is measured in bench_decode.
	unsigned long long ticks = 0;
	for (size_t i = 0; i < helpers.size(); i++)
		ticks += helper_watch::CPUTicks(helpers[i]) - ticksBefore[i];
	double seconds = double(ticks) / double(sysconf(_SC_CLK_TCK));
	RecordProperty("helper_cpu_milliseconds", int(seconds * 1000));
	EXPECT_LT(seconds, 3.0);
	// The picture and a few megabytes, in whichever helper took it.
	size_t highest = 0;
	for (size_t i = 0; i < helpers.size(); i++) {
		size_t peak = helper_watch::StatusBytes(helpers[i], "VmHWM");
		if (peak > before[i])
			highest = std::max(highest, peak - before[i]);
	}
	RecordProperty("helper_growth_megabytes", int(highest / kMiB));
	EXPECT_GE(highest, kPicture / 2);
	EXPECT_LT(highest, kPicture + 16 * kMiB);
	bitmap.reset();
	ExpectTheNextImageShows(roster);
}

// Whether the environment of a process can be read by a process of the same user: the
// kernel allows that for dumpable processes only (unless the reader may trace any process).
bool
EnvironmentReadable(pid_t process)
{
	std::ifstream environment("/proc/" + std::to_string(process) + "/environ");
	char byte;
	return bool(environment.get(byte));
}

enum LockDownCheck {
	kLockedDown = 0,
	kControlUnreadable = 1,
	kHelperReadable = 2,
	kNotFiltered = 3,
	kNoHelper = 4,
	kNoUser = 5,
};

// In a child process of an ordinary user (root becomes nobody there, since root may read
// every process): helpers started there are filtered and not dumpable, while a dumpable
// process of that user is readable.
int
CheckLockDownAsAnOrdinaryUser()
{
	if (getuid() == 0) {
		if (setgroups(0, nullptr) != 0 || setgid(65534) != 0 || setuid(65534) != 0)
			return kNoUser;
		// Changing the user made this process undumpable; a control must be dumpable.
		prctl(PR_SET_DUMPABLE, 1, 0, 0, 0);
	}
	pid_t control = fork();
	if (control == 0) {
		pause();
		_exit(0);
	}
	int result = EnvironmentReadable(control) ? kLockedDown : kControlUnreadable;
	kill(control, SIGKILL);
	waitpid(control, nullptr, 0);
	BTranslatorRoster roster(ViewerOptions());
	std::vector<pid_t> helpers = roster.Decoders()->Processes();
	if (helpers.empty())
		result = result == kLockedDown ? kNoHelper : result;
	for (pid_t helper : helpers) {
		// A full helper locks itself down once its libraries are set up.
		for (int wait = 0; wait < 2000 && helper_watch::StatusField(helper, "Seccomp") != "2";
			wait++)
			usleep(10'000);
		if (result != kLockedDown)
			break;
		if (helper_watch::StatusField(helper, "Seccomp") != "2"
			|| helper_watch::StatusField(helper, "NoNewPrivs") != "1")
			result = kNotFiltered;
		else if (EnvironmentReadable(helper))
			result = kHelperReadable;
	}
	return result;
}

TEST_F(BoundsTest, ARunningHelperIsLockedDown)
{
	// Read as the viewer's user sees them.
	BTranslatorRoster roster(ViewerOptions());
	ExpectTheNextImageShows(roster);
	for (pid_t helper : roster.Decoders()->Processes()) {
		SCOPED_TRACE(helper);
		for (int wait = 0; wait < 2000 && helper_watch::StatusField(helper, "Seccomp") != "2";
			wait++)
			usleep(10'000);
		EXPECT_EQ(helper_watch::StatusField(helper, "Seccomp"), "2");
		EXPECT_EQ(helper_watch::StatusField(helper, "NoNewPrivs"), "1");
	}
	// Not dumpable, as another process of the user finds.
	pid_t child = fork();
	if (child == 0)
		_exit(CheckLockDownAsAnOrdinaryUser());
	int status = 0;
	ASSERT_EQ(waitpid(child, &status, 0), child);
	ASSERT_TRUE(WIFEXITED(status));
	if (WEXITSTATUS(status) == kNoUser)
		GTEST_SKIP() << "no ordinary user to check as";
	EXPECT_EQ(WEXITSTATUS(status), kLockedDown) << "1: a dumpable process is unreadable, "
		"2: a helper is readable, 3: a helper is not filtered, 4: no helper started";
}

} // namespace
