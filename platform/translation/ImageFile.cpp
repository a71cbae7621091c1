#include "ImageFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "BuiltInTranslators.h"
#include "Translator.h"

namespace BPrivate {

namespace {

// Files above this size are not read at all: no image within the pixel bounds needs more.
constexpr off_t kMaxFileSize = off_t(2) << 30;

} // namespace

ImageFile::ImageFile(const char* path)
{
	if (path == nullptr)
		return;
	int fd = open(path, O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
	struct stat info;
	if (fd < 0)
		return;
	if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) || info.st_size <= 0
		|| info.st_size > kMaxFileSize) {
		close(fd);
		return;
	}
	fFD = fd;
	fSize = size_t(info.st_size);
	uint8 head[16];
	ssize_t headSize = pread(fFD, head, sizeof(head), 0);
	for (const Translator* translator : CoreTranslators())
		fCore = fCore || (headSize > 0 && translator->identify(head, size_t(headSize)));
}

ImageFile::~ImageFile()
{
	if (fFD >= 0)
		close(fFD);
}

} // namespace BPrivate
