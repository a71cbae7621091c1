#ifndef _FRAME_STREAM_H
#define _FRAME_STREAM_H

#include <memory>

#include "SupportDefs.h"

class BBitmap;
class BTranslatorRoster;

namespace BPrivate {

// The frames of one animated file, one at a time, decoded where the roster decodes (a helper
// kept for the stream's life, or this process where none can run). Only the frame being
// decoded exists until it is handed out.
class FrameStream {
public:
	// The frames of the file at path, or null when it is no animation that can be read. A
	// null roster means the default one.
	static std::unique_ptr<FrameStream> Open(const char* path,
		const BTranslatorRoster* roster = nullptr);
	virtual ~FrameStream() = default;

	// Waits for the next frame: B_OK with it and the delay the file gives it in milliseconds,
	// or B_OK and null at the end of the frames (the next call starts again at the first);
	// B_CANCELED once cancelled; another error when no frame can come any more.
	virtual status_t Next(std::unique_ptr<BBitmap>* frame, int32* delay) = 0;
	// How many times the frames are shown in all, 0 for ever; known once the first has come.
	virtual int32 Plays() const = 0;
	// From any thread: a Next under way returns at once, and so does every later one.
	virtual void Cancel() = 0;
};

} // namespace BPrivate

#endif
