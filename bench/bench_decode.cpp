// Decoding photos through BTranslationUtils::GetBitmap against calling the codec library
// directly into an already mapped buffer, side by side. Both read the file first; the direct
// calls read it into a buffer kept across runs and write into pixels that are already mapped,
// which is the best a caller could do.

#include <benchmark/benchmark.h>

#include <png.h>
#include <sys/mman.h>
#include <turbojpeg.h>
#include <unistd.h>
#include <webp/decode.h>
#include <webp/encode.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "Bitmap.h"
#include "BombFixtures.h"
#include "ColorConversion.h"
#include "DecoderOptions.h"
#include "TranslationUtils.h"
#include "Translator.h"
#include "TranslatorRoster.h"

namespace fs = std::filesystem;

namespace {

struct Photo {
	int width;
	int height;
	std::vector<uint8> pixels;
	int channels;
};

// Smooth gradients, a few soft shapes and sensor-like noise: compresses like a photograph.
Photo
MakePhoto(int width, int height, int channels)
{
	Photo photo{width, height, std::vector<uint8>(size_t(width) * height * channels), channels};
	uint32 state = 0x9e3779b9;
	for (int y = 0; y < height; y++) {
		uint8* row = &photo.pixels[size_t(y) * width * channels];
		for (int x = 0; x < width; x++) {
			state ^= state << 13;
			state ^= state >> 17;
			state ^= state << 5;
			int noise = int(state & 15) - 8;
			int dx = x - width / 3;
			int dy = y - height / 2;
			int disc = dx * dx + dy * dy < (height / 4) * (height / 4) ? 60 : 0;
			int red = 40 + 150 * x / width + disc + noise;
			int green = 70 + 120 * y / height + noise;
			int blue = 200 - 120 * (x + y) / (width + height) + ((x / 37 + y / 53) % 7) * 4 + noise;
			uint8* p = row + size_t(x) * channels;
			p[0] = uint8(std::clamp(red, 0, 255));
			p[1] = uint8(std::clamp(green, 0, 255));
			p[2] = uint8(std::clamp(blue, 0, 255));
			if (channels == 4)
				p[3] = uint8(std::clamp(64 + 191 * x / width + noise, 0, 255));
		}
	}
	return photo;
}

void
WriteFile(const fs::path& path, const void* data, size_t size)
{
	std::ofstream file(path, std::ios::binary);
	file.write(static_cast<const char*>(data), std::streamsize(size));
}

void
WriteJPEG(const Photo& photo, bool progressive, const fs::path& path)
{
	tjhandle handle = tjInitCompress();
	unsigned char* jpeg = nullptr;
	unsigned long size = 0;
	tjCompress2(handle, photo.pixels.data(), photo.width, 0, photo.height, TJPF_RGB, &jpeg, &size,
		TJSAMP_420, 90, progressive ? TJFLAG_PROGRESSIVE : 0);
	WriteFile(path, jpeg, size);
	tjFree(jpeg);
	tjDestroy(handle);
}

std::vector<uint8>
ReadFile(const fs::path& path)
{
	std::ifstream file(path, std::ios::binary);
	return std::vector<uint8>((std::istreambuf_iterator<char>(file)), {});
}

// The same JPEG with a colour profile in an APP2 segment after the start marker.
void
AddProfile(const fs::path& from, const std::vector<uint8>& profile, const fs::path& to)
{
	std::vector<uint8> jpeg = ReadFile(from);
	size_t length = 2 + 14 + profile.size();
	// Marker, length, name, part 1 of 1.
	std::string header = std::string("\xff\xe2") + char(length >> 8) + char(length & 0xff)
		+ std::string("ICC_PROFILE\0\1\1", 14);
	std::vector<uint8> segment(header.begin(), header.end());
	segment.insert(segment.end(), profile.begin(), profile.end());
	jpeg.insert(jpeg.begin() + 2, segment.begin(), segment.end());
	WriteFile(to, jpeg.data(), jpeg.size());
}

void
WritePNG(const Photo& photo, const fs::path& path)
{
	png_image image = {};
	image.version = PNG_IMAGE_VERSION;
	image.width = photo.width;
	image.height = photo.height;
	image.format = photo.channels == 4 ? PNG_FORMAT_RGBA : PNG_FORMAT_RGB;
	png_image_write_to_file(&image, path.c_str(), 0, photo.pixels.data(), 0, nullptr);
}

void
WriteWebP(const Photo& photo, const fs::path& path)
{
	uint8* output = nullptr;
	size_t size = WebPEncodeRGB(photo.pixels.data(), photo.width, photo.height, photo.width * 3,
		85, &output);
	WriteFile(path, output, size);
	WebPFree(output);
}

// Pixels mapped and touched once, as the bitmap pool keeps them.
class MappedPixels {
public:
	explicit MappedPixels(size_t size)
		:
		fSize(size),
		fMemory(static_cast<uint8*>(mmap(nullptr, size, PROT_READ | PROT_WRITE,
			MAP_PRIVATE | MAP_ANONYMOUS, -1, 0)))
	{
		memset(fMemory, 0, fSize);
	}
	~MappedPixels() { munmap(fMemory, fSize); }

