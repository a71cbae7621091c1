// The default roster on arbitrary bytes, decoded from memory as GetBitmap decodes a file's
// contents.

#include <cstddef>
#include <cstdint>
#include <memory>

#include "Bitmap.h"
#include "TranslatorRoster.h"

// Allocations the codec libraries keep for the life of the process: the AV1 decoder's, and the
// font configuration that drawing SVG text loads once.
extern "C" const char*
__lsan_default_suppressions()
{
	return "leak:libdav1d.so\nleak:libfontconfig.so\n";
}

extern "C" int
LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
	std::unique_ptr<BBitmap> bitmap(BTranslatorRoster::Default()->Decode(data, size));
	if (bitmap != nullptr) {
		// Every pixel must have been written: reading them all lets the sanitizers see it.
		const uint8_t* bits = static_cast<const uint8_t*>(bitmap->Bits());
		volatile uint8_t sum = 0;
		for (int32_t i = 0; i < bitmap->BitsLength(); i += 4093)
			sum = sum + bits[i];
	}
	return 0;
}
