#include "Canvas.h"

#include <cairo.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

#include "Bitmap.h"

namespace BPrivate {

namespace {

constexpr int64 kParallelPixels = 1 << 20;
constexpr unsigned kMaxWorkers = 4;
// The drawing library's image surfaces end here; a longer bitmap is drawn from a reduced copy.
constexpr double kMaxSurfaceSide = 32767;

// Copies of one bitmap, each half the size of the one before, kept in the bitmap's draw
// cache. The pixels are not expected to change once a bitmap has been drawn scaled.
struct ReducedCopies {
	std::mutex lock;
	std::vector<std::unique_ptr<BBitmap>> levels;
};

// Averages each 2x2 block of premultiplied pixels; an odd last row or column is averaged
// with itself. Two 8-bit channels at a time in 16-bit lanes.
std::unique_ptr<BBitmap>
ReduceByHalf(const BBitmap& source)
{
	int sourceWidth = int(source.Bounds().right) + 1;
	int sourceHeight = int(source.Bounds().bottom) + 1;
	int width = (sourceWidth + 1) / 2;
	int height = (sourceHeight + 1) / 2;
	auto reduced = std::make_unique<BBitmap>(BRect(0, 0, width - 1, height - 1), B_RGBA32);
	if (!reduced->IsValid())
		return nullptr;

	const uint8* sourceBits = static_cast<const uint8*>(source.Bits());
	uint8* bits = static_cast<uint8*>(reduced->Bits());
	size_t sourceStride = size_t(source.BytesPerRow());
	size_t stride = size_t(reduced->BytesPerRow());
	constexpr uint32 kLanes = 0x00ff00ff;

	auto reduceRows = [&](int firstRow, int endRow) {
		for (int y = firstRow; y < endRow; y++) {
			const uint32* row0 = reinterpret_cast<const uint32*>(sourceBits
				+ sourceStride * size_t(2 * y));
			const uint32* row1 = reinterpret_cast<const uint32*>(sourceBits
				+ sourceStride * size_t(std::min(2 * y + 1, sourceHeight - 1)));
			uint32* out = reinterpret_cast<uint32*>(bits + stride * size_t(y));
			for (int x = 0; x < width; x++) {
				int x0 = 2 * x;
				int x1 = std::min(x0 + 1, sourceWidth - 1);
				uint32 a = row0[x0], b = row0[x1], c = row1[x0], d = row1[x1];
				uint32 low = (a & kLanes) + (b & kLanes) + (c & kLanes) + (d & kLanes)
					+ 0x00020002;
				uint32 high = ((a >> 8) & kLanes) + ((b >> 8) & kLanes) + ((c >> 8) & kLanes)
					+ ((d >> 8) & kLanes) + 0x00020002;
				out[x] = ((low >> 2) & kLanes) | (((high >> 2) & kLanes) << 8);
			}
		}
	};

	// A photo's first reduction is memory-bound work worth sharing among a few cores.
	int64 pixels = int64(width) * height;
	int workers = pixels < kParallelPixels ? 1
		: int(std::clamp(std::thread::hardware_concurrency(), 1u, kMaxWorkers));
	std::vector<std::thread> threads;
	int rowsEach = (height + workers - 1) / workers;
	for (int worker = 1; worker < workers; worker++) {
		int first = worker * rowsEach;
		if (first >= height)
			break;
		int end = std::min(height, first + rowsEach);
		try {
			threads.emplace_back(reduceRows, first, end);
		} catch (const std::system_error&) {
			// No thread to be had: this one does the rows.
			reduceRows(first, end);
		}
	}
	reduceRows(0, std::min(height, rowsEach));
	for (std::thread& thread : threads)
		thread.join();
	return reduced;
}

// How many halvings bring a bitmap within what a surface can hold.
int
LevelsToFit(const BBitmap* bitmap)
{
	double longest = std::max(bitmap->Bounds().Width(), bitmap->Bounds().Height()) + 1;
	int levels = 0;
	for (; longest > kMaxSurfaceSide; levels++)
		longest = std::ceil(longest / 2);
	return levels;
}

// The copy to draw from when the bitmap is drawn at scale (below 1 shrinks): the largest
// level that is still at least as large as the drawn size, so that what is left is a shrink
// by less than two, and never one larger than a surface can hold.
const BBitmap*
SourceFor(const BBitmap* bitmap, double scale)
{
	int wanted = scale > 0 && scale <= 0.5 ? int(std::floor(std::log2(1.0 / scale))) : 0;
	wanted = std::max(wanted, LevelsToFit(bitmap));
	if (wanted == 0)
		return bitmap;
	std::shared_ptr<void>& slot = bitmap->DrawCache();
	if (slot == nullptr)
		slot = std::make_shared<ReducedCopies>();
	auto* copies = static_cast<ReducedCopies*>(slot.get());

	std::lock_guard guard(copies->lock);
	while (int(copies->levels.size()) < wanted) {
		const BBitmap& from = copies->levels.empty() ? *bitmap : *copies->levels.back();
		if (from.Bounds().right < 1 && from.Bounds().bottom < 1)
			break;
		std::unique_ptr<BBitmap> next = ReduceByHalf(from);
		if (next == nullptr)
			break;
		copies->levels.push_back(std::move(next));
	}
	if (copies->levels.empty())
		return bitmap;
	size_t level = std::min(size_t(wanted), copies->levels.size());
	return copies->levels[level - 1].get();
}

} // namespace

Canvas::Canvas(cairo_surface_t* target)
	:
	fCairo(cairo_create(target))
{
}

Canvas::~Canvas()
{
	cairo_destroy(fCairo);
}

void
Canvas::SetOrigin(BPoint origin, BRect clip)
{
	cairo_identity_matrix(fCairo);
	cairo_reset_clip(fCairo);
	cairo_rectangle(fCairo, clip.left, clip.top, clip.Width() + 1, clip.Height() + 1);
	cairo_clip(fCairo);
	cairo_translate(fCairo, origin.x, origin.y);
}

void
Canvas::FillRect(BRect rect, rgb_color color)
{
	if (!rect.IsValid())
		return;
	cairo_set_source_rgba(fCairo, color.red / 255.0, color.green / 255.0, color.blue / 255.0,
		color.alpha / 255.0);
	cairo_rectangle(fCairo, rect.left, rect.top, rect.Width() + 1, rect.Height() + 1);
	cairo_fill(fCairo);
}

void
Canvas::DrawBitmap(const BBitmap* bitmap, BRect destination)
{
	if (bitmap == nullptr || !bitmap->IsValid() || !destination.IsValid())
		return;
	double width = bitmap->Bounds().Width() + 1;
	double height = bitmap->Bounds().Height() + 1;
	double destinationWidth = destination.Width() + 1.0;
	double destinationHeight = destination.Height() + 1.0;
	double scale = std::max(destinationWidth / width, destinationHeight / height);

	const BBitmap* source = SourceFor(bitmap, scale);
	cairo_surface_t* surface = source->Surface();
	if (surface == nullptr)
		return;
	double sourceWidth = source->Bounds().Width() + 1;
	double sourceHeight = source->Bounds().Height() + 1;

	cairo_save(fCairo);
	cairo_translate(fCairo, destination.left, destination.top);
	cairo_scale(fCairo, destinationWidth / sourceWidth, destinationHeight / sourceHeight);
	cairo_set_source_surface(fCairo, surface, 0, 0);
	cairo_pattern_t* pattern = cairo_get_source(fCairo);
	// What is left after the reduced copy is a shrink by less than two, where bilinear
	// sampling does not alias; enlarging uses the good filter.
	bool shrinks = destinationWidth < sourceWidth || destinationHeight < sourceHeight;
	cairo_pattern_set_filter(pattern, shrinks ? CAIRO_FILTER_BILINEAR : CAIRO_FILTER_GOOD);
	// Edge pixels are not blended with the transparent outside of the bitmap.
	cairo_pattern_set_extend(pattern, CAIRO_EXTEND_PAD);
	cairo_rectangle(fCairo, 0, 0, sourceWidth, sourceHeight);
	cairo_fill(fCairo);
	cairo_restore(fCairo);
}

} // namespace BPrivate
