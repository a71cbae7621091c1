/*
 * Checks how settings saved as file data plus one attribute per value behave when something else
 * has touched the attributes. The tests save through SettingsFile, alter attributes directly
 * through the fixture, then load into a new object or read the raw attributes back. The rule
 * behind them is that a well-formed attribute overrides the value in the data, while a malformed
 * or foreign one leaves the data's value in force.
 */
#include <gtest/gtest.h>

#include <sys/xattr.h>

#include <string>

#include "SettingsFile.h"
#include "SettingsFixture.h"

namespace {

SettingsFile
ViewerSettings()
{
	return SettingsFile("Vimb", "dorvakin", B_USER_SETTINGS_DIRECTORY);
}

int32
IntAt(const BMessage& message, const char* name, int32 index)
{
	int32 value = -1;
	message.FindInt32(name, index, &value);
	return value;
}

// Gives the whole value, type code included, so a plain-text attribute can be compared as it
// stands. Any failure gives "(none)", which covers a value longer than the buffer.
std::string
RawAttribute(const std::string& path, const std::string& name)
{
	char value[4096];
	ssize_t size = getxattr(path.c_str(), ("user." + name).c_str(), value, sizeof(value));
	return size < 0 ? "(none)" : std::string(value, static_cast<size_t>(size));
}

class SettingsInput : public SettingsFixture {};

TEST_F(SettingsInput, AnAttributeThatDoesNotFitItsTypeIsSkippedAndTheRestApply)
{
	// Covers the shapes a name can take: a single value, two values under one name (sizes::0 and
	// sizes::1) and a value inside a nested message (window:frame). "path" and "sort" are the
	// controls that valid attributes change later.
	auto fill = [](BMessage& m) {
		m.AddRect("position", BRect(0, 0, 99, 99));
		m.AddInt32("mode", 1);
		m.AddBool("flag", true);
		m.AddString("title", "from data");
		m.AddDouble("ratio", 0.5);
		m.AddInt32("sizes", 10);
		m.AddInt32("sizes", 11);
		BMessage window;
		window.AddRect("frame", BRect(1, 1, 2, 2));
		m.AddMessage("window", &window);
		m.AddString("path", "/from/data");
		m.AddInt32("sort", 0);
	};
	struct Row {
		const char* what;
		const char* attribute;
		uint32 type;
		std::string bytes;
	};
	// Each row has a known type with a length or ending that does not suit it. "abc" becomes a
	// std::string of three bytes, so the literal's own terminator is not written.
	const Row rows[] = {
		{"a RECT of eight bytes", "position", 'RECT', std::string(8, '\x01')},
		{"a LONG of two bytes", "mode", 'LONG', std::string(2, '\x07')},
		{"a LONG of eight bytes", "mode", 'LONG', std::string(8, '\x07')},
		{"a BOOL of four bytes", "flag", 'BOOL', std::string(4, '\0')},
		{"text without its NUL", "title", 'CSTR', "abc"},
		{"empty text", "title", 'CSTR', ""},
		{"a DBLE of four bytes", "ratio", 'DBLE', std::string(4, '\0')},
		{"at an index", "sizes::1", 'LONG', std::string(3, '\0')},
		{"inside a nested message", "window:frame", 'RECT', std::string(4, '\0')},
	};
	for (const Row& row : rows) {
		SCOPED_TRACE(row.what);
		std::filesystem::remove_all(fSettings);
		SettingsFile saved = ViewerSettings();
		fill(saved);
		ASSERT_EQ(B_OK, saved.Save());
		// The misfit first, the good ones after it, so that a load that stops at the misfit
		// misses them.
		std::string misfit = row.attribute;
		// Removing first makes the written attribute a new one instead of a replacement in place.
		// The assertion also proves that the save used this very name, so a row cannot pass by
		// writing a name nobody reads.
		ASSERT_EQ(0, removexattr(ViewerFile().c_str(), ("user." + misfit).c_str()));
		WriteAttribute(ViewerFile(), misfit, row.type, row.bytes);
		for (const char* name : {"path", "sort"})
			ASSERT_EQ(0, removexattr(ViewerFile().c_str(), (std::string("user.") + name).c_str()));
		// The terminator has to be added by hand, as it is part of a well-formed text value.
		WriteAttribute(ViewerFile(), "path", 'CSTR', std::string("/from/attribute") + '\0');
		WriteAttribute(ViewerFile(), "sort", 'LONG', BytesOf(int32(3)));

		SettingsFile loaded = ViewerSettings();
		// A misfit does not turn the load into a failure.
		EXPECT_EQ(B_OK, loaded.Load());
		EXPECT_STREQ("/from/attribute", loaded.GetString("path"));
		EXPECT_EQ(3, loaded.GetInt32("sort", -1));
		// The misfit's value stays the data's.
		EXPECT_EQ(BRect(0, 0, 99, 99), loaded.GetRect("position"));
		EXPECT_EQ(1, loaded.GetInt32("mode", -1));
		EXPECT_TRUE(loaded.GetBool("flag", false));
		EXPECT_STREQ("from data", loaded.GetString("title"));
		EXPECT_EQ(0.5, loaded.GetDouble("ratio", -1));
		// The second of 10 and 11; the bad sizes::1 must neither replace nor drop it.
		EXPECT_EQ(11, IntAt(loaded, "sizes", 1));
		BMessage window;
		EXPECT_EQ(B_OK, loaded.FindMessage("window", &window));
		EXPECT_EQ(BRect(1, 1, 2, 2), window.GetRect("frame"));
	}
}

// The names under which the desktop keeps plain text.
const char* const kSharedNames[] = {"mime_type", "charset", "creator", "xdg.comment"};

TEST_F(SettingsInput, ATypedValueUnderADesktopNameRoundTrips)
{
	for (const char* name : kSharedNames) {
		SCOPED_TRACE(name);
		std::filesystem::remove_all(fSettings);
		SettingsFile saved = ViewerSettings();
		saved.SetString(name, "ours");
		saved.SetInt32("mode", 1);
		ASSERT_EQ(B_OK, saved.Save());
		// Nine bytes: the four of the type code, four of text and the NUL.
		EXPECT_EQ(std::string("CSTRours") + '\0', RawAttribute(ViewerFile(), name));

		// Changed by another program in the typed form, it takes effect like any other.
		ASSERT_EQ(0, removexattr(ViewerFile().c_str(), (std::string("user.") + name).c_str()));
		// The data still says "ours", so reading "edited" below proves that the attribute won.
		WriteAttribute(ViewerFile(), name, 'CSTR', std::string("edited") + '\0');
		SettingsFile loaded = ViewerSettings();
		EXPECT_EQ(B_OK, loaded.Load());
		EXPECT_STREQ("edited", loaded.GetString(name));
		EXPECT_EQ(1, loaded.GetInt32("mode", -1));
	}
}

TEST_F(SettingsInput, ASaveNeverOverwritesTheDesktopsOwnValue)
{
	for (const char* name : kSharedNames) {
		SCOPED_TRACE(name);
		std::filesystem::remove_all(fSettings);
		SettingsFile first = ViewerSettings();
		// Saving empty settings makes the file that the desktop's attribute is then put on.
		ASSERT_EQ(B_OK, first.Save());
		// Nine bytes of plain text with neither type code nor terminator, which is what tells it
		// from a value of ours.
		ASSERT_EQ(0, setxattr(ViewerFile().c_str(), (std::string("user.") + name).c_str(),
			"image/png", 9, 0));

		SettingsFile saved = ViewerSettings();
		saved.SetString(name, "ours");
		saved.SetInt32("mode", 1);
		// The occupied name is no error: the save succeeds and the value is kept in the data
		// alone.
		EXPECT_EQ(B_OK, saved.Save());
		EXPECT_EQ("image/png", RawAttribute(ViewerFile(), name));

		// The value lives in the data; the desktop's text is not read as one of ours.
		SettingsFile loaded = ViewerSettings();
		EXPECT_EQ(B_OK, loaded.Load());
		EXPECT_STREQ("ours", loaded.GetString(name));
		EXPECT_EQ(1, loaded.GetInt32("mode", -1));
	}
}

TEST_F(SettingsInput, ASaveRemovesOnlyTheAttributesThatWouldOverrideWhatItSaved)
{
	// Leaves sizes::0 to sizes::2, a plain x and gone. The second save needs other names for the
	// same values, so the old ones would compete with the new at the next load.
	SettingsFile first = ViewerSettings();
	for (int32 i = 0; i < 3; i++)
		first.AddInt32("sizes", i);
	first.SetInt32("x", 5);
	first.SetInt32("gone", 1);
	ASSERT_EQ(B_OK, first.Save());
	ASSERT_EQ(0, setxattr(ViewerFile().c_str(), "user.xdg.origin", "somewhere", 9, 0));
	// Takes the place of our own sizes::1 with a type that the settings do not use there.
	WriteAttribute(ViewerFile(), "sizes::1", 'cust', "not ours");

	// Eleven values are named sizes::00 to sizes::10; x with two values x::0 and x::1.
	SettingsFile second = ViewerSettings();
	// With eleven values the index is written with two digits, so sizes::0 is not overwritten by
	// sizes::00 and must be removed.
	for (int32 i = 0; i < 11; i++)
		second.AddInt32("sizes", 100 + i);
	second.AddInt32("x", 7);
	second.AddInt32("x", 8);
	ASSERT_EQ(B_OK, second.Save());

	std::map<std::string, Attribute> attributes = ReadAttributes(ViewerFile());
	for (const char* stale : {"sizes::0", "sizes::2", "x"})
		EXPECT_EQ(0u, attributes.count(stale)) << stale;
	// What names no saved value, another type's attribute and the desktop's stay.
	EXPECT_EQ(1u, attributes.count("gone"));
	EXPECT_EQ((Attribute{'cust', "not ours"}), attributes["sizes::1"]);
	EXPECT_EQ("somewhere", RawAttribute(ViewerFile(), "xdg.origin"));

	SettingsFile loaded = ViewerSettings();
	ASSERT_EQ(B_OK, loaded.Load());
	// Index 1 must give 101, which shows that the 'cust' attribute left at sizes::1 does not stand
	// in for sizes::01.
	for (int32 i = 0; i < 11; i++)
		EXPECT_EQ(100 + i, IntAt(loaded, "sizes", i)) << i;
	EXPECT_EQ(7, IntAt(loaded, "x", 0));
	EXPECT_EQ(8, IntAt(loaded, "x", 1));
}

} // namespace
