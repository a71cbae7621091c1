// Photos larger than the window, decoded at the size they are drawn: the window shows what
// drawing the full picture there shows, at its own size the exact full pixels, and a window
// grown past the reduced picture a larger decode, never the small one enlarged.

#include <gtest/gtest.h>

#include <cairo.h>

#include <cstring>
#include <memory>

#include "Bitmap.h"
#include "BitmapPrefetcher.h"
#include "Canvas.h"
#include "Constants.h"
#include "GraphicView.h"
#include "HeadlessHooks.h"
#include "TranslationUtils.h"

#include "TestTree.h"
#include "ViewerWindow.h"

using namespace vimb_test;
using BPrivate::BitmapPrefetcher;

namespace {

// A picture with detail at every scale: a reduction that is not the full picture's shows.
void
WriteDetailedPng(const fs::path& path, int width, int height)
{
	fs::create_directories(path.parent_path());
	cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_RGB24, width, height);
	uint8_t* data = cairo_image_surface_get_data(surface);
	int stride = cairo_image_surface_get_stride(surface);
	for (int y = 0; y < height; y++) {
		uint32_t* row = reinterpret_cast<uint32_t*>(data + size_t(y) * stride);
		for (int x = 0; x < width; x++) {
			uint32_t red = uint32_t(x * 255 / width);
			uint32_t green = ((x / 3) ^ (y / 5)) & 1 ? 230 : 20;
			uint32_t blue = uint32_t((x * 7 + y * 13) & 255);
			row[x] = 0xff000000u | red << 16 | green << 8 | blue;
		}
	}
	cairo_surface_mark_dirty(surface);
	cairo_status_t status = cairo_surface_write_to_png(surface, path.c_str());
	cairo_surface_destroy(surface);
	ASSERT_EQ(status, CAIRO_STATUS_SUCCESS);
}

class ViewReduced : public ::testing::Test {
protected:
	ViewReduced() { WriteDetailedPng(Photo(), 1600, 1200); }
	~ViewReduced() override { BitmapPrefetcher::Default().WaitUntilIdle(); }

	fs::path Photo() const { return fHome.Root() / "photos" / "p.png"; }

	// What the window would show with the whole picture decoded: the view's colour, then the
	// full bitmap drawn where the view puts it.
	std::unique_ptr<BBitmap> Expected(ViewerWindow& viewer)
	{
		std::unique_ptr<BBitmap> full(BTranslationUtils::GetBitmap(Photo().c_str()));
		EXPECT_NE(full, nullptr);
		BRect bounds = viewer.WithView([](GraphicView* view) { return view->Bounds(); });
		uint32 mode = viewer.WithView([](GraphicView* view) { return view->Mode(); });
		auto target = std::make_unique<BBitmap>(bounds, B_RGB32);
		{
			BPrivate::Canvas canvas(target->Surface());
			canvas.SetOrigin(BPoint(0, 0), bounds);
			canvas.FillRect(bounds, {216, 216, 216, 255});
			canvas.DrawBitmap(full.get(), GraphicView::DestinationRect(full->Bounds(), bounds,
				mode));
		}
		cairo_surface_flush(target->Surface());
		return target;
	}

	// The window's pixels against what the full picture drawn there gives.
	void ExpectDrawnAsFull(ViewerWindow& viewer)
	{
		std::unique_ptr<BBitmap> shown = Headless::Pixels(viewer.Window());
		std::unique_ptr<BBitmap> expected = Expected(viewer);
		ASSERT_NE(shown, nullptr);
		ASSERT_EQ(shown->Bounds(), expected->Bounds());
		for (int32 y = 0; y <= shown->Bounds().IntegerHeight(); y++) {
			const uint8* a = static_cast<const uint8*>(shown->Bits()) + size_t(y) * shown->BytesPerRow();
			const uint8* e = static_cast<const uint8*>(expected->Bits())
				+ size_t(y) * expected->BytesPerRow();
			// The alpha bytes of the window's buffer are not what is seen.
			for (int32 x = 0; x <= shown->Bounds().IntegerWidth(); x++) {
				if (memcmp(a + x * 4, e + x * 4, 3) != 0) {
					ADD_FAILURE() << "pixel " << x << ", " << y << " differs";
					return;
				}
			}
		}
	}

	bool ShownHasPixels(ViewerWindow& viewer)
	{
		return viewer.WithView([](GraphicView* view) {
			return view->Bitmap() != nullptr && view->Bitmap()->HasPixels();
		});
	}

	size_t ShownBytes(ViewerWindow& viewer)
	{
		return viewer.WithView([](GraphicView* view) {
			return BPrivate::Canvas::DerivedBytes(view->Bitmap());
		});
	}

	FreshHome fHome;
};

