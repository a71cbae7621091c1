#include "AddOnArguments.h"

#include <strings.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <vector>

#include "AppDefs.h"
#include "Entry.h"

namespace {

constexpr std::string_view kFileScheme = "file:";

int
HexValue(char c)
{
	if (c >= '0' && c <= '9')
		return c - '0';
	if (c >= 'a' && c <= 'f')
		return c - 'a' + 10;
	if (c >= 'A' && c <= 'F')
		return c - 'A' + 10;
	return -1;
}

// Percent escapes decoded; nullopt for a broken escape or an escaped NUL, which no path holds.
std::optional<std::string>
Unescape(std::string_view text)
{
	std::string result;
	result.reserve(text.size());
	for (size_t i = 0; i < text.size(); i++) {
		if (text[i] != '%') {
			result += text[i];
			continue;
		}
		if (i + 2 >= text.size())
			return std::nullopt;
		int high = HexValue(text[i + 1]);
		int low = HexValue(text[i + 2]);
		if (high < 0 || low < 0 || (high == 0 && low == 0))
			return std::nullopt;
		result += static_cast<char>(high * 16 + low);
		i += 2;
	}
	return result;
}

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

	std::string path;
	std::string_view rest = argument.substr(std::min(argument.size(), kFileScheme.size()));
	// A file URI is absolute; "file:name" can only be a relative path.
	if (StartsWithNoCase(argument, kFileScheme) && !rest.empty() && rest[0] == '/') {
		if (rest.substr(0, 2) == "//") {
			rest.remove_prefix(2);
			size_t slash = rest.find('/');
			if (slash == std::string_view::npos)
				return std::nullopt;
			std::string_view host = rest.substr(0, slash);
			// Only this machine's files can be opened.
			if (!host.empty() && strcasecmp(std::string(host).c_str(), "localhost") != 0)
				return std::nullopt;
			rest.remove_prefix(slash);
		}
		std::optional<std::string> decoded = Unescape(rest);
		if (!decoded)
			return std::nullopt;
		path = std::move(*decoded);
	} else {
		path = argument;
	}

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
