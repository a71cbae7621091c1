/*
 * Implements byte streams in three layers. BDataIO refuses reads and writes by default and builds
 * the exact-length loops on the virtual Read and Write. BPositionIO turns those into ReadAt and
 * WriteAt at the current position, then seeks past the bytes moved. BMemoryIO and BMallocIO supply
 * the positioned calls over a fixed block and a growing vector; their ReadAt and WriteAt leave the
 * position alone, and both share resolve_seek for checking seeks.
 */
#include "DataIO.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <new>

namespace {

// Position arithmetic in off_t that cannot overflow; -1 when the result is out of range.
off_t
resolve_seek(off_t position, uint32 seekMode, off_t current, off_t end)
{
	off_t base;
	switch (seekMode) {
		case B_SEEK_SET: base = 0; break;
		case B_SEEK_CUR: base = current; break;
		case B_SEEK_END: base = end; break;
		default: return -1;
	}
	off_t result;
	// With a base of 10, a position of -4 gives 6, while -11 would land before the start and gives
	// -1.
	if (__builtin_add_overflow(base, position, &result) || result < 0)
		return -1;
	return result;
}

} // namespace

BDataIO::~BDataIO() = default;

ssize_t
BDataIO::Read(void*, size_t)
{
	return B_NOT_ALLOWED;
}

ssize_t
BDataIO::Write(const void*, size_t)
{
	return B_NOT_ALLOWED;
}

status_t
BDataIO::Flush()
{
	return B_OK;
}

status_t
BDataIO::ReadExactly(void* buffer, size_t size, size_t* bytesRead)
{
	char* out = static_cast<char*>(buffer);
	size_t done = 0;
	status_t status = B_OK;
	// A single Read may deliver less than asked for. For 10 bytes arriving as 4 and 6, the second
	// call gets out + 4 and a size of 6.
	while (done < size) {
		ssize_t got = Read(out + done, size - done);
		if (got < 0) {
			status = static_cast<status_t>(got);
			break;
		}
		// Zero bytes means no progress; going on would loop forever at the end of the data.
		if (got == 0) {
			status = B_PARTIAL_READ;
			break;
		}
		done += static_cast<size_t>(got);
	}
	// The count is stored on failure too, so the caller can tell how much of the buffer was
	// filled.
	if (bytesRead != nullptr)
		*bytesRead = done;
	return status;
}

status_t
BDataIO::WriteExactly(const void* buffer, size_t size, size_t* bytesWritten)
{
	const char* in = static_cast<const char*>(buffer);
	size_t done = 0;
	status_t status = B_OK;
	while (done < size) {
		ssize_t put = Write(in + done, size - done);
		if (put < 0) {
			status = static_cast<status_t>(put);
			break;
		}
		// As in ReadExactly, a write that moves nothing ends the loop instead of repeating without
		// end.
		if (put == 0) {
			status = B_PARTIAL_WRITE;
			break;
		}
		done += static_cast<size_t>(put);
	}
	if (bytesWritten != nullptr)
		*bytesWritten = done;
	return status;
}

BPositionIO::~BPositionIO() = default;

ssize_t
BPositionIO::Read(void* buffer, size_t size)
{
	off_t position = Position();
	if (position < 0)
		return static_cast<ssize_t>(position);
	ssize_t got = ReadAt(position, buffer, size);
	// The position advances by what was really read, not by the size asked for; at the end of the
	// data or on an error it stays.
	if (got > 0)
		Seek(position + got, B_SEEK_SET);
	return got;
}

ssize_t
BPositionIO::Write(const void* buffer, size_t size)
{
	off_t position = Position();
	if (position < 0)
		return static_cast<ssize_t>(position);
	ssize_t put = WriteAt(position, buffer, size);
	if (put > 0)
		Seek(position + put, B_SEEK_SET);
	return put;
}

status_t
BPositionIO::SetSize(off_t)
{
	return B_UNSUPPORTED;
}

status_t
BPositionIO::GetSize(off_t* size) const
{
	if (size == nullptr)
		return B_BAD_VALUE;
	// Measuring by seeking would change a const object's position.
	return B_UNSUPPORTED;
}

BMemoryIO::BMemoryIO(void* data, size_t length)
	:
	fData(static_cast<char*>(data)),
	fLength(length),
	fBufferSize(length),
	fReadOnly(false)
{
}

// The const is cast away only so that both constructors can share fData. fReadOnly must be true
// here, as it is what makes WriteAt and SetSize refuse to touch the block.
BMemoryIO::BMemoryIO(const void* data, size_t length)
	:
	fData(const_cast<char*>(static_cast<const char*>(data))),
	fLength(length),
	fBufferSize(length),
	fReadOnly(true)
{
}

