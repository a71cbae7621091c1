#ifndef _DECODE_MEMORY_LIMIT_H
#define _DECODE_MEMORY_LIMIT_H

#include <cstddef>

#include "SupportDefs.h"

namespace BPrivate {

// The decoder helper's address-space limit for one image: lowered, for the length of a
// decode, to what the helper already uses plus what the image's header says the decode needs
// and a fixed margin for the codec, never above the standing limit. Only the soft limit
// moves; the hard one stays the standing limit, which a decode can never pass.
class DecodeMemoryLimit {
public:
	// The address space that every decode may take beyond what its header declares: the
	// codec's tables and row buffers, its threads' stacks (8 MiB each), the colour
	// conversion's threads. The corpus takes up to about 430 MiB (the AV1 and JPEG XL
	// decoders' threads and frame pools).
	static constexpr uint64 kMargin = uint64(512) << 20;

	// Opens what tells the helper's own address space; done before the helper locks itself
	// down, as it cannot open files afterwards.
	explicit DecodeMemoryLimit(size_t standing);
	~DecodeMemoryLimit();

	DecodeMemoryLimit(const DecodeMemoryLimit&) = delete;
	DecodeMemoryLimit& operator=(const DecodeMemoryLimit&) = delete;

	// Lowers the limit for a decode that needs this many bytes beside the margin; false when
	// the limit stays as it is (the address space in use cannot be read).
	bool Lower(uint64 needed);
	// The standing limit again.
	void Restore();

	// The address space this process uses now, 0 when it cannot be read.
	uint64 InUse() const;
	// The soft limit set now.
	uint64 Current() const { return fCurrent; }

private:
	const uint64 fStanding;
	uint64 fCurrent;
	int fStatus;
};

} // namespace BPrivate

#endif
