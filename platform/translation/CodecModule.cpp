#include "CodecModule.h"

#include <dlfcn.h>
#include <sys/stat.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "Bitmap.h"
#include "ColorConversion.h"
#include "FrameReader.h"

namespace BPrivate {

namespace {

// The real path of the program file or shared object that holds this code.
std::string
OwnFile()
{
	Dl_info info;
	const char* file = "/proc/self/exe";
	// The main program's name comes as it was started, which may be relative.
	if (dladdr(reinterpret_cast<void*>(&OwnFile), &info) != 0 && info.dli_fname != nullptr
		&& info.dli_fname[0] == '/')
		file = info.dli_fname;
	char* real = realpath(file, nullptr);
	if (real == nullptr)
		return std::string();
	std::string path(real);
	free(real);
	return path;
}

bool
IsFolder(const std::string& path)
{
	struct stat info;
	return stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

// Where the modules are: in the build tree for a program run from it, else where they are
// installed relative to the file that holds this code (the decoder helper and the add-on
// have them beside them, the program in the library folder), and last where they were to be
// installed.
std::string
ModuleFolder()
{
	std::string own = OwnFile();
	std::string buildDir;
	if (char* real = realpath(VIMB_BUILD_DIR, nullptr)) {
		buildDir = std::string(real) + "/";
		free(real);
	}
	if (!buildDir.empty() && own.starts_with(buildDir))
		return VIMB_CODEC_BUILD_DIR;
	size_t slash = own.rfind('/');
	if (slash != std::string::npos) {
		std::string folder = own.substr(0, slash);
		for (const std::string& candidate
				: {folder + "/codecs", folder + "/" VIMB_CODECS_FROM_PROGRAM}) {
			if (IsFolder(candidate))
				return candidate;
		}
	}
	return VIMB_CODEC_INSTALLED;
}

CodecModule sWebP("libvimb-codec-webp.so", "_ZN8BPrivate15kWebPTranslatorE");
CodecModule sTIFF("libvimb-codec-tiff.so", "_ZN8BPrivate15kTIFFTranslatorE");
CodecModule sHEIF("libvimb-codec-heif.so", "_ZN8BPrivate15kHEIFTranslatorE");
CodecModule sJXL("libvimb-codec-jxl.so", "_ZN8BPrivate14kJXLTranslatorE");
CodecModule sSVG("libvimb-codec-svg.so", "_ZN8BPrivate14kSVGTranslatorE");
CodecModule sPixbuf("libvimb-codec-pixbuf.so", "_ZN8BPrivate17kPixbufTranslatorE");

template<CodecModule* module>
bool
Identify(const uint8* data, size_t size)
{
	const Translator* translator = module->Get();
	return translator != nullptr && translator->identify(data, size);
}

template<CodecModule* module>
std::unique_ptr<BBitmap>
Decode(const uint8* data, size_t size)
{
	const Translator* translator = module->Get();
	return translator != nullptr ? translator->decode(data, size) : nullptr;
}

template<CodecModule* module>
bool
Probe(const uint8* data, size_t size, ImageProbe* probe)
{
	const Translator* translator = module->Get();
	return translator != nullptr && translator->probe != nullptr
		&& translator->probe(data, size, probe);
}

template<CodecModule* module>
std::unique_ptr<BBitmap>
DecodeReducedBy(const uint8* data, size_t size, Reduction* reduction)
{
	const Translator* translator = module->Get();
	return translator != nullptr ? DecodeReduced(*translator, data, size, reduction) : nullptr;
}

template<CodecModule* module>
bool
Animated(const uint8* data, size_t size)
{
	const Translator* translator = module->Get();
	return translator != nullptr && translator->animated != nullptr
		&& translator->animated(data, size);
}

template<CodecModule* module>
std::unique_ptr<FrameReader>
OpenFrames(const uint8* data, size_t size)
{
	const Translator* translator = module->Get();
	return translator != nullptr && translator->openFrames != nullptr
		? translator->openFrames(data, size) : nullptr;
}

} // namespace

const Translator*
CodecModule::Get()
{
	std::call_once(fOnce, [this] {
		std::string path = ModuleFolder() + "/" + fFile;
		// Kept loaded for the life of the process: bitmaps it made may outlive any caller.
		void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
		if (handle == nullptr)
			return;
		using ColorEntry = void (*)(ConvertColorsFunction);
		using PixelSourceEntry = void (*)(const std::shared_ptr<BBitmap::PixelSource>*);
		auto colorEntry = reinterpret_cast<ColorEntry>(dlsym(handle, kModuleColorEntry));
		auto sourceEntry = reinterpret_cast<PixelSourceEntry>(
			dlsym(handle, kModulePixelSourceEntry));
		// A module that cannot convert colours would show them wrong, one that cannot take
		// the pixel source would leave a helper's images behind: it is not used.
		if (colorEntry == nullptr || sourceEntry == nullptr)
			return;
		colorEntry(&ConvertColors);
		// The source of the moment: a decoder helper sets its own before it loads modules.
		std::shared_ptr<BBitmap::PixelSource> source = BBitmap::CurrentPixelSource();
		sourceEntry(&source);
		fTranslator = static_cast<const Translator*>(dlsym(handle, fSymbol));
		if (fTranslator != nullptr)
			fPrepare = reinterpret_cast<void (*)()>(dlsym(handle, kModulePrepareEntry));
	});
	return fTranslator;
}

void
CodecModule::Prepare()
{
	if (Get() != nullptr && fPrepare != nullptr)
		fPrepare();
}

void
PrepareCodecModules()
{
	for (CodecModule* module : {&sWebP, &sTIFF, &sHEIF, &sJXL, &sSVG, &sPixbuf})
		module->Prepare();
}

int
LoadCodecModules()
{
	int loaded = 0;
	for (CodecModule* module : {&sWebP, &sTIFF, &sHEIF, &sJXL, &sSVG, &sPixbuf})
		loaded += module->Get() != nullptr ? 1 : 0;
	return loaded;
}

extern const Translator kWebPModuleTranslator = {"WebP", Identify<&sWebP>, Decode<&sWebP>,
	Probe<&sWebP>, DecodeReducedBy<&sWebP>, Animated<&sWebP>, OpenFrames<&sWebP>};
extern const Translator kTIFFModuleTranslator = {"TIFF", Identify<&sTIFF>, Decode<&sTIFF>,
	Probe<&sTIFF>, DecodeReducedBy<&sTIFF>};
extern const Translator kHEIFModuleTranslator = {"HEIF", Identify<&sHEIF>, Decode<&sHEIF>,
	Probe<&sHEIF>, DecodeReducedBy<&sHEIF>, Animated<&sHEIF>, OpenFrames<&sHEIF>};
extern const Translator kJXLModuleTranslator = {"JPEG XL", Identify<&sJXL>, Decode<&sJXL>,
	Probe<&sJXL>, DecodeReducedBy<&sJXL>, Animated<&sJXL>, OpenFrames<&sJXL>};
extern const Translator kSVGModuleTranslator = {"SVG", Identify<&sSVG>, Decode<&sSVG>,
	Probe<&sSVG>, DecodeReducedBy<&sSVG>};
extern const Translator kPixbufModuleTranslator = {"pixbuf", Identify<&sPixbuf>,
	Decode<&sPixbuf>, Probe<&sPixbuf>, DecodeReducedBy<&sPixbuf>};

} // namespace BPrivate
