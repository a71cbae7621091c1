// The viewer in a Wayland session: through XWayland, under weston's headless backend.

#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "WestonServer.h"
#include "XServer.h"

#include "../e2e_viewer/VimbProcess.h"
#include "../view/TestTree.h"

using namespace vimb_test;
using namespace std::chrono_literals;

namespace {

// The headless compositor has no keyboard of its own, so keys are sent to the window as
// events of the X server rather than typed through the compositor's seat.
bool
SendKeysTo(unsigned long window, const std::vector<std::string>& keys)
{
	std::vector<std::string> args = { "xdotool", "key", "--window", std::to_string(window),
		"--delay", "30" };
	args.insert(args.end(), keys.begin(), keys.end());
	int status = -1;
	RunCommand(args, &status);
	return status == 0;
}

TEST(WaylandSession, FirstImageAKeyAndFullScreen)
{
	if (!WestonServer::IsAvailable())
		GTEST_SKIP() << "weston with XWayland is not installed";
	WestonServer weston;
	ASSERT_TRUE(weston.Start(1280, 800)) << weston.Error();

	FreshHome home;
	WritePng(home.Home() / "a.png", 60, 40, Rgb{255, 0, 0});
	WritePng(home.Home() / "b.png", 60, 40, Rgb{0, 255, 0});
	VimbProcess vimb(std::vector<std::string>{});
	unsigned long window = 0;
	ASSERT_TRUE(WaitFor([&] { return (window = FindWindowByPid(vimb.Pid())) != 0; }))
		<< "no window under XWayland";
	auto titled = [&](const fs::path& path) {
		return WaitFor([&] { return GetTitle(window) == path.string(); }, 5s);
	};
	EXPECT_TRUE(titled(home.Home() / "a.png")) << GetTitle(window);

	ASSERT_TRUE(SendKeysTo(window, { "Right" }));
	EXPECT_TRUE(titled(home.Home() / "b.png")) << GetTitle(window);

	// Full screen covers the output; back, the window has its own size again (where it goes
	// is the compositor's choice).
	ASSERT_TRUE(SendKeysTo(window, { "f" }));
	EXPECT_TRUE(WaitFor([&] {
		std::optional<WindowGeometry> geometry = GetGeometry(window);
		return geometry && *geometry == WindowGeometry{0, 0, 1280, 800};
	}, 5s));
	ASSERT_TRUE(SendKeysTo(window, { "f" }));
	EXPECT_TRUE(WaitFor([&] {
		std::optional<WindowGeometry> geometry = GetGeometry(window);
		return geometry && geometry->width == 201 && geometry->height == 201;
	}, 5s));

	// The window is gone before the key's release can be sent to it.
	SendKeysTo(window, { "q" });
	EXPECT_EQ(vimb.WaitForExit(), 0);
}

} // namespace
