/*
 * Turns a command line into the folder and selection to open. ParseAddOnArguments first separates
 * options from operands, then resolves the operands through RefOf, which gets an absolute path
 * from LocalPathOf and looks up its entry_ref. An operand that cannot be resolved is no error: a
 * folder leaves request->folder as it was, and an entry is skipped. Help, version and usage errors
 * return before the request is touched.
 */
#include "AddOnArguments.h"

#include <strings.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <vector>

#include "AppDefs.h"
#include "Entry.h"
#include "LaunchArguments.h"

namespace {

constexpr std::string_view kFileScheme = "file:";

bool
StartsWithNoCase(std::string_view text, std::string_view prefix)
{
	return text.size() >= prefix.size()
		&& strncasecmp(text.data(), prefix.data(), prefix.size()) == 0;
}

std::optional<entry_ref>
RefOf(std::string_view argument)
{
	std::optional<std::string> path = LocalPathOf(argument);
	if (!path)
		return std::nullopt;
	entry_ref ref;
	if (get_ref_for_path(path->c_str(), &ref) != B_OK)
		return std::nullopt;
	return ref;
}

}	// namespace

std::optional<std::string>
LocalPathOf(std::string_view argument)
{
	if (argument.empty())
		return std::nullopt;

	std::string path(argument);
	// A file URI is absolute; "file:name" can only be a relative path.
	if (StartsWithNoCase(argument, kFileScheme) && argument.size() > kFileScheme.size()
		&& argument[kFileScheme.size()] == '/') {
		path = BPrivate::LaunchArguments::DocumentPath(path);
		if (path.empty())
			return std::nullopt;
	}

	// The path cannot be empty here, since an empty argument and an empty result of the URI
	// conversion have both returned already.
	if (path[0] != '/') {
		char cwd[PATH_MAX];
		if (getcwd(cwd, sizeof(cwd)) == nullptr)
			return std::nullopt;
		std::string absolute = cwd;
		if (absolute.back() != '/')
			absolute += '/';
		path = absolute + path;
	}
	return path;
}

AddOnCommand
ParseAddOnArguments(int argc, const char* const* argv, AddOnRequest* request,
	std::string* error)
{
	bool selected = false;
	std::vector<std::string_view> operands;
	bool options = true;
	for (int i = 1; i < argc; i++) {
		std::string_view argument = argv[i];
		if (options && argument == "--") {
			options = false;
		} else if (options && (argument == "--help" || argument == "-h")) {
			return AddOnCommand::kHelp;
		} else if (options && argument == "--version") {
			return AddOnCommand::kVersion;
		} else if (options && argument == "--selected") {
			// Takes effect after the loop, so the option may also follow the entries.
			selected = true;
		} else if (options && argument.size() > 1 && argument[0] == '-') {
			*error = "unknown option " + std::string(argument);
			return AddOnCommand::kUsageError;
		} else {
			operands.push_back(argument);
		}
	}

	size_t first = 0;
	if (!selected) {
		if (operands.empty()) {
			*error = "the folder to open is missing";
			return AddOnCommand::kUsageError;
		}
		if (std::optional<entry_ref> folder = RefOf(operands[0]))
			request->folder = std::move(*folder);
		first = 1;
	}

	request->selection = BMessage(B_REFS_RECEIVED);
	// With --selected the first entry that resolves sets the folder, not the first one typed: for
	// "gone.png /pics/a.png", where gone.png does not exist, it is /pics. Later entries never
	// replace it, even if looking up the folder failed.
	bool haveFolder = !selected;
	for (size_t i = first; i < operands.size(); i++) {
		std::optional<entry_ref> ref = RefOf(operands[i]);
		if (!ref)
			continue;
		if (!haveFolder) {
			// The folder that holds the entry as named, a link's folder for a link.
			std::string holder = ref->directory_path != nullptr ? ref->directory_path : "";
			if (std::optional<entry_ref> folder = RefOf(holder.empty() ? "/" : holder))
				request->folder = std::move(*folder);
			haveFolder = true;
		}
		request->selection.AddRef("refs", &*ref);
	}
	return AddOnCommand::kOpen;
}
