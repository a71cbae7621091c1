// What the real program puts on the screen under a window manager, read back pixel by pixel:
// at original size every image pixel on one screen pixel, exactly, whatever the parities of
// window and image; scaled, a small image filling the view in one direction.

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cairo.h>

#include <cmath>
#include <cstdint>
#include <functional>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "Constants.h"
#include "SettingsFile.h"
#include "XServer.h"

#include "../e2e_viewer/VimbProcess.h"
#include "../view/TestTree.h"

// Last: its macros clash with names in the headers above.
#include <X11/Xlib.h>
#include <X11/Xutil.h>

using namespace vimb_test;
using namespace std::chrono_literals;

namespace {

constexpr uint32_t kBackground = 0xd8d8d8;

// Pixels as 0xRRGGBB, row by row.
struct Pixels {
	int width = 0;
	int height = 0;
	std::vector<uint32_t> values;

	uint32_t At(int x, int y) const { return values[size_t(y) * size_t(width) + size_t(x)]; }
};

// Writes a PNG of the pixels given, through the drawing library.
void
WritePixels(const fs::path& path, int width, int height, uint32_t (*pixel)(int x, int y))
{
	fs::create_directories(path.parent_path());
	cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_RGB24, width, height);
	cairo_surface_flush(surface);
	unsigned char* data = cairo_image_surface_get_data(surface);
	int stride = cairo_image_surface_get_stride(surface);
	for (int y = 0; y < height; y++) {
		auto* row = reinterpret_cast<uint32_t*>(data + size_t(y) * size_t(stride));
		for (int x = 0; x < width; x++)
			row[x] = pixel(x, y);
	}
	cairo_surface_mark_dirty(surface);
	cairo_status_t status = cairo_surface_write_to_png(surface, path.c_str());
	cairo_surface_destroy(surface);
	if (status != CAIRO_STATUS_SUCCESS)
		throw std::runtime_error("cannot write " + path.string());
}

// The file's pixels as a PNG decoder gives them.
std::optional<Pixels>
DecodedPixels(const fs::path& path)
{
	cairo_surface_t* image = cairo_image_surface_create_from_png(path.c_str());
	std::optional<Pixels> pixels;
	if (cairo_surface_status(image) == CAIRO_STATUS_SUCCESS) {
		cairo_surface_flush(image);
		Pixels decoded;
		decoded.width = cairo_image_surface_get_width(image);
		decoded.height = cairo_image_surface_get_height(image);
		const unsigned char* data = cairo_image_surface_get_data(image);
		int stride = cairo_image_surface_get_stride(image);
		for (int y = 0; y < decoded.height; y++) {
			const auto* row = reinterpret_cast<const uint32_t*>(data + size_t(y) * size_t(stride));
			for (int x = 0; x < decoded.width; x++)
				decoded.values.push_back(row[x] & 0xffffff);
		}
		pixels = std::move(decoded);
	}
	cairo_surface_destroy(image);
	return pixels;
}

// A one-pixel checkerboard in red, with green and blue that change with every column and
// row: filtering, a half-pixel offset and a shift by any number of pixels all show.
uint32_t
Pattern(int x, int y)
{
	uint32_t red = (x + y) % 2 == 0 ? 0xff : 0x00;
	uint32_t green = uint32_t(x * 7 + 3) % 256;
	uint32_t blue = uint32_t(y * 13 + 5) % 256;
	return red << 16 | green << 8 | blue;
}

class PixelGrid : public ::testing::Test {
protected:
	void SetUp() override
	{
		fDisplay = XOpenDisplay(nullptr);
		ASSERT_NE(fDisplay, nullptr);
	}

	void TearDown() override
	{
		if (fDisplay != nullptr)
			XCloseDisplay(fDisplay);
	}

	fs::path Home(const std::string& relative) const { return fHome.Home() / relative; }

	// The window's frame (its content area of width x height pixels) and display mode, as a
	// closed window would have left them.
	void SaveFrame(int width, int height, int32 mode)
	{
		SettingsFile settings(kSettingFile, kSettingDir, B_USER_SETTINGS_DIRECTORY);
		ASSERT_EQ(settings.SetRect(kPosition, BRect(100, 100, 100 + width - 1,
			100 + height - 1)), B_OK);
		ASSERT_EQ(settings.SetInt32(kModeSetting, mode), B_OK);
		ASSERT_EQ(settings.Save(), B_OK);
	}

