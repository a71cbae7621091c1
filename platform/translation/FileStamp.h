#ifndef _FILE_STAMP_H
#define _FILE_STAMP_H

#include <sys/types.h>

#include "SupportDefs.h"

namespace BPrivate {

// What tells one content of a file from another without reading it: the file (device and
// inode, so a replacement by rename shows) and its size and times to the nanosecond (so a
// rewrite in place shows).
struct FileStamp {
	dev_t device = 0;
	ino_t node = 0;
	off_t size = 0;
	int64 modified = 0;
	int64 changed = 0;

	// The stamp of what the path names now, links followed as opening does; false when
	// there is nothing to stamp.
	static bool Read(const char* path, FileStamp* stamp);

	bool operator==(const FileStamp&) const = default;
};

} // namespace BPrivate

#endif
