#ifndef _LOOPER_LIST_H
#define _LOOPER_LIST_H

#include <memory>

class BLooper;

namespace BPrivate {

class LooperState;

// The loopers alive in this process, so that posting to or locking a looper that has gone
// fails cleanly instead of touching freed memory.
class LooperList {
public:
	static void Add(const BLooper* looper, std::shared_ptr<LooperState> state);
	static void Remove(const BLooper* looper);
	// Null when the looper is gone.
	static std::shared_ptr<LooperState> Find(const BLooper* looper);
};

} // namespace BPrivate

#endif
