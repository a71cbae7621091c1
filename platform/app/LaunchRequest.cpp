/*
 * Packs document paths and a launch's activation into one flat byte buffer and unpacks them again,
 * with a small fixed reply going the other way. A receiver collects the header first, asks
 * RequestSize for the total, then gives Decode exactly that many bytes. Encode is lenient and
 * skips what breaks the rules, while Decode gives up at the first violation and writes the
 * caller's outputs only once everything has passed.
 */
#include "LaunchRequest.h"

#include <cstring>

namespace BPrivate {

namespace {

constexpr char kRequestMagic[4] = {'V', 'L', 'R', 'Q'};
constexpr char kReplyMagic[4] = {'V', 'L', 'R', 'P'};

void
put32(std::vector<uint8>* bytes, uint32 value)
{
	// Lowest byte first, whatever the host's own order: 0x01020304 is stored as 04 03 02 01.
	for (int shift = 0; shift < 32; shift += 8)
		bytes->push_back(static_cast<uint8>(value >> shift));
}

void
put32(uint8* at, uint32 value)
{
	for (int i = 0; i < 4; i++)
		at[i] = static_cast<uint8>(value >> (8 * i));
}

uint32
get32(const uint8* at)
{
	return uint32(at[0]) | uint32(at[1]) << 8 | uint32(at[2]) << 16 | uint32(at[3]) << 24;
}

} // namespace

std::vector<uint8>
LaunchRequest::Encode(const std::vector<std::string>& paths, const LaunchActivation& activation,
	uint32 version)
{
	if (version != kFirstVersion)
		version = kVersion;
	// Room for what version 2 adds after the documents.
	size_t reserved = 0;
	std::string startupId;
	if (version == kVersion) {
		if (LaunchActivation::IsValidStartupId(activation.startupId))
			startupId = activation.startupId;
		// Two 32-bit fields and the id itself: a 10-byte id reserves 18 bytes, so documents can
		// never crowd out the activation.
		reserved = 8 + startupId.size();
	}
	std::vector<uint8> payload;
	// Holds the place of the count, which is filled in after the loop because skipped paths must
	// not be counted.
	put32(&payload, 0);
	uint32 count = 0;
	for (const std::string& path : paths) {
		if (count == kMaxDocuments)
			break;
		if (path.empty() || path[0] != '/' || path.size() > kMaxPathLength
			|| path.find('\0') != std::string::npos)
			continue;
		// Ends the list rather than skipping, so a shorter path later on is left out too.
		if (payload.size() + 4 + path.size() + reserved > kMaxPayload)
			break;
		put32(&payload, static_cast<uint32>(path.size()));
		payload.insert(payload.end(), path.begin(), path.end());
		count++;
	}
	put32(payload.data(), count);
	if (version == kVersion) {
		put32(&payload, static_cast<uint32>(startupId.size()));
		payload.insert(payload.end(), startupId.begin(), startupId.end());
		put32(&payload, activation.userTime);
	}

	std::vector<uint8> bytes(kRequestMagic, kRequestMagic + 4);
	put32(&bytes, version);
	put32(&bytes, static_cast<uint32>(payload.size()));
	bytes.insert(bytes.end(), payload.begin(), payload.end());
	return bytes;
}

status_t
LaunchRequest::RequestSize(const uint8* header, size_t* size)
{
	if (memcmp(header, kRequestMagic, 4) != 0)
		return B_BAD_DATA;
	uint32 version = get32(header + 4);
	if (version != kFirstVersion && version != kVersion)
		return B_BAD_DATA;
	// The count, and in version 2 the startup id's size and the user time.
	uint32 smallest = version == kVersion ? 12 : 4;
	// The smallest version 2 request has no documents and an empty id: 12 bytes of payload, 24
	// with the header.
	uint32 payload = get32(header + 8);
	if (payload < smallest || payload > kMaxPayload)
		return B_BAD_DATA;
	*size = kHeaderSize + payload;
	return B_OK;
}

status_t
LaunchRequest::Decode(const uint8* bytes, size_t size, std::vector<std::string>* paths,
	LaunchActivation* activation)
{
	size_t expected;
	// The size test comes first because RequestSize reads all 12 header bytes unchecked.
	if (size < kHeaderSize || RequestSize(bytes, &expected) != B_OK || expected != size)
		return B_BAD_DATA;
	const uint8* at = bytes + kHeaderSize;
	const uint8* end = bytes + size;
	uint32 count = get32(at);
	at += 4;
	if (count > kMaxDocuments)
		return B_BAD_DATA;

	std::vector<std::string> decoded;
	for (uint32 i = 0; i < count; i++) {
		if (end - at < 4)
			return B_BAD_DATA;
		uint32 length = get32(at);
		at += 4;
		// The length is compared with the bytes left instead of being added to the pointer, which
		// could run past the buffer.
		if (length == 0 || length > kMaxPathLength || length > static_cast<size_t>(end - at))
			return B_BAD_DATA;
		std::string path(reinterpret_cast<const char*>(at), length);
		at += length;
		if (path[0] != '/' || path.find('\0') != std::string::npos)
			return B_BAD_DATA;
		decoded.push_back(std::move(path));
	}
	LaunchActivation launch;
	if (get32(bytes + 4) == kVersion) {
		if (end - at < 4)
			return B_BAD_DATA;
		uint32 length = get32(at);
		at += 4;
		// Also covers the user time behind the id, so that read needs no check of its own.
		// Widening before adding 4 keeps the sum from wrapping.
		if (length > LaunchActivation::kMaxStartupIdLength
			|| static_cast<size_t>(end - at) < size_t(length) + 4)
			return B_BAD_DATA;
		launch.startupId.assign(reinterpret_cast<const char*>(at), length);
		at += length;
		if (!LaunchActivation::IsValidStartupId(launch.startupId))
			return B_BAD_DATA;
		launch.userTime = get32(at);
		at += 4;
	}
	// Leftover bytes mean the sizes inside disagree with the header.
	if (at != end)
		return B_BAD_DATA;
	*paths = std::move(decoded);
	if (activation != nullptr)
		*activation = std::move(launch);
	return B_OK;
}

void
LaunchRequest::EncodeReply(status_t status, uint8* reply)
{
	memcpy(reply, kReplyMagic, 4);
	put32(reply + 4, static_cast<uint32>(status));
}

status_t
LaunchRequest::DecodeReply(const uint8* reply)
{
	if (memcmp(reply, kReplyMagic, 4) != 0)
		return B_BAD_DATA;
	return static_cast<status_t>(get32(reply + 4));
}

} // namespace BPrivate
