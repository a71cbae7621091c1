// Images as the desktop has them: files with a colour profile show the colour they stand for,
// into sRGB or into the profile the desktop published on the root window; icons show their
// largest picture.

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <fstream>
#include <optional>
#include <string>

#include "ColorFixtures.h"
#include "XServer.h"

#include "../translation/Fixtures.h"
#include "../view/TestTree.h"
#include "VimbProcess.h"

// Last: its macros clash with names in the headers above.
#include <X11/Xatom.h>
#include <X11/Xlib.h>

using namespace vimb_test;
using namespace std::chrono_literals;
using color_fixtures::RGB;

namespace {

constexpr RGB kGreen = {32, 192, 64};

// The root window's _ICC_PROFILE while it lives.
class ScreenProfile {
public:
	explicit ScreenProfile(const color_fixtures::Bytes& profile)
	{
		fDisplay = XOpenDisplay(nullptr);
		if (fDisplay == nullptr)
			return;
		Atom name = XInternAtom(fDisplay, "_ICC_PROFILE", False);
		XChangeProperty(fDisplay, DefaultRootWindow(fDisplay), name, XA_CARDINAL, 8,
			PropModeReplace, profile.data(), int(profile.size()));
		XSync(fDisplay, False);
	}

	~ScreenProfile()
	{
		if (fDisplay == nullptr)
			return;
		XDeleteProperty(fDisplay, DefaultRootWindow(fDisplay),
			XInternAtom(fDisplay, "_ICC_PROFILE", False));
		XCloseDisplay(fDisplay);
	}

	bool IsSet() const { return fDisplay != nullptr; }

private:
	Display* fDisplay = nullptr;
};

class ImageEndToEnd : public ::testing::Test {
protected:
	// The program's X server is already running (see EndToEndTest.cpp).
	void SetUp() override
	{
		fAdobe = color_fixtures::ReadFile(color_fixtures::kAdobeRGBPath);
		ASSERT_FALSE(fAdobe.empty()) << "icc-profiles-free is not installed";
		fStored = color_fixtures::Convert({}, fAdobe, kGreen);
	}

	fs::path Home(const std::string& relative) const { return fHome.Home() / relative; }

	void Write(const fs::path& path, const color_fixtures::Bytes& bytes)
	{
		fs::create_directories(path.parent_path());
		std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
			std::streamsize(bytes.size()));
	}

	std::optional<RGB> ColorAt(unsigned long window, int x, int y)
	{
		std::optional<WindowGeometry> geometry = GetGeometry(window);
		if (!geometry)
			return std::nullopt;
		std::optional<unsigned int> pixel = ScreenPixel(geometry->x + x, geometry->y + y);
		if (!pixel)
			return std::nullopt;
		return RGB{int(*pixel >> 16) & 0xff, int(*pixel >> 8) & 0xff, int(*pixel) & 0xff};
	}

	// Opens the file and waits until a point of the window shows about the colour.
	void ExpectShown(const fs::path& file, RGB expected, int tolerance, int x = 100, int y = 100)
	{
		VimbProcess vimb({"--open", file.string()});
		unsigned long window = 0;
		ASSERT_TRUE(WaitFor([&] { return (window = FindWindowByPid(vimb.Pid())) != 0; }));
		std::optional<RGB> shown;
		auto close = [&] {
			shown = ColorAt(window, x, y);
			if (!shown)
				return false;
			for (int i = 0; i < 3; i++) {
				if (std::abs((*shown)[i] - expected[i]) > tolerance)
					return false;
			}
			return true;
		};
		EXPECT_TRUE(WaitFor(close, 5s)) << "shows " << (shown ? std::to_string((*shown)[0]) + ","
			+ std::to_string((*shown)[1]) + "," + std::to_string((*shown)[2]) : "nothing");
		ASSERT_TRUE(SendKeys(window, {"q"}));
		EXPECT_EQ(vimb.WaitForExit(), 0);
	}

	FreshUser fHome;
	color_fixtures::Bytes fAdobe;
	RGB fStored;
};

TEST_F(ImageEndToEnd, AdobeRGBPhotosShowTheirColour)
{
	Write(Home("adobe/photo.jpg"), color_fixtures::FlatJPEG(300, 300, fStored, fAdobe));
	Write(Home("adobe-png/picture.png"), color_fixtures::FlatPNG(300, 300, fStored, 255,
		{fAdobe}));
	Write(Home("plain/picture.png"), color_fixtures::FlatPNG(300, 300, kGreen, 255));
	{
		SCOPED_TRACE("sRGB screen");
		ExpectShown(Home("adobe/photo.jpg"), kGreen, 4);
		ExpectShown(Home("adobe-png/picture.png"), kGreen, 3);
		ExpectShown(Home("plain/picture.png"), kGreen, 0);
	}
	{
		// A screen as wide as Adobe RGB shows the stored values as they are, and converts
		// untagged sRGB into them.
		SCOPED_TRACE("Adobe RGB screen");
		ScreenProfile screen(fAdobe);
		ASSERT_TRUE(screen.IsSet());
		ExpectShown(Home("adobe/photo.jpg"), fStored, 4);
		ExpectShown(Home("adobe-png/picture.png"), fStored, 3);
		ExpectShown(Home("plain/picture.png"), fStored, 3);
	}
}

// The 256 px PNG entry (left half red) of an icon that also holds a 16 px one.
TEST_F(ImageEndToEnd, IconsShowTheirLargestPicture)
{
	fixtures::Bytes icon = fixtures::ICO(true);
	Write(Home("icons/app.ico"), color_fixtures::Bytes(icon.begin(), icon.end()));
	ExpectShown(Home("icons/app.ico"), {255, 0, 0}, 0, 40, 150);
}

} // namespace
