#ifndef _DECODER_SETTINGS_H
#define _DECODER_SETTINGS_H

#include <vector>

#include "SupportDefs.h"

namespace BPrivate {

// The process-wide translation settings that decoding depends on (an output colour profile,
// ...), carried from the viewer to each decoder helper. A setter of such a setting calls
// DecoderSettingsChanged(); before its next decode every helper is sent
// FlattenDecoderSettings(), which it hands to ApplyDecoderSettings(). Each setting is one
// field of the flattened form, read back with bounds checked: the bytes come from another
// process.
uint32 DecoderSettingsGeneration();
void DecoderSettingsChanged();
std::vector<uint8> FlattenDecoderSettings();
status_t ApplyDecoderSettings(const uint8* data, size_t size);

// At most this many bytes of settings are sent.
inline constexpr size_t kMaxDecoderSettingsSize = size_t(16) << 20;

} // namespace BPrivate

#endif
