/*
 * Draws through BView into headless windows and compares the shown pixels, the number of draws and
 * the reduced bitmap copies with expected values. A test installs a paint function in a PaintView
 * while holding the window's lock, invalidates the view, unlocks, and calls Shown to wait for the
 * draw and fetch the pixels. Paint functions keep raw pointers to bitmaps, so they are cleared
 * under the lock before those bitmaps go away.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <functional>

#include "Bitmap.h"
#include "Canvas.h"
#include "Recording.h"

using namespace BPrivate;

namespace {

struct Rgb {
	int red, green, blue;
};

// The colour a view shows wherever its paint function leaves the update area untouched.
constexpr Rgb kGrey = {216, 216, 216};
constexpr Rgb kRed = {255, 0, 0};

// The pixel as shown, alpha taken out (the window is opaque).
Rgb
PixelAt(const BBitmap& bitmap, int x, int y)
{
	uint32 value;
	// Rows are found through BytesPerRow, which may exceed four times the width. The coordinates
	// aren't checked, so they must lie inside the bitmap.
	memcpy(&value, static_cast<const uint8*>(bitmap.Bits()) + size_t(y) * bitmap.BytesPerRow()
		+ size_t(x) * 4, 4);
	return {int((value >> 16) & 0xff), int((value >> 8) & 0xff), int(value & 0xff)};
}

::testing::AssertionResult
Near(Rgb actual, Rgb expected, int tolerance)
{
	// Each channel has to be within the tolerance on its own; 0 asks for an exact match.
	if (std::abs(actual.red - expected.red) <= tolerance
		&& std::abs(actual.green - expected.green) <= tolerance
		&& std::abs(actual.blue - expected.blue) <= tolerance)
		return ::testing::AssertionSuccess();
	return ::testing::AssertionFailure() << "(" << actual.red << ", " << actual.green << ", "
		<< actual.blue << ") instead of (" << expected.red << ", " << expected.green << ", "
		<< expected.blue << ")";
}

// Pixels premultiplied, as the drawing library keeps them.
std::unique_ptr<BBitmap>
MakeBitmap(int width, int height, const std::function<uint32(int, int)>& pixel)
{
	// BRect includes its right and bottom edges, so a width of 4 spans 0 to 3.
	auto bitmap = std::make_unique<BBitmap>(BRect(0, 0, width - 1, height - 1));
	for (int y = 0; y < height; y++) {
		auto* row = reinterpret_cast<uint32*>(static_cast<uint8*>(bitmap->Bits())
			+ size_t(y) * bitmap->BytesPerRow());
		for (int x = 0; x < width; x++)
			row[x] = pixel(x, y);
	}
	return bitmap;
}

// Draws what it is told to, counting its draws.
class PaintView : public BView {
public:
	explicit PaintView(BRect frame)
		:
		BView(frame, "paint", B_FOLLOW_ALL_SIDES, B_WILL_DRAW)
	{
	}

	void Draw(BRect update) override
	{
		// Runs in the window's thread. Tests replace the paint function only under the window's
		// lock, so it can't change during a draw.
		draws++;
		lastUpdate = update;
		if (paint)
			paint(this);
	}

	void MessageReceived(BMessage* message) override
	{
		// All three requests are made while one message is handled, so the window can't draw
		// between them. The last rectangle lies inside the first.
		if (message->what == 'invl') {
			// Three requests in one go, from the window's own thread.
			Invalidate(BRect(10, 10, 19, 19));
			Invalidate(BRect(30, 30, 39, 39));
			Invalidate(BRect(12, 12, 15, 15));
			return;
		}
		BView::MessageReceived(message);
	}

	// Atomic because tests read it from their own thread without taking the lock.
	std::atomic<int> draws{0};
	BRect lastUpdate;
	std::function<void(BView*)> paint;
};

struct PaintWindow {
	BWindow* window;
	PaintView* view;
};

// The view belongs to the window once added, so its pointer is good only as long as the window
// lives.
PaintWindow
MakePaintWindow(BRect frame = BRect(0, 0, 99, 99))
{
	auto* window = new BWindow(frame, "Paint", B_TITLED_WINDOW_LOOK, B_NORMAL_WINDOW_FEEL, 0);
	auto* view = new PaintView(window->Bounds());
	window->AddChild(view);
	return {window, view};
}

std::unique_ptr<BBitmap>
Shown(BWindow* window)
{
	// Without the wait the pixels could still be those from before the requested draw. It is an
	// EXPECT because ASSERT can't be used in a function that returns a value; callers check the
	// result for null.
	EXPECT_TRUE(Headless::WaitUntilIdle(window));
	return Headless::Pixels(window);
}

} // namespace

TEST(Draw, InvalidateGivesOneDrawOverTheViewColour)
{
	PaintWindow paint = MakePaintWindow();
	paint.view->paint = [](BView* view) { view->FillRect(view->Bounds(), {255, 0, 0, 255}); };
	ShownWindow window(paint.window);
	std::unique_ptr<BBitmap> before = Shown(window.Get());
	ASSERT_NE(before, nullptr);
	EXPECT_TRUE(Near(PixelAt(*before, 50, 50), kRed, 0));

	// Drawing nothing now shows what the platform filled the update area with.
	ASSERT_TRUE(window->Lock());
	// Cleared and counted under one lock, so no draw can slip in between the two.
	paint.view->paint = nullptr;
	int drawsBefore = paint.view->draws;
	window->Unlock();
	BMessage invalidate('invl');
	window->PostMessage(&invalidate, paint.view);
	std::unique_ptr<BBitmap> after = Shown(window.Get());
	ASSERT_NE(after, nullptr);
	EXPECT_EQ(paint.view->draws - drawsBefore, 1);
	// One update has to span both separate rectangles, from 10 to 39.
	EXPECT_TRUE(paint.view->lastUpdate.Contains(BRect(10, 10, 39, 39)));
	EXPECT_TRUE(Near(PixelAt(*after, 15, 15), kGrey, 0));
	EXPECT_TRUE(Near(PixelAt(*after, 35, 35), kGrey, 0));
	// Points outside the requested area keep the red of the first draw, which shows that the rest
	// of the window wasn't cleared.
	EXPECT_TRUE(Near(PixelAt(*after, 5, 5), kRed, 0));
	EXPECT_TRUE(Near(PixelAt(*after, 80, 80), kRed, 0));

	// From another thread, with the window locked, the requests merge as well.
	ASSERT_TRUE(window->Lock());
	drawsBefore = paint.view->draws;
	// Holding the lock keeps the window from drawing until all three requests are in.
	paint.view->Invalidate(BRect(0, 0, 9, 9));
	paint.view->Invalidate(BRect(90, 90, 99, 99));
	paint.view->Invalidate();
	window->Unlock();
	Shown(window.Get());
	EXPECT_EQ(paint.view->draws - drawsBefore, 1);
}

TEST(Draw, DrawBitmapPlacesAndScalesTheWholeBitmap)
{
	auto solid = [](uint32 pixel) { return [pixel](int, int) { return pixel; }; };
	struct Probe {
		int x, y;
		Rgb expected;
		int tolerance;
	};
	struct Row {
		const char* name;
		int width, height;
		std::function<uint32(int, int)> pixel;
		BRect destination;
		std::vector<Probe> probes;
	};
	// The source pixel has alpha 128 and a premultiplied red of 128. Over grey 216 that gives 128
	// + 216 * 127 / 255, about 236, for red and about 108 for the other two channels.
	const Rgb halfRed = {236, 108, 108};
	// Edges round to whole pixels, halves up, and the last pixel is included: 10.5 to 29.4 covers
	// columns 11 to 29, and 10.25 to 19.5 covers rows 10 to 20. Probes just outside must stay
	// grey. For the stripes, averaging only the seven columns under a pixel would give about 109
	// or 146, beyond the tolerance of 16, so the reduction has to blend more evenly. The
	// 40000-pixel row starts at -19980, so the window shows the middle of the bitmap.
	const std::vector<Row> rows = {
		{"one to one", 4, 4, solid(0xffff0000), BRect(0, 0, 3, 3),
			{{0, 0, kRed, 0}, {3, 3, kRed, 0}, {4, 4, kGrey, 0}, {4, 0, kGrey, 0}}},
		{"half-pixel offset lands on whole pixels", 4, 4, solid(0xffff0000),
			BRect(10.5, 10.5, 13.5, 13.5),
			{{11, 11, kRed, 0}, {14, 14, kRed, 0}, {10, 12, kGrey, 0}, {15, 12, kGrey, 0},
				{12, 10, kGrey, 0}, {12, 15, kGrey, 0}}},
		{"scaled covers the pixels of its edges", 2, 2, solid(0xffff0000),
			BRect(10.5, 10.25, 29.4, 19.5),
			{{11, 10, kRed, 0}, {29, 20, kRed, 0}, {10, 15, kGrey, 0}, {30, 15, kGrey, 0},
				{20, 9, kGrey, 0}, {20, 21, kGrey, 0}}},
		{"partly negative is cut off", 4, 4, solid(0xffff0000), BRect(-2, -2, 1, 1),
			{{0, 0, kRed, 0}, {1, 1, kRed, 0}, {2, 2, kGrey, 0}, {0, 2, kGrey, 0}}},
		{"enlarged keeps its orientation", 2, 2,
			[](int x, int y) { return x == 0 && y == 0 ? 0xffff0000u : 0xff0000ffu; },
			BRect(0, 0, 19, 19),
			{{1, 1, kRed, 4}, {18, 1, {0, 0, 255}, 4}, {18, 18, {0, 0, 255}, 4},
				{20, 20, kGrey, 0}}},
		{"shrunk eightfold keeps its colour", 64, 64, solid(0xff00ff00), BRect(0, 0, 7, 7),
			{{0, 0, {0, 255, 0}, 2}, {7, 7, {0, 255, 0}, 2}, {8, 8, kGrey, 0}}},
		{"fine stripes shrunk sevenfold average out", 252, 252,
			[](int x, int) { return x % 2 == 0 ? 0xff000000u : 0xffffffffu; },
			BRect(0, 0, 35, 35),
			{{3, 3, {128, 128, 128}, 16}, {4, 10, {128, 128, 128}, 16},
				{17, 20, {128, 128, 128}, 16}, {30, 30, {128, 128, 128}, 16}}},
		{"a photo-sized bitmap shrunk a lot keeps its halves", 2048, 1024,
			[](int, int y) { return y < 512 ? 0xffff0000u : 0xff0000ffu; }, BRect(0, 0, 39, 19),
			{{0, 0, kRed, 2}, {39, 7, kRed, 2}, {0, 12, {0, 0, 255}, 2}, {39, 19, {0, 0, 255}, 2},
				{20, 20, kGrey, 0}}},
		{"alpha is composited over the view", 4, 4, solid(0x80800000), BRect(20, 20, 23, 23),
			{{21, 21, halfRed, 3}, {24, 24, kGrey, 0}}},
		{"longer than a surface can be, at its own size", 40000, 2, solid(0xffff0000),
			BRect(-19980, 0, 20019, 1), {{0, 0, kRed, 2}, {39, 1, kRed, 2}, {20, 3, kGrey, 0}}},
		{"longer than a surface can be, shrunk", 2, 40000, solid(0xff0000ff),
			BRect(0, 0, 1, 39), {{0, 0, {0, 0, 255}, 2}, {1, 39, {0, 0, 255}, 2}, {3, 3, kGrey, 0}}},
	};

	PaintWindow paint = MakePaintWindow(BRect(0, 0, 39, 39));
	ShownWindow window(paint.window);
	for (const Row& row : rows) {
		SCOPED_TRACE(row.name);
		std::unique_ptr<BBitmap> bitmap = MakeBitmap(row.width, row.height, row.pixel);
		ASSERT_TRUE(window->Lock());
		const BBitmap* drawn = bitmap.get();
		BRect destination = row.destination;
		// Captures copies, since the function runs later in the window's thread.
		paint.view->paint = [drawn, destination](BView* view) {
			view->DrawBitmap(drawn, destination);
		};
		paint.view->Invalidate();
		window->Unlock();
		std::unique_ptr<BBitmap> shown = Shown(window.Get());
		ASSERT_NE(shown, nullptr);
		for (const Probe& probe : row.probes) {
			SCOPED_TRACE(testing::Message() << "pixel " << probe.x << ", " << probe.y);
			EXPECT_TRUE(Near(PixelAt(*shown, probe.x, probe.y), probe.expected,
				probe.tolerance));
		}
		ASSERT_TRUE(window->Lock());
		// The bitmap is freed at the end of this round, and a later redraw would otherwise still
		// use it.
		paint.view->paint = nullptr;
		window->Unlock();
	}
}

// A one-pixel checkerboard drawn at its own size stays exactly itself at every fraction of its
// rectangle, also where the view does not start at the window's corner.
TEST(Draw, OwnSizeIsCopiedPixelForPixel)
{
	const uint32 kBlack = 0xff000000u;
	const uint32 kWhite = 0xffffffffu;
	std::unique_ptr<BBitmap> board = MakeBitmap(16, 15,
		[&](int x, int y) { return (x + y) % 2 == 0 ? kBlack : kWhite; });
	auto* window = new BWindow(BRect(0, 0, 40, 40), "Paint", B_TITLED_WINDOW_LOOK,
		B_NORMAL_WINDOW_FEEL, 0);
	auto* view = new PaintView(BRect(3, 2, 40, 40));
	window->AddChild(view);
	ShownWindow shownWindow(window);

	// With halves rounded up, 5 + 0.5 lands on 6 while 5 - 0.5 lands on 5.
	const float fractions[] = {0, 0.25f, 0.5f, 0.75f, -0.5f};
	for (float fx : fractions) {
		for (float fy : fractions) {
			SCOPED_TRACE(testing::Message() << "at " << 5 + fx << ", " << 6 + fy);
			BRect destination = board->Bounds().OffsetToCopy(BPoint(5 + fx, 6 + fy));
			ASSERT_TRUE(window->Lock());
			const BBitmap* drawn = board.get();
			view->paint = [drawn, destination](BView* target) {
				target->DrawBitmap(drawn, destination);
			};
			view->Invalidate();
			window->Unlock();
			std::unique_ptr<BBitmap> shown = Shown(window);
			ASSERT_NE(shown, nullptr);
			// Window pixels: the view's origin, then the edges rounded, halves up.
			int left = 3 + int(std::floor(5 + fx + 0.5f));
			int top = 2 + int(std::floor(6 + fy + 0.5f));
			int wrong = 0;
			// Covers one pixel beyond each side as well, so a copy that is too large or smeared
			// over its edge is counted.
			for (int y = top - 1; y <= top + 15; y++) {
				for (int x = left - 1; x <= left + 16; x++) {
					bool inside = x >= left && x < left + 16 && y >= top && y < top + 15;
					// The pattern is counted from the copy's own corner, so a shift by a single
					// pixel turns every square wrong. With no tolerance, blended greys count as
					// wrong too.
					Rgb expected = !inside ? kGrey
						: (x - left + y - top) % 2 == 0 ? Rgb{0, 0, 0} : Rgb{255, 255, 255};
					if (!Near(PixelAt(*shown, x, y), expected, 0))
						wrong++;
				}
			}
			EXPECT_EQ(wrong, 0);
		}
	}
	ASSERT_TRUE(window->Lock());
	view->paint = nullptr;
	window->Unlock();
}

// The reduced copy made ahead of a draw is the one the draw takes: both choose it from the
// pixels the rectangle covers, so a fraction that makes a shrink by exactly two still finds it.
TEST(Draw, PreparedReducedCopyIsTheOneDrawn)
{
	PaintWindow paint = MakePaintWindow(BRect(0, 0, 199, 199));
	ShownWindow window(paint.window);
	// Covered pixels decide, not the rectangle's plain width. From 0.5 to 199.9 is columns 1 to
	// 200, so 200 pixels and exactly half of 400; from 0.4 to 200.4 is columns 0 to 200, one too
	// many for a copy. The quarter row expects 30000 bytes, so a half-size step of 120000 bytes
	// must not be kept beside it.
	const struct {
		BRect destination;
		size_t bytes;
	} rows[] = {
		// 200 x 150 pixels of a 400 x 300 bitmap: halved.
		{BRect(0.5, 0.5, 199.9, 149.9), size_t(200) * 150 * 4},
		{BRect(0, 0, 199, 149), size_t(200) * 150 * 4},
		// 201 pixels wide: shrunk by less than two, no copy.
		{BRect(0.4, 0, 200.4, 149), 0},
		// 100 x 75: a quarter.
		{BRect(-0.5, 10.5, 98.5, 85.4), size_t(100) * 75 * 4},
	};
	for (const auto& row : rows) {
		SCOPED_TRACE(testing::Message() << row.destination.left << ", "
			<< row.destination.right);
		std::unique_ptr<BBitmap> prepared = MakeBitmap(400, 300, [](int, int) {
			return 0xff204060u; });
		Canvas::PrepareToDraw(prepared.get(), row.destination);
		EXPECT_EQ(Canvas::DerivedBytes(prepared.get()), row.bytes);

		// A second, equal bitmap: drawing the prepared one couldn't show which copy the draw
		// chooses by itself.
		std::unique_ptr<BBitmap> drawn = MakeBitmap(400, 300, [](int, int) {
			return 0xff204060u; });
		ASSERT_TRUE(window->Lock());
		const BBitmap* bitmap = drawn.get();
		BRect destination = row.destination;
		paint.view->paint = [bitmap, destination](BView* view) {
			view->DrawBitmap(bitmap, destination);
		};
		paint.view->Invalidate();
		window->Unlock();
		Shown(window.Get());
		EXPECT_EQ(Canvas::DerivedBytes(drawn.get()), row.bytes);
		ASSERT_TRUE(window->Lock());
		paint.view->paint = nullptr;
		window->Unlock();
	}
}

TEST(Draw, ReducedCopiesAreMadeOnceAndOnlyForShrinkingByTwoOrMore)
{
	std::unique_ptr<BBitmap> bitmap = MakeBitmap(400, 300, [](int, int) { return 0xff204060u; });
	PaintWindow paint = MakePaintWindow(BRect(0, 0, 199, 199));
	ShownWindow window(paint.window);
	auto drawInto = [&](BRect destination) {
		ASSERT_TRUE(window->Lock());
		const BBitmap* drawn = bitmap.get();
		paint.view->paint = [drawn, destination](BView* view) {
			view->DrawBitmap(drawn, destination);
		};
		paint.view->Invalidate();
		window->Unlock();
		Shown(window.Get());
	};

	// 300 x 225 pixels shrink the bitmap by only a third over, less than two, so nothing is
	// cached.
	drawInto(BRect(0, 0, 299, 224));
	EXPECT_EQ(bitmap->DrawCache(), nullptr);
	drawInto(BRect(0, 0, 99, 74));
	// Kept only to compare addresses; the bitmap still owns the cache.
	void* copies = bitmap->DrawCache().get();
	EXPECT_NE(copies, nullptr);
	// 50 x 37 pixels shrink it about eightfold. The cache made for the fourfold draw has to serve
	// this one too, not be replaced.
	drawInto(BRect(10, 10, 59, 46));
	EXPECT_EQ(bitmap->DrawCache().get(), copies);
	ASSERT_TRUE(window->Lock());
	paint.view->paint = nullptr;
	window->Unlock();
}

TEST(Bitmap, PhotoSizedPixelsAreReusedAfterTheBitmapIsFreed)
{
	const BRect photo(0, 0, 5999, 3999);
	auto first = std::make_unique<BBitmap>(photo);
	ASSERT_TRUE(first->IsValid());
	// Noted before the bitmap is freed and only compared afterwards, never read through.
	void* bits = first->Bits();
	first.reset();
	BBitmap second(photo);
	ASSERT_TRUE(second.IsValid());
	EXPECT_EQ(second.Bits(), bits);
	// A thumbnail does not take (and pin) a photo's memory.
	BBitmap small(BRect(0, 0, 999, 999));
	EXPECT_NE(small.Bits(), bits);
}
