// SettingsFile::Load over an arbitrary file: the fuzz input gives the file's data and a few
// typed attributes, written to a real temporary file with real extended attributes. Half of
// the inputs build the data as a well-formed message from the input, so that the attributes
// meet real fields; each loaded message is saved and loaded once more.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fuzzer/FuzzedDataProvider.h>
#include <string>
#include <sys/xattr.h>
#include <unistd.h>
#include <vector>

#include "SettingsFile.h"

namespace {

const type_code kTypes[] = {
	B_BOOL_TYPE, B_CHAR_TYPE, B_INT8_TYPE, B_INT16_TYPE, B_INT32_TYPE, B_INT64_TYPE,
	B_UINT8_TYPE, B_UINT16_TYPE, B_UINT32_TYPE, B_UINT64_TYPE, B_FLOAT_TYPE, B_DOUBLE_TYPE,
	B_OFF_T_TYPE, B_SIZE_T_TYPE, B_SSIZE_T_TYPE, B_TIME_TYPE, B_POINT_TYPE, B_RECT_TYPE,
	B_RGB_COLOR_TYPE, B_STRING_TYPE, B_MIME_TYPE, B_MESSAGE_TYPE, B_RAW_TYPE,
};

std::string gFolder;

void
RemoveFolder()
{
	std::error_code error;
	std::filesystem::remove_all(gFolder, error);
}

type_code
PickType(FuzzedDataProvider& input)
{
	if (input.ConsumeIntegralInRange(0, 15) == 0)
		return input.ConsumeIntegral<uint32_t>();
	return input.PickValueInArray(kTypes);
}

// A message of a few fields whose names, types and values come from the input.
void
FillMessage(FuzzedDataProvider& input, BMessage* message, int depth)
{
	int fields = input.ConsumeIntegralInRange(0, 6);
	for (int i = 0; i < fields; i++) {
		std::string name = input.ConsumeRandomLengthString(12);
		type_code type = input.PickValueInArray(kTypes);
		int values = input.ConsumeIntegralInRange(1, 12);
		for (int k = 0; k < values; k++) {
			if (type == B_MESSAGE_TYPE) {
				BMessage inner;
				if (depth < 4)
					FillMessage(input, &inner, depth + 1);
				message->AddMessage(name.c_str(), &inner);
			} else if (type == B_STRING_TYPE) {
				message->AddString(name.c_str(), input.ConsumeRandomLengthString(16).c_str());
			} else {
				std::string bytes = input.ConsumeRandomLengthString(16);
				// Wrong sizes are refused by the container; the field is then absent.
				message->AddData(name.c_str(), type, bytes.data(), ssize_t(bytes.size()));
			}
		}
	}
}

} // namespace

extern "C" int
LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
	if (gFolder.empty()) {
		char pattern[] = "/tmp/vimb-fuzz-settings-XXXXXX";
		if (mkdtemp(pattern) == nullptr)
			abort();
		gFolder = pattern;
		atexit(RemoveFolder);
	}
	const std::string path = gFolder + "/Settings";
	FuzzedDataProvider input(data, size);

	std::vector<std::pair<std::string, std::string>> attributes;
	int count = input.ConsumeIntegralInRange(0, 6);
	for (int i = 0; i < count; i++) {
		std::string name = input.ConsumeRandomLengthString(40);
		type_code type = PickType(input);
		std::string value;
		for (int shift = 24; shift >= 0; shift -= 8)
			value += char((type >> shift) & 0xff);
		value += input.ConsumeRandomLengthString(32);
		attributes.emplace_back("user." + name, value);
	}
	std::string fileData;
	if (input.ConsumeBool()) {
		BMessage message(input.ConsumeIntegral<uint32_t>());
		FillMessage(input, &message, 0);
		std::vector<char> flat;
		message.Flatten(&flat);
		fileData.assign(flat.begin(), flat.end());
	} else {
		fileData = input.ConsumeRemainingBytesAsString();
	}

	// A fresh file each time: no attribute of an earlier input is left.
	unlink(path.c_str());
	FILE* file = fopen(path.c_str(), "wb");
	if (file == nullptr)
		abort();
	fwrite(fileData.data(), 1, fileData.size(), file);
	fclose(file);
	for (const auto& [name, value] : attributes)
		setxattr(path.c_str(), name.c_str(), value.data(), value.size(), 0);

	SettingsFile settings("Settings", gFolder.c_str() + 1, -1);
	if (settings.InitCheck() != B_OK)
		abort();
	if (settings.Load() == B_OK && settings.Save() == B_OK) {
		// What was saved must load back as it was: the data and the attributes agree now.
		SettingsFile again("Settings", gFolder.c_str() + 1, -1);
		if (again.Load() != B_OK)
			abort();
		std::vector<char> saved;
		std::vector<char> loaded;
		settings.Flatten(&saved);
		again.Flatten(&loaded);
		if (saved != loaded)
			abort();
	}
	return 0;
}
