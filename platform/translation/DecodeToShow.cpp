#include "DecodeToShow.h"

#include "Canvas.h"
#include "Translator.h"
#include "TranslatorRoster.h"

namespace BPrivate {

namespace {

int
FactorForPlacement(void* context, int32 width, int32 height)
{
	const Placement& placement = *static_cast<const Placement*>(context);
	BRect bounds(0, 0, float(width - 1), float(height - 1));
	return Canvas::ReductionFor(bounds, placement(bounds));
}

// A reduction asked for again: by the same factor, and only of a picture of the size kept.
struct Again {
	int32 width;
	int32 height;
	int factor;

	static int Choose(void* context, int32 width, int32 height)
	{
		const Again& again = *static_cast<const Again*>(context);
		return width == again.width && height == again.height ? again.factor : 0;
	}
};

// The reduced picture as a bitmap of the full picture's bounds without pixels, or null when
// the reduction does not add up.
std::unique_ptr<BBitmap>
KeepReduced(std::unique_ptr<BBitmap> reduced, const Reduction& reduction,
	BBitmap::PixelRestorer restore)
{
	if (reduced == nullptr || reduction.fullWidth <= 0 || reduction.fullHeight <= 0)
		return nullptr;
	std::unique_ptr<BBitmap> kept = BBitmap::WithoutPixels(
		BRect(0, 0, float(reduction.fullWidth - 1), float(reduction.fullHeight - 1)),
		reduced->ColorSpace(), std::move(restore));
	if (kept == nullptr)
		return nullptr;
	kept->SetAnimated(reduced->IsAnimated());
	Canvas::KeepReducedCopy(*kept, std::move(reduced), reduction.factor);
	if (Canvas::DerivedBytes(kept.get()) == 0)
		return nullptr;
	return kept;
}

} // namespace

BBitmap::PixelRestorer
RestorerFor(const BTranslatorRoster& roster, const std::string& path)
{
	return [&roster, path](const BBitmap& kept, int factor) -> std::unique_ptr<BBitmap> {
		if (factor <= 1)
			return std::unique_ptr<BBitmap>(roster.DecodeFile(path.c_str()));
		Again again{int32(kept.Bounds().right) + 1, int32(kept.Bounds().bottom) + 1, factor};
		Reduction reduction;
		reduction.choose = Again::Choose;
		reduction.context = &again;
		std::unique_ptr<BBitmap> reduced(roster.DecodeFile(path.c_str(), &reduction));
		if (reduced == nullptr || reduction.factor != factor)
			return nullptr;
		return reduced;
	};
}

std::unique_ptr<BBitmap>
DecodeToShow(const BTranslatorRoster& roster, const std::string& path, const Placement& placement)
{
	if (placement == nullptr)
		return std::unique_ptr<BBitmap>(roster.DecodeFile(path.c_str()));
	Reduction reduction;
	reduction.choose = FactorForPlacement;
	reduction.context = const_cast<Placement*>(&placement);
	std::unique_ptr<BBitmap> decoded(roster.DecodeFile(path.c_str(), &reduction));
	if (decoded == nullptr || reduction.factor <= 1)
		return decoded;
	std::unique_ptr<BBitmap> kept = KeepReduced(std::move(decoded), reduction,
		RestorerFor(roster, path));
	if (kept != nullptr)
		return kept;
	// A reduction that does not add up is not shown: the full picture is.
	return std::unique_ptr<BBitmap>(roster.DecodeFile(path.c_str()));
}

} // namespace BPrivate
