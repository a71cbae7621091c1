/*
 * Starts one helper program, talks to it over a socket pair and turns its replies into bitmaps,
 * probes or animation frames. Start returns without waiting for the helper; the first request
 * reads its ready message through WaitUntilReady. Requests then follow one pattern: send a
 * message, wait under a HelperClock, receive, and check the reply before anything in it is used.
 * Decode may answer a question about the size in between, and the frame calls share Exchange. One
 * request runs at a time on an object, since replies carry nothing here that matches them to
 * requests.
 */
#include "DecoderProcess.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <string>
#include <vector>

#include "Bitmap.h"
#include "DecoderBuffers.h"
#include "DecoderChannel.h"
#include "DecoderHelper.h"
#include "DecoderOptions.h"
#include "DecoderSettings.h"
#include "HelperClock.h"
#include "BitmapReduction.h"
#include "Pixels.h"
#include "Translator.h"

extern char** environ;

namespace BPrivate {

namespace {

class SpawnActions {
public:
	SpawnActions() { posix_spawn_file_actions_init(&fActions); }
	~SpawnActions() { posix_spawn_file_actions_destroy(&fActions); }
	posix_spawn_file_actions_t* Get() { return &fActions; }

private:
	posix_spawn_file_actions_t fActions;
};

class SpawnAttributes {
public:
	SpawnAttributes() { posix_spawnattr_init(&fAttributes); }
	~SpawnAttributes() { posix_spawnattr_destroy(&fAttributes); }
	posix_spawnattr_t* Get() { return &fAttributes; }

private:
	posix_spawnattr_t fAttributes;
};

} // namespace

// The options are kept by reference, so they must outlive the object. In DecoderPool, fOptions is
// declared before fIdle and so destroyed after it.
DecoderProcess::DecoderProcess(const DecoderOptions& options, bool core, pid_t process,
	int socket)
	:
	fOptions(options),
	fCore(core),
	fProcess(process),
	fSocket(socket),
	fBuffers(std::make_shared<DecoderBuffers>())
{
}

DecoderProcess::~DecoderProcess()
{
	fBuffers->Detach();
	close(fSocket);
	// SIGKILL needs no cooperation from a hung helper. The wait then reaps it, so no zombie stays
	// behind, and goes on when a signal interrupts it.
	kill(fProcess, SIGKILL);
	while (waitpid(fProcess, nullptr, 0) < 0 && errno == EINTR) {
	}
}

std::unique_ptr<DecoderProcess>
DecoderProcess::Start(const DecoderOptions& options, bool core)
{
	if (options.helper.empty())
		return nullptr;
	int ends[2];
	// SOCK_SEQPACKET keeps message boundaries, so one send is one receive. Close-on-exec keeps
	// both ends out of other programs started meanwhile.
	if (socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, ends) != 0)
		return nullptr;
	// The helper's end must not already be the channel's number: duplicating a descriptor
	// onto itself would leave it close-on-exec.
	if (ends[1] == kDecoderHelperChannel) {
		// Gives the lowest free number above the channel's. On failure it is -1, which the checks
		// below turn into EBADF, so that ends[0] is still closed.
		int moved = fcntl(ends[1], F_DUPFD_CLOEXEC, kDecoderHelperChannel + 1);
		close(ends[1]);
		ends[1] = moved;
	}

	SpawnActions actions;
	SpawnAttributes attributes;
	sigset_t signals;
	sigemptyset(&signals);
	posix_spawnattr_setsigmask(attributes.Get(), &signals);
	// The set can be used again, as the attributes hold a copy of the empty one. The helper starts
	// with no signal blocked and none ignored, whatever this process has set.
	sigfillset(&signals);
	posix_spawnattr_setsigdefault(attributes.Get(), &signals);
	// A group of its own: a terminal's interrupt is for the viewer, which ends its helpers.
	posix_spawnattr_setpgroup(attributes.Get(), 0);
	posix_spawnattr_setflags(attributes.Get(),
		POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETPGROUP);
	posix_spawn_file_actions_addopen(actions.Get(), 0, "/dev/null", O_RDONLY, 0);
	posix_spawn_file_actions_addopen(actions.Get(), 1, "/dev/null", O_WRONLY, 0);
	// The copy made by dup2 is not close-on-exec, so the channel stays open in the helper program.
	if (ends[1] >= 0)
		posix_spawn_file_actions_adddup2(actions.Get(), ends[1], kDecoderHelperChannel);