	// What the screen shows of the window's content area.
	std::optional<Pixels> Shown(const WindowGeometry& geometry)
	{
		XImage* image = XGetImage(fDisplay, DefaultRootWindow(fDisplay), geometry.x,
			geometry.y, unsigned(geometry.width), unsigned(geometry.height), AllPlanes,
			ZPixmap);
		if (image == nullptr)
			return std::nullopt;
		std::optional<Pixels> pixels;
		if (image->red_mask == 0xff0000 && image->green_mask == 0xff00
			&& image->blue_mask == 0xff) {
			Pixels shown;
			shown.width = geometry.width;
			shown.height = geometry.height;
			for (int y = 0; y < geometry.height; y++) {
				for (int x = 0; x < geometry.width; x++)
					shown.values.push_back(uint32_t(XGetPixel(image, x, y)) & 0xffffff);
			}
			pixels = std::move(shown);
		}
		XDestroyImage(image);
		return pixels;
	}

	// Waits until the window shows what expected() says of each of its pixels; on a timeout,
	// the count of pixels that differ and the first of them.
	::testing::AssertionResult
	WaitForPixels(const WindowGeometry& geometry,
		const std::function<uint32_t(int, int)>& expected)
	{
		std::string difference = "nothing read";
		bool same = WaitFor([&] {
			std::optional<Pixels> shown = Shown(geometry);
			if (!shown)
				return false;
			int wrong = 0;
			std::ostringstream first;
			for (int y = 0; y < shown->height; y++) {
				for (int x = 0; x < shown->width; x++) {
					uint32_t want = expected(x, y);
					uint32_t got = shown->At(x, y);
					if (got == want)
						continue;
					if (wrong++ == 0) {
						first << std::hex << "at " << std::dec << x << ", " << y << ": "
							<< std::hex << got << " instead of " << want;
					}
				}
			}
			difference = std::to_string(wrong) + " pixels differ, first " + first.str();
			return wrong == 0;
		}, 5s);
		if (same)
			return ::testing::AssertionSuccess();
		return ::testing::AssertionFailure() << difference;
	}

	unsigned long WaitForWindow(VimbProcess& vimb, const WindowGeometry& geometry)
	{
		unsigned long window = 0;
		WaitFor([&] { return (window = FindWindowByPid(vimb.Pid())) != 0; });
		if (window != 0 && !WaitFor([&] { return GetGeometry(window) == geometry; }, 5s))
			return 0;
		return window;
	}

	FreshUser fHome;
	Display* fDisplay = nullptr;
};

// Each image is centred at one image pixel per screen pixel: its rectangle's left edge lies at
// (view width - image width) / 2, a half when the parities differ, which rounds up to the next
// pixel. Around it the view colour, with no pixel of the image bleeding into it.
TEST_F(PixelGrid, OriginalSizeIsExactAtEveryParity)
{
	// Named so that the folder's order is this one.
	struct Image {
		const char* name;
		int width, height;
	};
	const Image images[] = {
		{"a-even.png", 16, 16},
		{"b-odd.png", 15, 15},
		{"c-mixed.png", 16, 15},
		{"d-larger-than-the-window.png", 450, 351},
	};
	for (const Image& image : images)
		WritePixels(Home(std::string("grid/") + image.name), image.width, image.height, Pattern);

	const struct {
		int width, height;
	} windows[] = {{201, 201}, {400, 300}, {401, 301}, {200, 201}};
	for (const auto& size : windows) {
		SCOPED_TRACE(testing::Message() << "window " << size.width << " x " << size.height);
		SaveFrame(size.width, size.height, 0);
		WindowGeometry geometry{100, 100, size.width, size.height};
		VimbProcess vimb({Home("grid/a-even.png").string()});
		unsigned long window = WaitForWindow(vimb, geometry);
		ASSERT_NE(window, 0u) << "no window of that frame";

		bool first = true;
		for (const Image& image : images) {
			SCOPED_TRACE(image.name);
			fs::path path = Home(std::string("grid/") + image.name);
			if (!first) {
				ASSERT_TRUE(SendKeys(window, {"Right"}));
			}
			first = false;
			ASSERT_TRUE(WaitFor([&] { return GetTitle(window) == path.string(); }, 5s))
				<< GetTitle(window);
			std::optional<Pixels> decoded = DecodedPixels(path);
			ASSERT_TRUE(decoded);
			int left = int(std::floor((size.width - image.width) / 2.0 + 0.5));
			int top = int(std::floor((size.height - image.height) / 2.0 + 0.5));
			EXPECT_TRUE(WaitForPixels(geometry, [&](int x, int y) {
				int ix = x - left;
				int iy = y - top;
				if (ix < 0 || iy < 0 || ix >= decoded->width || iy >= decoded->height)
					return kBackground;
				return decoded->At(ix, iy);
			}));
		}
		ASSERT_TRUE(SendKeys(window, {"q"}));
		EXPECT_EQ(vimb.WaitForExit(), 0);
	}
}

