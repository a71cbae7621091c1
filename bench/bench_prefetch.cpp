// Stepping through a folder of photos with the neighbours decoded ahead, as the view does it:
// the shown image is freed, the next one taken (or decoded when it was not ready), then the
// next one in the direction of travel and the one just left are asked for. Measured at 12 and
// 24 megapixels: a step after a pause, a step at once after the last (a held key), and the
// same steps with nothing decoded ahead.

#include <benchmark/benchmark.h>

#include <stdlib.h>
#include <turbojpeg.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "Bitmap.h"
#include "BitmapCache.h"
#include "BitmapPrefetcher.h"
#include "TranslatorRoster.h"

namespace fs = std::filesystem;
using BPrivate::BitmapPrefetcher;

namespace {

constexpr int kPhotos = 4;

// Gradients with noise, so that the files compress like photographs.
void
WritePhoto(const fs::path& path, int width, int height, uint32 seed)
{
	std::vector<uint8> rgb(size_t(width) * height * 3);
	uint32 state = 0x9e3779b9 ^ seed;
	for (int y = 0; y < height; y++) {
		for (int x = 0; x < width; x++) {
			state ^= state << 13;
			state ^= state >> 17;
			state ^= state << 5;
			int noise = int(state & 15) - 8;
			uint8* p = &rgb[(size_t(y) * width + x) * 3];
			p[0] = uint8(std::clamp(40 + 150 * x / width + int(seed * 40 % 60) + noise, 0, 255));
			p[1] = uint8(std::clamp(70 + 120 * y / height + noise, 0, 255));
			p[2] = uint8(std::clamp(200 - 120 * (x + y) / (width + height) + noise, 0, 255));
		}
	}
	tjhandle handle = tjInitCompress();
	unsigned char* jpeg = nullptr;
	unsigned long size = 0;
	tjCompress2(handle, rgb.data(), width, 0, height, TJPF_RGB, &jpeg, &size, TJSAMP_420, 90, 0);
	std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(jpeg),
		std::streamsize(size));
	tjFree(jpeg);
	tjDestroy(handle);
}

// kPhotos photos of the given size, made once per size.
const std::vector<std::string>&
Photos(int megapixels)
{
	static std::vector<std::string> photos[2];
	std::vector<std::string>& made = photos[megapixels > 12 ? 1 : 0];
	if (made.empty()) {
		// Removed when the program ends.
		static struct Folder {
			Folder()
			{
				char name[] = "/tmp/vimb-bench-prefetch-XXXXXX";
				path = mkdtemp(name) != nullptr ? name : "";
			}
			~Folder()
			{
				std::error_code error;
				if (!path.empty())
					fs::remove_all(path, error);
			}
			std::string path;
		} folder;
		int width = megapixels > 12 ? 6000 : 4000;
		int height = megapixels > 12 ? 4000 : 3000;
		for (int i = 0; i < kPhotos; i++) {
			fs::path path = fs::path(folder.path) / (std::to_string(megapixels) + "-" + std::to_string(i)
				+ ".jpg");
			WritePhoto(path, width, height, uint32(i));
			made.push_back(path.string());
		}
	}
	return made;
}

BBitmap*
Decode(const char* path)
{
	return BTranslatorRoster::Default()->DecodeFile(path);
}

// One step forward, as the view takes it: the bitmap decoded ahead or a decode of its own.
void
Step(BitmapPrefetcher* prefetcher, const std::vector<std::string>& photos, int index,
	std::unique_ptr<BBitmap>* shown)
{
	const std::string& path = photos[size_t(index) % photos.size()];
	shown->reset();
	if (prefetcher != nullptr)
		*shown = prefetcher->Take(path);
	if (*shown == nullptr)
		shown->reset(Decode(path.c_str()));
	benchmark::DoNotOptimize(shown->get());
	if (prefetcher != nullptr) {
		prefetcher->Want({photos[size_t(index + 1) % photos.size()],
			photos[size_t(index + photos.size() - 1) % photos.size()]});
	}
}

