#ifndef _ADD_ON_ARGUMENTS_H
#define _ADD_ON_ARGUMENTS_H

#include <optional>
#include <string>
#include <string_view>

#include "EntryRef.h"
#include "Message.h"

// What a file manager asks the host to open: the folder it shows and the selected entries,
// as process_refs takes them.
struct AddOnRequest {
	// Empty when the shown folder could not be resolved (a remote location, say): the window
	// then falls back to the last folder shown.
	entry_ref folder;
	// B_REFS_RECEIVED with the selection under "refs", in the order given.
	BMessage selection;
};

enum class AddOnCommand {
	kOpen,
	kHelp,
	kVersion,
	kUsageError,
};

// The absolute local path that a path (relative ones are taken from the current folder) or
// a file URI (file:///path, file://localhost/path, file:/path) names; nullopt for a file
// URI of a host other than this machine, or with a broken escape. Other URIs are taken as paths, which name
// nothing here.
std::optional<std::string> LocalPathOf(std::string_view argument);

// Reads the host's arguments (argv[0] is the program):
//	FOLDER [ENTRY...]		the shown folder and the selection
//	--selected ENTRY...		the shown folder is the one holding the first entry
// with "--" ending the options. Entries that name nothing are left out. On kUsageError,
// error says why.
AddOnCommand ParseAddOnArguments(int argc, const char* const* argv, AddOnRequest* request,
	std::string* error);

#endif
