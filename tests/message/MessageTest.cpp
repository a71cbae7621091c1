/*
 * Checks that a BMessage reads back as it was written, and that malformed bytes are refused
 * without changing the target. EveryTypeMessage() supplies the content for the round trips, Flat()
 * turns a message into bytes and ExpectSameMessage() compares the result. The tests in between
 * work on fields in memory: order, types, replacement and copies. The hostile tests take bytes
 * from FlatWriter, SmallMessage() or Nested(), often spoil one spot with Patched(), and feed them
 * in as a buffer, a stream or both. Each test builds its own messages, so their order doesn't
 * matter.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <functional>
#include <string>
#include <unistd.h>
#include <vector>

#include "DataIO.h"
#include "FlatWriter.h"
#include "Message.h"

namespace {

// Compares two messages field by field, nested messages by their content.
void
ExpectSameMessage(const BMessage& expected, const BMessage& actual)
{
	// Fields are compared by position, so a changed order fails too. The ASSERTs guard the
	// look-ups that follow, but they only leave the current call: after a mismatch in a nested
	// message the outer comparison goes on.
	EXPECT_EQ(expected.what, actual.what);
	ASSERT_EQ(expected.CountNames(B_ANY_TYPE), actual.CountNames(B_ANY_TYPE));
	for (int32 i = 0; i < expected.CountNames(B_ANY_TYPE); i++) {
		const char* name;
		type_code type;
		int32 count;
		ASSERT_EQ(B_OK, expected.GetInfo(B_ANY_TYPE, i, &name, &type, &count));
		// Traces pile up through the recursion, so a failure in a nested message shows the field
		// names that lead to it.
		SCOPED_TRACE(name);
		const char* actualName;
		type_code actualType;
		int32 actualCount;
		ASSERT_EQ(B_OK, actual.GetInfo(B_ANY_TYPE, i, &actualName, &actualType, &actualCount));
		EXPECT_STREQ(name, actualName);
		EXPECT_EQ(type, actualType);
		ASSERT_EQ(count, actualCount);
		for (int32 k = 0; k < count; k++) {
			// Nested messages are taken out and compared by this same function, so a difference is
			// reported at the inner field and not as unequal bytes.
			if (type == B_MESSAGE_TYPE) {
				BMessage a;
				BMessage b;
				ASSERT_EQ(B_OK, expected.FindMessage(name, k, &a));
				ASSERT_EQ(B_OK, actual.FindMessage(name, k, &b));
				ExpectSameMessage(a, b);
				continue;
			}
			const void* a;
			const void* b;
			ssize_t aSize;
			ssize_t bSize;
			// Asks for the exact type found above. Sizes must agree before the bytes are compared,
			// or memcmp could read past the shorter value.
			ASSERT_EQ(B_OK, expected.FindData(name, type, k, &a, &aSize));
			ASSERT_EQ(B_OK, actual.FindData(name, type, k, &b, &bSize));
			ASSERT_EQ(aSize, bSize);
			EXPECT_EQ(0, memcmp(a, b, static_cast<size_t>(aSize)));
		}
	}
}

// The string is built from iterators, so NUL bytes inside are kept. The check is an EXPECT because
// ASSERT can't be used in a function that returns a value; after a failure the caller gets
// whatever bytes there are.
std::string
Flat(const BMessage& message)
{
	std::vector<char> bytes;
	EXPECT_EQ(B_OK, message.Flatten(&bytes));
	return std::string(bytes.begin(), bytes.end());
}

// A message with a value of every type, several values under some names, and two levels of
// nested messages, one of them a list.
BMessage
EveryTypeMessage()
{
	BMessage message('test');
	// Adding under an existing name appends a value, so false is at index 1 of "bool".
	message.AddBool("bool", true);
	message.AddBool("bool", false);
	// The numbers would not survive a type that is too narrow or wrongly signed: -320000 is below
	// the int16 limit of -32768, 200 is above the int8 limit of 127, and 60000 above the int16
	// limit of 32767.
	message.AddInt8("int8", -8);
	message.AddInt16("int16", -1600);
	message.AddInt32("int32", -320000);
	message.AddInt32("int32", 7);
	message.AddInt64("int64", -6400000000LL);
	message.AddUInt8("uint8", 200);
	message.AddUInt16("uint16", 60000);
	message.AddUInt32("uint32", 4000000000U);
	message.AddUInt64("uint64", 18000000000000000000ULL);
	message.AddFloat("float", 1.5f);
	message.AddDouble("double", -2.25);
	message.AddString("string", "text with spaces");
	message.AddString("string", "");
	message.AddPoint("point", BPoint(3.5f, -4));
	message.AddRect("rect", BRect(1, 2, 3, 4));
	message.AddColor("color", rgb_color{1, 2, 3, 255});
	char c = 'x';
	message.AddData("char", B_CHAR_TYPE, &c, 1);
	// Bit 40 is set, so an offset cut to 32 bits would come back as 0.
	off_t offset = 1LL << 40;
	message.AddData("off", B_OFF_T_TYPE, &offset, sizeof(offset));
	size_t size = 12345;
	message.AddData("size", B_SIZE_T_TYPE, &size, sizeof(size));
	ssize_t ssize = -12345;
	message.AddData("ssize", B_SSIZE_T_TYPE, &ssize, sizeof(ssize));
	time_t time = 1700000000;
	message.AddData("time", B_TIME_TYPE, &time, sizeof(time));
	// The size of 10 is the nine characters and the terminating NUL.
	message.AddData("mime", B_MIME_TYPE, "image/png", 10);
	// Begins with a NUL, so treating raw data as text would lose all of it. The false marks a
	// field whose values may differ in size.
	message.AddData("raw", 'cust', "\0\1\2\3", 4, false);
	// A value of no bytes still counts as a value; null data is accepted together with size 0.
	message.AddData("empty raw", B_RAW_TYPE, nullptr, 0, false);
	entry_ref ref(3, 42, "name with spaces", "/some/folder");
	message.AddRef("refs", &ref);
	// Has neither name nor directory. Both must come back as null and not as empty strings.
	entry_ref empty;
	message.AddRef("refs", &empty);

	// Built from the inside out, so that each message is complete when it goes into the next one
	// and nothing refers to these locals after the return.
	BMessage innermost('in2');
	innermost.AddString("deep", "bottom");
	BMessage inner('in1');
	inner.AddRect("frame", BRect(0, 0, 99, 49));
	inner.AddMessage("child", &innermost);
	message.AddMessage("window", &inner);
	for (int32 i = 0; i < 3; i++) {
		BMessage page('page');
		page.AddInt32("n", i);
		message.AddMessage("pages", &page);
	}
	return message;
}

// A minimal flattenable object of variable size, whose flat form is just its text without a length
// or a NUL. The size passed to Unflatten() is therefore the only thing that tells where the text
// ends.
class Flattenable : public BFlattenable {
public:
	explicit Flattenable(std::string text = "") : fText(std::move(text)) {}

	bool IsFixedSize() const override { return false; }
	type_code TypeCode() const override { return 'flat'; }
	ssize_t FlattenedSize() const override { return static_cast<ssize_t>(fText.size()); }
	status_t Flatten(void* buffer, ssize_t size) const override
	{
		// A larger buffer is fine; only the text's own length is written.
		if (size < FlattenedSize())
			return B_BAD_VALUE;
		memcpy(buffer, fText.data(), fText.size());
		return B_OK;
	}
	status_t Unflatten(type_code code, const void* buffer, ssize_t size) override
	{
		// A refused type leaves the old text in place.
		if (!AllowsTypeCode(code))
			return B_BAD_TYPE;
		fText.assign(static_cast<const char*>(buffer), static_cast<size_t>(size));
		return B_OK;
	}

	std::string fText;
};

} // namespace

TEST(MessageRoundTrip, EveryTypeThroughBufferStreamAndFile)
{
	BMessage original = EveryTypeMessage();
	ssize_t size = original.FlattenedSize();
	ASSERT_GT(size, 0);

	{
		SCOPED_TRACE("buffer");
		std::vector<char> buffer(static_cast<size_t>(size));
		ASSERT_EQ(B_OK, original.Flatten(buffer.data(), size));
		// One byte too few must give an error, not a cut-off message.
		EXPECT_EQ(B_BAD_VALUE, original.Flatten(buffer.data(), size - 1));
		BMessage copy;
		ASSERT_EQ(B_OK, copy.Unflatten(buffer.data(), buffer.size()));
		ExpectSameMessage(original, copy);
	}
	{
		SCOPED_TRACE("stream");
		BMallocIO stream;
		ssize_t written = 0;
		ASSERT_EQ(B_OK, original.Flatten(&stream, &written));
		EXPECT_EQ(size, written);
		// Bytes after the message stay unread.
		stream.Write("tail", 4);
		// Writing left the position at the end, so reading has to start over from 0.
		stream.Seek(0, B_SEEK_SET);
		BMessage copy;
		ASSERT_EQ(B_OK, copy.Unflatten(&stream));
		ExpectSameMessage(original, copy);
		// The reader stops at the message's own end, four bytes before the stream's, so other data
		// can follow a message in the same stream.
		EXPECT_EQ(size, stream.Position());
	}
	{
		SCOPED_TRACE("file descriptor");
		char path[] = "/tmp/vimb-message-XXXXXX";
		int fd = mkstemp(path);
		ASSERT_GE(fd, 0);
		// The file has no name from here on but lives until the descriptor is closed, so nothing
		// stays behind even when an ASSERT fails.
		unlink(path);
		ASSERT_EQ(B_OK, original.Flatten(fd));
		// Writing and reading share the descriptor's one offset.
		lseek(fd, 0, SEEK_SET);
		BMessage copy;
		// An EXPECT, so that the close below runs even if this fails.
		EXPECT_EQ(B_OK, copy.Unflatten(fd));
		close(fd);
		ExpectSameMessage(original, copy);
	}
}

TEST(MessageRoundTrip, TypedFindsGiveBackWhatWasAdded)
{
	BMessage copy;
	std::string flat = Flat(EveryTypeMessage());
	ASSERT_EQ(B_OK, copy.Unflatten(flat.data(), flat.size()));

	EXPECT_EQ('test', copy.what);
	// Starts as the opposite of the stored value, so a find that writes nothing would show.
	bool flag = true;
	EXPECT_EQ(B_OK, copy.FindBool("bool", 1, &flag));
	EXPECT_FALSE(flag);
	int8 int8Value;
	EXPECT_EQ(B_OK, copy.FindInt8("int8", &int8Value));
	EXPECT_EQ(-8, int8Value);
	int32 int32Value = 0;
	EXPECT_EQ(B_OK, copy.FindInt32("int32", 1, &int32Value));
	EXPECT_EQ(7, int32Value);
	uint64 uint64Value;
	EXPECT_EQ(B_OK, copy.FindUInt64("uint64", &uint64Value));
	EXPECT_EQ(18000000000000000000ULL, uint64Value);
	EXPECT_EQ(-2.25, copy.GetDouble("double", 0));
	BString text;
	EXPECT_EQ(B_OK, copy.FindString("string", &text));
	EXPECT_EQ(BString("text with spaces"), text);
	const char* second = nullptr;
	EXPECT_EQ(B_OK, copy.FindString("string", 1, &second));
	EXPECT_STREQ("", second);
	EXPECT_EQ(BPoint(3.5f, -4), copy.GetPoint("point"));
	EXPECT_EQ(BRect(1, 2, 3, 4), copy.GetRect("rect"));
	rgb_color color;
	EXPECT_EQ(B_OK, copy.FindColor("color", &color));
	EXPECT_EQ((rgb_color{1, 2, 3, 255}), color);

	entry_ref ref;
	ASSERT_EQ(B_OK, copy.FindRef("refs", &ref));
	// The directory differs on purpose: equality of refs doesn't take it into account, so it needs
	// the separate check that follows.
	EXPECT_EQ(entry_ref(3, 42, "name with spaces", "/x"), ref);
	EXPECT_STREQ("/some/folder", ref.directory_path);
	entry_ref empty;
	ASSERT_EQ(B_OK, copy.FindRef("refs", 1, &empty));
	EXPECT_EQ(nullptr, empty.name);
	EXPECT_EQ(nullptr, empty.directory_path);

	BMessage window;
	ASSERT_EQ(B_OK, copy.FindMessage("window", &window));
	EXPECT_EQ('in1', window.what);
	BMessage child;
	ASSERT_EQ(B_OK, window.FindMessage("child", &child));
	EXPECT_STREQ("bottom", child.GetString("deep"));
	BMessage page;
	// The list index equals the "n" stored in each page, so this also shows that the order of the
	// list was kept.
	ASSERT_EQ(B_OK, copy.FindMessage("pages", 2, &page));
	EXPECT_EQ(2, page.GetInt32("n", -1));
}

TEST(MessageRoundTrip, PointersStayInMemory)
{
	BMessage message;
	int target = 0;
	message.AddPointer("self", &target);
	message.AddInt32("kept", 1);
	void* pointer = nullptr;
	ASSERT_EQ(B_OK, message.FindPointer("self", &pointer));
	EXPECT_EQ(&target, pointer);

	std::string flat = Flat(message);
	// The computed size must leave out the pointer field just as the written bytes do, since
	// callers size their buffers by it.
	EXPECT_EQ(static_cast<ssize_t>(flat.size()), message.FlattenedSize());
	BMessage copy;
	ASSERT_EQ(B_OK, copy.Unflatten(flat.data(), flat.size()));
	// An address means nothing to a later reader, so the field is dropped while its neighbour
	// stays.
	EXPECT_FALSE(copy.HasPointer("self"));
	EXPECT_TRUE(copy.HasInt32("kept"));
}

TEST(MessageRoundTrip, UnflattenReplacesEverything)
{
	BMessage source('new ');
	source.AddInt32("b", 2);
	std::string flat = Flat(source);

	// Has another code and another field name than the source, so a merge instead of a replacement
	// would leave "a" behind.
	BMessage target('old ');
	target.AddString("a", "gone");
	ASSERT_EQ(B_OK, target.Unflatten(flat.data(), flat.size()));
	EXPECT_EQ('new ', target.what);
	EXPECT_FALSE(target.HasString("a"));
	EXPECT_EQ(2, target.GetInt32("b", 0));
}

TEST(MessageValues, FindDataGivesTheBytesInMemoryOrder)
{
	BMessage message;
	message.AddRect("rect", BRect(1, 2, 3, 4));
	// Four different bytes, so a swapped byte order can't go unnoticed. BytesOf() takes the same
	// number from memory, which keeps the check valid on either byte order.
	message.AddInt32("int32", 0x01020304);
	message.AddString("string", "abc");

	const void* data;
	ssize_t size;
	ASSERT_EQ(B_OK, message.FindData("rect", B_RECT_TYPE, &data, &size));
	ASSERT_EQ(16, size);
	float floats[4];
	memcpy(floats, data, 16);
	EXPECT_EQ(1, floats[0]);
	EXPECT_EQ(2, floats[1]);
	EXPECT_EQ(3, floats[2]);
	EXPECT_EQ(4, floats[3]);

	ASSERT_EQ(B_OK, message.FindData("int32", B_INT32_TYPE, &data, &size));
	ASSERT_EQ(4, size);
	EXPECT_EQ(BytesOf<int32>(0x01020304), std::string(static_cast<const char*>(data), 4));

	ASSERT_EQ(B_OK, message.FindData("string", B_STRING_TYPE, &data, &size));
	// A string's size includes its NUL: three letters make 4 bytes. The comparison string takes
	// the literal's NUL in as well.
	ASSERT_EQ(4, size);
	EXPECT_EQ(std::string("abc", 4), std::string(static_cast<const char*>(data), 4));

	// B_ANY_TYPE matches whatever is stored, while a definite type has to be the right one.
	EXPECT_EQ(B_OK, message.FindData("string", B_ANY_TYPE, &data, &size));
	EXPECT_EQ(B_BAD_TYPE, message.FindData("string", B_INT32_TYPE, &data, &size));
}

TEST(MessageFields, GetInfoKeepsInsertionOrder)
{
	BMessage message;
	message.AddString("zeta", "z");
	message.AddInt32("alpha", 1);
	message.AddRect("mid", BRect());
	message.AddInt32("beta", 2);
	// More values under an existing name keep its place.
	message.AddString("zeta", "again");

	// Lists the names of one type. The index counts only the fields that match: for B_INT32_TYPE
	// "alpha" is 0 and "beta" is 1, though they are 1 and 3 in the whole message.
	auto names = [&](type_code type) {
		std::vector<std::string> found;
		for (int32 i = 0; i < message.CountNames(type); i++) {
			char* name;
			type_code foundType;
			EXPECT_EQ(B_OK, message.GetInfo(type, i, &name, &foundType));
			found.push_back(name);
		}
		return found;
	};
	EXPECT_EQ((std::vector<std::string>{"zeta", "alpha", "mid", "beta"}), names(B_ANY_TYPE));
	EXPECT_EQ((std::vector<std::string>{"alpha", "beta"}), names(B_INT32_TYPE));

	int32 count;
	type_code type;
	ASSERT_EQ(B_OK, message.GetInfo("zeta", &type, &count));
	EXPECT_EQ(B_STRING_TYPE, type);
	EXPECT_EQ(2, count);
	EXPECT_EQ(B_NAME_NOT_FOUND, message.GetInfo("none", &type, &count));
	const char* name;
	// There are four names, so 4 is one past the last.
	EXPECT_EQ(B_BAD_INDEX, message.GetInfo(B_ANY_TYPE, 4, &name, &type));
	EXPECT_EQ(B_BAD_INDEX, message.GetInfo(B_ANY_TYPE, -1, &name, &type));
	// With no field of the type at all the error is B_BAD_TYPE, even for index 0, so a caller can
	// tell it from the end of a list.
	EXPECT_EQ(B_BAD_TYPE, message.GetInfo(B_POINT_TYPE, 0, &name, &type));

	ASSERT_EQ(B_OK, message.RemoveName("alpha"));
	EXPECT_EQ((std::vector<std::string>{"zeta", "mid", "beta"}), names(B_ANY_TYPE));
	// Removing the last value of a name removes the name.
	ASSERT_EQ(B_OK, message.RemoveData("mid", 0));
	EXPECT_EQ((std::vector<std::string>{"zeta", "beta"}), names(B_ANY_TYPE));
	// "zeta" has two values. Taking out the first moves "again" to index 0, where GetString()
	// finds it.
	ASSERT_EQ(B_OK, message.RemoveData("zeta", 0));
	EXPECT_STREQ("again", message.GetString("zeta"));
	EXPECT_EQ(2, message.GetInt32("beta", 0));

	// The order survives flattening.
	std::string flat = Flat(message);
	BMessage copy;
	ASSERT_EQ(B_OK, copy.Unflatten(flat.data(), flat.size()));
	// "zeta" and "beta" are left, so index 1 is "beta".
	ASSERT_EQ(B_OK, copy.GetInfo(B_ANY_TYPE, 1, &name, &type));
	EXPECT_STREQ("beta", name);

	message.MakeEmpty();
	EXPECT_TRUE(message.IsEmpty());
	EXPECT_EQ(0, message.CountNames(B_ANY_TYPE));
}

TEST(MessageValues, HasAndReplaceGoByType)
{
	BMessage message;
	message.AddString("mode", "text");
	message.AddInt32("sort", 1);
	message.AddInt32("sort", 2);

	struct Row {
		const char* what;
		// Each call gets the message to work on, so one loop can run them all.
		std::function<status_t(BMessage&)> call;
		status_t expected;
	};
	const Row rows[] = {
		{"replace of the same type", [](BMessage& m) { return m.ReplaceInt32("sort", 1, 5); }, B_OK},
		{"replace past the last value", [](BMessage& m) { return m.ReplaceInt32("sort", 2, 5); }, B_BAD_INDEX},
		{"replace with a negative index", [](BMessage& m) { return m.ReplaceInt32("sort", -1, 5); }, B_BAD_INDEX},
		{"replace of another type", [](BMessage& m) { return m.ReplaceInt32("mode", 5); }, B_BAD_TYPE},
		{"replace of an absent name", [](BMessage& m) { return m.ReplaceInt32("none", 5); }, B_NAME_NOT_FOUND},
		{"add of another type", [](BMessage& m) { return m.AddInt32("mode", 5); }, B_BAD_TYPE},
		{"add with a null name", [](BMessage& m) { return m.AddInt32(nullptr, 5); }, B_BAD_VALUE},
		{"raw add of the wrong size", [](BMessage& m) { return m.AddData("x", B_INT32_TYPE, "ab", 2); }, B_BAD_VALUE},
		{"raw replace of the wrong size", [](BMessage& m) { return m.ReplaceData("sort", B_INT32_TYPE, "abc", 3); }, B_BAD_VALUE},
		{"raw string without its NUL", [](BMessage& m) { return m.ReplaceData("mode", B_STRING_TYPE, "ab", 2); }, B_BAD_VALUE},
		{"raw message that is not one", [](BMessage& m) { return m.AddData("m", B_MESSAGE_TYPE, "abcd", 4); }, B_BAD_VALUE},
		{"raw value of any type", [](BMessage& m) { return m.AddData("any", B_ANY_TYPE, "ab", 2); }, B_BAD_VALUE},
		{"raw replace of the same size", [](BMessage& m) {
			// The 0 after the type is the index, and the size matches the four bytes already
			// there.
			int32 v = 9; return m.ReplaceData("sort", B_INT32_TYPE, 0, &v, 4); }, B_OK},
	};
	for (const Row& row : rows) {
		SCOPED_TRACE(row.what);
		// A fresh copy for each row keeps the rows independent. After a refused call it must still
		// equal the original, so an error may not leave a half-done change.
		BMessage copy(message);
		EXPECT_EQ(row.expected, row.call(copy));
		if (row.expected != B_OK)
			ExpectSameMessage(message, copy);
	}

	EXPECT_TRUE(message.HasString("mode"));
	EXPECT_FALSE(message.HasInt32("mode"));
	// "sort" has two values, so 1 is the last valid index.
	EXPECT_TRUE(message.HasInt32("sort", 1));
	EXPECT_FALSE(message.HasInt32("sort", 2));
	EXPECT_FALSE(message.HasInt32("sort", -1));
	EXPECT_TRUE(message.HasData("sort", B_ANY_TYPE, 1));
	EXPECT_FALSE(message.HasData("sort", B_STRING_TYPE));
	EXPECT_FALSE(message.HasData(nullptr, B_ANY_TYPE));

	// A string value may grow; replacing isn't tied to the old size.
	ASSERT_EQ(B_OK, message.ReplaceString("mode", "longer text than before"));
	EXPECT_STREQ("longer text than before", message.GetString("mode"));
	BMessage inner('in  ');
	EXPECT_EQ(B_BAD_TYPE, message.ReplaceMessage("mode", &inner));
	message.AddMessage("inner", &inner);
	// The message holds the content from the moment of adding, so this change reaches it only
	// through ReplaceMessage().
	inner.AddInt32("x", 1);
	ASSERT_EQ(B_OK, message.ReplaceMessage("inner", &inner));
	BMessage found;
	ASSERT_EQ(B_OK, message.FindMessage("inner", &found));
	EXPECT_EQ(1, found.GetInt32("x", 0));
}

TEST(MessageValues, CopiesAreIndependent)
{
	BMessage original('orig');
	original.AddString("name", "first");
	BMessage copy(original);
	copy.ReplaceString("name", "second");
	copy.AddInt32("more", 1);
	EXPECT_STREQ("first", original.GetString("name"));
	EXPECT_FALSE(original.HasInt32("more"));

	BMessage assigned;
	assigned = copy;
	// Emptying the source after the assignment shows that the two share no data that a change
	// could reach.
	copy.MakeEmpty();
	EXPECT_STREQ("second", assigned.GetString("name"));

	// A found message is a copy: changing it leaves the container alone.
	BMessage holder;
	holder.AddMessage("m", &original);
	BMessage found;
	ASSERT_EQ(B_OK, holder.FindMessage("m", &found));
	found.ReplaceString("name", "changed");
	BMessage again;
	ASSERT_EQ(B_OK, holder.FindMessage("m", &again));
	EXPECT_STREQ("first", again.GetString("name"));
	// Finding a message into the message that holds it.
	ASSERT_EQ(B_OK, holder.FindMessage("m", &holder));
	// holder has become the message it held. The source lies inside the target here, so the
	// content must be taken out before the old fields go.
	EXPECT_STREQ("first", holder.GetString("name"));
}

TEST(MessageValues, FlattenableObjects)
{
	BMessage message;
	Flattenable first("one");
	ASSERT_EQ(B_OK, message.AddFlat("flat", &first));
	EXPECT_TRUE(message.HasFlat("flat", &first));
	// There is one value, so index 1 is absent even though the type fits.
	EXPECT_FALSE(message.HasFlat("flat", 1, &first));

	Flattenable second("two, longer");
	// Longer than the first value, so the field must not insist on the old size.
	ASSERT_EQ(B_OK, message.ReplaceFlat("flat", 0, &second));
	Flattenable found;
	ASSERT_EQ(B_OK, message.FindFlat("flat", &found));
	EXPECT_EQ("two, longer", found.fText);

	message.AddString("text", "x");
	EXPECT_FALSE(message.HasFlat("text", &found));
	// The field holds a string and the object expects 'flat', so the type decides before any bytes
	// are handed over.
	EXPECT_EQ(B_BAD_TYPE, message.FindFlat("text", &found));
	EXPECT_EQ(B_BAD_TYPE, message.ReplaceFlat("text", &second));

	std::string flat = Flat(message);
	BMessage copy;
	ASSERT_EQ(B_OK, copy.Unflatten(flat.data(), flat.size()));
	Flattenable back;
	ASSERT_EQ(B_OK, copy.FindFlat("flat", &back));
	EXPECT_EQ("two, longer", back.fText);
}

// #pragma mark - hostile streams

namespace {

// One valid message of a few fields: the base for the corrupted streams below.
std::string
SmallMessage()
{
	// Comes to 65 bytes: 24 for the header, 21 for "n" and 20 for "s". The length 3 takes in the
	// NUL after "hi", without which the string would be refused.
	return FlatWriter()
		.Header('smal', 2)
		.FieldStart(B_INT32_TYPE, "n", 1)
		.Value(BytesOf<int32>(5))
		.FieldStart(B_STRING_TYPE, "s", 1)
		.Value(std::string("hi", 3))
		.Finish();
}

// Overwrites bytes without changing the length, so all other offsets stay valid, and the size word
// is left alone. The position must lie within the bytes, or replace() throws.
std::string
Patched(std::string bytes, size_t at, const std::string& with)
{
	bytes.replace(at, with.size(), with);
	return bytes;
}

// A message nested depth levels deep, written directly.
std::string
Nested(int depth)
{
	// Depth counts the messages, the outermost included: Nested(3) is a node in a node with a leaf
	// inside. The depth must be at least 1, or the recursion misses its end.
	if (depth == 1)
		return FlatWriter().Header('leaf', 0).Finish();
	return FlatWriter()
		.Header('node', 1)
		.FieldStart(B_MESSAGE_TYPE, "m", 1)
		.Value(Nested(depth - 1))
		.Finish();
}

// A stream that gives its bytes and then, without an end, more zero bytes than any bound.
class EndlessIO : public BDataIO {
public:
	explicit EndlessIO(std::string start) : fStart(std::move(start)) {}

	// Always fills the whole request and reports neither an end nor an error, so only the reader's
	// own limit can stop it. With 65 starting bytes, a first read of 100 gets those and 35 zeros.
	ssize_t Read(void* buffer, size_t size) override
	{
		size_t count = size;
		char* out = static_cast<char*>(buffer);
		for (size_t i = 0; i < count; i++, fOffset++)
			out[i] = fOffset < fStart.size() ? fStart[fOffset] : '\0';
		fTotal += count;
		return static_cast<ssize_t>(count);
	}

	std::string fStart;
	size_t fOffset = 0;
	// Bytes handed out so far, which tells a test how much the reader asked for.
	size_t fTotal = 0;
};

} // namespace

TEST(MessageHostile, EveryTruncationIsRefused)
{
	std::string full = Flat(EveryTypeMessage());
	// Runs over each proper prefix, from no bytes at all to one byte short. The same message meets
	// both the buffer and the stream reader, so a refusal by the first must not spoil it for the
	// second.
	for (size_t length = 0; length < full.size(); length++) {
		SCOPED_TRACE(length);
		BMessage message('keep');
		message.AddInt32("kept", 1);
		EXPECT_EQ(B_BAD_DATA, message.Unflatten(full.data(), length));
		BMemoryIO stream(static_cast<const void*>(full.data()), length);
		EXPECT_EQ(B_BAD_DATA, message.Unflatten(&stream));
		// A refused stream leaves the message as it was.
		EXPECT_EQ('keep', message.what);
		EXPECT_EQ(1, message.GetInt32("kept", 0));
		EXPECT_EQ(1, message.CountNames(B_ANY_TYPE));
	}
}

TEST(MessageHostile, CorruptedStreamsAreRefused)
{
	const std::string good = SmallMessage();
	// Offsets in SmallMessage(): header 24 bytes; field "n" at 24 (type, name length 1,
	// name, count at 33, value size at 37, value at 41); field "s" at 45.
	struct Row {
		const char* what;
		std::string bytes;
	};
	std::string longer = good + "xyz";
	// The size word at offset 8 is raised from 65 to 68, so it agrees with the buffer. What is
	// wrong is only that three bytes remain after the last field.
	uint64 longerSize = longer.size();
	memcpy(&longer[8], &longerSize, 8);
	// Most rows spoil a single spot and keep the rest valid, so that the refusal can be put down
	// to that spot. "same name twice" turns the "s" at 53 into a second "n", and "one field more"
	// promises three fields where the bytes hold two.
	const Row rows[] = {
		{"magic", Patched(good, 0, "VMSG")},
		{"version", Patched(good, 4, BytesOf<uint32>(2))},
		{"size below the header", Patched(good, 8, BytesOf<uint64>(23))},
		{"size one short", Patched(good, 8, BytesOf<uint64>(good.size() - 1))},
		{"size beyond the bytes", Patched(good, 8, BytesOf<uint64>(good.size() + 1))},
		{"size far beyond the bytes", Patched(good, 8, BytesOf<uint64>(~0ULL))},
		{"bytes left over inside the size", longer},
		{"one field more", Patched(good, 20, BytesOf<uint32>(3))},
		{"huge field count", Patched(good, 20, BytesOf<uint32>(0xffffffff))},
		{"any type", Patched(good, 24, BytesOf<uint32>(B_ANY_TYPE))},
		{"pointer type", Patched(good, 24, BytesOf<uint32>(B_POINTER_TYPE))},
		{"name length past the end", Patched(good, 28, BytesOf<uint32>(1000))},
		{"name length huge", Patched(good, 28, BytesOf<uint32>(0xffffffff))},
		{"NUL in a name", Patched(good, 32, std::string(1, '\0'))},
		{"same name twice", Patched(good, 53, "n")},
		{"no values", Patched(good, 33, BytesOf<uint32>(0))},
		{"huge value count", Patched(good, 33, BytesOf<uint32>(0x40000000))},
		{"value size huge", Patched(good, 37, BytesOf<uint32>(0xfffffff0))},
		{"int32 of three bytes", Patched(good, 37, BytesOf<uint32>(3))},
		{"string without its NUL", Patched(good, good.size() - 1, "!")},
		{"string of no bytes", FlatWriter().Header(0, 1).FieldStart(B_STRING_TYPE, "s", 1)
			.Value("").Finish()},
		{"rect of twelve bytes", FlatWriter().Header(0, 1).FieldStart(B_RECT_TYPE, "r", 1)
			.Value(std::string(12, '\0')).Finish()},
		{"ref cut short", FlatWriter().Header(0, 1).FieldStart(B_REF_TYPE, "r", 1)
			.Value(std::string(16, '\0') + BytesOf<uint32>(5) + "ab").Finish()},
		{"ref with bytes after it", FlatWriter().Header(0, 1).FieldStart(B_REF_TYPE, "r", 1)
			.Value(std::string(16, '\0') + BytesOf<uint32>(0xffffffff)
				+ BytesOf<uint32>(0xffffffff) + "x").Finish()},
		{"ref name with a NUL", FlatWriter().Header(0, 1).FieldStart(B_REF_TYPE, "r", 1)
			.Value(std::string(16, '\0') + BytesOf<uint32>(2) + std::string("a\0", 2)
				+ BytesOf<uint32>(0xffffffff)).Finish()},
		{"nested message corrupted", FlatWriter().Header(0, 1).FieldStart(B_MESSAGE_TYPE, "m", 1)
			.Value(Patched(SmallMessage(), 37, BytesOf<uint32>(3))).Finish()},
		{"nested message with bytes after it", FlatWriter().Header(0, 1)
			.FieldStart(B_MESSAGE_TYPE, "m", 1).Value(SmallMessage() + "x").Finish()},
		{"nested message that is not one", FlatWriter().Header(0, 1)
			.FieldStart(B_MESSAGE_TYPE, "m", 1).Value("junk").Finish()},
	};
	BMessage check;
	// The unchanged bytes must be accepted, otherwise the refusals below would prove nothing about
	// the changes.
	ASSERT_EQ(B_OK, check.Unflatten(good.data(), good.size()));
	for (const Row& row : rows) {
		SCOPED_TRACE(row.what);
		BMessage message;
		EXPECT_EQ(B_BAD_DATA, message.Unflatten(row.bytes.data(), row.bytes.size()));
		// Even when the fault comes after a good field, that field must not be left in the
		// message.
		EXPECT_TRUE(message.IsEmpty());
		BMemoryIO stream(static_cast<const void*>(row.bytes.data()), row.bytes.size());
		EXPECT_EQ(B_BAD_DATA, message.Unflatten(&stream));
	}
}

TEST(MessageHostile, NestingDepthIsBounded)
{
	const int32 limit = BMessage::kMaxNestingDepth;
	struct Row {
		int32 depth;
		status_t expected;
	};
	// Checks both sides of the limit by one level. The 1000 levels must end in the same plain
	// error, not in a recursion that follows the data down.
	for (const Row& row : {Row{limit, B_OK}, Row{limit + 1, B_BAD_DATA}, Row{1000, B_BAD_DATA}}) {
		SCOPED_TRACE(row.depth);
		std::string bytes = Nested(row.depth);
		BMessage message;
		EXPECT_EQ(row.expected, message.Unflatten(bytes.data(), bytes.size()));
	}

	// A message at the limit cannot be put inside another, so every flattened message
	// reads back.
	std::string atLimit = Nested(limit);
	BMessage deepest;
	ASSERT_EQ(B_OK, deepest.Unflatten(atLimit.data(), atLimit.size()));
	BMessage outer;
	// Wrapping a message of the full depth would make limit + 1 levels, which Unflatten() would
	// refuse, so adding it already fails.
	EXPECT_EQ(B_BAD_VALUE, outer.AddMessage("m", &deepest));
	BMessage shallower;
	ASSERT_EQ(B_OK, deepest.FindMessage("m", &shallower));
	// The message taken out has limit - 1 levels, so inside outer it reaches the limit exactly.
	EXPECT_EQ(B_OK, outer.AddMessage("m", &shallower));
	std::string flat = Flat(outer);
	BMessage back;
	EXPECT_EQ(B_OK, back.Unflatten(flat.data(), flat.size()));
}

TEST(MessageHostile, SizeIsBoundedWithoutReadingOrAllocatingIt)
{
	struct Row {
		const char* what;
		uint64 size;
	};
	const Row rows[] = {
		{"one byte past the bound", BMessage::kMaxFlattenedSize + 1},
		{"largest 64-bit size", ~0ULL},
	};
	for (const Row& row : rows) {
		SCOPED_TRACE(row.what);
		// Only the size word is changed. The real bytes behind it run on into endless zeros, so
		// the stream itself gives no reason to stop.
		std::string header = Patched(SmallMessage(), 8, BytesOf<uint64>(row.size));
		EndlessIO stream(header);
		BMessage message;
		EXPECT_EQ(B_BAD_DATA, message.Unflatten(&stream));
		// Only the fixed start was read.
		EXPECT_LE(stream.fTotal, 24u);
	}

	// A size within the bound over an endless stream reads that many bytes and stops.
	std::string header = Patched(SmallMessage(), 8, BytesOf<uint64>(1 << 20));
	EndlessIO stream(header);
	BMessage message;
	EXPECT_EQ(B_BAD_DATA, message.Unflatten(&stream));
	// 1 << 20 is 1048576 bytes. The message fills 65 of them and the other 1048511 are zeros left
	// over inside the size, hence the refusal.
	EXPECT_EQ(1u << 20, stream.fTotal);
}

TEST(MessageHostile, HugeCountsOfEmptyValuesStayWithinTheirBytes)
{
	// Many fields and many values are fine as long as the bytes are really there.
	const uint32 values = 100000;
	FlatWriter writer;
	writer.Header('many', 1).FieldStart(B_RAW_TYPE, "raw", values);
	// An empty value still costs its four-byte size word, so this adds 400000 bytes that back up
	// the count.
	for (uint32 i = 0; i < values; i++)
		writer.Value("");
	std::string bytes = writer.Finish();
	BMessage message;
	ASSERT_EQ(B_OK, message.Unflatten(bytes.data(), bytes.size()));
	int32 count = 0;
	type_code type;
	ASSERT_EQ(B_OK, message.GetInfo("raw", &type, &count));
	EXPECT_EQ(static_cast<int32>(values), count);

	// Claiming one value more than is there is refused.
	std::string claimed = Patched(bytes, 24 + 4 + 4 + 3, BytesOf<uint32>(values + 1));
	// The count lies at 24 + 4 + 4 + 3 = 35, after the header, the type, the name length and the
	// three letters of "raw". The 100001st value would begin right where the bytes end.
	EXPECT_EQ(B_BAD_DATA, message.Unflatten(claimed.data(), claimed.size()));
}
