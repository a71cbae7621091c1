#include "Canvas.h"

#include <cairo.h>

#include <bit>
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
// Larger reductions than this are finished by the drawing library.
constexpr int kMaxFactor = 4096;

// One reduced copy of a bitmap, kept in the bitmap's draw cache: the pixels are not expected
// to change once a bitmap has been drawn scaled. Only one, so that it costs at most a quarter
// of the bitmap; drawn at another size, it is made again.
struct ReducedCopy {
	std::mutex lock;
	int factor = 1;
	std::unique_ptr<BBitmap> bitmap;
};

// Averages each factor x factor block of premultiplied pixels; the blocks at the right and
// bottom edges average what they hold.
std::unique_ptr<BBitmap>
ReduceBy(const BBitmap& source, int factor)
{
	int sourceWidth = int(source.Bounds().right) + 1;
	int sourceHeight = int(source.Bounds().bottom) + 1;
	int width = (sourceWidth + factor - 1) / factor;
	int height = (sourceHeight + factor - 1) / factor;
	auto reduced = std::make_unique<BBitmap>(BRect(0, 0, width - 1, height - 1), B_RGBA32);
	if (!reduced->IsValid())
		return nullptr;

	const uint8* sourceBits = static_cast<const uint8*>(source.Bits());
	uint8* bits = static_cast<uint8*>(reduced->Bits());
	size_t sourceStride = size_t(source.BytesPerRow());
	size_t stride = size_t(reduced->BytesPerRow());

	auto reduceRows = [&](int firstRow, int endRow) {
		// The block's rows are summed byte by byte into one row of sums first, a loop the
		// compiler turns into vector additions; the sums of each block's columns follow,
		// which touch a factor fewer values. The sum of a kMaxFactor x kMaxFactor block of bytes,
		// rounded, still fits 32 bits.
		size_t rowBytes = size_t(sourceWidth) * 4;
		std::vector<uint32> columns(rowBytes);
		for (int y = firstRow; y < endRow; y++) {
			std::fill(columns.begin(), columns.end(), 0);
			int top = y * factor;
			int bottom = std::min(top + factor, sourceHeight);
			for (int row = top; row < bottom; row++) {
				const uint8* in = sourceBits + sourceStride * size_t(row);
				uint32* sums = columns.data();
				for (size_t i = 0; i < rowBytes; i++)
					sums[i] += in[i];
			}
			uint8* out = bits + stride * size_t(y);
			uint32 blockHeight = uint32(bottom - top);
			for (int block = 0; block < width; block++) {
				int left = block * factor;
				int right = std::min(left + factor, sourceWidth);
				// A pixel's four channel sums as one vector.
				using Lanes = uint32 __attribute__((vector_size(16)));
				Lanes sum = {0, 0, 0, 0};
				for (const uint32* pixel = columns.data() + size_t(left) * 4,
						*end = columns.data() + size_t(right) * 4; pixel < end; pixel += 4) {
					Lanes lanes;
					memcpy(&lanes, pixel, sizeof(lanes));
					sum += lanes;
				}
				uint32 count = uint32(right - left) * blockHeight;
				Lanes rounded = sum + count / 2;
				// Whole blocks hold a power of two of pixels: a shift instead of a division.
				if ((count & (count - 1)) == 0)
					rounded >>= std::countr_zero(count);
				else
					rounded /= count;
				uint8* target = out + size_t(block) * 4;
				for (int channel = 0; channel < 4; channel++)
					target[channel] = uint8(rounded[channel]);
			}
		}
	};

	// A photo's reduction is memory-bound work worth sharing among a few cores.
	int64 pixels = int64(sourceWidth) * sourceHeight;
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

// The smallest power of two that brings a bitmap within what a surface can hold.
int
FactorToFit(const BBitmap* bitmap)
{
	double longest = std::max(bitmap->Bounds().Width(), bitmap->Bounds().Height()) + 1;
	int factor = 1;
	for (; longest > kMaxSurfaceSide; factor *= 2)
		longest = std::ceil(longest / 2);
	return factor;
}

// The copy to draw from when the bitmap is drawn at scale (below 1 shrinks): reduced by the
// largest power of two that keeps it at least as large as the drawn size, so that what is
// left is a shrink by less than two, and never one larger than a surface can hold. Powers of
// two, since a block of an odd width beats with fine stripes.
const BBitmap*
SourceFor(const BBitmap* bitmap, double scale)
{
	int wanted = 1;
	if (scale > 0 && scale <= 0.5)
		wanted = 1 << std::min(int(std::floor(std::log2(1.0 / scale))), 12);
	wanted = std::min(std::max(wanted, FactorToFit(bitmap)), kMaxFactor);
	if (wanted <= 1)
		return bitmap;
	std::shared_ptr<void>& slot = bitmap->DrawCache();
	if (slot == nullptr)
		slot = std::make_shared<ReducedCopy>();
	auto* copy = static_cast<ReducedCopy*>(slot.get());
	{
		std::lock_guard guard(copy->lock);
		if (copy->bitmap != nullptr && copy->factor == wanted)
			return copy->bitmap.get();
	}
	// A bitmap kept without its pixels has them brought back before its copy goes, which
	// may be what they are made from.
	if (bitmap->Bits() == nullptr)
		return bitmap;

	std::lock_guard guard(copy->lock);
	if (copy->bitmap == nullptr || copy->factor != wanted) {
		// The old copy goes first, so that two are never held at once.
		copy->bitmap.reset();
		copy->bitmap = ReduceBy(*bitmap, wanted);
		copy->factor = wanted;
	}
	if (copy->bitmap == nullptr)
		return bitmap;
	return copy->bitmap.get();
}

// The pixel a coordinate names: the one it lies on, halves rounding up.
double
PixelOf(double coordinate)
{
	return std::floor(coordinate + 0.5);
}

// How many pixels a rectangle covers each way: from the pixel of its left edge to the pixel
// of its right edge, both included. Where the rectangle lies does not change it, as long as it
// moves by whole pixels.
double
CoveredWidth(BRect rect)
{
	return PixelOf(rect.right) - PixelOf(rect.left) + 1;
}

double
CoveredHeight(BRect rect)
{
	return PixelOf(rect.bottom) - PixelOf(rect.top) + 1;
}

// The larger of the two scales that take the bitmap onto the pixels destination covers.
double
ScaleInto(const BBitmap* bitmap, BRect destination)
{
	double width = bitmap->Bounds().Width() + 1;
	double height = bitmap->Bounds().Height() + 1;
	return std::max(CoveredWidth(destination) / width, CoveredHeight(destination) / height);
}

} // namespace

