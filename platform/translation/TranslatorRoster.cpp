#include "TranslatorRoster.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <iterator>
#include <span>
#include <memory>
#include <string>
#include <vector>

#include "Bitmap.h"
#include "BuiltInTranslators.h"
#include "CodecModule.h"
#include "DecoderHelper.h"
#include "DecoderOptions.h"
#include "DecoderPool.h"
#include "ImageFile.h"
#include "LaunchArguments.h"
#include "Translator.h"

using BPrivate::Translator;

namespace {

// In the order they are asked; the catch-all comes last.
constexpr const Translator* kTranslators[] = {
	&BPrivate::kJPEGTranslator,
	&BPrivate::kPNGTranslator,
	&BPrivate::kGIFTranslator,
	&BPrivate::kWebPModuleTranslator,
	&BPrivate::kTIFFModuleTranslator,
	&BPrivate::kHEIFModuleTranslator,
	&BPrivate::kJXLModuleTranslator,
	&BPrivate::kSVGModuleTranslator,
	&BPrivate::kBMPTranslator,
	&BPrivate::kICOTranslator,
	// The format has no signature; its header is checked field by field, after every format
	// that has one.
	&BPrivate::kTGATranslator,
	&BPrivate::kPixbufModuleTranslator,
};

// What a probe in this process reads of a file at most.
constexpr size_t kMaxProbedBytes = size_t(16) << 20;

// A file's bytes, in memory of their own: the allocator would keep a photo's few megabytes
// in a thread's arena after the decode, one such block for every thread that decodes.
class FileBytes {
public:
	explicit FileBytes(size_t size)
		:
		fSize(size)
	{
		void* memory = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS,
			-1, 0);
		fData = memory != MAP_FAILED ? static_cast<uint8*>(memory) : nullptr;
	}
	~FileBytes()
	{
		if (fData != nullptr)
			munmap(fData, fSize);
	}
	FileBytes(const FileBytes&) = delete;
	FileBytes& operator=(const FileBytes&) = delete;

	uint8* Get() const { return fData; }

private:
	uint8* fData;
	size_t fSize;
};

} // namespace

std::span<const Translator* const>
BPrivate::BuiltInTranslators()
{
	return kTranslators;
}

std::span<const Translator* const>
BPrivate::CoreTranslators()
{
	return std::span(kTranslators).first(3);
}

BTranslatorRoster::BTranslatorRoster()
	:
	BTranslatorRoster(BPrivate::DecoderOptions::Default())
{
}

BTranslatorRoster::BTranslatorRoster(const BPrivate::DecoderOptions& options)
	:
	fDecoders(std::make_unique<BPrivate::DecoderPool>(options))
{
}

BTranslatorRoster::~BTranslatorRoster() = default;

BTranslatorRoster*
BTranslatorRoster::Default()
{
	static BTranslatorRoster roster;
	return &roster;
}

namespace {

// The default roster's helpers start with the program (or as the add-on is loaded), so that
// loading their libraries is done by the time the first image comes; the helper program
// itself has none, nor does a program that only answers its --help or --version. Called with
// the program's arguments like every initializer.
void
StartDefaultDecoders(int argc, char** argv, char**)
{
	if (BPrivate::IsDecoderHelper(argc, argv))
		return;
	if (argv != nullptr && argc > 0) {
		// An add-on loaded later is handed the count the program started with, while the
		// vector may have lost options since: it ends at the first null.
		std::vector<std::string> commandLine;
		for (int i = 0; i < argc && argv[i] != nullptr; i++)
			commandLine.emplace_back(argv[i]);
		using BPrivate::LaunchArguments;
		LaunchArguments::Action action = LaunchArguments::Parse(commandLine).action;
		if (action == LaunchArguments::Action::kHelp
			|| action == LaunchArguments::Action::kVersion)
			return;
	}
	BTranslatorRoster::Default();
}

[[gnu::section(".init_array"), gnu::used]] void (*const kStartDefaultDecoders)(int, char**,
	char**) = StartDefaultDecoders;

} // namespace

int32
BTranslatorRoster::CountTranslators() const
{
	return int32(std::size(kTranslators));
}

const char*
BTranslatorRoster::TranslatorName(int32 index) const
{
	if (index < 0 || index >= CountTranslators())
		return nullptr;
	return kTranslators[index]->name;
}

