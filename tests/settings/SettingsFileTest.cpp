/*
 * Checks how settings held as message fields reach a file and come back, both as one flattened
 * message in the file's data and as extended attributes for single values. The setter tests work
 * mostly in memory; the save tests compare the written bytes and attribute names with what the
 * fields should give; the load tests put prepared data or attributes on disk and look at what a
 * new object reads. The objects of a test share state only through the file, so a value reaches
 * another object only by a Save followed by a Load. Tests with a table of rows start each row from
 * a new settings object, and where old attributes could interfere they delete the settings folder
 * first.
 */
#include <gtest/gtest.h>

#include <functional>
#include <set>

#include "SettingsFixture.h"
#include "SettingsFile.h"

namespace {

// Each call gives a separate object for the same file, with nothing loaded yet. Tests rely on
// this: what a second object holds after Load can only have come from disk.
SettingsFile
ViewerSettings()
{
	return SettingsFile("Vimb", "dorvakin", B_USER_SETTINGS_DIRECTORY);
}

// A small flattenable value of its own type code.
class Tag : public BFlattenable {
public:
	explicit Tag(std::string text = "") : fText(std::move(text)) {}
	// Not fixed, because the flattened size is the length of the text: "one" takes 3 bytes and
	// "two, longer" takes 11.
	bool IsFixedSize() const override { return false; }
	type_code TypeCode() const override { return 'tag '; }
	ssize_t FlattenedSize() const override { return static_cast<ssize_t>(fText.size()); }
	status_t Flatten(void* buffer, ssize_t size) const override
	{
		// Checked before the copy, so a buffer that is too small is refused without a byte
		// written.
		if (size < FlattenedSize())
			return B_BAD_VALUE;
		memcpy(buffer, fText.data(), fText.size());
		return B_OK;
	}
	status_t Unflatten(type_code, const void* buffer, ssize_t size) override
	{
		// The flattened form has no terminating zero, so the length has to come from size.
		fText.assign(static_cast<const char*>(buffer), static_cast<size_t>(size));
		return B_OK;
	}
	std::string fText;
};

} // namespace

// Adds nothing to the fixture; TEST_F takes the suite name from the class, so the empty class
// gives these tests a group of their own.
class SettingsSetters : public SettingsFixture {};

