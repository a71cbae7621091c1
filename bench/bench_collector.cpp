// Filling and sorting a collector against the floor of the work it cannot avoid: reading the
// folder, one extended-attribute read and one type guess by name per entry.
//
// The folders are made once under $VIMB_BENCH_DIR (default /tmp) and removed at exit.

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <dirent.h>
#include <fcntl.h>
#include <filesystem>
#include <gio/gio.h>
#include <list>
#include <map>
#include <memory>
#include <string>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include "Entry.h"
#include "FileCollector.h"

namespace {

class BenchFolders {
public:
	~BenchFolders()
	{
		std::error_code error;
		if (!fBase.empty())
			std::filesystem::remove_all(fBase, error);
	}

	// A folder of count empty files named like camera images, with spread modification times.
	const std::string& Folder(int count)
	{
		auto found = fFolders.find(count);
		if (found != fFolders.end())
			return found->second;
		if (fBase.empty()) {
			const char* base = getenv("VIMB_BENCH_DIR");
			std::string pattern = std::string(base != nullptr ? base : "/tmp")
				+ "/vimb-bench-XXXXXX";
			if (mkdtemp(pattern.data()) == nullptr) {
				perror("mkdtemp");
				exit(1);
			}
			fBase = pattern;
		}
		std::string folder = fBase + "/" + std::to_string(count);
		mkdir(folder.c_str(), 0755);
		unsigned seed = 12345;
		for (int i = 0; i < count; i++) {
			char name[64];
			snprintf(name, sizeof(name), "/IMG_%07d.jpg", (i * 7919) % count);
			std::string path = folder + name;
			int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
			if (fd < 0) {
				perror("open");
				exit(1);
			}
			seed = seed * 1103515245 + 12345;
			struct timespec times[2] = {{0, UTIME_OMIT}, {1600000000 + (seed >> 8) % 100000000, 0}};
			futimens(fd, times);
			close(fd);
		}
		return fFolders[count] = folder;
	}

private:
	std::string fBase;
	std::map<int, std::string> fFolders;
};

BenchFolders sFolders;

entry_ref
FolderRef(int count)
{
	entry_ref ref;
	if (get_ref_for_path(sFolders.Folder(count).c_str(), &ref) != B_OK)
		abort();
	return ref;
}

void
BM_Readdir(benchmark::State& state)
{
	const std::string& folder = sFolders.Folder(state.range(0));
	for (auto _ : state) {
		DIR* dir = opendir(folder.c_str());
		int64_t count = 0;
		while (struct dirent* entry = readdir(dir))
			benchmark::DoNotOptimize(count += entry->d_name[0]);
		closedir(dir);
	}
}

// readdir, plus one extended-attribute read and one guess from the name per entry.
int64_t
FloorPass(const std::string& folder)
{
	DIR* dir = opendir(folder.c_str());
	int64_t images = 0;
	while (struct dirent* entry = readdir(dir)) {
		if (entry->d_name[0] == '.')
			continue;
		std::string path = folder + "/" + entry->d_name;
		char type[256];
		benchmark::DoNotOptimize(getxattr(path.c_str(), "user.mime_type", type, sizeof(type)));
		gboolean uncertain;
		gchar* guess = g_content_type_guess(entry->d_name, nullptr, 0, &uncertain);
		images += g_str_has_prefix(guess, "image/");
		g_free(guess);
	}
	closedir(dir);
	return images;
}

void
BM_Floor(benchmark::State& state)
{
	const std::string& folder = sFolders.Folder(state.range(0));
	for (auto _ : state)
		benchmark::DoNotOptimize(FloorPass(folder));
}

void
BM_CollectAndSort(benchmark::State& state, uint32 sortCode)
{
	entry_ref folder = FolderRef(state.range(0));
	for (auto _ : state) {
		FileCollector collector(folder, "image");
		collector.SortBy(sortCode, false);
		if (collector.Count() != state.range(0))
			state.SkipWithError("not every image was collected");
	}
}

// What a start costs before its first image: the folder aimed at, sorted by name and
// re-aimed, as the view does while it is built, then the first entry; the other entries are
// still being tested when this returns.
void
BM_FirstEntryByName(benchmark::State& state)
{
	entry_ref folder = FolderRef(state.range(0));
	for (auto _ : state) {
		auto collector = std::make_unique<FileCollector>(folder, "image");
		collector->SortBy(SORT_BY_NAME, false);
		collector->ResetTo(folder, "image");
		entry_ref first;
		if (collector->GetNextRef(&first) != B_OK)
			state.SkipWithError("no first image");
		// Not timed: the rest of the tests and the collector's end.
		state.PauseTiming();
		collector.reset();
		state.ResumeTiming();
	}
}

void
BM_CollectSortByName(benchmark::State& state)
{
	BM_CollectAndSort(state, SORT_BY_NAME);
}

void
BM_CollectSortByModificationTime(benchmark::State& state)
{
	BM_CollectAndSort(state, SORT_BY_MODIFICATION_TIME);
}

// The sort alone on a filled collector, with each status read once per sort.
void
BM_SortByModificationTime(benchmark::State& state)
{
	FileCollector collector(FolderRef(state.range(0)), "image");
	bool reverse = false;
	for (auto _ : state) {
		// Reversed every other time, so that no sort starts from sorted input.
		collector.SortBy(SORT_BY_MODIFICATION_TIME, reverse);
		reverse = !reverse;
	}
}

// The same sort with the comparison function, two status reads per comparison.
void
BM_SortByModificationTimePerComparison(benchmark::State& state)
{
	std::list<entry_ref> listed;
	FileCollector collector(FolderRef(state.range(0)), "image");
	entry_ref ref;
	while (collector.GetNextRef(&ref) == B_OK)
		listed.push_back(ref);
	for (auto _ : state) {
		state.PauseTiming();
		std::list<entry_ref> refs = listed;
		state.ResumeTiming();
		refs.sort(CompareByModificationTime);
	}
}

// The floor and the collector by name taken in turn, so that both see the same load on the
// machine; "ratio" is the collector's time over the floor's.
void
BM_RatioToFloor(benchmark::State& state)
{
	const std::string& folder = sFolders.Folder(state.range(0));
	entry_ref ref = FolderRef(state.range(0));
	using Clock = std::chrono::steady_clock;
	Clock::duration floor {}, collect {};
	for (auto _ : state) {
		Clock::time_point start = Clock::now();
		benchmark::DoNotOptimize(FloorPass(folder));
		Clock::time_point middle = Clock::now();
		{
			FileCollector collector(ref, "image");
			collector.SortBy(SORT_BY_NAME, false);
			benchmark::DoNotOptimize(collector.Count());
		}
		Clock::time_point end = Clock::now();
		floor += middle - start;
		collect += end - middle;
	}
	double floorMs = std::chrono::duration<double, std::milli>(floor).count();
	double collectMs = std::chrono::duration<double, std::milli>(collect).count();
	state.counters["floor_ms"] = floorMs / state.iterations();
	state.counters["collector_ms"] = collectMs / state.iterations();
	state.counters["ratio"] = collectMs / floorMs;
}

} // namespace

BENCHMARK(BM_Readdir)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Floor)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FirstEntryByName)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CollectSortByName)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CollectSortByModificationTime)->Arg(10000)->Arg(100000)
	->Unit(benchmark::kMillisecond);

BENCHMARK(BM_SortByModificationTime)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SortByModificationTimePerComparison)->Arg(10000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RatioToFloor)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond)
	->MinTime(2.0);

BENCHMARK_MAIN();