	// Must live until posix_spawn has returned, since the argument list only points into it.
	std::string limit = std::to_string(options.memoryLimit);
	std::vector<char*> arguments = {const_cast<char*>(options.helper.c_str()),
		const_cast<char*>(kDecoderHelperArgument), limit.data()};
	if (core)
		arguments.push_back(const_cast<char*>(kDecoderHelperCoreArgument));
	arguments.push_back(nullptr);
	pid_t process = -1;
	int error = ends[1] >= 0 ? posix_spawn(&process, options.helper.c_str(), actions.Get(),
		attributes.Get(), arguments.data(), environ) : EBADF;
	// With this copy left open, the end of the helper would not show as a hang-up on ends[0], and
	// a wait would run to its time limit.
	if (ends[1] >= 0)
		close(ends[1]);
	if (error != 0) {
		close(ends[0]);
		return nullptr;
	}
	return std::unique_ptr<DecoderProcess>(new DecoderProcess(options, core, process, ends[0]));
}

status_t
DecoderProcess::WaitForMessage(HelperClock& clock) const
{
	for (;;) {
		if (clock.Expired())
			return B_TIMED_OUT;
		pollfd channel{fSocket, POLLIN, 0};
		// Microseconds become poll's milliseconds, rounded up: 1500 gives 2, and 1 gives 1 rather
		// than 0, which would make the loop spin. When nothing came, the loop asks the clock
		// again.
		int ready = poll(&channel, 1, int((clock.NextLook() + 999) / 1000));
		if (ready < 0 && errno == EINTR)
			continue;
		if (ready < 0)
			return B_ERROR;
		// A hang-up counts as well; the receive that follows then reports the error.
		if (ready > 0)
			return B_OK;
	}
}

bool
DecoderProcess::Started() const
{
	if (fReady)
		return true;
	pollfd channel{fSocket, POLLIN, 0};
	// The message is left unread and fReady unset, so WaitUntilReady still has to receive it. A
	// helper that has died also counts as started here, through the hang-up.
	return poll(&channel, 1, 0) > 0;
}

DecoderProcess::Outcome
DecoderProcess::WaitUntilReady()
{
	// A helper that cannot get ready will not do better the next time it is started.
	DecoderMessage message;
	int fd = -1;
	HelperClock clock(fProcess, fOptions.startLimit);
	if (WaitForMessage(clock) != B_OK
		|| ReceiveDecoderMessage(fSocket, &message, &fd) != B_OK)
		return Outcome::kUnavailable;
	// A ready message needs no descriptor; one that came along is closed so that it does not leak.
	if (fd >= 0)
		close(fd);
	if (message.kind != kDecoderReady)
		return Outcome::kUnavailable;
	fReady = true;
	// Stands only for success, no image exists yet: callers look at fReady and pass the outcome on
	// only when it is still false.
	return Outcome::kImage;
}

status_t
DecoderProcess::SendSettings()
{
	// Read before the settings are flattened: a change in between then causes one more sending.
	// Read afterwards, the new number could be recorded for old settings. Both counts begin at 0,
	// so nothing is sent until a setting changes.
	uint32 generation = DecoderSettingsGeneration();
	if (generation == fSettingsGeneration)
		return B_OK;
	std::vector<uint8> settings = FlattenDecoderSettings();
	if (settings.size() > kMaxDecoderSettingsSize)
		return B_BAD_VALUE;
	int fd = memfd_create("settings", MFD_CLOEXEC);
	if (fd < 0)
		return B_NO_MEMORY;
	size_t done = 0;
	while (done < settings.size()) {
		ssize_t written = write(fd, settings.data() + done, settings.size() - done);
		if (written < 0 && errno == EINTR)
			continue;
		if (written <= 0)
			break;
		done += size_t(written);
	}
	DecoderMessage message;
	message.kind = kDecoderSettings;
	message.size = uint32(settings.size());
	status_t status = done == settings.size() ? SendDecoderMessage(fSocket, message, fd)
		: B_ERROR;
	close(fd);
	// Recorded only after a successful send, so a failed one is tried again before the next
	// request.
	if (status == B_OK)
		fSettingsGeneration = generation;
	return status;
}

namespace {

bool
ValidFactor(uint32 factor)
{
	// A power of two shares no bit with the number below it: 4 & 3 is 0, while 6 & 5 is 4 and is
	// refused. Zero is ruled out first, as it would pass that test.
	return factor >= 1 && factor <= uint32(kMaxReduction) && (factor & (factor - 1)) == 0;
}

bool
ValidSize(int32 width, int32 height)
{
	// The product is taken in 64 bits, since two int32 sides can overflow 32: 50000 by 50000 is
	// 2,500,000,000.
	return width > 0 && height > 0 && width <= kMaxImageSide && height <= kMaxImageSide
		&& int64(width) * height <= BBitmap::kMaxPixels;
}

} // namespace