ssize_t
BMemoryIO::ReadAt(off_t position, void* buffer, size_t size)
{
	if (buffer == nullptr || position < 0)
		return B_BAD_VALUE;
	// The cast to unsigned relies on the check for negative positions above. A position at or past
	// the visible length reads as end of data, not as an error.
	if (static_cast<uint64>(position) >= fLength)
		return 0;
	size_t count = std::min(size, fLength - static_cast<size_t>(position));
	memcpy(buffer, fData + position, count);
	return static_cast<ssize_t>(count);
}

ssize_t
BMemoryIO::WriteAt(off_t position, const void* buffer, size_t size)
{
	if (fReadOnly)
		return B_NOT_ALLOWED;
	if (buffer == nullptr || position < 0)
		return B_BAD_VALUE;
	// The limit is the whole buffer, not the visible length, so writing can bring back space that
	// SetSize hid.
	if (static_cast<uint64>(position) >= fBufferSize)
		return size == 0 ? 0 : B_DEVICE_FULL;
	// A write that only partly fits is cut short: 5 bytes at position 8 of a 10-byte buffer store
	// 2 and return 2.
	size_t count = std::min(size, fBufferSize - static_cast<size_t>(position));
	memcpy(fData + position, buffer, count);
	fLength = std::max(fLength, static_cast<size_t>(position) + count);
	return static_cast<ssize_t>(count);
}

off_t
BMemoryIO::Seek(off_t position, uint32 seekMode)
{
	off_t result = resolve_seek(position, seekMode, fPosition, static_cast<off_t>(fLength));
	if (result < 0)
		return B_BAD_VALUE;
	// The position may lie beyond the length; reads there return 0.
	fPosition = result;
	return fPosition;
}

status_t
BMemoryIO::SetSize(off_t size)
{
	if (fReadOnly)
		return B_NOT_ALLOWED;
	if (size < 0 || static_cast<uint64>(size) > fBufferSize)
		return B_BAD_VALUE;
	// Only the visible length changes. Bytes uncovered by growing keep their old contents, and the
	// position is not moved.
	fLength = static_cast<size_t>(size);
	return B_OK;
}

status_t
BMemoryIO::GetSize(off_t* size) const
{
	if (size == nullptr)
		return B_BAD_VALUE;
	*size = static_cast<off_t>(fLength);
	return B_OK;
}

ssize_t
BMallocIO::ReadAt(off_t position, void* buffer, size_t size)
{
	if (buffer == nullptr || position < 0)
		return B_BAD_VALUE;
	if (static_cast<uint64>(position) >= fData.size())
		return 0;
	size_t count = std::min(size, fData.size() - static_cast<size_t>(position));
	memcpy(buffer, fData.data() + position, count);
	return static_cast<ssize_t>(count);
}

ssize_t
BMallocIO::WriteAt(off_t position, const void* buffer, size_t size)
{
	if (buffer == nullptr || position < 0)
		return B_BAD_VALUE;
	if (size == 0)
		return 0;
	// The end is computed as unsigned with an overflow check and capped, so that sizes and
	// positions still fit the signed types used to return them.
	uint64 end;
	if (__builtin_add_overflow(static_cast<uint64>(position), size, &end)
		|| end > static_cast<uint64>(std::numeric_limits<ssize_t>::max()))
		return B_BAD_VALUE;
	try {
		// Growing fills any gap with zeros: 2 bytes written at position 10 of a 4-byte buffer make
		// it 12 long, with bytes 4 to 9 zero. It may also move the memory, which makes an earlier
		// Buffer() pointer invalid.
		if (end > fData.size())
			fData.resize(static_cast<size_t>(end));
	} catch (const std::bad_alloc&) {
		return B_NO_MEMORY;
	}
	memcpy(fData.data() + position, buffer, size);
	return static_cast<ssize_t>(size);
}

off_t
BMallocIO::Seek(off_t position, uint32 seekMode)
{
	off_t result = resolve_seek(position, seekMode, fPosition, static_cast<off_t>(fData.size()));
	if (result < 0)
		return B_BAD_VALUE;
	fPosition = result;
	return fPosition;
}

status_t
BMallocIO::SetSize(off_t size)
{
	if (size < 0 || static_cast<uint64>(size) > static_cast<uint64>(std::numeric_limits<ssize_t>::max()))
		return B_BAD_VALUE;
	try {
		// Added bytes are zero. The position stays where it was, even if it is now past the end.
		fData.resize(static_cast<size_t>(size));
	} catch (const std::bad_alloc&) {
		return B_NO_MEMORY;
	}
	return B_OK;
}

status_t
BMallocIO::GetSize(off_t* size) const
{
	if (size == nullptr)
		return B_BAD_VALUE;
	*size = static_cast<off_t>(fData.size());
	return B_OK;
}
