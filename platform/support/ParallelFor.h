#ifndef _PARALLEL_FOR_H
#define _PARALLEL_FOR_H

#include <cstddef>
#include <functional>

// Calls body(begin, end) on consecutive ranges that together cover [0, count), each range at
// most grain long, on the calling thread and, when the work is large enough to pay for them,
// on a few worker threads that end before this returns. Ranges run in no particular order.
// The body must not throw; a worker that cannot be started leaves its share to the others.
void parallel_for(size_t count, size_t grain,
	const std::function<void(size_t begin, size_t end)>& body);
// The same on at most maxThreads threads (the calling one included), however many cores the
// machine has beyond parallel_for_threads(): for memory-bound work that gains from more.
void parallel_for(size_t count, size_t grain, size_t maxThreads,
	const std::function<void(size_t begin, size_t end)>& body);

// How many threads parallel_for would use at most on this machine.
int parallel_for_threads();

#endif
