#include "LaunchArguments.h"

#include <fcntl.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <climits>
#include <strings.h>

#include "SupportDefs.h"

namespace BPrivate {

namespace {

// Far beyond any real command line; a bound on what is read.
constexpr size_t kMaxCommandLine = 4 * 1024 * 1024;

int
hex_value(char c)
{
	if (c >= '0' && c <= '9')
		return c - '0';
	if (c >= 'a' && c <= 'f')
		return c - 'a' + 10;
	if (c >= 'A' && c <= 'F')
		return c - 'A' + 10;
	return -1;
}

// False for a bad escape or an escaped NUL, which no path can hold.
bool
percent_decode(const std::string& text, std::string* decoded)
{
	decoded->clear();
	for (size_t i = 0; i < text.size(); i++) {
		if (text[i] != '%') {
			decoded->push_back(text[i]);
			continue;
		}
		if (i + 2 >= text.size())
			return false;
		int high = hex_value(text[i + 1]);
		int low = hex_value(text[i + 2]);
		if (high < 0 || low < 0 || (high == 0 && low == 0))
			return false;
		decoded->push_back(static_cast<char>(high * 16 + low));
		i += 2;
	}
	return true;
}

bool
is_local_host(const std::string& host)
{
	if (host.empty() || strcasecmp(host.c_str(), "localhost") == 0)
		return true;
	char name[HOST_NAME_MAX + 1] = {};
	return gethostname(name, sizeof(name) - 1) == 0 && strcasecmp(host.c_str(), name) == 0;
}

// "scheme://..." of a scheme other than file, which no local path is.
bool
is_other_uri(const std::string& argument)
{
	size_t colon = argument.find("://");
	if (colon == std::string::npos || colon < 2 || !isalpha(uint8(argument[0])))
		return false;
	for (size_t i = 1; i < colon; i++) {
		char c = argument[i];
		if (!isalnum(uint8(c)) && c != '+' && c != '-' && c != '.')
			return false;
	}
	return colon != 4 || strncasecmp(argument.c_str(), "file", 4) != 0;
}

} // namespace

LaunchArguments
LaunchArguments::Parse(const std::vector<std::string>& commandLine)
{
	LaunchArguments result;
	if (commandLine.empty())
		return result;
	result.arguments.push_back(commandLine[0]);
	auto takeDocument = [&](const std::string& document) {
		std::string path = DocumentPath(document);
		if (!path.empty())
			result.documents.push_back(std::move(path));
	};
	bool options = true;
	for (size_t i = 1; i < commandLine.size(); i++) {
		const std::string& argument = commandLine[i];
		if (options && argument == "--") {
			options = false;
		} else if (options && argument == "--open") {
			for (i++; i < commandLine.size(); i++)
				takeDocument(commandLine[i]);
		} else if (options && argument.size() > 1 && argument[0] == '-') {
			if (result.action != Action::kRun)
				continue;
			if (argument == "--help" || argument == "-h") {
				result.action = Action::kHelp;
			} else if (argument == "--version") {
				result.action = Action::kVersion;
			} else {
				result.action = Action::kUnknownOption;
				result.unknownOption = argument;
			}
		} else if (is_other_uri(argument)) {
			result.arguments.push_back(argument);
		} else {
			takeDocument(argument);
		}
	}
	return result;
}

std::string
LaunchArguments::Usage(const char* program, const char* description)
{
	std::string p = program;
	return "Usage: " + p + " [FILE]...\n"
		"       " + p + " --open [DOCUMENT]...\n"
		+ description + ".\n"
		"\n"
		"Opens the documents it is given: each FILE or DOCUMENT is a path or a file:// URI;\n"
		"one that names nothing is left out. When " + p + " runs already, the documents go\n"
		"to the running one. See the manual page " + p + "(1).\n"
		"\n"
		"  --open DOCUMENT...  every later argument is a document (what the desktop entry\n"
		"                      gives)\n"
		"  --                  every later argument is a FILE, also one starting with '-'\n"
		"  -h, --help          print this help and exit\n"
		"      --version       print the version and exit\n";
}

std::string
LaunchArguments::Version(const char* program, const char* version)
{
	return std::string(program) + " " + version + "\n";
}

std::string
LaunchArguments::UnknownOptionError(const char* program, const std::string& option)
{
	// An option that came from anywhere is shown as printable ASCII, so that the line stays
	// one line.
	std::string shown;
	for (char c : option.substr(0, 200)) {
		if (uint8(c) < ' ' || uint8(c) >= 127)
			shown += '?';
		else
			shown += c;
	}
	return std::string(program) + ": unknown option '" + shown + "' (" + program
		+ " --help lists the options)\n";
}

namespace {

// The argument vector that main() gets, as the C library hands it to every initializer too.
// Read when the application object is made rather than copied now, so that what the program
// took off it before (a test framework its own flags) is gone, as a toolkit takes its options.
int sArgumentCount = 0;
char** sArguments = nullptr;

void
KeepArguments(int argc, char** argv, char**)
{
	sArgumentCount = argc;
	sArguments = argv;
}

[[gnu::section(".init_array"), gnu::used]] void (*const kKeepArguments)(int, char**, char**)
	= KeepArguments;

} // namespace

std::vector<std::string>
LaunchArguments::ReadCommandLine()
{
	std::vector<std::string> commandLine;
	if (sArguments != nullptr && sArgumentCount > 0) {
		// Taking options off leaves the vector ended by a null pointer before its old end.
		for (int i = 0; i < sArgumentCount && sArguments[i] != nullptr; i++)
			commandLine.emplace_back(sArguments[i]);
		return commandLine;
	}
	int fd = open("/proc/self/cmdline", O_RDONLY | O_CLOEXEC);
	if (fd < 0)
		return commandLine;
	std::string bytes;
	char buffer[4096];
	while (bytes.size() < kMaxCommandLine) {
		ssize_t count = read(fd, buffer, sizeof(buffer));
		if (count < 0 && errno == EINTR)
			continue;
		if (count <= 0)
			break;
		bytes.append(buffer, static_cast<size_t>(count));
	}
	close(fd);

	size_t start = 0;
	while (start < bytes.size()) {
		size_t end = bytes.find('\0', start);
		if (end == std::string::npos)
			end = bytes.size();
		commandLine.emplace_back(bytes, start, end - start);
		start = end + 1;
	}
	return commandLine;
}

std::string
LaunchArguments::DocumentPath(const std::string& document)
{
	if (strncasecmp(document.c_str(), "file:", 5) != 0)
		return document;

	std::string rest = document.substr(5);
	// Query and fragment are not part of the path; '?' and '#' in a name arrive escaped.
	size_t end = rest.find_first_of("?#");
	if (end != std::string::npos)
		rest.resize(end);
	if (rest.compare(0, 2, "//") == 0) {
		size_t slash = rest.find('/', 2);
		if (slash == std::string::npos)
			return "";
		if (!is_local_host(rest.substr(2, slash - 2)))
			return "";
		rest.erase(0, slash);
	}
	if (rest.empty() || rest[0] != '/')
		return "";
	std::string path;
	if (!percent_decode(rest, &path))
		return "";
	return path;
}

} // namespace BPrivate