	uint8* Bits() const { return fMemory; }

private:
	size_t fSize;
	uint8* fMemory;
};

std::vector<uint8>&
ReadInto(const fs::path& path, std::vector<uint8>& buffer)
{
	std::ifstream file(path, std::ios::binary);
	buffer.resize(fs::file_size(path));
	file.read(reinterpret_cast<char*>(buffer.data()), std::streamsize(buffer.size()));
	return buffer;
}

void
DirectJPEG(benchmark::State& state, fs::path path, int width, int height)
{
	MappedPixels pixels(size_t(width) * height * 4);
	std::vector<uint8> buffer;
	tjhandle handle = tjInitDecompress();
	for (auto _ : state) {
		ReadInto(path, buffer);
		if (tjDecompress2(handle, buffer.data(), buffer.size(), pixels.Bits(), width, width * 4,
				height, TJPF_BGRA, TJFLAG_LIMITSCANS) != 0)
			state.SkipWithError("decoding failed");
	}
	tjDestroy(handle);
}

void
DirectPNG(benchmark::State& state, fs::path path, int width, int height)
{
	MappedPixels pixels(size_t(width) * height * 4);
	std::vector<uint8> buffer;
	for (auto _ : state) {
		ReadInto(path, buffer);
		png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
		png_infop info = png_create_info_struct(png);
		struct Source {
			const uint8* data;
			size_t offset;
		} source{buffer.data(), 0};
		png_set_read_fn(png, &source, [](png_structp png, png_bytep out, size_t length) {
			Source* source = static_cast<Source*>(png_get_io_ptr(png));
			memcpy(out, source->data + source->offset, length);
			source->offset += length;
		});
		png_read_info(png, info);
		bool alpha = png_get_color_type(png, info) == PNG_COLOR_TYPE_RGBA;
		png_set_bgr(png);
		if (!alpha)
			png_set_filler(png, 0xff, PNG_FILLER_AFTER);
		png_read_update_info(png, info);
		for (int y = 0; y < height; y++) {
			uint8* row = pixels.Bits() + size_t(y) * width * 4;
			png_read_row(png, row, nullptr);
			if (!alpha)
				continue;
			// The drawing format is premultiplied; any caller has to do this.
			for (int x = 0; x < width; x++) {
				uint8* p = row + x * 4;
				uint32 a = p[3];
				if (a == 255)
					continue;
				for (int c = 0; c < 3; c++) {
					uint32 t = p[c] * a + 128;
					p[c] = uint8((t + (t >> 8)) >> 8);
				}
			}
		}
		png_destroy_read_struct(&png, &info, nullptr);
	}
}

void
DirectWebP(benchmark::State& state, fs::path path, int width, int height)
{
	MappedPixels pixels(size_t(width) * height * 4);
	std::vector<uint8> buffer;
	for (auto _ : state) {
		ReadInto(path, buffer);
		WebPDecoderConfig config;
		WebPInitDecoderConfig(&config);
		config.options.use_threads = 1;
		config.output.colorspace = MODE_bgrA;
		config.output.is_external_memory = 1;
		config.output.u.RGBA.rgba = pixels.Bits();
		config.output.u.RGBA.stride = width * 4;
		config.output.u.RGBA.size = size_t(width) * height * 4;
		if (WebPDecode(buffer.data(), buffer.size(), &config) != VP8_STATUS_OK)
			state.SkipWithError("decoding failed");
	}
}

void
ThroughGetBitmap(benchmark::State& state, fs::path path, std::vector<uint8> screenProfile)
{
	BPrivate::SetOutputProfile(screenProfile.data(), screenProfile.size());
	for (auto _ : state) {
		BBitmap* bitmap = BTranslationUtils::GetBitmap(path.c_str());
		if (bitmap == nullptr)
			state.SkipWithError("decoding failed");
		delete bitmap;
	}
	BPrivate::SetOutputProfile(nullptr, 0);
}

// Through a roster of its own: in this process, or in the platform's helper.
void
ThroughRoster(benchmark::State& state, fs::path path, BTranslatorRoster* roster)
{
	for (auto _ : state) {
		BBitmap* bitmap = roster->DecodeFile(path.c_str());
		if (bitmap == nullptr)
			state.SkipWithError("decoding failed");
		delete bitmap;
	}
}

// Through a roster of its own, reduced by a fixed factor (the benchmark's argument) as a
// picture drawn that much smaller is.
void
Reduced(benchmark::State& state, fs::path path, BTranslatorRoster* roster)
{
	int factor = int(state.range(0));
	BPrivate::Reduction reduction;
	reduction.context = &factor;
	reduction.choose = [](void* context, int32, int32) { return *static_cast<int*>(context); };
	for (auto _ : state) {
		BBitmap* bitmap = roster->DecodeFile(path.c_str(), &reduction);
		if (bitmap == nullptr || reduction.factor != factor)
			state.SkipWithError("decoding failed");
		delete bitmap;
	}
}

// A roster made for the first image, or that many milliseconds before it: the helpers' start
// (loading the codec libraries and locking down) against decoding a small picture in process.
void
FirstImage(benchmark::State& state, fs::path path, const BPrivate::DecoderOptions* options)
{
	for (auto _ : state) {
		auto roster = std::make_unique<BTranslatorRoster>(*options);
		// Made as the program starts, the roster's helpers get ready while it sets up.
		if (state.range(0) > 0) {
			state.PauseTiming();
			usleep(useconds_t(state.range(0)) * 1000);
			state.ResumeTiming();
		}
		BBitmap* bitmap = roster->DecodeFile(path.c_str());
		if (bitmap == nullptr)
			state.SkipWithError("decoding failed");
		delete bitmap;
		// Ending the helpers is not the first image's time.
		state.PauseTiming();
		roster.reset();
		state.ResumeTiming();
	}
}

// The conversion alone, on a decoded 24 MP picture: what a profile adds to a decode.
void
ConvertOnly(benchmark::State& state, fs::path path, std::vector<uint8> profile)
{
	std::unique_ptr<BBitmap> bitmap(BTranslationUtils::GetBitmap(path.c_str()));
	BPrivate::ColorDescription description;
	description.profile = profile;
	for (auto _ : state) {
		if (bitmap == nullptr || !BPrivate::ConvertColors(bitmap.get(), description))
			state.SkipWithError("nothing converted");
	}
}

struct BenchFile {
	const char* name;
	int width;
	int height;
	void (*direct)(benchmark::State&, fs::path, int, int);
	bool screenProfile = false;
};

} // namespace

