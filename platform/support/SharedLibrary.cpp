#include "SharedLibrary.h"

#include <dlfcn.h>

#include <cerrno>
#include <cstdio>
#include <system_error>

namespace BPrivate {

SharedLibrary::~SharedLibrary()
{
	std::lock_guard lock(fOpenerLock);
	if (fOpener.joinable())
		fOpener.join();
}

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
	std::lock_guard lock(fOpenerLock);
	if (fOpener.joinable())
		return;
	try {
		fOpener = std::thread([this] { Open(); });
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
