// Decodes arbitrary bytes as a request from a later launch, as the running instance does with
// whatever arrives on its socket: every request that decodes must encode back to the same bytes.
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "LaunchRequest.h"

using BPrivate::LaunchRequest;

extern "C" int
LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
	if (size >= LaunchRequest::kHeaderSize) {
		size_t wanted = 0;
		if (LaunchRequest::RequestSize(data, &wanted) == B_OK
			&& wanted > LaunchRequest::kHeaderSize + LaunchRequest::kMaxPayload)
			abort();
	}

	std::vector<std::string> paths;
	BPrivate::LaunchActivation activation;
	if (LaunchRequest::Decode(data, size, &paths, &activation) != B_OK)
		return 0;
	if (paths.size() > LaunchRequest::kMaxDocuments)
		abort();
	for (const std::string& path : paths) {
		if (path.empty() || path[0] != '/' || path.size() > LaunchRequest::kMaxPathLength)
			abort();
	}
	if (!BPrivate::LaunchActivation::IsValidStartupId(activation.startupId))
		abort();
	uint32 version = uint32(data[4]) | uint32(data[5]) << 8 | uint32(data[6]) << 16
		| uint32(data[7]) << 24;
	std::vector<uint8> again = LaunchRequest::Encode(paths, activation, version);
	if (again.size() != size || memcmp(again.data(), data, size) != 0)
		abort();

	if (size >= LaunchRequest::kReplySize)
		LaunchRequest::DecodeReply(data);
	return 0;
}