DecoderProcess::Outcome
DecoderProcess::Probe(int fd, ImageProbe* probe)
{
	*probe = ImageProbe();
	if (!fReady) {
		Outcome outcome = WaitUntilReady();
		if (!fReady)
			return outcome;
	}
	DecoderMessage request;
	request.kind = kDecoderProbe;
	if (SendDecoderMessage(fSocket, request, fd) != B_OK)
		return Outcome::kFailed;
	DecoderMessage reply;
	int extra = -1;
	HelperClock clock(fProcess, fOptions.timeLimit);
	if (WaitForMessage(clock) != B_OK
		|| ReceiveDecoderMessage(fSocket, &reply, &extra) != B_OK)
		return Outcome::kFailed;
	// A probe's reply carries no descriptor, so a helper that sends one has broken the rules and
	// is given up.
	if (extra >= 0) {
		close(extra);
		return Outcome::kFailed;
	}
	fRetiring = reply.retiring != 0;
	if (reply.kind == kDecoderNoImage)
		return Outcome::kNoImage;
	if (reply.kind != kDecoderProbed || reply.width <= 0 || reply.height <= 0)
		return Outcome::kFailed;
	probe->width = reply.width;
	probe->height = reply.height;
	probe->frames = reply.frames;
	probe->turned = reply.turned != 0;
	probe->working = reply.working;
	probe->reducible = reply.reducible != 0;
	return Outcome::kImage;
}

DecoderProcess::Outcome
DecoderProcess::Decode(int fd, std::unique_ptr<BBitmap>* bitmap, Reduction* reduction)
{
	bitmap->reset();
	// Sent before a helper that is still starting is ready: it finds the request waiting
	// the moment it is, instead of telling this thread and waiting for it.
	DecoderMessage request;
	request.kind = kDecoderDecode;
	request.reduce = reduction != nullptr ? 1 : 0;
	fBuffers->Collect(&request);
	// A failure is kept and judged only after the wait below, so that a helper that could not
	// start gives kUnavailable, which stops the pool, and not kFailed, which merely replaces it.
	bool sent = SendSettings() == B_OK && SendDecoderMessage(fSocket, request, fd) == B_OK;
	if (!fReady) {
		// A helper that could not start says so first, or is gone.
		Outcome outcome = WaitUntilReady();
		if (!fReady)
			return outcome;
	}
	if (!sent)
		return Outcome::kFailed;

	// The watchdog: a helper that takes too long is ended with its image.
	HelperClock clock(fProcess, fOptions.timeLimit);
	DecoderMessage reply;
	int pixels = -1;
	bool asked = false;
	uint32 answered = 0;
	for (;;) {
		if (WaitForMessage(clock) != B_OK
			|| ReceiveDecoderMessage(fSocket, &reply, &pixels) != B_OK)
			return Outcome::kFailed;
		if (reply.kind != kDecoderSize)
			break;
		// Asked once, by a request that allowed it, about a size within the bounds.
		if (pixels >= 0)
			close(pixels);
		if (reduction == nullptr || asked || !ValidSize(reply.width, reply.height))
			return Outcome::kFailed;
		asked = true;
		int chosen = reduction->Choose(reply.width, reply.height);
		// Anything but a factor stops the decode.
		DecoderMessage answer;
		answer.kind = kDecoderFactor;
		// The sign is tested before the cast, as a negative number would become a huge unsigned
		// one. A choice of 3, no power of two, is sent as 0.
		answer.factor = chosen > 0 && ValidFactor(uint32(chosen)) ? uint32(chosen) : 0;
		answered = answer.factor;
		if (SendDecoderMessage(fSocket, answer) != B_OK)
			return Outcome::kFailed;
	}
	Outcome outcome = Outcome::kFailed;
	if (reply.kind == kDecoderNoImage && pixels < 0) {
		outcome = Outcome::kNoImage;
	} else if (reply.kind == kDecoderImage && pixels >= 0 && reply.width > 0
		&& reply.height > 0 && int64(reply.width) * reply.height <= BBitmap::kMaxPixels
		&& (reply.space == B_RGBA32 || reply.space == B_RGB32)) {
		// A reduced image is the full one's sides divided by the factor answered; a decode
		// that was told to stop has none.
		uint32 factor = asked ? reply.factor : 1;
		// The sides must be the full ones divided by the factor and rounded up: 4001 by 3000 at
		// factor 4 has to arrive as 1001 by 750. Without a question, the image's own size is the
		// full size.
		bool sized = !asked || (answered != 0 && factor == answered && ValidSize(reply.fullWidth,
			reply.fullHeight) && reply.width == (reply.fullWidth + int32(factor) - 1) / int32(factor)
			&& reply.height == (reply.fullHeight + int32(factor) - 1) / int32(factor));
		std::unique_ptr<BBitmap> image;
		if (sized) {
			// BRect's edges are inclusive, so a width of 100 ends at 99.
			image = fBuffers->Adopt(BRect(0, 0, reply.width - 1, reply.height - 1),
				color_space(reply.space), reply.buffer, reply.reusable != 0, pixels);
			// The descriptor now belongs to Adopt, even when it gives no image; closing it again
			// below could hit a number already reused.
			pixels = -1;
		}
		if (image != nullptr) {
			image->SetAnimated(reply.animated != 0);
			if (reduction != nullptr) {
				reduction->fullWidth = asked ? reply.fullWidth : reply.width;
				reduction->fullHeight = asked ? reply.fullHeight : reply.height;
				reduction->factor = int(factor);
			}
			*bitmap = std::move(image);
			outcome = Outcome::kImage;
		}
	}
	// Still set when the reply matched no accepted form, such as a descriptor sent along with
	// kDecoderNoImage.
	if (pixels >= 0)
		close(pixels);
	fRetiring = reply.retiring != 0;
	return outcome;
}