TEST_F(SettingsSetters, EachSetterKeepsOneValueUnderItsName)
{
	// One setter with two values to pass through it. The expected bytes are built apart from the
	// settings object, so a setter that stores the wrong type or length shows up in the
	// comparison.
	struct Row {
		const char* setter;
		type_code type;
		// Sets the name to the value numbered n (1 or 2).
		std::function<status_t(SettingsFile&, int)> set;
		// The bytes of the value numbered n as FindData gives them.
		std::function<std::string(int)> bytes;
	};
	// The two messages differ only in their what code, which is enough to make their flattened
	// bytes differ.
	BMessage inner1('in1 ');
	BMessage inner2('in2 ');
	Tag tag1("one");
	// Longer than tag1 on purpose: the second set has to replace a value of 3 bytes with one of
	// 11.
	Tag tag2("two, longer");
	// The message and tag rows capture the locals above by reference, so those must be declared
	// before this table and outlive it.
	const Row rows[] = {
		{"SetBool", B_BOOL_TYPE, [](SettingsFile& s, int n) { return s.SetBool("v", n == 1); },
			[](int n) { return std::string(1, n == 1 ? 1 : 0); }},
		{"SetInt8", B_INT8_TYPE, [](SettingsFile& s, int n) { return s.SetInt8("v", int8(n)); },
			[](int n) { return BytesOf(int8(n)); }},
		{"SetInt16", B_INT16_TYPE, [](SettingsFile& s, int n) { return s.SetInt16("v", int16(n)); },
			[](int n) { return BytesOf(int16(n)); }},
		{"SetInt32", B_INT32_TYPE, [](SettingsFile& s, int n) { return s.SetInt32("v", n); },
			[](int n) { return BytesOf(int32(n)); }},
		{"SetInt64", B_INT64_TYPE, [](SettingsFile& s, int n) { return s.SetInt64("v", n); },
			[](int n) { return BytesOf(int64(n)); }},
		{"SetFloat", B_FLOAT_TYPE, [](SettingsFile& s, int n) { return s.SetFloat("v", n * 0.5f); },
			[](int n) { return BytesOf(n * 0.5f); }},
		{"SetDouble", B_DOUBLE_TYPE, [](SettingsFile& s, int n) { return s.SetDouble("v", n * 0.25); },
			[](int n) { return BytesOf(n * 0.25); }},
		{"SetString", B_STRING_TYPE, [](SettingsFile& s, int n) {
			// The second path is longer, so the replaced value has to grow from 7 to 15 bytes,
			// terminating zero included.
			return s.SetString("v", n == 1 ? "/first" : "/second/longer"); },
			[](int n) { return std::string(n == 1 ? "/first" : "/second/longer") + '\0'; }},
		{"SetPoint", B_POINT_TYPE, [](SettingsFile& s, int n) { return s.SetPoint("v", BPoint(n, -n)); },
			[](int n) { return BytesOf(BPoint(n, -n)); }},
		{"SetRect", B_RECT_TYPE, [](SettingsFile& s, int n) { return s.SetRect("v", BRect(n, n, 9, 9)); },
			[](int n) { return BytesOf(BRect(n, n, 9, 9)); }},
		{"SetMessage", B_MESSAGE_TYPE, [&](SettingsFile& s, int n) {
			return s.SetMessage("v", n == 1 ? &inner1 : &inner2); },
			[&](int n) { return Flat(n == 1 ? inner1 : inner2); }},
		{"SetFlat", 'tag ', [&](SettingsFile& s, int n) { return s.SetFlat("v", n == 1 ? &tag1 : &tag2); },
			[&](int n) { return n == 1 ? tag1.fText : tag2.fText; }},
	};
	for (const Row& row : rows) {
		SCOPED_TRACE(row.setter);
		SettingsFile settings = ViewerSettings();
		ASSERT_EQ(B_OK, row.set(settings, 1));
		// The first call finds no "v" and has to add it; this one finds it and has to replace it.
		// A setter that added again would leave a count of 2 below, and one that kept the old
		// value would fail the byte comparison.
		ASSERT_EQ(B_OK, row.set(settings, 2));
		type_code type;
		int32 count = 0;
		ASSERT_EQ(B_OK, settings.GetInfo("v", &type, &count));
		EXPECT_EQ(row.type, type);
		EXPECT_EQ(1, count);
		const void* data;
		ssize_t size;
		ASSERT_EQ(B_OK, settings.FindData("v", row.type, &data, &size));
		// Built with the size rather than as a C string, because numbers contain zero bytes: the
		// int16 value 2 would otherwise be cut at its zero byte.
		EXPECT_EQ(row.bytes(2), std::string(static_cast<const char*>(data), size));
	}
}

TEST_F(SettingsSetters, SettersGoByTypeAndTouchOnlyTheFirstValue)
{
	SettingsFile settings = ViewerSettings();
	ASSERT_EQ(B_OK, settings.SetInt32("sort", 3));
	// Setting an equal value again is no special case: it succeeds and must not add a second
	// entry.
	ASSERT_EQ(B_OK, settings.SetInt32("sort", 3));
	int32 count = 0;
	type_code type;
	ASSERT_EQ(B_OK, settings.GetInfo("sort", &type, &count));
	EXPECT_EQ(1, count);
	EXPECT_EQ(3, settings.GetInt32("sort", 0));

	// A name that holds a string: the add is attempted and its answer returned.
	settings.AddString("mode", "text");
	// No int32 is found under "mode", so the setter turns to adding one, and a field holds a
	// single type. The error reaches the caller and the string stays as it was.
	EXPECT_EQ(B_BAD_TYPE, settings.SetInt32("mode", 5));
	EXPECT_STREQ("text", settings.GetString("mode"));
	ASSERT_EQ(B_OK, settings.GetInfo("mode", &type, &count));
	EXPECT_EQ(1, count);

	// Values after the first are left alone.
	settings.AddInt32("sort", 7);
	// "sort" now holds 3 and 7. The set replaces index 0 with 9, and index 1 must still read 7.
	ASSERT_EQ(B_OK, settings.SetInt32("sort", 9));
	int32 second = 0;
	ASSERT_EQ(B_OK, settings.FindInt32("sort", 1, &second));
	EXPECT_EQ(7, second);
	EXPECT_EQ(9, settings.GetInt32("sort", 0));
}

