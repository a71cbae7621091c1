#ifndef _DECODER_BUFFERS_H
#define _DECODER_BUFFERS_H

#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <vector>

#include "Bitmap.h"

namespace BPrivate {

struct DecoderMessage;

// The viewer's side of one helper's pixel buffers: maps what the helper sends, keeps the
// reusable ones mapped once their bitmap is gone and hands them back with the next request.
class DecoderBuffers : public BBitmap::PixelSource,
	public std::enable_shared_from_this<DecoderBuffers> {
public:
	DecoderBuffers() = default;
	~DecoderBuffers() override;

	// A bitmap of that size over the buffer the helper sent (fd is taken over); null when the
	// buffer is not sealable memory large enough, or is one the viewer still uses.
	std::unique_ptr<BBitmap> Adopt(BRect bounds, color_space space, uint32 id, bool reusable,
		int fd);
	// The buffers the helper may use again or let go, into the next request.
	void Collect(DecoderMessage* request);
	// The helper is gone: nothing is handed back any more.
	void Detach();

	bool Take(size_t size, BBitmap::SharedBuffer* buffer) override;
	void Give(const BBitmap::SharedBuffer& buffer) override;

private:
	static void Release(const BBitmap::SharedBuffer& buffer);

	std::mutex fLock;
	bool fDetached = false;
	// Reusable buffers: in a bitmap now, or mapped and waiting for the helper to fill again.
	std::set<uint32> fInUse;
	std::map<uint32, BBitmap::SharedBuffer> fKept;
	std::vector<uint32> fReturned;
	std::vector<uint32> fDropped;
};

} // namespace BPrivate

#endif