DecoderProcess::Outcome
DecoderProcess::Exchange(DecoderMessage* request, int fd, DecoderMessage* reply,
	std::unique_ptr<BBitmap>* bitmap)
{
	bitmap->reset();
	// Unlike Decode, this waits for the helper before sending anything.
	if (!fReady) {
		Outcome outcome = WaitUntilReady();
		if (!fReady)
			return outcome;
	}
	fBuffers->Collect(request);
	if (SendSettings() != B_OK || SendDecoderMessage(fSocket, *request, fd) != B_OK)
		return Outcome::kFailed;

	// The watchdog: a helper that takes too long is ended with its frame.
	int pixels = -1;
	HelperClock clock(fProcess, fOptions.timeLimit);
	if (WaitForMessage(clock) != B_OK
		|| ReceiveDecoderMessage(fSocket, reply, &pixels) != B_OK)
		return Outcome::kFailed;
	Outcome outcome = Outcome::kFailed;
	if ((reply->kind == kDecoderNoImage || reply->kind == kDecoderFramesOpen) && pixels < 0) {
		// Opened frames and a received frame both come out as kImage, so the callers check the
		// reply's kind to tell them apart.
		outcome = reply->kind == kDecoderNoImage ? Outcome::kNoImage : Outcome::kImage;
	} else if (reply->kind == kDecoderImage && pixels >= 0
		&& ValidSize(reply->width, reply->height)
		&& (reply->space == B_RGBA32 || reply->space == B_RGB32)) {
		std::unique_ptr<BBitmap> image = fBuffers->Adopt(
			BRect(0, 0, reply->width - 1, reply->height - 1), color_space(reply->space),
			reply->buffer, reply->reusable != 0, pixels);
		pixels = -1;
		if (image != nullptr) {
			*bitmap = std::move(image);
			outcome = Outcome::kImage;
		}
	}
	if (pixels >= 0)
		close(pixels);
	fRetiring = reply->retiring != 0;
	return outcome;
}

DecoderProcess::Outcome
DecoderProcess::OpenFrames(int fd, int32* plays)
{
	DecoderMessage request;
	request.kind = kDecoderOpenFrames;
	DecoderMessage reply;
	std::unique_ptr<BBitmap> none;
	Outcome outcome = Exchange(&request, fd, &reply, &none);
	// A picture in answer to opening is refused; the bitmap is dropped with none.
	if (outcome == Outcome::kImage && reply.kind != kDecoderFramesOpen)
		return Outcome::kFailed;
	*plays = std::max(reply.plays, int32(0));
	return outcome;
}

DecoderProcess::Outcome
DecoderProcess::NextFrame(std::unique_ptr<BBitmap>* frame, int32* delay, int32* plays,
	bool* ended)
{
	DecoderMessage request;
	request.kind = kDecoderNextFrame;
	DecoderMessage reply;
	// Sends no file: the helper goes on with the frames it opened, so OpenFrames must have
	// succeeded on this same helper. That is what a lease from the pool is for.
	Outcome outcome = Exchange(&request, -1, &reply, frame);
	if (outcome == Outcome::kImage && reply.kind != kDecoderImage) {
		frame->reset();
		return Outcome::kFailed;
	}
	*delay = std::max(reply.delay, int32(0));
	*plays = std::max(reply.plays, int32(0));
	*ended = reply.ended != 0;
	return outcome;
}

DecoderProcess::Outcome
DecoderProcess::CloseFrames()
{
	DecoderMessage request;
	request.kind = kDecoderCloseFrames;
	DecoderMessage reply;
	std::unique_ptr<BBitmap> none;
	Outcome outcome = Exchange(&request, -1, &reply, &none);
	// Here kNoImage is the expected acknowledgement. Any other outcome, an image included, becomes
	// kFailed, so that the helper is not used again.
	return outcome == Outcome::kNoImage ? outcome : Outcome::kFailed;
}

} // namespace BPrivate
