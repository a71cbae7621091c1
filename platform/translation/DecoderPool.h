#ifndef _DECODER_POOL_H
#define _DECODER_POOL_H

#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "DecoderOptions.h"
#include "DecoderProcess.h"

class BBitmap;

namespace BPrivate {

struct ImageProbe;
struct Reduction;

// The decoder helpers of one roster. Each decode takes a helper of its own, so decodes on
// different threads run side by side; a helper that fails is ended and replaced at once.
class DecoderPool {
public:
	// Starts the first helpers on a thread of its own, so that neither starting them nor
	// their loading of libraries holds up the caller.
	explicit DecoderPool(DecoderOptions options);
	~DecoderPool();

	DecoderPool(const DecoderPool&) = delete;
	DecoderPool& operator=(const DecoderPool&) = delete;

	// The image of the regular file behind fd (which stays the caller's), or null. False when
	// no helper can run on this system, so the caller must decode by itself. core: a format
	// that needs no codec module, which a core helper decodes. reduction: see
	// DecoderProcess::Decode.
	bool Decode(int fd, std::unique_ptr<BBitmap>* bitmap, bool core = false,
		Reduction* reduction = nullptr);

	// A helper kept by one caller for a while (an animation's frames), null when none can
	// run; the pool starts another in its place. Given back with EndLease: healthy, it is
	// used again, otherwise ended and replaced.
	std::unique_ptr<DecoderProcess> Lease(bool core);
	void EndLease(std::unique_ptr<DecoderProcess> process, bool healthy);

	// What the header of the regular file behind fd declares, read in a helper: true with
	// *declared set to whether it could be read; false when no helper can run here.
	bool Probe(int fd, ImageProbe* probe, bool* declared, bool core = false);

	// The processes of the helpers now running, in order, for checks: once the first ones
	// are started.
	std::vector<pid_t> Processes();
	// Those of them that a decode holds now, for checks.
	std::vector<pid_t> BusyProcesses();

private:
	std::unique_ptr<DecoderProcess> Take(bool core);
	void Return(std::unique_ptr<DecoderProcess> process);
	void Replace(std::unique_ptr<DecoderProcess> process);
	// After a request: the helper goes back, or is replaced when it failed or retires; when
	// it found that no helper can run here, the pool gives up on helpers (false).
	bool Settle(std::unique_ptr<DecoderProcess> process, DecoderProcess::Outcome outcome);
	// Starts helpers until the idle ones of each kind are as many as the options ask for.
	void Refill();
	void Refill(bool core);
	// The first helpers' start, which a decode wanting a helper waits for.
	void StartFirst();
	bool Unavailable();
	int Count(const std::vector<std::unique_ptr<DecoderProcess>>& processes, bool core) const;

	const DecoderOptions fOptions;
	std::mutex fLock;
	std::condition_variable fReturned;
	std::vector<std::unique_ptr<DecoderProcess>> fIdle;
	// The busy helpers of each kind.
	std::vector<pid_t> fBusy;
	std::vector<pid_t> fBusyCore;
	bool fUnavailable = false;
	bool fStarting = false;
	std::thread fStarter;
};

} // namespace BPrivate

#endif
