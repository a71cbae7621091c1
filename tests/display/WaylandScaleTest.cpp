// The Wayland backend's arithmetic between logical and device pixels, and its screens.

#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "../../platform/display/wayland/WaylandScale.h"

using namespace BPrivate::wayland;

namespace {

TEST(WaylandScale, LengthsBetweenLogicalAndDevicePixels)
{
	struct Row {
		int32 device;
		double scale;
		int32 logical;
		int32 deviceAgain;
	};
	const Row rows[] = {
		{200, 2, 100, 200},
		// An odd length takes one more logical pixel, so nothing of it is cut off.
		{201, 2, 101, 202},
		{1, 2, 1, 2},
		{0, 2, 1, 2},
		{1280, 1, 1280, 1280},
		{300, 1.5, 200, 300},
		{301, 1.5, 201, 302},
		{1920, 1.25, 1536, 1920},
		// A broken scale counts as one.
		{640, 0, 640, 640},
		{640, -2, 640, 640},
		{640, std::nan(""), 640, 640},
	};
	for (const Row& row : rows) {
		SCOPED_TRACE(std::to_string(row.device) + " at " + std::to_string(row.scale));
		EXPECT_EQ(LogicalLength(row.device, row.scale), row.logical);
		EXPECT_EQ(DeviceLength(row.logical, row.scale), row.deviceAgain);
	}
	EXPECT_TRUE(IsWholeScale(2));
	EXPECT_TRUE(IsWholeScale(120.0 / 120));
	EXPECT_FALSE(IsWholeScale(1.5));
	EXPECT_FALSE(IsWholeScale(0));
}

TEST(WaylandScale, OutputsAreScreensInDevicePixels)
{
	int32 mainScreen = -1;
	// One output at scale 2: its mode's pixels.
	EXPECT_EQ(ScreenFrames({{0, 0, 1280, 800, 2}}, &mainScreen),
		std::vector<BRect>({BRect(0, 0, 1279, 799)}));
	EXPECT_EQ(mainScreen, 0);

	// Side by side at scales 2 and 1: the second starts where the first ends, not inside it.
	std::vector<BRect> frames = ScreenFrames({{640, 0, 1920, 1080, 1}, {0, 0, 1280, 800, 2}},
		&mainScreen);
	ASSERT_EQ(frames.size(), 2u);
	EXPECT_EQ(frames[0], BRect(1280, 0, 3199, 1079));
	EXPECT_EQ(frames[1], BRect(0, 0, 1279, 799));
	EXPECT_FALSE(frames[0].Intersects(frames[1]));
	// The main screen is the one at the origin.
	EXPECT_EQ(mainScreen, 1);

	// An output that has not told its mode yet is no screen.
	frames = ScreenFrames({{0, 0, 0, 0, 1}, {1920, 0, 1920, 1080, 1}}, &mainScreen);
	EXPECT_EQ(frames, std::vector<BRect>({BRect(1920, 0, 3839, 1079)}));
	EXPECT_EQ(mainScreen, 0);
	EXPECT_TRUE(ScreenFrames({}, &mainScreen).empty());
}

} // namespace
