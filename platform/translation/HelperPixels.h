#ifndef _HELPER_PIXELS_H
#define _HELPER_PIXELS_H

#include <map>
#include <mutex>
#include <vector>

#include "Bitmap.h"

namespace BPrivate {

// The decoder helper's pixel buffers: each a memfd of its own, mapped shared so that the
// viewer maps the same pages. Up to keptBuffers of them (none in the helper program, whose
// idle memory is kept at its least) stay mapped for the next images: a buffer sent with an
// image is then lent to the viewer until it comes back.
class HelperPixels : public BBitmap::PixelSource {
public:
	explicit HelperPixels(size_t keptBuffers = 0) : fKeptBuffers(keptBuffers) {}
	~HelperPixels() override;

	bool Take(size_t size, BBitmap::SharedBuffer* buffer) override;
	void Give(const BBitmap::SharedBuffer& buffer) override;

	// The buffer is about to go to the viewer with its image; true when it is kept for reuse
	// (it must then come back through Returned or Dropped), false when it is let go here.
	bool Lend(uint32 id);
	// The viewer is done with these lent buffers: kept for the next image, or let go.
	void Returned(uint32 id);
	void Dropped(uint32 id);

private:
	// A new buffer of its own memfd.
	bool Create(size_t size, BBitmap::SharedBuffer* buffer);
	static void Release(const BBitmap::SharedBuffer& buffer);

	const size_t fKeptBuffers;
	std::mutex fLock;
	uint32 fNextID = 1;
	// Kept mapped: free ones for the next image, lent ones until the viewer is done.
	std::vector<BBitmap::SharedBuffer> fFree;
	std::map<uint32, BBitmap::SharedBuffer> fLent;
	std::map<uint32, BBitmap::SharedBuffer> fInUse;
	// Lent but not kept: let go with their bitmap.
	std::vector<uint32> fLetGo;
};

} // namespace BPrivate

#endif