size_t
Canvas::DerivedBytes(const BBitmap* bitmap)
{
	if (bitmap == nullptr || bitmap->DrawCache() == nullptr)
		return 0;
	auto* copy = static_cast<ReducedCopy*>(bitmap->DrawCache().get());
	std::lock_guard guard(copy->lock);
	if (copy->bitmap == nullptr)
		return 0;
	return size_t(copy->bitmap->BytesPerRow()) * (size_t(copy->bitmap->Bounds().bottom) + 1);
}

std::unique_ptr<BBitmap>
Canvas::FromReducedCopy(const BBitmap& bitmap)
{
	if (!bitmap.IsValid() || bitmap.DrawCache() == nullptr)
		return nullptr;
	auto* copy = static_cast<ReducedCopy*>(bitmap.DrawCache().get());
	std::lock_guard guard(copy->lock);
	if (copy->bitmap == nullptr)
		return nullptr;
	auto enlarged = std::make_unique<BBitmap>(bitmap.Bounds(), bitmap.ColorSpace());
	if (!enlarged->IsValid())
		return nullptr;
	const BBitmap& reduced = *copy->bitmap;
	int factor = copy->factor;
	int width = int(bitmap.Bounds().right) + 1;
	int height = int(bitmap.Bounds().bottom) + 1;
	int reducedWidth = int(reduced.Bounds().right) + 1;
	int reducedHeight = int(reduced.Bounds().bottom) + 1;
	const uint8* from = static_cast<const uint8*>(reduced.Bits());
	uint8* to = static_cast<uint8*>(enlarged->Bits());
	for (int y = 0; y < height; y++) {
		const uint32* in = reinterpret_cast<const uint32*>(
			from + size_t(reduced.BytesPerRow()) * size_t(std::min(y / factor, reducedHeight - 1)));
		uint32* out = reinterpret_cast<uint32*>(to + size_t(enlarged->BytesPerRow()) * size_t(y));
		for (int x = 0; x < width; x++)
			out[x] = in[std::min(x / factor, reducedWidth - 1)];
	}
	return enlarged;
}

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
Canvas::PrepareToDraw(const BBitmap* bitmap, BRect destination)
{
	if (bitmap != nullptr && bitmap->IsValid() && destination.IsValid())
		SourceFor(bitmap, ScaleInto(bitmap, destination));
}

void
Canvas::DrawBitmap(const BBitmap* bitmap, BRect destination)
{
	if (bitmap == nullptr || !bitmap->IsValid() || !destination.IsValid())
		return;
	double coveredWidth = CoveredWidth(destination);
	double coveredHeight = CoveredHeight(destination);
	if (coveredWidth <= 0 || coveredHeight <= 0)
		return;
	const BBitmap* source = SourceFor(bitmap, ScaleInto(bitmap, destination));
	cairo_surface_t* surface = source->Surface();
	if (surface == nullptr)
		return;
	double sourceWidth = source->Bounds().Width() + 1;
	double sourceHeight = source->Bounds().Height() + 1;

	// The pixels are found in the buffer, so that the view's origin moves them by whole pixels.
	double left = destination.left;
	double top = destination.top;
	cairo_user_to_device(fCairo, &left, &top);
	left = PixelOf(left);
	top = PixelOf(top);

	cairo_save(fCairo);
	cairo_identity_matrix(fCairo);
	cairo_pattern_t* pattern;
	if (source == bitmap && coveredWidth == sourceWidth && coveredHeight == sourceHeight) {
		// One bitmap pixel on each buffer pixel: copied as it is, whatever the fractions of
		// the rectangle.
		cairo_set_source_surface(fCairo, surface, left, top);
		pattern = cairo_get_source(fCairo);
		cairo_pattern_set_filter(pattern, CAIRO_FILTER_NEAREST);
	} else {
		cairo_translate(fCairo, left, top);
		cairo_scale(fCairo, coveredWidth / sourceWidth, coveredHeight / sourceHeight);
		cairo_set_source_surface(fCairo, surface, 0, 0);
		pattern = cairo_get_source(fCairo);
		// What is left after the reduced copy is a shrink by less than two, where bilinear
		// sampling does not alias; enlarging uses the good filter.
		bool shrinks = coveredWidth < sourceWidth || coveredHeight < sourceHeight;
		cairo_pattern_set_filter(pattern, shrinks ? CAIRO_FILTER_BILINEAR : CAIRO_FILTER_GOOD);
		left = top = 0;
	}
	// Edge pixels are not blended with the transparent outside of the bitmap.
	cairo_pattern_set_extend(pattern, CAIRO_EXTEND_PAD);
	cairo_rectangle(fCairo, left, top, sourceWidth, sourceHeight);
	cairo_fill(fCairo);
	cairo_restore(fCairo);
}

} // namespace BPrivate