int
main(int argc, char** argv)
{
	benchmark::Initialize(&argc, argv);
	std::string pattern = (fs::temp_directory_path() / "vimb-bench-XXXXXX").string();
	if (mkdtemp(pattern.data()) == nullptr)
		return 1;
	fs::path folder = pattern;

	Photo photo12 = MakePhoto(4000, 3000, 3);
	Photo photo24 = MakePhoto(6000, 4000, 3);
	Photo photoAlpha = MakePhoto(4000, 3000, 4);
	WriteJPEG(photo12, false, folder / "12mp-baseline.jpg");
	WriteJPEG(photo12, true, folder / "12mp-progressive.jpg");
	WriteJPEG(photo24, false, folder / "24mp-baseline.jpg");
	WriteJPEG(photo24, true, folder / "24mp-progressive.jpg");
	WritePNG(photo12, folder / "12mp-rgb.png");
	WritePNG(photoAlpha, folder / "12mp-rgba.png");
	WriteWebP(photo12, folder / "12mp.webp");
	{
		Photo photo108 = MakePhoto(12000, 9000, 3);
		WriteJPEG(photo108, false, folder / "108mp-baseline.jpg");
	}
	// Colour management: a photo in Adobe RGB, one tagged sRGB (which needs no work), and an
	// untagged one shown on a screen with a profile of its own.
	std::vector<uint8> adobe = ReadFile("/usr/share/color/icc/compatibleWithAdobeRGB1998.icc");
	std::vector<uint8> srgb = ReadFile("/usr/share/color/icc/sRGB.icc");
	if (adobe.empty() || srgb.empty()) {
		// Without them the tagged files would silently be untagged ones.
		fprintf(stderr, "the profiles of icc-profiles-free are missing\n");
		fs::remove_all(folder);
		return 1;
	}
	AddProfile(folder / "24mp-baseline.jpg", adobe, folder / "24mp-baseline-adobe-rgb.jpg");
	AddProfile(folder / "24mp-baseline.jpg", srgb, folder / "24mp-baseline-srgb.jpg");

	const BenchFile kFiles[] = {
		{"12mp-baseline.jpg", 4000, 3000, DirectJPEG},
		{"12mp-progressive.jpg", 4000, 3000, DirectJPEG},
		{"24mp-baseline.jpg", 6000, 4000, DirectJPEG},
		{"24mp-progressive.jpg", 6000, 4000, DirectJPEG},
		{"12mp-rgb.png", 4000, 3000, DirectPNG},
		{"12mp-rgba.png", 4000, 3000, DirectPNG},
		{"12mp.webp", 4000, 3000, DirectWebP},
		{"24mp-baseline-adobe-rgb.jpg", 6000, 4000, DirectJPEG},
		{"24mp-baseline-srgb.jpg", 6000, 4000, DirectJPEG},
		{"24mp-baseline.jpg", 6000, 4000, DirectJPEG, true},
	};
	BPrivate::DecoderOptions inProcess;
	BTranslatorRoster here(inProcess);
	BPrivate::DecoderOptions helped;
	helped.helper = VIMB_DECODER;
	BTranslatorRoster helper(helped);
	WriteJPEG(MakePhoto(64, 64, 3), false, folder / "small.jpg");
	for (auto [name, options] : {std::pair("FirstImage/InProcess", &inProcess),
			 std::pair("FirstImage/Helper", &helped)}) {
		benchmark::RegisterBenchmark(name, FirstImage, folder / "small.jpg", options)
			->Arg(0)
			->Arg(300)
			->Iterations(20)
			->Unit(benchmark::kMillisecond)
			->UseRealTime();
	}
	for (const BenchFile& file : kFiles) {
		fs::path path = folder / file.name;
		// The fastest of the repetitions says most about the code on a busy machine.
		auto fastest = [](const std::vector<double>& times) {
			return *std::min_element(times.begin(), times.end());
		};
		std::string suffix = file.screenProfile ? "/screen-adobe-rgb" : "";
		benchmark::RegisterBenchmark((std::string("GetBitmap/") + file.name + suffix).c_str(),
			ThroughGetBitmap, path, file.screenProfile ? adobe : std::vector<uint8>())
			->Unit(benchmark::kMillisecond)
			->UseRealTime()
			->ComputeStatistics("min", fastest);
		// The helper's own cost, beside decoding in this process (the screen's profile is
		// the GetBitmap rows' matter).
		for (auto [name, roster] : {std::pair("InProcess/", &here), std::pair("Helper/", &helper)}) {
			if (file.screenProfile)
				break;
			benchmark::RegisterBenchmark((name + std::string(file.name)).c_str(), ThroughRoster,
				path, roster)
				->Unit(benchmark::kMillisecond)
				->UseRealTime()
				->ComputeStatistics("min", fastest);
		}
		benchmark::RegisterBenchmark((std::string("Direct/") + file.name + suffix).c_str(),
			file.direct,
			path, file.width, file.height)
			->Unit(benchmark::kMillisecond)
			->UseRealTime()
			->ComputeStatistics("min", fastest);
	}
	// Decoding for a picture drawn reduced, at each reduction, in the helper: what crosses to
	// the viewer is the reduced picture only.
	for (const char* name : {"12mp-baseline.jpg", "12mp-progressive.jpg", "24mp-baseline.jpg",
			 "108mp-baseline.jpg", "12mp-rgb.png", "12mp.webp"}) {
		benchmark::RegisterBenchmark((std::string("Reduced/") + name).c_str(), Reduced,
			folder / name, &helper)
			->RangeMultiplier(2)
			->Range(1, 16)
			->Unit(benchmark::kMillisecond)
			->UseRealTime()
			->ComputeStatistics("min", [](const std::vector<double>& times) {
				return *std::min_element(times.begin(), times.end());
			});
	}
	// A run-length BMP of a few hundred bytes declaring 2554 x 64883 pixels (a 663 MB
	// bitmap): what is not in its runs is filled at memory speed.
	{
		std::vector<uint8> giant = fixtures::DeclaredGiantBMP();
		std::ofstream(folder / "giant-rle.bmp", std::ios::binary)
			.write(reinterpret_cast<const char*>(giant.data()), std::streamsize(giant.size()));
		for (auto [name, roster] : {std::pair("InProcess/", &here), std::pair("Helper/", &helper)}) {
			benchmark::RegisterBenchmark((name + std::string("giant-rle.bmp")).c_str(),
				ThroughRoster, folder / "giant-rle.bmp", roster)
				->Unit(benchmark::kMillisecond)
				->UseRealTime()
				->ComputeStatistics("min", [](const std::vector<double>& times) {
					return *std::min_element(times.begin(), times.end());
				});
		}
	}
	benchmark::RegisterBenchmark("ConvertColors/24mp/adobe-rgb", ConvertOnly,
		folder / "24mp-baseline.jpg", adobe)
		->Unit(benchmark::kMillisecond)
		->UseRealTime()
		->ComputeStatistics("min", [](const std::vector<double>& times) {
			return *std::min_element(times.begin(), times.end());
		});
	benchmark::RunSpecifiedBenchmarks();
	benchmark::Shutdown();
	std::error_code error;
	fs::remove_all(folder, error);
	return 0;
}
