#include "DecoderSettings.h"

#include <atomic>

namespace BPrivate {

namespace {

std::atomic<uint32> sGeneration = 0;

} // namespace

uint32
DecoderSettingsGeneration()
{
	return sGeneration.load();
}

void
DecoderSettingsChanged()
{
	sGeneration++;
}

std::vector<uint8>
FlattenDecoderSettings()
{
	// No setting yet: each one appends its field here.
	return {};
}

status_t
ApplyDecoderSettings(const uint8* data, size_t size)
{
	if (size > kMaxDecoderSettingsSize || (size > 0 && data == nullptr))
		return B_BAD_VALUE;
	// No setting yet: each one reads its field here and sets it as its setter would.
	return B_OK;
}

} // namespace BPrivate
