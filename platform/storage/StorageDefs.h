#ifndef _STORAGE_DEFS_H
#define _STORAGE_DEFS_H

#include <fcntl.h>
#include <sys/stat.h>

#include "SupportDefs.h"

// Sizes of the buffers that storage calls fill, terminating NUL included. Macros, so that a
// header of another kit may repeat the same definition.
#define B_FILE_NAME_LENGTH 256
#define B_PATH_NAME_LENGTH 4096
#define B_ATTR_NAME_LENGTH 256
#define B_MIME_TYPE_LENGTH 256

// Open modes of BFile. The access mode is one of the first three; the others are flags.
enum : uint32 {
	B_READ_ONLY = 0,
	B_WRITE_ONLY = 1,
	B_READ_WRITE = 2,
	B_ACCESS_MODE_MASK = 3,

	B_CREATE_FILE = 0x0200,
	B_ERASE_FILE = 0x0400,
	B_FAIL_IF_EXISTS = 0x0800,
	B_OPEN_AT_END = 0x1000,
};

#endif
