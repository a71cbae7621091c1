#include "ColorConversion.h"

#include <lcms2.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <list>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "DecoderSettings.h"
#include "MatrixShaper.h"
#include "ParallelFor.h"
#include "Pixels.h"

namespace BPrivate {

namespace {

#if __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
constexpr cmsUInt32Number kNativeFormat = TYPE_BGRA_8;
#else
constexpr cmsUInt32Number kNativeFormat = TYPE_ARGB_8;
#endif

// Transforms kept: a folder of photos rarely holds more than a few distinct profiles.
constexpr size_t kCachedTransforms = 8;
// Below this many pixels one thread is quicker than starting others.
constexpr size_t kPixelsPerThread = size_t(1) << 19;
constexpr unsigned kMaxThreads = 16;
// The rows a thread takes at a time: enough to make taking them cheap, few enough to share
// out evenly.
constexpr size_t kBandPixels = size_t(1) << 16;

struct ProfileCloser {
	void operator()(void* profile) const { cmsCloseProfile(profile); }
};
using Profile = std::unique_ptr<void, ProfileCloser>;

struct TransformDeleter {
	void operator()(void* transform) const { cmsDeleteTransform(transform); }
};
using Transform = std::unique_ptr<void, TransformDeleter>;

struct ContextDeleter {
	void operator()(cmsContext context) const { cmsDeleteContext(context); }
};

// One conversion: the fast path where both profiles allow it, else the library's transform.
struct Conversion {
	Transform transform;
	std::unique_ptr<MatrixShaper> fast;

	// Straight colour in the drawing format's order, in place.
	void Run(uint32* pixels, size_t count) const
	{
		if (fast != nullptr)
			fast->Convert(pixels, count);
		else
			cmsDoTransform(transform.get(), pixels, pixels, cmsUInt32Number(count));
	}
};

// A conversion, or none when converting would change nothing (or cannot be done).
struct CachedTransform {
	uint64 key = 0;
	std::shared_ptr<const Conversion> conversion;
};

bool
ProfileUsable(cmsHPROFILE profile, cmsColorSpaceSignature space)
{
	if (profile == nullptr || cmsGetColorSpace(profile) != space)
		return false;
	cmsProfileClassSignature kind = cmsGetDeviceClass(profile);
	return kind != cmsSigLinkClass && kind != cmsSigAbstractClass
		&& kind != cmsSigNamedColorClass;
}

cmsCIExyY
XY(const double* xy)
{
	return {xy[0], xy[1], 1.0};
}

// An RGB profile from primaries, white point and transfer curve.
Profile
ParametricProfile(cmsContext context, const ColorDescription& description)
{
	cmsCIExyY white = XY(description.white);
	cmsCIExyYTRIPLE primaries = {XY(description.red), XY(description.green),
		XY(description.blue)};
	cmsToneCurve* curve;
	if (description.transfer == ColorDescription::Transfer::kGamma) {
		curve = cmsBuildGamma(context, description.gamma);
	} else {
		const cmsFloat64Number srgb[] = {2.4, 1.0 / 1.055, 0.055 / 1.055, 1.0 / 12.92, 0.04045};
		curve = cmsBuildParametricToneCurve(context, 4, srgb);
	}
	if (curve == nullptr)
		return nullptr;
	cmsToneCurve* curves[3] = {curve, curve, curve};
	Profile profile(cmsCreateRGBProfileTHR(context, &white, &primaries, curves));
	cmsFreeToneCurve(curve);
	return profile;
}

// A coarse grid of colours and every grey.
std::vector<uint32>
Samples()
{
	std::vector<uint32> samples;
	for (uint32 r = 0; r < 256; r += 17) {
		for (uint32 g = 0; g < 256; g += 17) {
			for (uint32 b = 0; b < 256; b += 17)
				samples.push_back(OpaquePixel(r, g, b));
		}
	}
	for (uint32 v = 0; v < 256; v++)
		samples.push_back(OpaquePixel(v, v, v));
	return samples;
}

int
LargestDifference(const std::vector<uint32>& a, const std::vector<uint32>& b)
{
	int largest = 0;
	for (size_t i = 0; i < a.size(); i++) {
		for (int shift = 0; shift < 24; shift += 8) {
			largest = std::max(largest,
				std::abs(int((a[i] >> shift) & 0xff) - int((b[i] >> shift) & 0xff)));
		}
	}
	return largest;
}

// The output profile and the transforms made for it. Transforms are made without lcms's
// one-pixel cache, so several threads may use one at a time.
class TransformCache {
public:
	TransformCache() : fContext(cmsCreateContext(nullptr, nullptr)) {}

	bool HasOutputProfile() const { return fHasOutput.load(std::memory_order_acquire); }

	std::vector<uint8> Output()
	{
		std::lock_guard guard(fLock);
		return fOutput;
	}

