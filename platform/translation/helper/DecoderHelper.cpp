#include "DecoderHelper.h"

#include <glib.h>
#include <malloc.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <algorithm>
#include <cstring>
#include <memory>
#include <string_view>
#include <vector>

#include "Bitmap.h"
#include "BitmapReduction.h"
#include "BuiltInTranslators.h"
#include "CodecModule.h"
#include "DecodeMemoryLimit.h"
#include "DecoderChannel.h"
#include "DecoderLockDown.h"
#include "DecoderSettings.h"
#include "FrameReader.h"
#include "HelperPixels.h"
#include "Translator.h"

namespace BPrivate {

namespace {

// Files up to this size are read in whole as they are mapped, for a decode that reads them all.
constexpr off_t kPopulateLimit = off_t(32) << 20;

// No file above this size is decoded, as in the viewer.
constexpr off_t kMaxFileSize = off_t(2) << 30;

// A helper whose heap holds more than this after an image has leaked or kept memory a
// codec no longer gives back; it ends and a fresh one takes its place.
constexpr size_t kRetireHeapSize = size_t(256) << 20;

// Blocks below this come from the heap; free memory at its top beyond this goes back.
constexpr size_t kHeapMapThreshold = size_t(64) << 20;
constexpr size_t kHeapTrimThreshold = size_t(128) << 20;
// An idle helper keeps no more free heap than this: a progressive photo's coefficients
// (72 MiB for 24 MP) go back to the system once its image is sent, which costs the next such
// decode the faulting in of those pages again.
constexpr size_t kIdleHeap = size_t(4) << 20;

class Decoder {
public:
	Decoder(std::span<const Translator* const> extra, bool core)
	{
		fTranslators.assign(extra.begin(), extra.end());
		std::span<const Translator* const> builtIn = core ? CoreTranslators()
			: BuiltInTranslators();
		fTranslators.insert(fTranslators.end(), builtIn.begin(), builtIn.end());
	}

	const Translator* Find(const uint8* data, size_t size) const
	{
		for (const Translator* translator : fTranslators) {
			if (translator->identify(data, size))
				return translator;
		}
		return nullptr;
	}

	std::unique_ptr<BBitmap> Decode(const uint8* data, size_t size) const
	{
		const Translator* translator = Find(data, size);
		return translator != nullptr ? translator->decode(data, size) : nullptr;
	}

	// Decodes within what the header declares: the address space is held to the picture,
	// its turned copy and the codec's own buffers the header calls for, and a fixed margin,
	// for this image only. Whatever an image inside the file claims (an SVG's embedded
	// picture, a strip's own stream) has to fit that. A file whose header cannot be read
	// decodes within the standing limit.
	std::unique_ptr<BBitmap> Decode(const uint8* data, size_t size,
		DecodeMemoryLimit* limit, Reduction* reduction) const
	{
		const Translator* translator = Find(data, size);
		if (translator == nullptr)
			return nullptr;
		ImageProbe probe;
		// A picture reduced after its decode is held beside its reduction, a quarter of it at
		// most.
		if (translator->probe != nullptr && translator->probe(data, size, &probe))
			limit->Lower(probe.DecodeBytes() + (reduction != nullptr ? probe.PictureBytes() / 4 : 0));
		std::unique_ptr<BBitmap> bitmap;
		try {
			bitmap = DecodeReduced(*translator, data, size, reduction);
		} catch (...) {
			limit->Restore();
			throw;
		}
		limit->Restore();
		if (bitmap != nullptr && translator->animated != nullptr
			&& translator->openFrames != nullptr)
			bitmap->SetAnimated(translator->animated(data, size));
		return bitmap;
	}

	std::unique_ptr<FrameReader> OpenFrames(const uint8* data, size_t size) const
	{
		const Translator* translator = Find(data, size);
		if (translator == nullptr || translator->openFrames == nullptr)
			return nullptr;
		return translator->openFrames(data, size);
	}

	bool Probe(const uint8* data, size_t size, ImageProbe* probe) const
	{
		const Translator* translator = Find(data, size);
		if (translator == nullptr || translator->probe == nullptr
			|| !translator->probe(data, size, probe))
			return false;
		probe->reducible = translator->decodeReduced != nullptr;
		return true;
	}

