#ifndef _IMAGE_FILE_H
#define _IMAGE_FILE_H

#include <cstddef>

namespace BPrivate {

// A file opened to be decoded: a regular file of a size a decode may take, opened without
// blocking (a named pipe must not stall the caller). Its first bytes tell whether a core
// helper knows its format.
class ImageFile {
public:
	explicit ImageFile(const char* path);
	~ImageFile();

	ImageFile(const ImageFile&) = delete;
	ImageFile& operator=(const ImageFile&) = delete;

	// False when the path names nothing readable, not a regular file, an empty one or one
	// above the size bound; the rest is then meaningless.
	bool IsUsable() const { return fFD >= 0; }
	int FD() const { return fFD; }
	size_t Size() const { return fSize; }
	bool Core() const { return fCore; }

private:
	int fFD = -1;
	size_t fSize = 0;
	bool fCore = false;
};

} // namespace BPrivate

#endif
