// Playback in a real viewer window on the headless display: what the window presents is
// sampled against the clock.

#include <gtest/gtest.h>

#include <chrono>
#include <thread>
#include <vector>

#include "AnimationFixtures.h"
#include "AnimationPlayer.h"
#include "Constants.h"
#include "GraphicView.h"
#include "HeadlessHooks.h"
#include "OS.h"

#include "../view/TestTree.h"
#include "../view/ViewerWindow.h"

using namespace vimb_test;
using namespace anim_fixtures;

namespace {

const char kRight[] = "\x1d";

constexpr uint32 kRed = 0xff0000ff;
constexpr uint32 kGreen = 0x00ff00ff;
constexpr uint32 kBlue = 0x0000ffff;
constexpr uint32 kWhite = 0xffffffff;

Rgb
RgbOf(uint32 color)
{
	return Rgb{uint8_t(color >> 24), uint8_t(color >> 16), uint8_t(color >> 8)};
}

// One colour per frame, each covering the whole canvas.
Animation
Colors(const std::vector<uint32>& colors, const std::vector<int32>& delays, int32 plays)
{
	Animation animation{64, 48, {}, plays};
	for (size_t i = 0; i < colors.size(); i++)
		animation.frames.push_back({0, 0, 64, 48, colors[i], delays[i]});
	return animation;
}

// A change of colour, which happened between the last sample before it began and the first
// sample that saw it ended: the sampling thread may be held up, which widens the span but
// never puts the change outside it.
struct Change {
	bigtime_t after;
	bigtime_t before;
	Rgb color;
};

class Playback : public ::testing::Test {
protected:
	void Write(const char* name, const Bytes& bytes)
	{
		fs::create_directories(fHome.Root() / "anim");
		std::ofstream(fHome.Root() / "anim" / name, std::ios::binary)
			.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
	}
	entry_ref Folder() { return RefFor(fHome.Root() / "anim"); }

	// The colour in the middle of the window now.
	static Rgb Middle(ViewerWindow& viewer)
	{
		std::unique_ptr<BBitmap> pixels = BPrivate::Headless::Pixels(viewer.Window());
		if (pixels == nullptr)
			return Rgb{1, 2, 3};
		BRect bounds = pixels->Bounds();
		return PixelAt(*pixels, int(bounds.Width() / 2), int(bounds.Height() / 2));
	}

	// Each change of the middle colour over the time given, with when it was first seen.
	static std::vector<Change> Watch(ViewerWindow& viewer, bigtime_t duration)
	{
		std::vector<Change> changes;
		bigtime_t end = system_time() + duration;
		bigtime_t lastStart = system_time();
		while (system_time() < end) {
			bigtime_t start = system_time();
			Rgb color = Middle(viewer);
			if (changes.empty() || !(changes.back().color == color))
				changes.push_back({lastStart, system_time(), color});
			lastStart = start;
			std::this_thread::sleep_for(std::chrono::milliseconds(2));
		}
		return changes;
	}

	static int32 FramesShown(ViewerWindow& viewer)
	{
		return viewer.WithView([](GraphicView* view) { return view->Player()->FramesShown(); });
	}
	static bool Playing(ViewerWindow& viewer)
	{
		return viewer.WithView([](GraphicView* view) { return view->Player()->IsPlaying(); });
	}

	// Waits until the player has handed over that many frames; false after the timeout.
	static bool WaitForFrames(ViewerWindow& viewer, int32 count, bigtime_t timeout = 5000000)
	{
		bigtime_t end = system_time() + timeout;
		while (FramesShown(viewer) < count) {
			if (system_time() > end)
				return false;
			std::this_thread::sleep_for(std::chrono::milliseconds(2));
		}
		return true;
	}

