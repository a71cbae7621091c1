#include "DecoderSettings.h"

#include <atomic>

#include "ColorConversion.h"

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
	// One field: the output colour profile, whole (empty for sRGB).
	return OutputProfile();
}

status_t
ApplyDecoderSettings(const uint8* data, size_t size)
{
	if (size > kMaxDecoderSettingsSize || (size > 0 && data == nullptr))
		return B_BAD_VALUE;
	// A profile that cannot be used gives sRGB, as it would in the viewer.
	if (size > kMaxProfileSize)
		return B_BAD_VALUE;
	SetOutputProfile(data, size);
	return B_OK;
}

} // namespace BPrivate
