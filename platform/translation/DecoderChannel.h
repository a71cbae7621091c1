#ifndef _DECODER_CHANNEL_H
#define _DECODER_CHANNEL_H

#include "SupportDefs.h"

namespace BPrivate {

// What the viewer and a decoder helper say to each other over a unix socket pair of
// SOCK_SEQPACKET type, one fixed-size message per packet, with at most one descriptor beside it.
enum DecoderMessageKind : uint32 {
	// Helper to viewer, once, when it is locked down and waits for work (or could not be).
	kDecoderReady = 'rdy ',
	kDecoderUnavailable = 'nsbx',
	// Viewer to helper: decode the file whose descriptor comes with it.
	kDecoderDecode = 'dcod',
	// Viewer to helper: the process-wide settings, flattened in the memfd that comes with it.
	kDecoderSettings = 'sets',
	// Helper to viewer: the image, its pixels in the memfd that comes with it; or none.
	kDecoderImage = 'imag',
	kDecoderNoImage = 'none',
	// Viewer to helper: read what the header of the file whose descriptor comes with it
	// declares, without decoding. Helper to viewer: that (width, height, frames, turned,
	// working), or kDecoderNoImage.
	kDecoderProbe = 'prob',
	kDecoderProbed = 'prbd',
	// On a decode that may be reduced: the helper tells the full picture's upright size
	// (width, height) and waits for the factor the viewer answers (factor), once per decode.
	kDecoderSize = 'size',
	kDecoderFactor = 'fact',
	// Viewer to helper: the frames of the animation whose descriptor comes with it are asked
	// for, one request each; the helper keeps the file and its reader until they are closed
	// (or another request comes). Opening is answered with kDecoderFramesOpen or
	// kDecoderNoImage; each next frame with kDecoderImage (the delay and plays set), or
	// kDecoderNoImage with ended set at the end of the frames, after which the next request
	// starts again at the first frame; closing with kDecoderNoImage.
	kDecoderOpenFrames = 'opfr',
	kDecoderFramesOpen = 'frop',
	kDecoderNextFrame = 'nxfr',
	kDecoderCloseFrames = 'clfr',
};

// Pixel buffers are lent: an image's buffer stays mapped in both processes while the helper
// keeps it (reusable), and the viewer hands it back once its bitmap is gone, so the next image
// of that size is written into pages both already have.
inline constexpr int kMaxBuffersPerMessage = 4;

struct DecoderMessage {
	uint32 kind = 0;
	int32 width = 0;
	int32 height = 0;
	int32 space = 0;
	// Set on a reply when the helper ends after it (it has grown too large); the viewer starts
	// another one.
	uint32 retiring = 0;
	uint32 size = 0;
	// On an image: its buffer, and whether the helper keeps it for another image.
	uint32 buffer = 0;
	uint32 reusable = 0;
	// On a decode request: buffers the viewer is done with, to be used again or let go.
	uint32 reuseCount = 0;
	uint32 dropCount = 0;
	uint32 reuse[kMaxBuffersPerMessage] = {};
	uint32 drop[kMaxBuffersPerMessage] = {};
	// On a probe's answer, beside width and height: what ImageProbe says.
	int32 frames = 0;
	uint32 turned = 0;
	uint64 working = 0;
	// On a decode request: whether the picture may come reduced (see kDecoderSize). On an
	// image of such a request: the full picture's size and the factor the image is reduced
	// by (its sides are the full ones divided by it, rounded up). On kDecoderFactor: the
	// answer.
	uint32 reduce = 0;
	uint32 factor = 0;
	int32 fullWidth = 0;
	int32 fullHeight = 0;
	// On an image: whether the file holds more frames than this first one.
	uint32 animated = 0;
	// On a frame: how long it is shown in milliseconds, as the file says, how many times the
	// frames are shown in all (0: for ever), and whether the frames are over.
	int32 delay = 0;
	int32 plays = 0;
	uint32 ended = 0;
	// On a probe's answer: whether the file's translator decodes smaller pictures for less.
	uint32 reducible = 0;
};

// B_OK, or an error (the peer is gone or the message could not be sent). fd may be -1.
status_t SendDecoderMessage(int socket, const DecoderMessage& message, int fd = -1);

// B_OK with the message and its descriptor (-1 when none came; it is close-on-exec), or an
// error: the peer is gone, or the packet was not one message.
status_t ReceiveDecoderMessage(int socket, DecoderMessage* message, int* fd);

} // namespace BPrivate

#endif
