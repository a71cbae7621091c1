/*
 * Opens an animated file and hands out its frames, preferring a helper leased from the roster's
 * pool and decoding in this process when no helper can be had. Open settles which of the two
 * streams the caller gets, and has the frames opened before it returns one. Both streams check for
 * a cancel before and after the decoding, so a frame finished too late is dropped. The helper
 * stream holds its lease until it is destroyed, and only then tells the pool whether the process
 * can be used again.
 */
#include "FrameStream.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <mutex>
#include <vector>

#include "Bitmap.h"
#include "BuiltInTranslators.h"
#include "DecoderPool.h"
#include "DecoderProcess.h"
#include "FrameReader.h"
#include "ImageFile.h"
#include "Translator.h"
#include "TranslatorRoster.h"

namespace BPrivate {

namespace {

// Frames from a helper kept for the stream. Cancelling ends the helper when a frame is under
// way, which is the only way to stop a codec at once; otherwise it goes back to the pool.
class HelperFrames : public FrameStream {
public:
	HelperFrames(DecoderPool* pool, std::unique_ptr<DecoderProcess> process, int32 plays)
		:
		fPool(pool),
		fProcess(std::move(process)),
		fPlays(plays)
	{
	}

	~HelperFrames() override
	{
		// The order of the tests matters: a helper that failed or may have been killed is not
		// asked to close its frames. One that is asked must answer kNoImage to count as healthy.
		bool healthy = fHealthy && !fCancelled.load()
			&& fProcess->CloseFrames() == DecoderProcess::Outcome::kNoImage;
		fPool->EndLease(std::move(fProcess), healthy);
	}

	status_t Next(std::unique_ptr<BBitmap>* frame, int32* delay) override
	{
		frame->reset();
		*delay = 0;
		{
			std::lock_guard lock(fLock);
			if (fCancelled)
				return B_CANCELED;
			if (!fHealthy)
				return B_ERROR;
			// Set under the same lock as the check above, so a cancel is either seen there or
			// finds the frame under way and kills the helper. The lock is then let go for the
			// wait, or Cancel would block until the frame was done.
			fUnderWay = true;
		}
		int32 plays = 0;
		bool ended = false;
		DecoderProcess::Outcome outcome = fProcess->NextFrame(frame, delay, &plays, &ended);
		std::lock_guard lock(fLock);
		fUnderWay = false;
		if (fCancelled) {
			// The helper may have been killed even if its frame arrived whole, so it cannot be
			// used again.
			fHealthy = false;
			frame->reset();
			return B_CANCELED;
		}
		if (outcome == DecoderProcess::Outcome::kImage && *frame != nullptr) {
			fPlays = plays;
			return B_OK;
		}
		// The end of the frames is a success with a null frame. The same outcome without ended
		// counts as a failure and falls through to the error below.
		if (outcome == DecoderProcess::Outcome::kNoImage && ended) {
			fPlays = plays;
			return B_OK;
		}
		fHealthy = false;
		return B_ERROR;
	}

	int32 Plays() const override
	{
		std::lock_guard lock(fLock);
		return fPlays;
	}

	void Cancel() override
	{
		std::lock_guard lock(fLock);
		if (fCancelled)
			return;
		fCancelled = true;
		// The process is reaped only when the stream goes, after Next has returned, so the
		// id still names it.
		if (fUnderWay)
			kill(fProcess->Process(), SIGKILL);
	}

private:
	DecoderPool* fPool;
	std::unique_ptr<DecoderProcess> fProcess;
	mutable std::mutex fLock;
	std::atomic<bool> fCancelled = false;
	bool fUnderWay = false;
	bool fHealthy = true;
	int32 fPlays;
};

// Frames decoded in this process (no helper can run here): the file's bytes stay with the
// reader. A frame under way is finished before a cancel takes effect.
class LocalFrames : public FrameStream {
public:
	LocalFrames(std::vector<uint8> data, const Translator* translator)
		:
		fData(std::move(data)),
		fTranslator(translator)
	{
	}

	bool Open()
	{
		// Called by OpenHere to prove that the frames open, and again by Next after the end, which
		// is how the frames start over.
		fReader = fTranslator->openFrames(fData.data(), fData.size());
		if (fReader != nullptr)
			fPlays = fReader->Plays();
		return fReader != nullptr;
	}

	status_t Next(std::unique_ptr<BBitmap>* frame, int32* delay) override
	{
		frame->reset();
		*delay = 0;
		if (fCancelled)
			return B_CANCELED;
		if (fReader == nullptr && !Open())
			return B_ERROR;
		*frame = fReader->Next(delay);
		// Read after each frame, since a reader may learn the count on the way: GIF reports 1
		// until it meets a loop extension, and a loop count of 3 then makes it 4. It must also
		// come before the reader is dropped below.
		fPlays = fReader->Plays();
		if (fCancelled) {
			frame->reset();
			return B_CANCELED;
		}
		if (*frame == nullptr) {
			fReader.reset();
			return B_OK;
		}
		return B_OK;
	}

	int32 Plays() const override { return fPlays; }
	void Cancel() override { fCancelled = true; }

private:
	// Declared before fReader and so destroyed after it: the reader points into these bytes.
	std::vector<uint8> fData;
	const Translator* fTranslator;
	std::unique_ptr<FrameReader> fReader;
	std::atomic<int32> fPlays = 1;
	std::atomic<bool> fCancelled = false;
};

const Translator*
FindTranslator(const uint8* data, size_t size)
{
	for (const Translator* translator : BuiltInTranslators()) {
		if (translator->identify(data, size))
			return translator;
	}
	return nullptr;
}

std::unique_ptr<FrameStream>
OpenHere(int fd, size_t size)
{
	std::vector<uint8> data(size);
	size_t done = 0;
	while (done < size) {
		ssize_t count = read(fd, data.data() + done, size - done);
		if (count < 0 && errno == EINTR)
			continue;
		if (count <= 0)
			break;
		done += size_t(count);
	}
	// A file that shrank or failed to read is tried with the bytes that came.
	data.resize(done);
	const Translator* translator = FindTranslator(data.data(), data.size());
	if (translator == nullptr || translator->openFrames == nullptr)
		return nullptr;
	auto stream = std::make_unique<LocalFrames>(std::move(data), translator);
	if (!stream->Open())
		return nullptr;
	return stream;
}

} // namespace

std::unique_ptr<FrameStream>
FrameStream::Open(const char* path, const BTranslatorRoster* roster)
{
	if (path == nullptr)
		return nullptr;
	if (roster == nullptr)
		roster = BTranslatorRoster::Default();
	ImageFile file(path);
	if (!file.IsUsable())
		return nullptr;

	DecoderPool* pool = roster->Decoders();
	std::unique_ptr<DecoderProcess> process = pool != nullptr ? pool->Lease(file.Core()) : nullptr;
	if (process == nullptr)
		return OpenHere(file.FD(), file.Size());
	int32 plays = 1;
	DecoderProcess::Outcome outcome = process->OpenFrames(file.FD(), &plays);
	if (outcome == DecoderProcess::Outcome::kImage)
		return std::make_unique<HelperFrames>(pool, std::move(process), plays);
	// kNoImage is a proper answer from a working helper, so the process goes back as healthy;
	// other outcomes give it up.
	pool->EndLease(std::move(process), outcome == DecoderProcess::Outcome::kNoImage);
	if (outcome == DecoderProcess::Outcome::kUnavailable)
		return OpenHere(file.FD(), file.Size());
	return nullptr;
}

} // namespace BPrivate