TEST_F(ViewReduced, AScaledPhotoIsDecodedReducedAndShowsAsTheFullOne)
{
	// 640 by 480: the photo is drawn at 0.4, from its picture reduced by 2.
	ViewerWindow viewer(RefFor(Photo().parent_path()), BRect(10, 10, 649, 489));
	viewer.Post(SCALE);
	ASSERT_EQ(viewer.Title(), Photo().string());
	// The mode came after the image: shown again, it is decoded for the scaled view.
	viewer.Key("\x01");
	EXPECT_FALSE(ShownHasPixels(viewer));
	EXPECT_EQ(ShownBytes(viewer), size_t(800) * 600 * 4);
	EXPECT_EQ(viewer.WithView([](GraphicView* view) { return view->Bitmap()->Bounds(); }),
		BRect(0, 0, 1599, 1199));
	ExpectDrawnAsFull(viewer);
}

TEST_F(ViewReduced, OriginalSizeShowsTheExactFullPixels)
{
	ViewerWindow viewer(RefFor(Photo().parent_path()), BRect(10, 10, 649, 489));
	viewer.Post(SCALE);
	viewer.Key("\x01");
	ASSERT_FALSE(ShownHasPixels(viewer));
	viewer.Post(ORIGINAL_SIZE);
	EXPECT_TRUE(ShownHasPixels(viewer));
	ExpectDrawnAsFull(viewer);
	// Back to the scaled view: the reduced picture of before, as the full one reduced.
	viewer.Post(SCALE);
	ExpectDrawnAsFull(viewer);
}

TEST_F(ViewReduced, AWindowGrownPastTheReducedPictureDecodesALargerOne)
{
	// 190 by 142: drawn at about 1/8.4, from the picture reduced by 8.
	ViewerWindow viewer(RefFor(Photo().parent_path()), BRect(10, 10, 199, 151));
	viewer.Post(SCALE);
	viewer.Key("\x01");
	ASSERT_EQ(ShownBytes(viewer), size_t(200) * 150 * 4);
	ExpectDrawnAsFull(viewer);
	// 900 by 675: drawn at 0.5625, a shrink by less than two, which is drawn from the full
	// pixels: they are decoded now, before this draw.
	Headless::SendFrameChange(viewer.Window(), BRect(10, 10, 909, 684));
	viewer.Idle();
	ExpectDrawnAsFull(viewer);
	// 500 by 375: about 1/3.2, the picture reduced by 2, made from the pixels there now.
	Headless::SendFrameChange(viewer.Window(), BRect(10, 10, 509, 384));
	viewer.Idle();
	ExpectDrawnAsFull(viewer);
}

TEST_F(ViewReduced, AWindowGrownByAStepDecodesThatReductionOnly)
{
	ViewerWindow viewer(RefFor(Photo().parent_path()), BRect(10, 10, 199, 151));
	viewer.Post(SCALE);
	viewer.Key("\x01");
	ASSERT_EQ(ShownBytes(viewer), size_t(200) * 150 * 4);
	// 380 by 285: about 1/4.2, the picture reduced by 4, decoded so without the full pixels.
	Headless::SendFrameChange(viewer.Window(), BRect(10, 10, 389, 294));
	viewer.Idle();
	EXPECT_FALSE(ShownHasPixels(viewer));
	EXPECT_EQ(ShownBytes(viewer), size_t(400) * 300 * 4);
	ExpectDrawnAsFull(viewer);
	// Smaller again, about 1/17.7: made from what is there, still without the full pixels.
	Headless::SendFrameChange(viewer.Window(), BRect(10, 10, 99, 76));
	viewer.Idle();
	EXPECT_FALSE(ShownHasPixels(viewer));
	EXPECT_EQ(ShownBytes(viewer), size_t(100) * 75 * 4);
}

// The neighbours are decoded ahead at the size they will be shown: a few MB for photos of
// 7.3 MiB each (all of one picture), and a step to one shows it as the full picture drawn
// there.
TEST_F(ViewReduced, NeighboursAreDecodedAheadAtTheSizeShown)
{
	for (const char* name : {"q.png", "r.png", "s.png"})
		WriteDetailedPng(Photo().parent_path() / name, 1600, 1200);
	ViewerWindow viewer(RefFor(Photo().parent_path()), BRect(10, 10, 649, 489));
	viewer.Post(SCALE);
	viewer.Key("\x01");
	viewer.Key("\x1d");
	BitmapPrefetcher& prefetcher = BitmapPrefetcher::Default();
	prefetcher.WaitUntilIdle();
	ASSERT_EQ(prefetcher.KeptPaths().size(), 2u);
	EXPECT_EQ(prefetcher.KeptBytes(), 2 * size_t(800) * 600 * 4);
	viewer.Key("\x1d");
	EXPECT_FALSE(ShownHasPixels(viewer));
	EXPECT_EQ(ShownBytes(viewer), size_t(800) * 600 * 4);
	ExpectDrawnAsFull(viewer);
}

} // namespace
