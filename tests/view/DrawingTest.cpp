#include <gtest/gtest.h>

#include "Constants.h"
#include "GraphicView.h"
#include "HeadlessHooks.h"
#include "Message.h"

#include "TestTree.h"
#include "ViewerWindow.h"

using namespace vimb_test;

namespace {

// A bitmap of w by h pixels and a view of w by h pixels, in the platform's measure.
BRect
Pixels(float width, float height)
{
	return BRect(0, 0, width - 1, height - 1);
}

TEST(ViewDestination, CentresAndFitsTheImage)
{
	struct Row {
		const char* name;
		uint32 mode;
		BRect image;
		BRect view;
		BRect expected;
	};
	const Row rows[] = {
		{ "scale, square in wide view", SCALE, Pixels(100, 100), Pixels(200, 100),
			BRect(50, 0, 149, 99) },
		// Enlarged, an image fills the view in one direction: n pixels become n x scale.
		{ "scale enlarges a small image", SCALE, Pixels(50, 50), Pixels(200, 100),
			BRect(50, 0, 149, 99) },
		{ "scale enlarges 2 x 2 to fill the view", SCALE, Pixels(2, 2), Pixels(201, 201),
			BRect(0, 0, 200, 200) },
		{ "scale enlarges 10 x 10 to fill the view", SCALE, Pixels(10, 10), Pixels(201, 201),
			BRect(0, 0, 200, 200) },
		{ "scale enlarges 100 x 100 to fill the view", SCALE, Pixels(100, 100),
			Pixels(201, 201), BRect(0, 0, 200, 200) },
		{ "scale enlarges a small wide image to the width", SCALE, Pixels(20, 10),
			Pixels(201, 201), BRect(0, 50.25, 200, 149.75) },
		{ "scale enlarges a small tall image to the height", SCALE, Pixels(10, 20),
			Pixels(201, 201), BRect(50.25, 0, 149.75, 200) },
		{ "scale enlarges into a wide view", SCALE, Pixels(10, 10), Pixels(401, 301),
			BRect(50, 0, 350, 300) },
		{ "scale shrinks a wide image", SCALE, Pixels(400, 200), Pixels(200, 200),
			BRect(-0.25, 49.75, 199.25, 149.25) },
		{ "scale shrinks a tall image", SCALE, Pixels(100, 400), Pixels(200, 200),
			BRect(74.75, -0.25, 124.25, 199.25) },
		{ "scale shrinks a larger image both ways", SCALE, Pixels(402, 402), Pixels(201, 201),
			BRect(-0.25, -0.25, 200.25, 200.25) },
		{ "scale, equal ratios fit the width", SCALE, Pixels(20, 10), Pixels(200, 100),
			BRect(0, 0, 199, 99) },
		{ "original size, larger than the view", ORIGINAL_SIZE, Pixels(400, 300),
			Pixels(200, 200), BRect(-100, -50, 299, 249) },
		{ "original size, smaller than the view", ORIGINAL_SIZE, Pixels(100, 100),
			Pixels(200, 100), BRect(50, 0, 149, 99) },
		{ "original size, one pixel", ORIGINAL_SIZE, Pixels(1, 1), Pixels(3, 3),
			BRect(1, 1, 1, 1) },
	};
	for (const Row& row : rows) {
		SCOPED_TRACE(row.name);
		BRect d = GraphicView::DestinationRect(row.image, row.view, row.mode);
		EXPECT_FLOAT_EQ(d.left, row.expected.left);
		EXPECT_FLOAT_EQ(d.top, row.expected.top);
		EXPECT_FLOAT_EQ(d.right, row.expected.right);
		EXPECT_FLOAT_EQ(d.bottom, row.expected.bottom);
	}
}

const Rgb kRed{255, 0, 0};
const Rgb kBackground{216, 216, 216};

class ViewDrawing : public ::testing::Test {
protected:
	FreshHome fHome;
};

// The pixels show what the rectangles say: centred at its own size, or fitted when scaled;
// a resize redraws for the new size.
TEST_F(ViewDrawing, DrawsCentredAndScaledAndFollowsResizes)
{
	fs::path folder = fHome.Root() / "pics";
	WritePng(folder / "wide.png", 40, 20, kRed);

	ViewerWindow viewer(RefFor(folder), BRect(10, 10, 209, 209));
	ASSERT_EQ(viewer.Title(), (folder / "wide.png").string());

	struct Probe {
		int x, y;
		Rgb expected;
	};
	auto check = [&](const char* name, std::initializer_list<Probe> probes) {
		SCOPED_TRACE(name);
		std::unique_ptr<BBitmap> pixels = Headless::Pixels(viewer.Window());
		ASSERT_NE(pixels, nullptr);
		for (const Probe& probe : probes) {
			SCOPED_TRACE(testing::Message() << "at " << probe.x << ", " << probe.y);
			EXPECT_EQ(PixelAt(*pixels, probe.x, probe.y), probe.expected);
		}
	};

	// 200 by 200 view: the 40 by 20 image spans x 80..119, y 90..109.
	check("original size", { { 100, 100, kRed }, { 81, 91, kRed }, { 118, 108, kRed },
		{ 78, 100, kBackground }, { 100, 88, kBackground }, { 5, 5, kBackground } });

	viewer.Post(SCALE);
	// Fitted to the width: x 0..199, y 50..149.
	check("scaled", { { 0, 100, kRed }, { 199, 100, kRed }, { 100, 50, kRed },
		{ 100, 149, kRed }, { 100, 49, kBackground }, { 100, 150, kBackground } });

	Headless::SendFrameChange(viewer.Window(), BRect(10, 10, 409, 109));
	viewer.Idle();
	// 400 by 100 view: the image is fitted to the height, x 100..299.
	check("scaled after resize", { { 100, 0, kRed }, { 299, 99, kRed },
		{ 99, 50, kBackground }, { 300, 50, kBackground } });

	viewer.Post(ORIGINAL_SIZE);
	check("original size after resize", { { 200, 50, kRed }, { 181, 41, kRed },
		{ 178, 50, kBackground }, { 221, 50, kBackground } });
}

// An image file that nothing decodes: the view is cleared, the title still names the file.
TEST_F(ViewDrawing, UndecodableImageClearsTheView)
{
	fs::path folder = fHome.Root() / "pics";
	WritePng(folder / "a.png", 50, 50, kRed);
	WriteText(folder / "b.png", "not an image at all");

	ViewerWindow viewer(RefFor(folder), BRect(10, 10, 209, 209));
	viewer.Key("\x1d");
	EXPECT_EQ(viewer.Title(), (folder / "b.png").string());
	EXPECT_TRUE(viewer.WithView([](GraphicView* view) { return view->Bitmap() == nullptr; }));
	std::unique_ptr<BBitmap> pixels = Headless::Pixels(viewer.Window());
	ASSERT_NE(pixels, nullptr);
	EXPECT_EQ(PixelAt(*pixels, 100, 100), kBackground);
}

} // namespace