const Translator*
BTranslatorRoster::Find(const void* data, size_t size) const
{
	if (data == nullptr || size == 0)
		return nullptr;
	for (const Translator* translator : kTranslators) {
		if (translator->identify(static_cast<const uint8*>(data), size))
			return translator;
	}
	return nullptr;
}

const char*
BTranslatorRoster::Identify(const void* data, size_t size) const
{
	const Translator* translator = Find(data, size);
	return translator != nullptr ? translator->name : nullptr;
}

bool
BTranslatorRoster::Probe(const void* data, size_t size, BPrivate::ImageProbe* probe) const
{
	const Translator* translator = Find(data, size);
	*probe = BPrivate::ImageProbe();
	if (translator == nullptr || translator->probe == nullptr
		|| !translator->probe(static_cast<const uint8*>(data), size, probe))
		return false;
	probe->reducible = translator->decodeReduced != nullptr;
	return true;
}

bool
BTranslatorRoster::ProbeFile(const char* path, BPrivate::ImageProbe* probe) const
{
	*probe = BPrivate::ImageProbe();
	if (path == nullptr)
		return false;
	BPrivate::ImageFile file(path);
	if (!file.IsUsable())
		return false;
	bool declared = false;
	if (fDecoders != nullptr && fDecoders->Probe(file.FD(), probe, &declared, file.Core()))
		return declared;
	// Here, from the first bytes: headers lie at the start, and what a probe reads of a
	// larger file (an SVG document, a TIFF directory at its end) is no more than a decode's.
	size_t size = std::min<size_t>(file.Size(), kMaxProbedBytes);
	FileBytes data(size);
	if (data.Get() == nullptr)
		return false;
	size_t done = 0;
	while (done < size) {
		ssize_t count = pread(file.FD(), data.Get() + done, size - done, off_t(done));
		if (count < 0 && errno == EINTR)
			continue;
		if (count <= 0)
			break;
		done += size_t(count);
	}
	return Probe(data.Get(), done, probe);
}

BBitmap*
BTranslatorRoster::Decode(const void* data, size_t size) const
{
	const Translator* translator = Find(data, size);
	if (translator == nullptr)
		return nullptr;
	const uint8* bytes = static_cast<const uint8*>(data);
	std::unique_ptr<BBitmap> bitmap = translator->decode(bytes, size);
	if (bitmap != nullptr && translator->animated != nullptr && translator->openFrames != nullptr)
		bitmap->SetAnimated(translator->animated(bytes, size));
	return bitmap.release();
}

BBitmap*
BTranslatorRoster::DecodeFile(const char* path) const
{
	return DecodeFile(path, nullptr);
}

BBitmap*
BTranslatorRoster::DecodeFile(const char* path, BPrivate::Reduction* reduction) const
{
	if (path == nullptr)
		return nullptr;
	BPrivate::ImageFile file(path);
	if (!file.IsUsable())
		return nullptr;
	std::unique_ptr<BBitmap> bitmap;
	if (fDecoders != nullptr && fDecoders->Decode(file.FD(), &bitmap, file.Core(), reduction))
		return bitmap.release();
	return DecodeHere(file.FD(), file.Size(), reduction);
}

BBitmap*
BTranslatorRoster::DecodeHere(int fd, size_t size, BPrivate::Reduction* reduction) const
{
	// Read, not mapped: a file cut short by someone else while mapped would kill the process.
	FileBytes data(size);
	if (data.Get() == nullptr)
		return nullptr;
	size_t done = 0;
	while (done < size) {
		ssize_t count = read(fd, data.Get() + done, size - done);
		if (count < 0 && errno == EINTR)
			continue;
		if (count <= 0)
			break;
		done += size_t(count);
	}
	const Translator* translator = Find(data.Get(), done);
	if (translator == nullptr)
		return nullptr;
	std::unique_ptr<BBitmap> bitmap = BPrivate::DecodeReduced(*translator, data.Get(), done,
		reduction);
	if (bitmap != nullptr && translator->animated != nullptr && translator->openFrames != nullptr)
		bitmap->SetAnimated(translator->animated(data.Get(), done));
	return bitmap.release();
}
