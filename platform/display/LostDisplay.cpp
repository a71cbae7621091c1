/*
 * Prints the loss message once, using an atomic exchange so that only the first of several threads
 * writes.
 */
#include "LostDisplay.h"

#include <errno.h>

#include <atomic>
#include <cstdio>

namespace BPrivate {

void
ReportLostDisplay()
{
	static std::atomic<bool> sReported{false};
	if (sReported.exchange(true))
		return;
	fprintf(stderr, "%s: lost the connection to the display\n", program_invocation_short_name);
	fflush(stderr);
}

} // namespace BPrivate
