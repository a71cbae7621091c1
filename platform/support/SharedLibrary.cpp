#include "SharedLibrary.h"

#include <dlfcn.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <system_error>
#include <thread>
#include <vector>

namespace BPrivate {

SharedLibrary&
SharedLibrary::Named(const char* name)
{
	static std::mutex lock;
	static std::vector<SharedLibrary*>* libraries = new std::vector<SharedLibrary*>;
	std::lock_guard guard(lock);
	for (SharedLibrary* library : *libraries) {
		if (strcmp(library->fName, name) == 0)
			return *library;
	}
	libraries->push_back(new SharedLibrary(name));
	return *libraries->back();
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
