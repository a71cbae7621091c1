/*
 * Gives a test its own folder tree under /tmp and points XDG_CONFIG_HOME and XDG_RUNTIME_DIR into
 * it, then puts the environment back and deletes the tree. The static helpers go straight to the
 * file system, so a test can compare what a save left on disk, or plant an attribute before a
 * load, without using the code under test. An attribute value here is a four-byte type code, high
 * byte first, followed by the raw bytes.
 */
#ifndef TESTS_SETTINGS_SETTINGS_FIXTURE_H
#define TESTS_SETTINGS_SETTINGS_FIXTURE_H

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <optional>
#include <string>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <vector>

#include "Message.h"

// A temporary settings folder ($XDG_CONFIG_HOME) and runtime folder for one test, and raw
// access to the files' extended attributes, independent of the storage layer.
class SettingsFixture : public testing::Test {
protected:
	void SetUp() override
	{
		char pattern[] = "/tmp/vimb-settings-XXXXXX";
		ASSERT_NE(nullptr, mkdtemp(pattern));
		fRoot = pattern;
		fSettings = fRoot + "/config";
		// The config folder is left uncreated, so a test's first save has to make it.
		std::filesystem::create_directory(fRoot + "/run");
		chmod((fRoot + "/run").c_str(), 0700);
		Remember("XDG_CONFIG_HOME", fSettings);
		Remember("XDG_RUNTIME_DIR", fRoot + "/run");
	}

	void TearDown() override
	{
		for (const auto& [name, value] : fSavedEnvironment) {
			// A variable that was unset before is unset again, since an empty value is not the
			// same as none.
			if (value.has_value())
				setenv(name.c_str(), value->c_str(), 1);
			else
				unsetenv(name.c_str());
		}
		std::error_code error;
		std::filesystem::remove_all(fRoot, error);
	}

	// The file every instance of the viewer uses.
	std::string ViewerFile() const { return fSettings + "/dorvakin/Vimb"; }

	struct Attribute {
		uint32 type;
		std::string bytes;
		bool operator==(const Attribute&) const = default;
	};

	// Every "user." attribute of the file in the form the storage layer writes.
	static std::map<std::string, Attribute> ReadAttributes(const std::string& path)
	{
		std::map<std::string, Attribute> result;
		char names[65536];
		ssize_t length = listxattr(path.c_str(), names, sizeof(names));
		// The list holds NUL-terminated names back to back. A failing call gives -1, so a missing
		// file yields an empty map.
		for (ssize_t at = 0; at < length; at += static_cast<ssize_t>(strlen(names + at)) + 1) {
			std::string name = names + at;
			if (name.rfind("user.", 0) != 0)
				continue;
			char value[65536];
			ssize_t size = getxattr(path.c_str(), name.c_str(), value, sizeof(value));
			// Too short for a type code; a failed read (-1) ends here too.
			if (size < 4)
				continue;
			// The uint8 casts stop a byte above 0x7f from sign-extending into the higher ones.
			uint32 type = (uint32(uint8(value[0])) << 24) | (uint32(uint8(value[1])) << 16)
				| (uint32(uint8(value[2])) << 8) | uint32(uint8(value[3]));
			result[name.substr(5)] = Attribute{type, std::string(value + 4, size - 4)};
		}
		return result;
	}

	static void WriteAttribute(const std::string& path, const std::string& name, uint32 type,
		const std::string& bytes)
	{
		std::string value;
		for (int shift = 24; shift >= 0; shift -= 8)
			value += static_cast<char>((type >> shift) & 0xff);
		value += bytes;
		ASSERT_EQ(0, setxattr(path.c_str(), ("user." + name).c_str(), value.data(),
			value.size(), 0)) << name << ": " << strerror(errno);
	}

	static std::string ReadData(const std::string& path)
	{
		std::ifstream in(path, std::ios::binary);
		return std::string(std::istreambuf_iterator<char>(in), {});
	}

	static std::string Flat(const BMessage& message)
	{
		std::vector<char> bytes;
		EXPECT_EQ(B_OK, message.Flatten(&bytes));
		return std::string(bytes.begin(), bytes.end());
	}

	std::string fRoot;
	std::string fSettings;

private:
	void Remember(const char* name, const std::string& value)
	{
		// Has to be read and copied before setenv replaces the value.
		const char* old = getenv(name);
		fSavedEnvironment.emplace_back(name,
			old != nullptr ? std::optional<std::string>(old) : std::nullopt);
		setenv(name, value.c_str(), 1);
	}

	std::vector<std::pair<std::string, std::optional<std::string>>> fSavedEnvironment;
};

// The bytes in the machine's own order, unlike the type code: int32(3) gives 03 00 00 00 on a
// little-endian machine.
template<typename T>
std::string
BytesOf(const T& value)
{
	return std::string(reinterpret_cast<const char*>(&value), sizeof(T));
}

#endif
