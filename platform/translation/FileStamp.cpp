/*
 * Fills a stamp from one stat call; on failure it returns before writing anything, so the caller's
 * old values stay.
 */
#include "FileStamp.h"

#include <sys/stat.h>

namespace BPrivate {

namespace {

int64
Nanoseconds(const struct timespec& time)
{
	// Widened before multiplying: 2 s and 5 ns give 2000000005.
	return int64(time.tv_sec) * 1000000000 + time.tv_nsec;
}

} // namespace

bool
FileStamp::Read(const char* path, FileStamp* stamp)
{
	struct stat info;
	if (path == nullptr || stamp == nullptr || stat(path, &info) != 0)
		return false;
	stamp->device = info.st_dev;
	stamp->node = info.st_ino;
	stamp->size = info.st_size;
	stamp->modified = Nanoseconds(info.st_mtim);
	stamp->changed = Nanoseconds(info.st_ctim);
	return true;
}

} // namespace BPrivate