TEST_F(SettingsSetters, DestroyingWithoutSaveLeavesTheFileAlone)
{
	{
		// The inner scope destroys the object before the file is read, so the snapshot below is of
		// a file nobody is still using.
		SettingsFile settings = ViewerSettings();
		settings.SetString("path", "/home");
		ASSERT_EQ(B_OK, settings.Save());
	}
	std::string before = ReadData(ViewerFile());
	auto attributesBefore = ReadAttributes(ViewerFile());
	{
		SettingsFile settings = ViewerSettings();
		ASSERT_EQ(B_OK, settings.Load());
		// One key that is in the file and one that is not, so a save on destruction would show in
		// both the data and the attributes.
		settings.SetString("path", "/elsewhere");
		settings.SetInt32("sort", 'key2');
	}
	EXPECT_EQ(before, ReadData(ViewerFile()));
	EXPECT_EQ(attributesBefore, ReadAttributes(ViewerFile()));
}

// #pragma mark - saving

class SettingsSave : public SettingsFixture {};

TEST_F(SettingsSave, AttributesAreNamedAfterEachValuesPlace)
{
	// Adds the values 0 to count - 1 under one name, so each value equals its index.
	auto ints = [](BMessage& m, const char* name, int count) {
		for (int i = 0; i < count; i++)
			m.AddInt32(name, i);
	};
	// A message to save and the attribute names it must produce. The names are a set because the
	// order in which attributes are listed carries no meaning.
	struct Row {
		const char* what;
		std::function<void(BMessage&)> fill;
		std::set<std::string> expected;
	};
	// A lone value gets the bare name. Several values get "::" and an index padded to the width of
	// the highest one: ten values end at 9 and need one digit, eleven end at 10 and need two, so
	// the first becomes "sizes::00". A nested message puts its own name and a colon before the
	// names of its fields, with an index only if it has siblings.
	const Row rows[] = {
		{"one rect", [](BMessage& m) { m.AddRect("position", BRect(1, 2, 3, 4)); }, {"position"}},
		{"one string", [](BMessage& m) { m.AddString("path", "/home"); }, {"path"}},
		{"three values", [&](BMessage& m) { ints(m, "sizes", 3); },
			{"sizes::0", "sizes::1", "sizes::2"}},
		{"ten values, one digit", [&](BMessage& m) { ints(m, "sizes", 10); },
			{"sizes::0", "sizes::1", "sizes::2", "sizes::3", "sizes::4", "sizes::5", "sizes::6",
				"sizes::7", "sizes::8", "sizes::9"}},
		{"eleven values, two digits", [&](BMessage& m) { ints(m, "sizes", 11); },
			{"sizes::00", "sizes::01", "sizes::02", "sizes::03", "sizes::04", "sizes::05",
				"sizes::06", "sizes::07", "sizes::08", "sizes::09", "sizes::10"}},
		{"one nested message", [](BMessage& m) {
			BMessage window;
			window.AddRect("frame", BRect(0, 0, 9, 9));
			m.AddMessage("window", &window); }, {"window:frame"}},
		{"two nested messages", [](BMessage& m) {
			for (const char* title : {"first", "second"}) {
				BMessage page;
				page.AddString("title", title);
				m.AddMessage("pages", &page);
			} }, {"pages::0:title", "pages::1:title"}},
		{"a list inside a message", [](BMessage& m) {
			BMessage outer;
			for (int32 i = 0; i < 4; i++) {
				BMessage row;
				row.AddInt32("n", i);
				outer.AddMessage("rows", &row);
			}
			m.AddMessage("outer", &outer); },
			{"outer:rows::0:n", "outer:rows::1:n", "outer:rows::2:n", "outer:rows::3:n"}},
		{"types that live in the data only", [](BMessage& m) {
			// A ref, raw data and a custom type code get no attributes, so the expected set is
			// empty, yet the comparison of the data below still requires all three fields to be
			// saved.
			entry_ref ref(1, 2, "file", "/folder");
			m.AddRef("doc", &ref);
			m.AddData("raw", B_RAW_TYPE, "ab", 2);
			m.AddData("custom", 'cust', "ab", 2); }, {}},
		{"a name with a colon ends its message's pass", [](BMessage& m) {
			// The colon separates levels in attribute names, so "odd:name" gets no attribute, and
			// neither does "after", although its own name is fine. Field order therefore decides
			// which attributes exist.
			m.AddInt32("before", 1);
			m.AddInt32("odd:name", 2);
			m.AddInt32("after", 3); }, {"before"}},
		{"only the inner pass ends", [](BMessage& m) {
			// The colon in "y:z" stops the pass over this message before "w", while the pass over
			// the enclosing message goes on and still writes "outside".
			BMessage inner;
			inner.AddInt32("x", 1);
			inner.AddInt32("y:z", 2);
			inner.AddInt32("w", 3);
			m.AddMessage("inner", &inner);
			m.AddInt32("outside", 4); }, {"inner:x", "outside"}},
	};
	for (const Row& row : rows) {
		SCOPED_TRACE(row.what);
		// Save leaves attributes of earlier saves in place, so without this the names of the
		// previous row would turn up in the next one's set.
		std::filesystem::remove_all(fSettings);
		SettingsFile settings = ViewerSettings();
		row.fill(settings);
		ASSERT_EQ(B_OK, settings.Save());

		auto attributes = ReadAttributes(ViewerFile());
		std::set<std::string> names;
		for (const auto& [name, attribute] : attributes)
			names.insert(name);
		EXPECT_EQ(row.expected, names);

		// The data is the whole message, fields that got no attribute included.
		EXPECT_EQ(Flat(settings), ReadData(ViewerFile()));
		SettingsFile loaded = ViewerSettings();
		ASSERT_EQ(B_OK, loaded.Load());
		// Compares whole flattened messages, so field order, types and the what code have to
		// survive the round trip as well as the values.
		EXPECT_EQ(Flat(settings), Flat(loaded));
	}
}