	// Everything the libraries would load or open on first use is loaded now, while files
	// can still be opened: every pixbuf loader, the SVG library with its fonts and images.
	void Prepare() const
	{
		// Each module sets up its library (every pixbuf loader, the HEIF plug-ins).
		PrepareCodecModules();

		static constexpr std::string_view kSamples[] = {
			// A transparent pixel as GIF, drawn in SVG with text in the default faces.
			"<svg xmlns=\"http://www.w3.org/2000/svg\" "
			"xmlns:xlink=\"http://www.w3.org/1999/xlink\" width=\"16\" height=\"16\">"
			"<image width=\"4\" height=\"4\" xlink:href=\"data:image/gif;base64,"
			"R0lGODlhAQABAIAAAAAAAP///yH5BAEAAAAALAAAAAABAAEAAAIBRAA7\"/>"
			"<text y=\"12\" font-size=\"8\">Aa</text>"
			"<text y=\"12\" font-size=\"8\" font-family=\"serif\" font-weight=\"bold\">Aa</text>"
			"<text y=\"12\" font-size=\"8\" font-family=\"monospace\" font-style=\"italic\">"
			"Aa</text></svg>",
			"#define a_width 1\n#define a_height 1\nstatic char a_bits[] = { 0x00 };\n",
		};
		for (std::string_view sample : kSamples)
			Decode(reinterpret_cast<const uint8*>(sample.data()), sample.size());
		malloc_trim(0);
	}

private:
	std::vector<const Translator*> fTranslators;
};

// The file behind a descriptor, mapped for reading: no copy of the bytes. A file cut short
// meanwhile ends this process only, which the viewer takes as an image that cannot be decoded.
class MappedFile {
public:
	// populate: read it all in now, for a decode that reads it all.
	MappedFile(int fd, bool populate)
	{
		struct stat info;
		if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) || info.st_size <= 0
			|| info.st_size > kMaxFileSize)
			return;
		void* data = mmap(nullptr, size_t(info.st_size), PROT_READ,
			MAP_PRIVATE | (populate ? MAP_POPULATE : 0), fd, 0);
		if (data == MAP_FAILED)
			return;
		fData = static_cast<const uint8*>(data);
		fSize = size_t(info.st_size);
	}
	~MappedFile()
	{
		if (fData != nullptr)
			munmap(const_cast<uint8*>(fData), fSize);
	}
	MappedFile(const MappedFile&) = delete;
	MappedFile& operator=(const MappedFile&) = delete;

	const uint8* Data() const { return fData; }
	size_t Size() const { return fSize; }

private:
	const uint8* fData = nullptr;
	size_t fSize = 0;
};

// Asks the viewer for the factor of a reduced decode, once the full picture's size is known.
struct FactorQuestion {
	int channel;
	int32 width = 0;
	int32 height = 0;
	bool answered = false;
	int answer = 0;
	// The channel broke or the viewer said something else: the helper ends after the decode.
	bool failed = false;

	static int Ask(void* context, int32 width, int32 height)
	{
		auto* question = static_cast<FactorQuestion*>(context);
		// Asked once; a translator that asks again about the same picture gets the same answer.
		if (question->answered || question->failed)
			return width == question->width && height == question->height ? question->answer : 0;
		question->width = width;
		question->height = height;
		DecoderMessage size;
		size.kind = kDecoderSize;
		size.width = width;
		size.height = height;
		DecoderMessage reply;
		int fd = -1;
		if (SendDecoderMessage(question->channel, size) != B_OK
			|| ReceiveDecoderMessage(question->channel, &reply, &fd) != B_OK
			|| reply.kind != kDecoderFactor || fd >= 0 || reply.factor > uint32(kMaxReduction)
			|| (reply.factor & (reply.factor - 1)) != 0) {
			if (fd >= 0)
				close(fd);
			question->failed = true;
			return 0;
		}
		// 0: the viewer wants no picture after all.
		question->answered = true;
		question->answer = int(reply.factor);
		return question->answer;
	}
};

// The image of the file behind fd, its pixels in a memfd, or null.
std::unique_ptr<BBitmap>
DecodeDescriptor(const Decoder& decoder, int fd, DecodeMemoryLimit* limit,
	Reduction* reduction)
{
	// A large file may be a long animation, of which a still decode reads the first frame
	// only: its pages come as they are read.
	struct stat info;
	bool populate = fstat(fd, &info) == 0 && info.st_size <= kPopulateLimit;
	MappedFile file(fd, populate);
	if (file.Data() == nullptr)
		return nullptr;
	return decoder.Decode(file.Data(), file.Size(), limit, reduction);
}

// The animation whose frames the viewer asks for: the file stays mapped for its reader, which
// is opened again for each further pass.
struct FrameSession {
	std::unique_ptr<MappedFile> file;
	std::unique_ptr<FrameReader> reader;
	bool ended = false;

	// The reader goes before the bytes it reads.
	~FrameSession() { reader.reset(); }
};