	void SetOutput(const void* data, size_t size)
	{
		std::lock_guard guard(fLock);
		fOutput.clear();
		fTransforms.clear();
		if (data != nullptr && size > 0 && size <= kMaxProfileSize && fContext != nullptr) {
			Profile profile(cmsOpenProfileFromMemTHR(fContext.get(), data,
				cmsUInt32Number(size)));
			bool usable = ProfileUsable(profile.get(), cmsSigRgbData)
				&& (cmsIsMatrixShaper(profile.get())
					|| cmsIsCLUT(profile.get(), INTENT_PERCEPTUAL, LCMS_USED_AS_OUTPUT));
			if (usable) {
				const uint8* bytes = static_cast<const uint8*>(data);
				fOutput.assign(bytes, bytes + size);
			}
		}
		fHasOutput.store(!fOutput.empty(), std::memory_order_release);
	}

	// The transform for this description and layout, made on first use; null when there is
	// nothing to do.
	std::shared_ptr<const Conversion> Find(const ColorDescription& description, cmsUInt32Number inputFormat,
		cmsUInt32Number outputFormat, bool cmyk)
	{
		std::string_view bytes;
		std::string parameters;
		if (!description.profile.empty()) {
			bytes = std::string_view(reinterpret_cast<const char*>(description.profile.data()),
				description.profile.size());
		} else if (!description.IsSRGB()) {
			parameters.append(reinterpret_cast<const char*>(&description.white),
				sizeof(double) * 8);
			parameters.append(reinterpret_cast<const char*>(&description.gamma), sizeof(double));
			parameters.push_back(char(description.transfer));
			bytes = parameters;
		}
		uint64 key = std::hash<std::string_view>()(bytes) * 31 + inputFormat;
		key = key * 31 + outputFormat;
		key = key * 31 + bytes.size();

		std::lock_guard guard(fLock);
		for (auto entry = fTransforms.begin(); entry != fTransforms.end(); entry++) {
			if (entry->key == key) {
				fTransforms.splice(fTransforms.begin(), fTransforms, entry);
				return entry->conversion;
			}
		}
		CachedTransform made{key, Make(description, inputFormat, outputFormat, cmyk)};
		fTransforms.push_front(made);
		if (fTransforms.size() > kCachedTransforms)
			fTransforms.pop_back();
		return made.conversion;
	}

private:
	std::shared_ptr<const Conversion> Make(const ColorDescription& description, cmsUInt32Number inputFormat,
		cmsUInt32Number outputFormat, bool cmyk)
	{
		cmsContext context = fContext.get();
		if (context == nullptr)
			return nullptr;
		Profile input;
		if (!description.profile.empty()) {
			if (description.profile.size() > kMaxProfileSize)
				return nullptr;
			input.reset(cmsOpenProfileFromMemTHR(context, description.profile.data(),
				cmsUInt32Number(description.profile.size())));
		} else if (description.IsSRGB()) {
			input.reset(cmsCreate_sRGBProfileTHR(context));
		} else {
			input = ParametricProfile(context, description);
		}
		if (!ProfileUsable(input.get(), cmyk ? cmsSigCmykData : cmsSigRgbData))
			return nullptr;
		Profile output(fOutput.empty() ? cmsCreate_sRGBProfileTHR(context)
			: cmsOpenProfileFromMemTHR(context, fOutput.data(), cmsUInt32Number(fOutput.size())));
		if (output == nullptr)
			return nullptr;
		// Alpha is not touched: the bytes in its place stay as they were.
		cmsUInt32Number flags = cmsFLAGS_NOCACHE;
		if (cmyk)
			flags |= cmsFLAGS_BLACKPOINTCOMPENSATION;
		Transform transform(cmsCreateTransformTHR(context, input.get(), inputFormat,
			output.get(), outputFormat, INTENT_PERCEPTUAL, flags));
		if (transform == nullptr)
			return nullptr;
		auto conversion = std::make_shared<Conversion>();
		if (!cmyk) {
			// sRGB profiles embedded in sRGB files need no work at all.
			std::vector<uint32> samples = Samples();
			std::vector<uint32> converted(samples.size());
			cmsDoTransform(transform.get(), samples.data(), converted.data(),
				cmsUInt32Number(samples.size()));
			if (LargestDifference(samples, converted) <= 1)
				return nullptr;
			// The fast path is taken where it agrees with the library within rounding.
			conversion->fast = MatrixShaper::Make(input.get(), output.get());
			if (conversion->fast != nullptr) {
				std::vector<uint32> fast = samples;
				conversion->fast->Convert(fast.data(), fast.size());
				if (LargestDifference(fast, converted) > 2)
					conversion->fast.reset();
			}
		}
		conversion->transform = std::move(transform);
		return conversion;
	}