TEST_F(SettingsSave, AttributeBytesAreTheValuesBytes)
{
	SettingsFile settings = ViewerSettings();
	settings.SetRect("position", BRect(10, 20, 630, 470));
	settings.SetString("path", "/home/user/Pictures");
	settings.SetInt32("sort", 'key3');
	ASSERT_EQ(B_OK, settings.Save());

	auto attributes = ReadAttributes(ViewerFile());
	// A rect is stored as its four floats, left, top, right and bottom, which makes 4 * 4 = 16
	// bytes.
	float rect[4] = {10, 20, 630, 470};
	EXPECT_EQ((Attribute{'RECT', std::string(reinterpret_cast<char*>(rect), 16)}),
		attributes["position"]);
	// The terminating zero belongs to the stored string and so to the attribute's bytes.
	EXPECT_EQ((Attribute{'CSTR', std::string("/home/user/Pictures") + '\0'}), attributes["path"]);
	EXPECT_EQ((Attribute{'LONG', BytesOf(int32('key3'))}), attributes["sort"]);
}

TEST_F(SettingsSave, ShorterDataReplacesLongerAndOldAttributesStay)
{
	SettingsFile first = ViewerSettings();
	// Makes the first file far longer than the second. If the save did not cut the file, the tail
	// of this string would remain after the new message and the comparison with Flat(second) would
	// fail.
	first.SetString("path", std::string(2000, 'x').c_str());
	first.SetInt32("gone", 1);
	ASSERT_EQ(B_OK, first.Save());

	SettingsFile second = ViewerSettings();
	second.SetString("path", "/short");
	ASSERT_EQ(B_OK, second.Save());
	EXPECT_EQ(Flat(second), ReadData(ViewerFile()));
	// An attribute of an earlier save is not removed, and matches nothing on the next load.
	EXPECT_EQ(1u, ReadAttributes(ViewerFile()).count("gone"));
	SettingsFile loaded = ViewerSettings();
	ASSERT_EQ(B_OK, loaded.Load());
	EXPECT_FALSE(loaded.HasInt32("gone"));
	EXPECT_STREQ("/short", loaded.GetString("path"));
}