	FreshHome fHome;
};

// How far a frame may come off its time beside what the sampling spans: the window's thread
// and a busy machine; well below the shortest delay, so a frame out of place or time shows.
constexpr bigtime_t kTolerance = 40000;

// Whether a change may have happened at a time within the tolerance of [from, to].
bool
Within(const Change& change, bigtime_t from, bigtime_t to)
{
	return change.before >= from - kTolerance && change.after <= to + kTolerance;
}

TEST_F(Playback, FramesShowInOrderAtTheirDelaysAndLoopWithoutDrift)
{
	const std::vector<uint32> colors = {kRed, kGreen, kBlue, kWhite};
	const std::vector<int32> delays = {120, 200, 150, 90};
	Write("a.gif", GIF(Colors(colors, delays, 0)));
	ViewerWindow viewer(Folder());
	ASSERT_TRUE(WaitForFrames(viewer, 1));
	std::vector<Change> changes = Watch(viewer, 1400000);

	// Two whole passes and more: each change is the next colour, at the time the delays
	// summed from the first change give, so that no delay is lost or gained.
	ASSERT_GE(changes.size(), size_t(9));
	size_t start = 0;
	while (start < colors.size() && !(changes[0].color == RgbOf(colors[start])))
		start++;
	ASSERT_LT(start, colors.size()) << changes[0].color;
	// The first change (the first seen, not the first frame) stands somewhere in its span.
	bigtime_t dueFrom = changes[0].after;
	bigtime_t dueTo = changes[0].before;
	for (size_t i = 1; i < changes.size(); i++) {
		size_t frame = (start + i) % colors.size();
		bigtime_t delay = bigtime_t(delays[(frame + colors.size() - 1) % colors.size()]) * 1000;
		dueFrom += delay;
		dueTo += delay;
		EXPECT_EQ(changes[i].color, RgbOf(colors[frame])) << "change " << i;
		EXPECT_TRUE(Within(changes[i], dueFrom, dueTo)) << "change " << i << " seen in "
			<< changes[i].after - dueFrom << " to " << changes[i].before - dueFrom
			<< " us after the earliest it was due";
	}
}

TEST_F(Playback, DelaysOfTenMillisecondsAndLessPlayAtAHundred)
{
	for (int32 delay : {0, 10}) {
		SCOPED_TRACE(delay);
		fs::remove_all(fHome.Root() / "anim");
		Write("a.gif", GIF(Colors({kRed, kBlue}, {delay, delay}, 0)));
		ViewerWindow viewer(Folder());
		ASSERT_TRUE(WaitForFrames(viewer, 1));
		std::vector<Change> changes = Watch(viewer, 700000);
		ASSERT_GE(changes.size(), size_t(5));
		for (size_t i = 2; i < changes.size(); i++) {
			bigtime_t from = changes[i - 1].after + 100000;
			bigtime_t to = changes[i - 1].before + 100000;
			EXPECT_TRUE(Within(changes[i], from, to)) << "change " << i;
		}
	}
}

TEST_F(Playback, AFileThatPlaysTwiceStopsOnItsLastFrame)
{
	Write("a.gif", GIF(Colors({kRed, kGreen, kBlue}, {60, 60, 60}, 2)));
	ViewerWindow viewer(Folder());
	// Two passes of three frames (the first of them the still image again), then none.
	ASSERT_TRUE(WaitForFrames(viewer, 6));
	bigtime_t end = system_time() + 5000000;
	while (Playing(viewer) && system_time() < end)
		std::this_thread::sleep_for(std::chrono::milliseconds(5));
	EXPECT_FALSE(Playing(viewer));
	EXPECT_EQ(FramesShown(viewer), 6);
	viewer.Idle();
	EXPECT_EQ(Middle(viewer), RgbOf(kBlue));
}

TEST_F(Playback, AHiddenWindowDecodesAndDrawsNothing)
{
	Write("a.gif", GIF(Colors({kRed, kGreen, kBlue}, {40, 40, 40}, 0)));
	ViewerWindow viewer(Folder());
	ASSERT_TRUE(WaitForFrames(viewer, 2));
	BPrivate::Headless::SendVisibility(viewer.Window(), false);
	viewer.Idle();
	int32 presents = BPrivate::Headless::PresentCount(viewer.Window());
	int32 shown = FramesShown(viewer);
	std::this_thread::sleep_for(std::chrono::milliseconds(400));
	// At most the frame that was due as the window went (already on its way) arrives.
	EXPECT_LE(FramesShown(viewer), shown + 1);
	EXPECT_LE(BPrivate::Headless::PresentCount(viewer.Window()), presents + 1);
	shown = FramesShown(viewer);
	std::this_thread::sleep_for(std::chrono::milliseconds(200));
	EXPECT_EQ(FramesShown(viewer), shown);

	BPrivate::Headless::SendVisibility(viewer.Window(), true);
	EXPECT_TRUE(WaitForFrames(viewer, shown + 3));
}

TEST_F(Playback, SteppingAwayStopsTheFramesAtOnce)
{
	Write("a.gif", GIF(Colors({kRed, kGreen}, {30, 30}, 0)));
	Write("b.gif", GIF(Colors({kBlue}, {100}, 1)));
	ViewerWindow viewer(Folder());
	ASSERT_TRUE(WaitForFrames(viewer, 2));
	viewer.Key(kRight);
	EXPECT_FALSE(Playing(viewer));
	EXPECT_EQ(FramesShown(viewer), 0);
	std::this_thread::sleep_for(std::chrono::milliseconds(150));
	viewer.Idle();
	EXPECT_EQ(FramesShown(viewer), 0);
	EXPECT_EQ(Middle(viewer), RgbOf(kBlue));
}

TEST_F(Playback, AFolderChangeStopsTheFramesAndKeepsTheFrameShown)
{
	Write("a.gif", GIF(Colors({kRed, kGreen}, {30, 30}, 0)));
	fs::create_directories(fHome.Root() / "empty");
	ViewerWindow viewer(Folder());
	ASSERT_TRUE(WaitForFrames(viewer, 2));
	viewer.WithView([&](GraphicView* view) { view->Reset(RefFor(fHome.Root() / "empty")); });
	viewer.Idle();
	EXPECT_FALSE(Playing(viewer));
	int32 shown = FramesShown(viewer);
	Rgb color = Middle(viewer);
	std::this_thread::sleep_for(std::chrono::milliseconds(150));
	viewer.Idle();
	EXPECT_EQ(FramesShown(viewer), shown);
	EXPECT_EQ(Middle(viewer), color);
}

TEST_F(Playback, ScaledModeScalesEveryFrame)
{
	Write("a.gif", GIF(Colors({kRed, kGreen}, {50, 50}, 0)));
	ViewerWindow viewer(Folder());
	viewer.Post(SCALE);
	ASSERT_TRUE(WaitForFrames(viewer, 2));
	// Scaled to the window, each frame covers a point that the image at its size leaves.
	std::vector<Change> changes;
	bigtime_t end = system_time() + 600000;
	std::vector<Rgb> corners;
	while (system_time() < end) {
		std::unique_ptr<BBitmap> pixels = BPrivate::Headless::Pixels(viewer.Window());
		ASSERT_NE(pixels, nullptr);
		Rgb color = PixelAt(*pixels, int(pixels->Bounds().Width() / 2),
			int(pixels->Bounds().Height() / 2) - 40);
		if (corners.empty() || !(corners.back() == color))
			corners.push_back(color);
		std::this_thread::sleep_for(std::chrono::milliseconds(5));
	}
	ASSERT_GE(corners.size(), size_t(3));
	for (const Rgb& color : corners)
		EXPECT_TRUE(color == RgbOf(kRed) || color == RgbOf(kGreen)) << color;
}

} // namespace
