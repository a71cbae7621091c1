// Stands in for a file manager that loads the viewer as an add-on: resolves the folder it
// shows and the selection, loads the add-on found beside this program and calls its
// process_refs, which returns when the viewer window has closed.

#include <dlfcn.h>
#include <signal.h>
#include <unistd.h>

#include <climits>
#include <cstdio>
#include <string>

#include "AddOnArguments.h"

namespace {

using ProcessRefs = void (*)(entry_ref, BMessage*, void*);

constexpr char kUsage[] =
	"Usage: vimb-addon-host [--] FOLDER [ENTRY...]\n"
	"       vimb-addon-host --selected ENTRY...\n"
	"Opens a Vimb window on the first selected folder, or on FOLDER, the folder a file\n"
	"manager shows, and returns when the window is closed. With --selected the shown folder\n"
	"is the one holding the first ENTRY. Each argument is a path or a file:// URI.\n";

// The add-on is found only beside this program or in its installed place relative to it,
// never through a path from the caller or the environment.
std::string
FindAddOn()
{
	char self[PATH_MAX];
	ssize_t length = readlink("/proc/self/exe", self, sizeof(self) - 1);
	if (length <= 0)
		return {};
	self[length] = '\0';
	std::string folder(self);
	folder.erase(folder.rfind('/') + 1);

	for (const std::string& candidate : {folder + VIMB_ADDON_NAME,
			folder + VIMB_ADDON_FROM_HOST "/" VIMB_ADDON_NAME}) {
		if (access(candidate.c_str(), R_OK) == 0)
			return candidate;
	}
	return {};
}

}	// namespace

int
main(int argc, char** argv)
{
	AddOnRequest request;
	std::string error;
	switch (ParseAddOnArguments(argc, argv, &request, &error)) {
		case AddOnCommand::kHelp:
			fputs(kUsage, stdout);
			return 0;
		case AddOnCommand::kVersion:
			puts("vimb-addon-host " VIMB_VERSION);
			return 0;
		case AddOnCommand::kUsageError:
			fprintf(stderr, "vimb-addon-host: %s\n%s", error.c_str(), kUsage);
			return 2;
		case AddOnCommand::kOpen:
			break;
	}

	std::string path = FindAddOn();
	if (path.empty()) {
		fprintf(stderr, "vimb-addon-host: the add-on " VIMB_ADDON_NAME " is not installed "
			"beside this program\n");
		return 1;
	}
	// Never closed: the add-on's libraries may keep exit handlers of their own.
	void* addOn = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
	if (addOn == nullptr) {
		fprintf(stderr, "vimb-addon-host: %s\n", dlerror());
		return 1;
	}
	auto processRefs = reinterpret_cast<ProcessRefs>(dlsym(addOn, "process_refs"));
	if (processRefs == nullptr) {
		fprintf(stderr, "vimb-addon-host: %s has no process_refs\n", path.c_str());
		return 1;
	}

	// A settings write past the file-size limit fails with EFBIG, as in the program, instead
	// of ending the host before the window has saved.
	struct sigaction ignore = {};
	ignore.sa_handler = SIG_IGN;
	sigemptyset(&ignore.sa_mask);
	sigaction(SIGXFSZ, &ignore, nullptr);
	processRefs(request.folder, &request.selection, nullptr);
	return 0;
}
