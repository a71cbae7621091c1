#ifndef _LAUNCH_REQUEST_H
#define _LAUNCH_REQUEST_H

#include <string>
#include <vector>

#include "LaunchActivation.h"
#include "SupportDefs.h"

namespace BPrivate {

// What a later launch sends to the running instance: "VLRQ", the version and the payload's
// size (32-bit little-endian each), then the payload: the number of documents, and each
// document as its size and the bytes of its absolute path. Version 2 adds the launch's
// startup id (its size and bytes) and user time after the documents. The answer is "VLRP"
// and a status. Anything else, or anything beyond the bounds, is refused whole.
class LaunchRequest {
public:
	static constexpr size_t kHeaderSize = 12;
	static constexpr size_t kReplySize = 8;
	static constexpr uint32 kVersion = 2;
	// What instances that know no startup ids take.
	static constexpr uint32 kFirstVersion = 1;
	static constexpr size_t kMaxPayload = 256 * 1024;
	static constexpr uint32 kMaxDocuments = 1024;
	static constexpr size_t kMaxPathLength = 4095;

	// Documents that are not absolute paths, or that do not fit, are left out, as is a startup
	// id that is not valid. Version 1 carries no activation.
	static std::vector<uint8> Encode(const std::vector<std::string>& paths,
		const LaunchActivation& activation = {}, uint32 version = kVersion);
	// From the first kHeaderSize bytes: the size of the whole request, or B_BAD_DATA.
	static status_t RequestSize(const uint8* header, size_t* size);
	// Either version; a version 1 request gives an empty activation.
	static status_t Decode(const uint8* bytes, size_t size, std::vector<std::string>* paths,
		LaunchActivation* activation = nullptr);

	static void EncodeReply(status_t status, uint8* reply);
	// B_BAD_DATA for a reply that is not one; otherwise the status it carries.
	static status_t DecodeReply(const uint8* reply);
};

} // namespace BPrivate

#endif
