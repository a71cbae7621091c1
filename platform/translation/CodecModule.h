#ifndef _CODEC_MODULE_H
#define _CODEC_MODULE_H

#include <mutex>

#include "Translator.h"

namespace BPrivate {

// A translator whose codec library a JPEG or PNG does not need, built as a module of its own
// and loaded the first time a file is asked about: loading and setting up those libraries
// takes longer than showing a photo. A module that cannot be loaded identifies nothing.
class CodecModule {
public:
	// file: the module's file name; symbol: the name of its Translator object.
	constexpr CodecModule(const char* file, const char* symbol) : fFile(file), fSymbol(symbol)
	{
	}

	CodecModule(const CodecModule&) = delete;
	CodecModule& operator=(const CodecModule&) = delete;

	// The module's translator, or null; loads the module on first use, from any thread.
	const Translator* Get();
	// Has the loaded module set up its library now, where it can.
	void Prepare();

private:
	const char* fFile;
	const char* fSymbol;
	std::once_flag fOnce;
	const Translator* fTranslator = nullptr;
	void (*fPrepare)() = nullptr;
};

// Loads every module now (a decoder helper does, before it may no longer open files); the
// number of modules that could be loaded.
int LoadCodecModules();
// Loads every module and has each set up its library as far as it would on first use, while
// files can still be opened (a module's optional "vimb_codec_prepare").
void PrepareCodecModules();

extern const Translator kWebPModuleTranslator;
extern const Translator kTIFFModuleTranslator;
extern const Translator kHEIFModuleTranslator;
extern const Translator kJXLModuleTranslator;
extern const Translator kSVGModuleTranslator;
extern const Translator kPixbufModuleTranslator;

} // namespace BPrivate

#endif
