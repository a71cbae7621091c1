// A long animation: full-HD GIFs of 10 and 400 frames, made once. Measured: the first frame
// through the translation service (as the view shows it) beside a still full-HD GIF, every
// frame streamed from a helper, and the peak memory of this process and of the helper that
// streamed them, which must not grow with the number of frames.

#include <benchmark/benchmark.h>

#include <gif_lib.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "Bitmap.h"
#include "DecoderOptions.h"
#include "DecoderPool.h"
#include "FrameStream.h"
#include "TranslatorRoster.h"

namespace fs = std::filesystem;
using BPrivate::FrameStream;

namespace {

constexpr int kWidth = 1920;
constexpr int kHeight = 1080;

// Frames of a bar moving over bands, each a whole-canvas image shown 40 ms.
void
WriteAnimation(const fs::path& path, int frames)
{
	std::vector<uint8> bytes;
	int error;
	GifFileType* gif = EGifOpen(&bytes,
		[](GifFileType* gif, const GifByteType* data, int length) {
			auto* out = static_cast<std::vector<uint8>*>(gif->UserData);
			out->insert(out->end(), data, data + length);
			return length;
		},
		&error);
	std::vector<GifColorType> colors(256);
	for (int i = 0; i < 256; i++)
		colors[i] = GifColorType{uint8(i), uint8(255 - i), uint8((i * 37) & 0xff)};
	ColorMapObject* map = GifMakeMapObject(256, colors.data());
	EGifSetGifVersion(gif, true);
	EGifPutScreenDesc(gif, kWidth, kHeight, 8, 0, map);
	if (frames > 1) {
		EGifPutExtensionLeader(gif, APPLICATION_EXT_FUNC_CODE);
		EGifPutExtensionBlock(gif, 11, "NETSCAPE2.0");
		const GifByteType loop[3] = {1, 0, 0};
		EGifPutExtensionBlock(gif, 3, loop);
		EGifPutExtensionTrailer(gif);
	}
	std::vector<GifPixelType> line(static_cast<size_t>(kWidth));
	for (int frame = 0; frame < frames; frame++) {
		const GifByteType control[4] = {0x04, 4, 0, 0};
		EGifPutExtension(gif, GRAPHICS_EXT_FUNC_CODE, 4, control);
		EGifPutImageDesc(gif, 0, 0, kWidth, kHeight, false, nullptr);
		int bar = (frame * 24) % kWidth;
		for (int y = 0; y < kHeight; y++) {
			for (int x = 0; x < kWidth; x++) {
				bool inBar = x >= bar && x < bar + 160;
				line[size_t(x)] = GifPixelType(inBar ? 255 : (x / 40 + y / 60) % 200);
			}
			EGifPutLine(gif, line.data(), kWidth);
		}
	}
	EGifCloseFile(gif, &error);
	GifFreeMapObject(map);
	std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
		std::streamsize(bytes.size()));
}

const fs::path&
Folder()
{
	static const fs::path folder = [] {
		fs::path path = fs::temp_directory_path() / ("vimb-bench-anim-" + std::to_string(getpid()));
		fs::create_directories(path);
		WriteAnimation(path / "still.gif", 1);
		WriteAnimation(path / "short.gif", 10);
		WriteAnimation(path / "long.gif", 400);
		return path;
	}();
	return folder;
}

BPrivate::DecoderOptions
Helped()
{
	BPrivate::DecoderOptions options;
	options.helper = VIMB_DECODER;
	return options;
}

// Peak resident memory of a process in bytes.
double
PeakResident(pid_t process)
{
	std::ifstream status("/proc/" + std::to_string(process) + "/status");
	std::string line;
	while (std::getline(status, line)) {
		if (line.rfind("VmHWM:", 0) == 0)
			return double(std::stoull(line.substr(6))) * 1024;
	}
	return 0;
}

// The first image as the view takes it: still, or the first frame of an animation.
void
FirstFrame(benchmark::State& state, const char* name)
{
	fs::path path = Folder() / name;
	BTranslatorRoster roster(Helped());
	for (auto _ : state) {
		std::unique_ptr<BBitmap> bitmap(roster.DecodeFile(path.c_str()));
		if (bitmap == nullptr) {
			state.SkipWithError("no image");
			break;
		}
		benchmark::DoNotOptimize(bitmap->Bits());
	}
}

// Every frame of one pass through a helper of its own, with the peak memory of this process
// and of the helper (as the kernel counts it: the pages of the mapped file read so far too).
void
AllFrames(benchmark::State& state, const char* name)
{
	fs::path path = Folder() / name;
	double frames = 0;
	for (auto _ : state) {
		state.PauseTiming();
		BTranslatorRoster roster(Helped());
		std::unique_ptr<FrameStream> stream = FrameStream::Open(path.c_str(), &roster);
		if (stream == nullptr) {
			state.SkipWithError("no frames");
			break;
		}
		state.ResumeTiming();
		for (;;) {
			std::unique_ptr<BBitmap> frame;
			int32 delay;
			if (stream->Next(&frame, &delay) != B_OK || frame == nullptr)
				break;
			frames++;
		}
		state.PauseTiming();
		double helperPeak = 0;
		for (pid_t helper : roster.Decoders()->Processes())
			helperPeak = std::max(helperPeak, PeakResident(helper));
		state.counters["helper_peak_MB"] = helperPeak / 1e6;
		stream.reset();
		state.ResumeTiming();
	}
	state.counters["viewer_peak_MB"] = PeakResident(getpid()) / 1e6;
	state.counters["frames_per_s"] = benchmark::Counter(frames, benchmark::Counter::kIsRate);
}

BENCHMARK_CAPTURE(FirstFrame, still, "still.gif")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(FirstFrame, long_animation, "long.gif")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(AllFrames, short_10_frames, "short.gif")->Unit(benchmark::kMillisecond)
	->Iterations(3);
BENCHMARK_CAPTURE(AllFrames, long_400_frames, "long.gif")->Unit(benchmark::kMillisecond)
	->Iterations(3);

} // namespace

int
main(int argc, char** argv)
{
	benchmark::Initialize(&argc, argv);
	Folder();
	benchmark::RunSpecifiedBenchmarks();
	benchmark::Shutdown();
	std::error_code error;
	fs::remove_all(Folder(), error);
	return 0;
}