void
BM_StepWithoutDecodingAhead(benchmark::State& state)
{
	const std::vector<std::string>& photos = Photos(int(state.range(0)));
	std::unique_ptr<BBitmap> shown;
	int index = 0;
	for (auto _ : state)
		Step(nullptr, photos, index++, &shown);
}

// Keys as fast as the steps go: no step may wait for more than its own decode.
void
BM_StepHeldKey(benchmark::State& state)
{
	const std::vector<std::string>& photos = Photos(int(state.range(0)));
	BitmapPrefetcher prefetcher(BitmapPrefetcher::kDefaultBudget, Decode);
	std::unique_ptr<BBitmap> shown;
	int index = 0;
	for (auto _ : state)
		Step(&prefetcher, photos, index++, &shown);
	shown.reset();
	prefetcher.Want({});
}

// The next key after the neighbours are done.
void
BM_StepAfterPause(benchmark::State& state)
{
	const std::vector<std::string>& photos = Photos(int(state.range(0)));
	BitmapPrefetcher prefetcher(BitmapPrefetcher::kDefaultBudget, Decode);
	std::unique_ptr<BBitmap> shown;
	int index = 0;
	size_t kept = 0;
	int ready = 0;
	int steps = 0;
	Step(&prefetcher, photos, index++, &shown);
	for (auto _ : state) {
		state.PauseTiming();
		prefetcher.WaitUntilIdle();
		kept = std::max(kept, prefetcher.KeptBytes());
		std::vector<std::string> paths = prefetcher.KeptPaths();
		ready += std::count(paths.begin(), paths.end(), photos[size_t(index) % photos.size()]);
		steps++;
		state.ResumeTiming();
		Step(&prefetcher, photos, index++, &shown);
	}
	state.counters["kept_MiB"] = double(kept) / (1 << 20);
	state.counters["next_ready"] = steps > 0 ? double(ready) / steps : 0;
	shown.reset();
	prefetcher.Want({});
}

// A step back after a pause: the one just left, kept beside the next one when both fit.
void
BM_StepBackAfterPause(benchmark::State& state)
{
	const std::vector<std::string>& photos = Photos(int(state.range(0)));
	BitmapPrefetcher prefetcher(BitmapPrefetcher::kDefaultBudget, Decode);
	std::unique_ptr<BBitmap> shown;
	Step(&prefetcher, photos, 1, &shown);
	for (auto _ : state) {
		state.PauseTiming();
		// Forward from 1 to 2, then the neighbours decoded: 3 and the 1 just left.
		Step(&prefetcher, photos, 2, &shown);
		prefetcher.WaitUntilIdle();
		state.ResumeTiming();
		shown.reset();
		shown = prefetcher.Take(photos[1]);
		if (shown == nullptr)
			shown.reset(Decode(photos[1].c_str()));
		benchmark::DoNotOptimize(shown.get());
		prefetcher.Want({photos[0], photos[2]});
	}
	shown.reset();
	prefetcher.Want({});
}

} // namespace

BENCHMARK(BM_StepWithoutDecodingAhead)->Arg(12)->Arg(24)->Unit(benchmark::kMillisecond)
	->UseRealTime();
BENCHMARK(BM_StepHeldKey)->Arg(12)->Arg(24)->Unit(benchmark::kMillisecond)->UseRealTime();
// The pauses are not timed but take a decode or two each: a fixed count keeps the run short.
BENCHMARK(BM_StepAfterPause)->Arg(12)->Arg(24)->Unit(benchmark::kMillisecond)->UseRealTime()
	->Iterations(16);
BENCHMARK(BM_StepBackAfterPause)->Arg(12)->Arg(24)->Unit(benchmark::kMillisecond)
	->UseRealTime()->Iterations(16);

BENCHMARK_MAIN();
