/*
 * Measures the process's address space through a descriptor opened once, and moves the soft
 * RLIMIT_AS around a decode; fCurrent changes only when setrlimit succeeds, so Restore knows
 * whether there is anything to undo.
 */
#include "DecodeMemoryLimit.h"

#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>

namespace BPrivate {

DecodeMemoryLimit::DecodeMemoryLimit(size_t standing)
	:
	fStanding(standing),
	fCurrent(standing),
	// Read again for each image: the kernel makes its contents afresh at offset 0.
	fStatus(open("/proc/self/statm", O_RDONLY | O_CLOEXEC))
{
}

DecodeMemoryLimit::~DecodeMemoryLimit()
{
	if (fStatus >= 0)
		close(fStatus);
}

uint64
DecodeMemoryLimit::InUse() const
{
	char text[128];
	// One byte is held back for the NUL that strtoull needs.
	ssize_t length = fStatus >= 0 ? pread(fStatus, text, sizeof(text) - 1, 0) : -1;
	if (length <= 0)
		return 0;
	text[length] = '\0';
	// The first field: the whole address space, in pages.
	char* end = nullptr;
	unsigned long long pages = strtoull(text, &end, 10);
	if (end == text || pages == 0)
		return 0;
	return uint64(pages) * uint64(sysconf(_SC_PAGESIZE));
}

bool
DecodeMemoryLimit::Lower(uint64 needed)
{
	uint64 inUse = InUse();
	if (inUse == 0)
		return false;
	uint64 limit = fStanding;
	// With 1 GiB standing, 100 MiB in use and 200 MiB needed, the limit becomes 812 MiB. A needed
	// at or above fStanding skips the sum, which could wrap.
	if (needed < fStanding && inUse < fStanding)
		limit = std::min(fStanding, inUse + needed + kMargin);
	rlimit memory{rlim_t(limit), rlim_t(fStanding)};
	if (setrlimit(RLIMIT_AS, &memory) != 0)
		return false;
	fCurrent = limit;
	return true;
}

void
DecodeMemoryLimit::Restore()
{
	if (fCurrent == fStanding)
		return;
	// Raising the soft limit needs no privilege, because Lower left the hard one at fStanding.
	rlimit memory{rlim_t(fStanding), rlim_t(fStanding)};
	if (setrlimit(RLIMIT_AS, &memory) == 0)
		fCurrent = fStanding;
}

} // namespace BPrivate
