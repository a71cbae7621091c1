/*
 * Splits a count into ranges of grain items and lets threads draw range numbers from a shared
 * atomic counter until none are left. The calling thread works as well, so the job completes even
 * if no worker starts, and joining the workers keeps the captured locals alive long enough.
 */
#include "ParallelFor.h"

#include <algorithm>
#include <atomic>
#include <new>
#include <sched.h>
#include <system_error>
#include <thread>
#include <vector>

namespace {

// File system calls gain little beyond this many threads, and the viewer is not alone.
constexpr int kMaxThreads = 8;

int
available_cores()
{
	cpu_set_t set;
	CPU_ZERO(&set);
	// The affinity mask counts the cores this process may run on, which can be fewer than the
	// machine has.
	if (sched_getaffinity(0, sizeof(set), &set) == 0) {
		int count = CPU_COUNT(&set);
		if (count > 0)
			return count;
	}
	unsigned hardware = std::thread::hardware_concurrency();
	return hardware > 0 ? static_cast<int>(hardware) : 1;
}

} // namespace

int
parallel_for_threads()
{
	static const int threads = std::clamp(available_cores(), 1, kMaxThreads);
	return threads;
}

void
parallel_for(size_t count, size_t grain, const std::function<void(size_t, size_t)>& body)
{
	parallel_for(count, grain, size_t(parallel_for_threads()), body);
}

void
parallel_for(size_t count, size_t grain, size_t maxThreads,
	const std::function<void(size_t, size_t)>& body)
{
	if (count == 0)
		return;
	if (grain == 0)
		grain = 1;
	// Rounds up: 10 items with a grain of 4 make 3 ranges, the last covering only 8 to 10.
	size_t ranges = (count + grain - 1) / grain;
	static const size_t cores = size_t(available_cores());
	size_t threads = std::clamp<size_t>(std::min({maxThreads, cores, ranges}), 1, ranges);

	std::atomic<size_t> next {0};
	auto work = [&] {
		while (true) {
			// Each fetch_add hands out a different number, so no range runs twice; relaxed order
			// is enough because join makes the results visible to the caller.
			size_t range = next.fetch_add(1, std::memory_order_relaxed);
			if (range >= ranges)
				return;
			size_t begin = range * grain;
			body(begin, std::min(count, begin + grain));
		}
	};

	std::vector<std::thread> workers;
	if (threads > 1) {
		try {
			workers.reserve(threads - 1);
		} catch (const std::bad_alloc&) {
			threads = 1;
		}
		for (size_t i = 1; i < threads; i++) {
			try {
				workers.emplace_back(work);
			} catch (const std::system_error&) {
				break;
			}
		}
	}
	work();
	for (std::thread& worker : workers)
		worker.join();
}
