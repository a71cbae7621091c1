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
#include "BitmapReduction.h"

namespace BPrivate {

namespace {

// The drawing library's image surfaces end here; a longer bitmap is drawn from a reduced copy.
constexpr double kMaxSurfaceSide = 32767;

// One reduced copy of a bitmap, kept in the bitmap's draw cache: the pixels are not expected
// to change once a bitmap has been drawn scaled. Only one, so that it costs at most a quarter
// of the bitmap; drawn at another size, it is made again. For a bitmap decoded at the size it
// is shown, and kept without its pixels, it is the decoded picture.
struct ReducedCopy {
	std::mutex lock;
	int factor = 1;
	std::unique_ptr<BBitmap> bitmap;
};

// The smallest power of two that brings a bitmap within what a surface can hold.
int
FactorToFit(BRect bounds)
{
	double longest = std::max(bounds.Width(), bounds.Height()) + 1;
	int factor = 1;
	for (; longest > kMaxSurfaceSide; factor *= 2)
		longest = std::ceil(longest / 2);
	return factor;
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

// The larger of the two scales that take a bitmap of these bounds onto the pixels destination
// covers.
double
ScaleInto(BRect bounds, BRect destination)
{
	double width = bounds.Width() + 1;
	double height = bounds.Height() + 1;
	return std::max(CoveredWidth(destination) / width, CoveredHeight(destination) / height);
}

// The largest power of two that keeps a bitmap at least as large as the drawn size, so that
// what is left is a shrink by less than two, and never one larger than a surface can hold.
// Powers of two, since a block of an odd width beats with fine stripes.
int
FactorFor(BRect bounds, double scale)
{
	int wanted = 1;
	if (scale > 0 && scale <= 0.5)
		wanted = 1 << std::min(int(std::floor(std::log2(1.0 / scale))), 12);
	return std::min(std::max(wanted, FactorToFit(bounds)), kMaxReduction);
}

bool
IsReductionOf(const BBitmap& reduced, BRect bounds, int factor)
{
	return reduced.IsValid() && reduced.HasPixels()
		&& int(reduced.Bounds().right) + 1 == (int(bounds.right) + factor) / factor
		&& int(reduced.Bounds().bottom) + 1 == (int(bounds.bottom) + factor) / factor;
}

// The copy to draw from when the bitmap is drawn at scale (below 1 shrinks), or the bitmap
// itself.
const BBitmap*
SourceFor(const BBitmap* bitmap, double scale)
{
	int wanted = FactorFor(bitmap->Bounds(), scale);
	std::shared_ptr<void>& slot = bitmap->DrawCache();
	// Held here: pixels brought back of another size (the file changed) drop the bitmap's
	// copy, which this draw may still be drawing from.
	std::shared_ptr<void> held = slot;
	if (wanted <= 1) {
		// Its pixels are brought back for this draw; where they cannot be (the file is
		// gone), what is left of them is drawn.
		if (!bitmap->HasPixels() && bitmap->Bits() == nullptr && held != nullptr) {
			auto* copy = static_cast<ReducedCopy*>(held.get());
			std::lock_guard guard(copy->lock);
			if (copy->bitmap != nullptr)
				return copy->bitmap.get();
		}
		return bitmap;
	}
	if (held == nullptr)
		held = slot = std::make_shared<ReducedCopy>();
	auto* copy = static_cast<ReducedCopy*>(held.get());
	{
		std::lock_guard guard(copy->lock);
		if (copy->bitmap != nullptr && copy->factor == wanted)
			return copy->bitmap.get();
	}
	if (!bitmap->HasPixels()) {
		// Kept reduced: a larger copy gives a smaller one at once; a smaller one is not
		// enlarged but decoded again at the size wanted, before this draw.
		std::unique_ptr<BBitmap> made;
		{
			std::lock_guard guard(copy->lock);
			if (copy->bitmap != nullptr && copy->factor < wanted)
				made = ReduceBitmap(*copy->bitmap, wanted / copy->factor);
		}
		if (made == nullptr)
			made = bitmap->ReducedPixels(wanted);
		if (made != nullptr && IsReductionOf(*made, bitmap->Bounds(), wanted)) {
			std::lock_guard guard(copy->lock);
			copy->bitmap = std::move(made);
			copy->factor = wanted;
			return copy->bitmap.get();
		}
		made.reset();
		// Nothing reduced to be had: the full pixels are brought back; where they cannot be
		// either, what is left is drawn.
		if (bitmap->Bits() == nullptr) {
			std::lock_guard guard(copy->lock);
			return copy->bitmap != nullptr ? copy->bitmap.get() : bitmap;
		}
		// Another picture now, of other bounds: drawn whole this once; the view places it
		// anew.
		if (bitmap->DrawCache() != held)
			return bitmap;
	}

	std::lock_guard guard(copy->lock);
	if (copy->bitmap == nullptr || copy->factor != wanted) {
		// The old copy goes first, so that two are never held at once.
		copy->bitmap.reset();
		copy->bitmap = ReduceBitmap(*bitmap, wanted);
		copy->factor = wanted;
	}
	if (copy->bitmap == nullptr)
		return bitmap;
	return copy->bitmap.get();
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

int
Canvas::ReductionFor(BRect bounds, BRect destination)
{
	if (!bounds.IsValid() || !destination.IsValid())
		return 1;
	return FactorFor(bounds, ScaleInto(bounds, destination));
}

void
Canvas::KeepReducedCopy(const BBitmap& bitmap, std::unique_ptr<BBitmap> copy, int factor)
{
	if (copy == nullptr || factor <= 1 || !IsReductionOf(*copy, bitmap.Bounds(), factor))
		return;
	auto made = std::make_shared<ReducedCopy>();
	made->factor = factor;
	made->bitmap = std::move(copy);
	bitmap.DrawCache() = std::move(made);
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
		SourceFor(bitmap, ScaleInto(bitmap->Bounds(), destination));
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
	const BBitmap* source = SourceFor(bitmap, ScaleInto(bitmap->Bounds(), destination));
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
