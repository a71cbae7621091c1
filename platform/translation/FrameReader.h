#ifndef _FRAME_READER_H
#define _FRAME_READER_H

#include <memory>

#include "SupportDefs.h"

class BBitmap;

namespace BPrivate {

// The frames of an animated image, one at a time, each composited as its format says
// (disposal, blending, frame rectangles) onto the canvas, colour-converted and upright like a
// still image. A reader holds its canvas and what the format needs to go back to (a saved
// area, the library's reference frames), never more frames than that, whatever the length.
// The data it was opened on must outlive it.
class FrameReader {
public:
	virtual ~FrameReader() = default;

	// The next frame with the time it is shown, in milliseconds, as the file says it; null
	// once the frames are over, or where the data is damaged (the frames before it stand).
	virtual std::unique_ptr<BBitmap> Next(int32* delay) = 0;

	// How many times the frames are shown in all; 0: for ever.
	virtual int32 Plays() const = 0;
};

// The delay a frame is played at: delays of 10 ms and less, which browsers and viewers alike
// take as "as fast as possible" left over from old encoders, are played at 100 ms.
constexpr int32 kMinFrameDelay = 10;
constexpr int32 kShortFrameDelay = 100;

inline int32
PlayedDelay(int32 delay)
{
	return delay <= kMinFrameDelay ? kShortFrameDelay : delay;
}

} // namespace BPrivate

#endif