	std::unique_ptr<std::remove_pointer_t<cmsContext>, ContextDeleter> fContext;
	std::mutex fLock;
	std::vector<uint8> fOutput;
	std::atomic<bool> fHasOutput = false;
	std::list<CachedTransform> fTransforms;
};

TransformCache&
Cache()
{
	static TransformCache cache;
	return cache;
}

// Premultiplied colour back to straight colour, for the row of a bitmap with alpha.
void
Unpremultiply(const uint32* source, uint32* target, int32 count)
{
	for (int32 x = 0; x < count; x++) {
		uint32 pixel = source[x];
		uint32 alpha = pixel >> 24;
		if (alpha == 255 || alpha == 0) {
			target[x] = pixel;
			continue;
		}
		auto divide = [alpha](uint32 value) {
			return std::min<uint32>(255, (value * 255 + alpha / 2) / alpha);
		};
		target[x] = alpha << 24 | divide((pixel >> 16) & 0xff) << 16
			| divide((pixel >> 8) & 0xff) << 8 | divide(pixel & 0xff);
	}
}

// Rows [from, to) through the transform, in place. Rows with alpha go through straight
// colour in a row of scratch memory.
void
ConvertRows(const Conversion* conversion, BBitmap* bitmap, int32 from, int32 to,
	PixelLayout layout, bool alpha)
{
	if (from >= to)
		return;
	int32 width = PixelWidth(bitmap);
	cmsUInt32Number stride = cmsUInt32Number(bitmap->BytesPerRow());
	if (conversion->fast != nullptr && !alpha) {
		for (int32 y = from; y < to; y++)
			conversion->fast->Convert(PixelRow(bitmap, y), size_t(width));
		return;
	}
	if (!alpha) {
		uint32* first = PixelRow(bitmap, from);
		cmsDoTransformLineStride(conversion->transform.get(), first, first,
			cmsUInt32Number(width), cmsUInt32Number(to - from), stride, stride, 0, 0);
		if (layout != PixelLayout::kInvertedCMYK)
			return;
		// The ink bytes' last one sits where alpha goes.
		for (int32 y = from; y < to; y++) {
			uint32* row = PixelRow(bitmap, y);
			for (int32 x = 0; x < width; x++)
				row[x] |= 0xff000000u;
		}
		return;
	}
	std::vector<uint32> scratch(size_t(width), 0);
	for (int32 y = from; y < to; y++) {
		uint32* row = PixelRow(bitmap, y);
		Unpremultiply(row, scratch.data(), width);
		conversion->Run(scratch.data(), size_t(width));
		for (int32 x = 0; x < width; x++) {
			uint32 pixel = scratch[x];
			uint32 a = row[x] >> 24;
			row[x] = PremultipliedPixel((pixel >> 16) & 0xff, (pixel >> 8) & 0xff, pixel & 0xff,
				a);
		}
	}
}

} // namespace

void
SetOutputProfile(const void* data, size_t size)
{
	Cache().SetOutput(data, size);
	// The decoder helpers convert colours too: they are sent the new profile.
	DecoderSettingsChanged();
}

std::vector<uint8>
OutputProfile()
{
	return Cache().Output();
}

bool
ConvertColors(BBitmap* bitmap, const ColorDescription& description, PixelLayout layout)
{
	if (bitmap == nullptr || !bitmap->IsValid())
		return false;
	bool cmyk = layout == PixelLayout::kInvertedCMYK;
	TransformCache& cache = Cache();
	// The common case costs one look at a flag.
	if (!cmyk && description.IsSRGB() && !cache.HasOutputProfile())
		return false;
	if (cmyk && description.profile.empty())
		return false;
	if (description.transfer == ColorDescription::Transfer::kUnsupported
		&& description.profile.empty())
		return false;

	bool alpha = !cmyk && bitmap->ColorSpace() == B_RGBA32;
	cmsUInt32Number inputFormat = cmyk ? TYPE_CMYK_8_REV : kNativeFormat;
	std::shared_ptr<const Conversion> conversion = cache.Find(description, inputFormat,
		kNativeFormat, cmyk);
	if (conversion == nullptr)
		return false;

	int32 width = PixelWidth(bitmap);
	int32 height = PixelHeight(bitmap);
	size_t pixels = size_t(width) * size_t(height);
	size_t threads = std::clamp<size_t>(pixels / kPixelsPerThread, 1, kMaxThreads);
	// Bands are handed out one at a time, so a thread that the machine's load holds back
	// does fewer of them instead of making the others wait; the last rows the decoder wrote
	// go first, while they may still be in the cache.
	const int32 bandRows = int32(std::max<size_t>(1, kBandPixels / size_t(std::max(1, width))));
	const size_t bands = (size_t(height) + size_t(bandRows) - 1) / size_t(bandRows);
	parallel_for(bands, 1, threads, [&, conversion = conversion.get()](size_t first, size_t end) {
		for (size_t band = first; band < end; band++) {
			int64 to = int64(height) - int64(band) * bandRows;
			ConvertRows(conversion, bitmap, int32(std::max<int64>(0, to - bandRows)),
				int32(to), layout, alpha);
		}
	});
	return true;
}

} // namespace BPrivate