TEST_F(SettingsSave, FolderInTheWayFailsWithoutCreatingAnything)
{
	std::filesystem::create_directories(fSettings);
	// The temporary stream closes at the end of the statement, so the text is on disk before Save
	// runs into it.
	std::ofstream(fSettings + "/dorvakin") << "a file, not a folder";
	SettingsFile settings = ViewerSettings();
	settings.SetInt32("sort", 1);
	EXPECT_NE(B_OK, settings.Save());
	EXPECT_EQ("a file, not a folder", ReadData(fSettings + "/dorvakin"));
}

// #pragma mark - loading

class SettingsLoad : public SettingsFixture {};

TEST_F(SettingsLoad, NoFileYetThenSaveCreatesFoldersAndFile)
{
	SettingsFile settings = ViewerSettings();
	// The open's own answer: the folder is missing.
	EXPECT_EQ(B_BAD_VALUE, settings.Load());
	EXPECT_TRUE(settings.IsEmpty());
	// A failed load must not create the folders; only Save does that.
	EXPECT_FALSE(std::filesystem::exists(fSettings));
	std::filesystem::create_directories(fSettings + "/dorvakin");
	// With the folder present and only the file missing, the answer changes, so callers that treat
	// a first start as normal have to expect both codes.
	EXPECT_EQ(B_ENTRY_NOT_FOUND, settings.Load());
	EXPECT_TRUE(settings.IsEmpty());
	// Removed again so that the save below has to create the whole path and not just the file.
	std::filesystem::remove_all(fSettings);

	settings.SetInt32("sort", 'key1');
	ASSERT_EQ(B_OK, settings.Save());
	EXPECT_TRUE(std::filesystem::is_regular_file(ViewerFile()));

	SettingsFile loaded = ViewerSettings();
	ASSERT_EQ(B_OK, loaded.Load());
	EXPECT_EQ('key1', loaded.GetInt32("sort", 0));
}

TEST_F(SettingsLoad, DataThatIsNoMessageEmptiesIt)
{
	struct Row {
		const char* what;
		std::string data;
	};
	const Row rows[] = {
		{"zero-length file", ""},
		{"text", "position=1,2,3,4\n"},
	};
	for (const Row& row : rows) {
		SCOPED_TRACE(row.what);
		std::filesystem::create_directories(fSettings + "/dorvakin");
		std::ofstream(ViewerFile(), std::ios::binary | std::ios::trunc) << row.data;
		SettingsFile settings = ViewerSettings();
		// Put in before loading to show that unreadable data clears the object. A load refused
		// because of a held lock behaves differently and keeps the fields.
		settings.SetInt32("stale", 1);
		EXPECT_EQ(B_BAD_DATA, settings.Load());
		EXPECT_TRUE(settings.IsEmpty());
	}
}

