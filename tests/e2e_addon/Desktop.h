#ifndef _E2E_ADD_ON_DESKTOP_H
#define _E2E_ADD_ON_DESKTOP_H

#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

// Small readers for the installed desktop files.

inline std::string
ReadFile(const std::string& path)
{
	std::ifstream file(path, std::ios::binary);
	std::ostringstream text;
	text << file.rdbuf();
	return text.str();
}

// The keys of one group of a desktop-entry style file ("[Desktop Entry]", "[Nemo Action]").
inline std::map<std::string, std::string>
ReadGroup(const std::string& path, const std::string& group)
{
	std::map<std::string, std::string> keys;
	std::istringstream lines(ReadFile(path));
	std::string line;
	bool inGroup = false;
	while (std::getline(lines, line)) {
		if (!line.empty() && line[0] == '[') {
			inGroup = line == "[" + group + "]";
			continue;
		}
		size_t equals = line.find('=');
		if (inGroup && !line.empty() && line[0] != '#' && equals != std::string::npos)
			keys[line.substr(0, equals)] = line.substr(equals + 1);
	}
	return keys;
}

// A command line split at spaces, each field code replaced by its values as separate
// arguments, the way file managers hand them to the program. The lines tested here quote
// nothing.
inline std::vector<std::string>
ExpandCommand(const std::string& command,
	const std::map<std::string, std::vector<std::string>>& codes)
{
	std::vector<std::string> argv;
	std::istringstream words(command);
	std::string word;
	while (words >> word) {
		auto code = codes.find(word);
		if (code != codes.end())
			argv.insert(argv.end(), code->second.begin(), code->second.end());
		else
			argv.push_back(word);
	}
	return argv;
}

// A file URI with every byte percent-escaped that is not unreserved or "/".
inline std::string
FileUri(const std::string& path)
{
	static const char kHex[] = "0123456789ABCDEF";
	std::string uri = "file://";
	for (unsigned char c : path) {
		if (isalnum(c) || c == '/' || c == '-' || c == '.' || c == '_' || c == '~') {
			uri += static_cast<char>(c);
		} else {
			uri += '%';
			uri += kHex[c >> 4];
			uri += kHex[c & 15];
		}
	}
	return uri;
}

// Width and height from a PNG's header, {0, 0} when it is none.
inline std::pair<int, int>
PngSize(const std::string& path)
{
	std::string data = ReadFile(path);
	if (data.size() < 24 || data.compare(1, 3, "PNG") != 0 || data.compare(12, 4, "IHDR") != 0)
		return {0, 0};
	auto word = [&](size_t at) {
		return (int(uint8_t(data[at])) << 24) | (int(uint8_t(data[at + 1])) << 16)
			| (int(uint8_t(data[at + 2])) << 8) | int(uint8_t(data[at + 3]));
	};
	return {word(16), word(20)};
}

inline bool
IsExecutable(const std::string& path)
{
	struct stat st;
	return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && (st.st_mode & S_IXUSR) != 0;
}

#endif
