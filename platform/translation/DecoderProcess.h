#ifndef _DECODER_PROCESS_H
#define _DECODER_PROCESS_H

#include <sys/types.h>

#include <memory>

#include "SupportDefs.h"

class BBitmap;

namespace BPrivate {

class DecoderBuffers;
class HelperClock;
struct DecoderMessage;
struct ImageProbe;
struct DecoderOptions;
struct Reduction;

// One decoder helper process and the viewer's end of its channel. Ending the object ends the
// process.
class DecoderProcess {
public:
	enum class Outcome {
		kImage,
		kNoImage,
		// The helper crashed, hung, broke the channel's rules or is about to end: it must go.
		kFailed,
		// The helper could not lock itself down on this system.
		kUnavailable,
	};

	// A started helper (still loading its libraries), or null when it cannot be started. A
	// core helper knows only the formats that need no codec module.
	static std::unique_ptr<DecoderProcess> Start(const DecoderOptions& options, bool core);
	~DecoderProcess();

	DecoderProcess(const DecoderProcess&) = delete;
	DecoderProcess& operator=(const DecoderProcess&) = delete;

	// Decodes the regular file behind fd (which stays the caller's) within the options' time
	// limit. An image comes as a bitmap over the helper's shared pixels. With a reduction,
	// the helper asks it for the factor and the image may come reduced; the reduction then
	// says by how much.
	Outcome Decode(int fd, std::unique_ptr<BBitmap>* bitmap, Reduction* reduction = nullptr);

	// The frames of the animation behind fd, one call each: kImage once the helper has
	// opened them (plays: how many times they are shown, 0 for ever), kNoImage when it
	// cannot. Then each frame with its delay in milliseconds as the file says; kNoImage with
	// ended set once the frames are over (the next call starts again at the first). Closing
	// lets the helper drop them; kFailed there too means the helper must go.
	Outcome OpenFrames(int fd, int32* plays);
	Outcome NextFrame(std::unique_ptr<BBitmap>* frame, int32* delay, int32* plays,
		bool* ended);
	Outcome CloseFrames();
	// What the header of the regular file behind fd declares, read in the helper within the
	// time limit: kImage with the probe, kNoImage when it cannot be read.
	Outcome Probe(int fd, ImageProbe* probe);

	pid_t Process() const { return fProcess; }
	bool Core() const { return fCore; }
	// Whether the helper ends after its last image, so that another must take its place.
	bool Retiring() const { return fRetiring; }
	// Whether the helper has finished starting, or has something to say about it; does not
	// wait.
	bool Started() const;

private:
	DecoderProcess(const DecoderOptions& options, bool core, pid_t process, int socket);

	Outcome WaitUntilReady();
	// Sends the request (with fd, -1 for none) and waits for the reply within the time limit;
	// an image in it becomes *bitmap.
	Outcome Exchange(DecoderMessage* request, int fd, DecoderMessage* reply,
		std::unique_ptr<BBitmap>* bitmap);
	status_t SendSettings();
	// B_OK once a message is there, B_TIMED_OUT, or an error.
	status_t WaitForMessage(HelperClock& clock) const;

	const DecoderOptions& fOptions;
	bool fCore;
	pid_t fProcess;
	int fSocket;
	bool fReady = false;
	bool fRetiring = false;
	uint32 fSettingsGeneration = 0;
	std::shared_ptr<DecoderBuffers> fBuffers;
};

} // namespace BPrivate

#endif
