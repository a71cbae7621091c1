#ifndef _DECODER_POOL_H
#define _DECODER_POOL_H

#include <condition_variable>
#include <memory>
#include <mutex>
#include <vector>

#include "DecoderOptions.h"

class BBitmap;

namespace BPrivate {

class DecoderProcess;

// The decoder helpers of one roster. Each decode takes a helper of its own, so decodes on
// different threads run side by side; a helper that fails is ended and replaced at once.
class DecoderPool {
public:
	// Starts the first helpers, which load their libraries while the caller goes on.
	explicit DecoderPool(DecoderOptions options);
	~DecoderPool();

	DecoderPool(const DecoderPool&) = delete;
	DecoderPool& operator=(const DecoderPool&) = delete;

	// The image of the regular file behind fd (which stays the caller's), or null. False when
	// no helper can run on this system, so the caller must decode by itself.
	bool Decode(int fd, std::unique_ptr<BBitmap>* bitmap);

	// The processes of the helpers now running, for checks.
	std::vector<pid_t> Processes();

private:
	std::unique_ptr<DecoderProcess> Take();
	void Return(std::unique_ptr<DecoderProcess> process);
	void Replace(std::unique_ptr<DecoderProcess> process);
	// Starts helpers until the idle ones are as many as the options ask for.
	void Refill();

	const DecoderOptions fOptions;
	std::mutex fLock;
	std::condition_variable fReturned;
	std::vector<std::unique_ptr<DecoderProcess>> fIdle;
	std::vector<pid_t> fBusy;
	bool fUnavailable = false;
};

} // namespace BPrivate

#endif