TEST_F(SettingsLoad, AttributesOverrideValuesTheDataHolds)
{
	// The data's values; each row changes or adds one attribute, then loads.
	auto fill = [](BMessage& m) {
		m.AddString("path", "/from/data");
		m.AddString("mode", "as text");
		m.AddRect("position", BRect(0, 0, 99, 99));
		// Eleven values make Save write two-digit indexes, which is why the rows below name
		// "sizes::07" and "sizes::00" as the attributes to remove.
		for (int32 i = 0; i < 11; i++)
			m.AddInt32("sizes", i);
		BMessage window;
		window.AddRect("frame", BRect(1, 1, 2, 2));
		m.AddMessage("window", &window);
		for (const char* title : {"first", "second"}) {
			BMessage page;
			page.AddString("title", title);
			m.AddMessage("pages", &page);
		}
		BMessage outer;
		for (int32 i = 0; i < 4; i++) {
			BMessage row;
			row.AddInt32("n", i);
			outer.AddMessage("rows", &row);
		}
		m.AddMessage("outer", &outer);
	};
	// The helpers return -1 or an empty text when something on the way is missing, values that
	// fill never stores, so a lost field cannot pass for an unchanged one.
	auto size = [](const BMessage& m, int32 index) {
		int32 value = -1;
		m.FindInt32("sizes", index, &value);
		return value;
	};
	auto title = [](const BMessage& m, int32 index) {
		BMessage page;
		m.FindMessage("pages", index, &page);
		return std::string(page.GetString("title", ""));
	};
	auto n = [](const BMessage& m, int32 index) {
		BMessage outer;
		BMessage row;
		m.FindMessage("outer", &outer);
		outer.FindMessage("rows", index, &row);
		return row.GetInt32("n", -1);
	};
	const std::string text = std::string("/from/attribute") + '\0';
	// One attribute to write after saving, and a check of the loaded message. Attributes that
	// cannot be applied are ignored rather than reported, so every row expects B_OK.
	struct Row {
		const char* what;
		const char* attribute;
		uint32 type;
		std::string bytes;
		status_t expectedLoad;
		std::function<void(const BMessage&)> check;
		// The attribute that Save wrote for the same value, removed first so that the
		// order in which the file system lists them does not matter.
		const char* sameValue = nullptr;
	};
	// An index is read as a number, whatever its digit count, and must be in range as a whole. The
	// large one has twenty digits and exceeds 64 bits. The negative one is 7 - 4294967296, so
	// cutting it to 32 bits would give 7 and wrongly change "sizes::07". "7x" must not be taken
	// for 7 either.
	const Row rows[] = {
		{"a string changed", "path", 'CSTR', text, B_OK, [](const BMessage& m) {
			EXPECT_STREQ("/from/attribute", m.GetString("path")); }},
		{"another type under the name", "mode", 'LONG', BytesOf(int32(5)), B_OK,
			[](const BMessage& m) {
				// The types have to match: the int32 attribute neither replaces the string nor
				// adds a second field.
				EXPECT_STREQ("as text", m.GetString("mode"));
				EXPECT_FALSE(m.HasInt32("mode")); }},
		{"an absent field", "absent", 'CSTR', text, B_OK, [](const BMessage& m) {
			EXPECT_FALSE(m.HasData("absent", B_ANY_TYPE)); }},
		{"an unsupported type", "path", 'cust', text, B_OK, [](const BMessage& m) {
			EXPECT_STREQ("/from/data", m.GetString("path")); }},
		{"three digits", "sizes::007", 'LONG', BytesOf(int32(70)), B_OK, [&](const BMessage& m) {
			EXPECT_EQ(70, size(m, 7));
			EXPECT_EQ(6, size(m, 6)); }, "sizes::07"},
		{"one digit", "sizes::7", 'LONG', BytesOf(int32(70)), B_OK, [&](const BMessage& m) {
			EXPECT_EQ(70, size(m, 7)); }, "sizes::07"},
		{"no index on a list is value 0", "sizes", 'LONG', BytesOf(int32(70)), B_OK,
			[&](const BMessage& m) { EXPECT_EQ(70, size(m, 0)); }, "sizes::00"},
		{"an empty index is value 0", "sizes::", 'LONG', BytesOf(int32(70)), B_OK,
			[&](const BMessage& m) { EXPECT_EQ(70, size(m, 0)); }, "sizes::00"},
		{"past the last value", "sizes::11", 'LONG', BytesOf(int32(70)), B_OK,
			[&](const BMessage& m) {
				// The last value has index 10, so 11 is one past the end. The count must stay 11,
				// as attributes replace values and never append them.
				int32 count = 0;
				type_code type;
				m.GetInfo("sizes", &type, &count);
				EXPECT_EQ(11, count); }},
		{"an index too large", "sizes::99999999999999999999", 'LONG', BytesOf(int32(70)), B_OK,
			[&](const BMessage& m) { EXPECT_EQ(0, size(m, 0)); }},
		{"a negative index", "sizes::-4294967289", 'LONG', BytesOf(int32(70)), B_OK,
			[&](const BMessage& m) { EXPECT_EQ(7, size(m, 7)); }},
		{"an index followed by text", "sizes::7x", 'LONG', BytesOf(int32(70)), B_OK,
			[&](const BMessage& m) { EXPECT_EQ(7, size(m, 7)); }},
		{"inside a nested message", "window:frame", 'RECT', BytesOf(BRect(5, 6, 7, 8)), B_OK,
			[](const BMessage& m) {
				BMessage window;
				m.FindMessage("window", &window);
				EXPECT_EQ(BRect(5, 6, 7, 8), window.GetRect("frame")); }},
		{"the second of two messages", "pages::1:title", 'CSTR', text, B_OK,
			[&](const BMessage& m) {
				// Both pages are checked, since an index ignored on the way down would change the
				// first page instead.
				EXPECT_EQ("first", title(m, 0));
				EXPECT_EQ("/from/attribute", title(m, 1)); }},
		{"two levels down", "outer:rows::2:n", 'LONG', BytesOf(int32(20)), B_OK,
			[&](const BMessage& m) {
				EXPECT_EQ(20, n(m, 2));
				EXPECT_EQ(1, n(m, 1)); }},
		{"an absent nested message", "nothing:frame", 'RECT', BytesOf(BRect()), B_OK,
			[](const BMessage& m) { EXPECT_FALSE(m.HasMessage("nothing")); }},
		{"a value name used as a message", "path:x", 'CSTR', text, B_OK, [](const BMessage& m) {
			EXPECT_STREQ("/from/data", m.GetString("path")); }},
		{"bytes that do not fit the type", "position", 'RECT', std::string(12, '\0'),
			B_OK, [](const BMessage& m) {
				// A rect needs 16 bytes and the attribute has 12, so the value from the data stays
				// whole.
				EXPECT_EQ(BRect(0, 0, 99, 99), m.GetRect("position")); }},
	};
	for (const Row& row : rows) {
		SCOPED_TRACE(row.what);
		std::filesystem::remove_all(fSettings);
		SettingsFile saved = ViewerSettings();
		fill(saved);
		ASSERT_EQ(B_OK, saved.Save());
		if (row.sameValue != nullptr) {
			std::string name = std::string("user.") + row.sameValue;
			ASSERT_EQ(0, removexattr(ViewerFile().c_str(), name.c_str()));
		}
		// Written after Save, which would otherwise store its own value under the same name. The
		// data still holds the original, so a changed value after loading can only come from this
		// attribute.
		WriteAttribute(ViewerFile(), row.attribute, row.type, row.bytes);

		SettingsFile loaded = ViewerSettings();
		EXPECT_EQ(row.expectedLoad, loaded.Load());
		row.check(loaded);
	}
}

TEST_F(SettingsLoad, ForeignExtendedAttributesArePassedOver)
{
	SettingsFile saved = ViewerSettings();
	saved.SetString("path", "/data");
	ASSERT_EQ(B_OK, saved.Save());
	// Too short to carry a type code, and one of another namespace's look.
	ASSERT_EQ(0, setxattr(ViewerFile().c_str(), "user.xdg.comment", "hi", 2, 0));
	// The extreme case: an attribute with no bytes at all must not make the load fail or disturb
	// "path".
	ASSERT_EQ(0, setxattr(ViewerFile().c_str(), "user.p", "", 0, 0));

	SettingsFile loaded = ViewerSettings();
	EXPECT_EQ(B_OK, loaded.Load());
	EXPECT_STREQ("/data", loaded.GetString("path"));
}