// Scaled, a small image fills the view in one direction: n pixels become n x scale, and the
// band across the other direction is as long as the image's proportions make it.
TEST_F(PixelGrid, ScaledSmallImagesFillTheView)
{
	constexpr uint32_t kColour = 0x3080c0;
	auto solid = [](int, int) -> uint32_t { return kColour; };
	const struct {
		const char* name;
		int width, height;
	} images[] = {
		{"a-2x2.png", 2, 2},
		{"b-10x10.png", 10, 10},
		{"c-100x100.png", 100, 100},
		{"d-wide-20x10.png", 20, 10},
		{"e-tall-10x20.png", 10, 20},
	};
	for (const auto& image : images)
		WritePixels(Home(std::string("small/") + image.name), image.width, image.height, solid);

	const struct {
		int width, height;
	} windows[] = {{201, 201}, {401, 301}};
	for (const auto& size : windows) {
		SCOPED_TRACE(testing::Message() << "window " << size.width << " x " << size.height);
		SaveFrame(size.width, size.height, 1);
		WindowGeometry geometry{100, 100, size.width, size.height};
		VimbProcess vimb({Home("small/a-2x2.png").string()});
		unsigned long window = WaitForWindow(vimb, geometry);
		ASSERT_NE(window, 0u) << "no window of that frame";

		bool first = true;
		for (const auto& image : images) {
			SCOPED_TRACE(image.name);
			fs::path path = Home(std::string("small/") + image.name);
			if (!first) {
				ASSERT_TRUE(SendKeys(window, {"Right"}));
			}
			first = false;
			ASSERT_TRUE(WaitFor([&] { return GetTitle(window) == path.string(); }, 5s))
				<< GetTitle(window);

			// The image's scaled size in pixels, fitted to the view's closer direction.
			double scale = std::min(double(size.width) / image.width,
				double(size.height) / image.height);
			double drawnWidth = image.width * scale;
			double drawnHeight = image.height * scale;
			std::optional<Pixels> shown;
			ASSERT_TRUE(WaitFor([&] {
				shown = Shown(geometry);
				return shown && shown->At(size.width / 2, size.height / 2) == kColour;
			}, 5s));
			// Wait for the final drawing: the colour reaches the first row or column it must.
			ASSERT_TRUE(WaitFor([&] {
				shown = Shown(geometry);
				return shown && (drawnWidth >= size.width
					? shown->At(0, size.height / 2) == kColour
					: shown->At(size.width / 2, 0) == kColour);
			}, 5s));

			int columns = 0;
			for (int x = 0; x < size.width; x++)
				columns += shown->At(x, size.height / 2) == kColour;
			int rows = 0;
			for (int y = 0; y < size.height; y++)
				rows += shown->At(size.width / 2, y) == kColour;
			EXPECT_NEAR(columns, drawnWidth, 1.0);
			EXPECT_NEAR(rows, drawnHeight, 1.0);
			EXPECT_TRUE(columns == size.width || rows == size.height)
				<< columns << " x " << rows << " fills neither way";
			// Filled pixels are the image's colour, the rest the view's: edges are whole.
			int other = 0;
			for (uint32_t value : shown->values)
				other += value != kColour && value != kBackground;
			EXPECT_EQ(other, 0);
		}
		ASSERT_TRUE(SendKeys(window, {"q"}));
		EXPECT_EQ(vimb.WaitForExit(), 0);
	}
}

// Enlarged, the picture is filtered, not blown up into blocks: between the four pixels of a
// 2 x 2 image the colours blend, while each corner keeps its own.
TEST_F(PixelGrid, ScaledImagesAreFiltered)
{
	WritePixels(Home("four/four.png"), 2, 2, [](int x, int y) -> uint32_t {
		const uint32_t colours[] = {0xff0000, 0x00ff00, 0x0000ff, 0xffffff};
		return colours[y * 2 + x];
	});
	SaveFrame(201, 201, 1);
	WindowGeometry geometry{100, 100, 201, 201};
	VimbProcess vimb({Home("four/four.png").string()});
	unsigned long window = WaitForWindow(vimb, geometry);
	ASSERT_NE(window, 0u);
	std::optional<Pixels> shown;
	ASSERT_TRUE(WaitFor([&] {
		shown = Shown(geometry);
		return shown && shown->At(0, 0) == 0xff0000 && shown->At(200, 200) == 0xffffff;
	}, 5s));
	EXPECT_EQ(shown->At(200, 0), 0x00ff00u);
	EXPECT_EQ(shown->At(0, 200), 0x0000ffu);
	uint32_t centre = shown->At(100, 100);
	for (uint32_t corner : {0xff0000u, 0x00ff00u, 0x0000ffu, 0xffffffu})
		EXPECT_NE(centre, corner);
	ASSERT_TRUE(SendKeys(window, {"q"}));
	EXPECT_EQ(vimb.WaitForExit(), 0);
}

} // namespace
