// Seeds for fuzz_settings_load: settings files written by SettingsFile itself, each encoded in
// the target's input layout (attribute names and values from the front, their type choices
// and the count from the back, the file's data in between), so that the run starts from
// files and attributes as the viewer writes them.
//
//     settings_seeds <folder>

#include <sys/xattr.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "SettingsFile.h"

namespace {

// As the target lists them: a type's place here is the byte that picks it.
const type_code kTypes[] = {
	B_BOOL_TYPE, B_CHAR_TYPE, B_INT8_TYPE, B_INT16_TYPE, B_INT32_TYPE, B_INT64_TYPE,
	B_UINT8_TYPE, B_UINT16_TYPE, B_UINT32_TYPE, B_UINT64_TYPE, B_FLOAT_TYPE, B_DOUBLE_TYPE,
	B_OFF_T_TYPE, B_SIZE_T_TYPE, B_SSIZE_T_TYPE, B_TIME_TYPE, B_POINT_TYPE, B_RECT_TYPE,
	B_RGB_COLOR_TYPE, B_STRING_TYPE, B_MIME_TYPE, B_MESSAGE_TYPE, B_RAW_TYPE,
};
constexpr size_t kMaxAttributes = 6;
constexpr size_t kMaxName = 40;
constexpr size_t kMaxValue = 32;

// A string as the data provider's random-length strings read it: a backslash is doubled,
// and a backslash with another character after it ends the string.
std::string
Encoded(const std::string& text)
{
	std::string result;
	for (char c : text) {
		result += c;
		if (c == '\\')
			result += '\\';
	}
	return result + "\\n";
}

bool
WriteSeed(const std::string& path, const std::string& seed)
{
	std::string data;
	{
		std::ifstream in(path, std::ios::binary);
		data.assign(std::istreambuf_iterator<char>(in), {});
	}
	std::string front;
	// In the order the target takes them from the end.
	std::string back;
	size_t count = 0;
	char names[65536];
	ssize_t length = listxattr(path.c_str(), names, sizeof(names));
	for (ssize_t at = 0; at < length && count < kMaxAttributes;
		at += ssize_t(strlen(names + at)) + 1) {
		std::string name = names + at;
		char value[4 + kMaxValue];
		ssize_t size = getxattr(path.c_str(), name.c_str(), value, sizeof(value));
		if (name.rfind("user.", 0) != 0 || name.size() - 5 > kMaxName || size < 4)
			continue;
		type_code type = type_code(uint8(value[0])) << 24 | type_code(uint8(value[1])) << 16
			| type_code(uint8(value[2])) << 8 | uint8(value[3]);
		front += Encoded(name.substr(5)) + Encoded(std::string(value + 4, size_t(size) - 4));
		size_t index = std::size(kTypes);
		for (size_t i = 0; i < std::size(kTypes); i++) {
			if (kTypes[i] == type)
				index = i;
		}
		if (index < std::size(kTypes)) {
			back += char(1);
			back += char(index);
		} else {
			back += char(0);
			for (int shift = 24; shift >= 0; shift -= 8)
				back += char(type >> shift);
		}
		count++;
	}
	// The count first, then the types, then false: the data is the file's as it is.
	back = char(count) + back + char(0);
	std::ofstream out(seed, std::ios::binary);
	out << front << data << std::string(back.rbegin(), back.rend());
	return bool(out);
}

} // namespace

int
main(int argc, char** argv)
{
	if (argc != 2) {
		fprintf(stderr, "usage: %s <folder>\n", argv[0]);
		return 2;
	}
	std::filesystem::create_directories(argv[1]);
	char pattern[] = "/tmp/vimb-settings-seeds-XXXXXX";
	if (mkdtemp(pattern) == nullptr)
		return 1;
	const std::string folder = pattern;
	const std::string path = folder + "/Settings";
	int status = 0;
	for (int n = 0; n < 4 && status == 0; n++) {
		unlink(path.c_str());
		SettingsFile settings("Settings", folder.c_str() + 1, -1);
		settings.SetRect("frame", BRect(10, 20, 800 + n, 600));
		settings.SetPoint("position", BPoint(3, 4));
		settings.SetBool("full screen", n % 2 == 1);
		settings.SetInt32("zoom", 100 * (n + 1));
		if (n >= 1) {
			settings.SetString("last folder", "/home/someone/Pictures");
			settings.SetFloat("scale", 1.5f);
		}
		if (n >= 2) {
			BMessage view;
			view.AddDouble("gamma", 2.2);
			BMessage page;
			page.AddString("title", "one");
			page.AddInt32("index", 1);
			page.AddMessage("view", &view);
			settings.SetMessage("pages", &page);
			settings.AddInt16("sizes", 7);
			settings.AddInt16("sizes", 9);
			settings.AddInt64("stamp", 1234567890123LL);
		}
		if (n == 3) {
			settings.AddInt8("level", -3);
			settings.AddData("blob", B_RAW_TYPE, "abc\\def", 7);
		}
		if (settings.Save() != B_OK
			|| !WriteSeed(path, std::string(argv[1]) + "/seed-" + std::to_string(n)))
			status = 1;
	}
	std::error_code error;
	std::filesystem::remove_all(folder, error);
	return status;
}