// The next frame of the session, starting again at the first after the end; null at the end
// of the frames (ended set) or when the reader cannot be opened again.
std::unique_ptr<BBitmap>
NextFrame(const Decoder& decoder, FrameSession* session, int32* delay, int32* plays)
{
	if (session->ended || session->reader == nullptr) {
		session->reader.reset();
		session->ended = false;
		session->reader = decoder.OpenFrames(session->file->Data(), session->file->Size());
		if (session->reader == nullptr) {
			session->ended = true;
			return nullptr;
		}
	}
	std::unique_ptr<BBitmap> frame = session->reader->Next(delay);
	*plays = session->reader->Plays();
	if (frame == nullptr)
		session->ended = true;
	return frame;
}

// The answer to a probe: what the header of the file behind fd declares.
DecoderMessage
ProbeDescriptor(const Decoder& decoder, int fd)
{
	DecoderMessage reply;
	reply.kind = kDecoderNoImage;
	MappedFile file(fd, false);
	ImageProbe probe;
	if (file.Data() == nullptr || !decoder.Probe(file.Data(), file.Size(), &probe)
		|| probe.width <= 0 || probe.height <= 0 || probe.width > INT32_MAX
		|| probe.height > INT32_MAX)
		return reply;
	reply.kind = kDecoderProbed;
	reply.width = int32(probe.width);
	reply.height = int32(probe.height);
	reply.frames = probe.frames;
	reply.turned = probe.turned ? 1 : 0;
	reply.working = probe.working;
	reply.reducible = probe.reducible ? 1 : 0;
	return reply;
}

status_t
ApplySettings(int fd, size_t size)
{
	struct stat info;
	if (size > kMaxDecoderSettingsSize || fstat(fd, &info) != 0 || off_t(size) > info.st_size)
		return B_BAD_VALUE;
	if (size == 0)
		return ApplyDecoderSettings(nullptr, 0);
	void* data = mmap(nullptr, size, PROT_READ, MAP_PRIVATE, fd, 0);
	if (data == MAP_FAILED)
		return B_NO_MEMORY;
	status_t status = ApplyDecoderSettings(static_cast<const uint8*>(data), size);
	munmap(data, size);
	return status;
}

// Once an image is sent: what the codec freed goes back to the system.
void
TrimIdleHeap()
{
	struct mallinfo2 info = mallinfo2();
	if (info.fordblks > kIdleHeap)
		malloc_trim(0);
}

bool
HeapTooLarge()
{
	struct mallinfo2 info = mallinfo2();
	return info.uordblks + info.hblkhd > kRetireHeapSize;
}

} // namespace

} // namespace BPrivate

// Loaders that keep what they are given in a temporary file (the pixbuf XPM loader) get an
// anonymous one: the helper may not create files. The helper programs export this, so that
// it is the one the loaders find.
extern "C" gint
g_file_open_tmp(const gchar*, gchar** nameUsed, GError** error)
{
	int fd = memfd_create("temporary", MFD_CLOEXEC);
	if (fd < 0) {
		g_set_error_literal(error, G_FILE_ERROR, g_file_error_from_errno(errno),
			"no temporary file");
		return -1;
	}
	if (nameUsed != nullptr)
		*nameUsed = g_strdup("");
	return fd;
}

