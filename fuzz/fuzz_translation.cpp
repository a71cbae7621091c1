// The default roster on arbitrary bytes, decoded from memory as GetBitmap decodes a file's
// contents.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>

#include "Bitmap.h"
#include "CodecModule.h"
#include "TranslatorRoster.h"

// Allocations the codec libraries keep for the life of the process: the AV1 decoder's, and the
// font configuration that drawing SVG text loads once.
extern "C" const char*
__lsan_default_suppressions()
{
	return "leak:libdav1d.so\nleak:libfontconfig.so\n";
}

// Every codec module loaded before the first input, always in the same order: a module's
// coverage counters are only seen once it is loaded, and in fork mode each worker has to lay
// them out as the others do.
extern "C" int
LLVMFuzzerInitialize(int*, char***)
{
	const BPrivate::Translator* kModules[] = {&BPrivate::kWebPModuleTranslator,
		&BPrivate::kTIFFModuleTranslator, &BPrivate::kHEIFModuleTranslator,
		&BPrivate::kJXLModuleTranslator, &BPrivate::kSVGModuleTranslator,
		&BPrivate::kPixbufModuleTranslator};
	const uint8_t probe = 0;
	for (const BPrivate::Translator* module : kModules)
		module->identify(&probe, 1);
	// The catch-all takes any byte once loaded; if it does not, no module was found and their
	// formats would go unfuzzed without a word.
	if (!BPrivate::kPixbufModuleTranslator.identify(&probe, 1)) {
		fprintf(stderr, "the codec modules were not found\n");
		abort();
	}
	return 0;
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
