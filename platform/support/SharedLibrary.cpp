/*
 * Loads the library at most once, whichever of Open, OpenSoon or Find comes first. Callers
 * arriving meanwhile wait in call_once, and a failed attempt is remembered, not repeated.
 */
#include "SharedLibrary.h"

#include <dlfcn.h>

#include <cerrno>
#include <cstdio>
#include <system_error>
#include <thread>

namespace BPrivate {

bool
SharedLibrary::Open()
{
	std::call_once(fOnce, [this] {
		fHandle = dlopen(fName, RTLD_NOW | RTLD_LOCAL);
		if (fHandle == nullptr)
			fprintf(stderr, "%s: cannot load %s: %s\n", program_invocation_short_name, fName,
				dlerror());
	});
	return fHandle != nullptr;
}

void
SharedLibrary::OpenSoon()
{
	// Only the first call gets past this exchange, so at most one thread is started.
	if (fOpening.exchange(true))
		return;
	try {
		std::thread([this] { Open(); }).detach();
	} catch (const std::system_error&) {
		// No thread to be had: the first use opens it.
	}
}

void*
SharedLibrary::_Find(const char* symbol)
{
	return Open() ? dlsym(fHandle, symbol) : nullptr;
}

} // namespace BPrivate
