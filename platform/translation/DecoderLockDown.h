#ifndef _DECODER_LOCK_DOWN_H
#define _DECODER_LOCK_DOWN_H

#include <cstddef>

#include "SupportDefs.h"

namespace BPrivate {

// Locks the calling process down for decoding, for good: no core files, an address space of
// at most memoryLimit bytes, no new privileges, and a system-call filter that lets it compute,
// map memory, make memfds, start threads and use the descriptors it already has or is sent,
// nothing else. Opening a file by name, making a socket and the like fail with EACCES; any
// call outside the list ends the process. B_OK, or an error when the kernel cannot filter.
status_t LockDownDecoder(size_t memoryLimit);

} // namespace BPrivate

#endif
