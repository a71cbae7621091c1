#include "LaunchArguments.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <strings.h>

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

} // namespace

LaunchArguments
LaunchArguments::Parse(const std::vector<std::string>& commandLine)
{
	LaunchArguments result;
	if (commandLine.empty())
		return result;
	result.arguments.push_back(commandLine[0]);
	size_t i = 1;
	for (; i < commandLine.size(); i++) {
		const std::string& argument = commandLine[i];
		if (argument == "--")
			break;
		if (argument == "--open") {
			for (i++; i < commandLine.size(); i++) {
				std::string path = DocumentPath(commandLine[i]);
				if (!path.empty())
					result.documents.push_back(std::move(path));
			}
			return result;
		}
		result.arguments.push_back(argument);
	}
	for (; i < commandLine.size(); i++)
		result.arguments.push_back(commandLine[i]);
	return result;
}

std::vector<std::string>
LaunchArguments::ReadCommandLine()
{
	std::vector<std::string> commandLine;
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