namespace BPrivate {

int
RunDecoderHelper(int argc, char** argv, std::span<const Translator* const> extra)
{
	const int channel = kDecoderHelperChannel;
	char* end = nullptr;
	unsigned long long memoryLimit = argc >= 3 ? strtoull(argv[2], &end, 10) : 0;
	if (!IsDecoderHelper(argc, argv) || end == nullptr || *end != '\0' || memoryLimit == 0)
		return 2;
	// Nothing the viewer happened to leave open stays reachable.
	close_range(channel + 1, ~0U, 0);

	// One malloc arena: every arena is address space, and the limit counts all of it.
	mallopt(M_ARENA_MAX, 1);
	// A codec's working memory (a progressive JPEG's coefficients: 72 MiB for 24 MP) is kept
	// for the next image rather than given back and faulted in again, which cost more than
	// the rest of the helper's work.
	mallopt(M_MMAP_THRESHOLD, int(kHeapMapThreshold));
	mallopt(M_TRIM_THRESHOLD, int(kHeapTrimThreshold));
	auto pixels = std::make_shared<HelperPixels>();
	BBitmap::SetPixelSource(pixels);
	// A core helper's formats need nothing loaded ahead: it is ready at once.
	bool core = argc >= 4 && strcmp(argv[3], kDecoderHelperCoreArgument) == 0;
	Decoder decoder(extra, core);
	if (!core)
		decoder.Prepare();

	DecodeMemoryLimit limit{size_t(memoryLimit)};
	DecoderMessage ready;
	ready.kind = LockDownDecoder(size_t(memoryLimit)) == B_OK ? kDecoderReady
		: kDecoderUnavailable;
	if (SendDecoderMessage(channel, ready) != B_OK || ready.kind != kDecoderReady)
		return 1;

	std::unique_ptr<FrameSession> frames;
	for (;;) {
		DecoderMessage request;
		int fd;
		if (ReceiveDecoderMessage(channel, &request, &fd) != B_OK)
			return 0;
		if (request.kind == kDecoderSettings) {
			status_t status = fd >= 0 ? ApplySettings(fd, request.size) : B_BAD_VALUE;
			if (fd >= 0)
				close(fd);
			if (status != B_OK)
				return 1;
			continue;
		}
		if (request.kind == kDecoderProbe && fd >= 0) {
			DecoderMessage reply;
			try {
				reply = ProbeDescriptor(decoder, fd);
			} catch (...) {
				reply = DecoderMessage();
				reply.kind = kDecoderNoImage;
				reply.retiring = 1;
			}
			close(fd);
			if (SendDecoderMessage(channel, reply) != B_OK || reply.retiring != 0)
				return 0;
			continue;
		}
		bool withFile = request.kind == kDecoderDecode || request.kind == kDecoderOpenFrames;
		bool known = withFile || request.kind == kDecoderNextFrame
			|| request.kind == kDecoderCloseFrames;
		if (!known || withFile != (fd >= 0) || (request.kind == kDecoderNextFrame
				&& frames == nullptr)) {
			if (fd >= 0)
				close(fd);
			return 1;
		}
		// Any request but the next frame ends the animation open.
		if (request.kind != kDecoderNextFrame)
			frames.reset();

		for (uint32 i = 0; i < std::min<uint32>(request.reuseCount, kMaxBuffersPerMessage); i++)
			pixels->Returned(request.reuse[i]);
		for (uint32 i = 0; i < std::min<uint32>(request.dropCount, kMaxBuffersPerMessage); i++)
			pixels->Dropped(request.drop[i]);

		DecoderMessage reply;
		reply.kind = kDecoderNoImage;
		std::unique_ptr<BBitmap> bitmap;
		FactorQuestion question{channel};
		Reduction reduction;
		reduction.choose = FactorQuestion::Ask;
		reduction.context = &question;
		try {
			if (request.kind == kDecoderDecode) {
				bitmap = DecodeDescriptor(decoder, fd, &limit,
					request.reduce != 0 ? &reduction : nullptr);
				reply.animated = bitmap != nullptr && bitmap->IsAnimated() ? 1 : 0;
			} else if (request.kind == kDecoderOpenFrames) {
				auto session = std::make_unique<FrameSession>();
				struct stat info;
				session->file = std::make_unique<MappedFile>(fd,
					fstat(fd, &info) == 0 && info.st_size <= kPopulateLimit);
				if (session->file->Data() != nullptr) {
					session->reader = decoder.OpenFrames(session->file->Data(),
						session->file->Size());
				}
				if (session->reader != nullptr) {
					reply.kind = kDecoderFramesOpen;
					reply.plays = session->reader->Plays();
					frames = std::move(session);
				}
			} else if (request.kind == kDecoderNextFrame) {
				bitmap = NextFrame(decoder, frames.get(), &reply.delay, &reply.plays);
				reply.ended = frames->ended ? 1 : 0;
			}
		} catch (...) {
			// Whatever a codec left behind when it ran out of memory goes with this process.
			frames.reset();
			reply.retiring = 1;
			reply.ended = 1;
		}
		if (fd >= 0)
			close(fd);
		if (question.failed)
			return 1;
		if (bitmap != nullptr && bitmap->IsValid() && bitmap->SharedPixels() >= 0) {
			reply.kind = kDecoderImage;
			reply.width = int32(bitmap->Bounds().IntegerWidth()) + 1;
			reply.height = int32(bitmap->Bounds().IntegerHeight()) + 1;
			reply.space = int32(bitmap->ColorSpace());
			reply.buffer = bitmap->SharedBufferID();
			reply.reusable = pixels->Lend(reply.buffer) ? 1 : 0;
			if (request.reduce != 0) {
				bool asked = question.answered;
				reply.factor = asked ? uint32(reduction.factor) : 1;
				reply.fullWidth = asked ? reduction.fullWidth : reply.width;
				reply.fullHeight = asked ? reduction.fullHeight : reply.height;
			}
		}
		// The pixels are mapped memfd memory, not heap, so they do not count here. An open
		// animation's reader holds its canvas there until it is closed.
		if (frames == nullptr && HeapTooLarge())
			reply.retiring = 1;
		status_t sent = SendDecoderMessage(channel, reply,
			reply.kind == kDecoderImage ? bitmap->SharedPixels() : -1);
		bitmap.reset();
		if (sent != B_OK || reply.retiring != 0)
			return 0;
		TrimIdleHeap();
	}
}

} // namespace BPrivate
