/*
 * Checks the attributes and locks of nodes. The attribute tests look at one value from two sides:
 * typed through BNode, and raw through the system calls, under "user." plus the name with the type
 * code's four letters in front. Writing on one side and reading on the other fixes the stored form
 * and decides which values written by other programs count as typed. The lock tests set a node
 * against a child process and against a second node in the same process.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <map>
#include <string>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>

#include "File.h"
#include "Node.h"
#include "Point.h"
#include "Rect.h"
#include "TempFolder.h"
#include "TypeConstants.h"

namespace {

// Copies the memory of the value as it stands, in the machine's byte order. It suits plain values
// only, since a pointer inside T would be stored as an address.
template<typename T>
std::string
Bytes(const T& value)
{
	return std::string(reinterpret_cast<const char*>(&value), sizeof(value));
}

// A missing attribute, or one longer than the 1024 bytes of the buffer, gives an empty string. The
// length is passed on because raw values may contain nulls.
std::string
RawAttribute(const std::string& path, const std::string& name)
{
	char buffer[1024];
	ssize_t length = getxattr(path.c_str(), name.c_str(), buffer, sizeof(buffer));
	return length >= 0 ? std::string(buffer, length) : std::string();
}

TEST(NodeTest, EverySupportedValueTypeRoundTrips)
{
	SKIP_WITHOUT_ATTRIBUTES();
	TempFolder folder;
	ASSERT_TRUE(folder.IsValid());
	std::string path = folder.WriteFile("settings");

	struct Row {
		const char* name;
		type_code type;
		std::string bytes;
	};
	const rgb_color color = {10, 20, 30, 255};
	// The order matters: the check of the stored form below takes "rect" as rows[17]. Text rows
	// count their ending null, so "a text" has 7 bytes and the empty string 1.
	const Row rows[] = {
		{"bool", B_BOOL_TYPE, Bytes(true)},
		{"char", B_CHAR_TYPE, Bytes('c')},
		{"int8", B_INT8_TYPE, Bytes(int8(-8))},
		{"int16", B_INT16_TYPE, Bytes(int16(-1600))},
		{"int32", B_INT32_TYPE, Bytes(int32(-320000))},
		{"int64", B_INT64_TYPE, Bytes(int64(-6400000000LL))},
		{"uint8", B_UINT8_TYPE, Bytes(uint8(200))},
		{"uint16", B_UINT16_TYPE, Bytes(uint16(60000))},
		{"uint32", B_UINT32_TYPE, Bytes(uint32(4000000000U))},
		{"uint64", B_UINT64_TYPE, Bytes(uint64(18000000000000000000ULL))},
		{"float", B_FLOAT_TYPE, Bytes(1.5f)},
		{"double", B_DOUBLE_TYPE, Bytes(-2.25)},
		{"off_t", B_OFF_T_TYPE, Bytes(off_t(5LL << 32))},
		{"size_t", B_SIZE_T_TYPE, Bytes(size_t(123456789))},
		{"ssize_t", B_SSIZE_T_TYPE, Bytes(ssize_t(-123456789))},
		{"time", B_TIME_TYPE, Bytes(time_t(1700000000))},
		{"point", B_POINT_TYPE, Bytes(BPoint(3.5f, -4.0f))},
		{"rect", B_RECT_TYPE, Bytes(BRect(1, 2, 640, 480))},
		{"rgb", B_RGB_COLOR_TYPE, Bytes(color)},
		{"string", B_STRING_TYPE, std::string("a text\0", 7)},
		{"mime", B_MIME_TYPE, std::string("image/png\0", 10)},
		{"empty string", B_STRING_TYPE, std::string("\0", 1)},
		{"msg:nested::0001", B_INT32_TYPE, Bytes(int32(7))},
	};

	{
		// The inner block closes this file before the values are read back, through a separate
		// node.
		BFile file(path.c_str(), B_READ_WRITE);
		ASSERT_EQ(file.InitCheck(), B_OK);
		for (const Row& row : rows) {
			SCOPED_TRACE(row.name);
			EXPECT_EQ(file.WriteAttr(row.name, row.type, 0, row.bytes.data(), row.bytes.size()),
				static_cast<ssize_t>(row.bytes.size()));
		}
	}

	// The stored form: the type code's four letters, then the bytes.
	std::string rect = RawAttribute(path, "user.rect");
	// Four letters of type code and four floats of 4 bytes each.
	ASSERT_EQ(rect.size(), 20u);
	EXPECT_EQ(rect.substr(0, 4), "RECT");
	EXPECT_EQ(rect.substr(4), rows[17].bytes);

	BNode node(path.c_str());
	ASSERT_EQ(node.InitCheck(), B_OK);
	ASSERT_EQ(node.RewindAttrs(), B_OK);
	std::map<std::string, int> listed;
	char name[B_ATTR_NAME_LENGTH];
	while (node.GetNextAttrName(name) == B_OK)
		listed[name]++;
	// Compared before the loop below, because listed[row.name] there would add a missing name with
	// a count of 0 and change the size.
	EXPECT_EQ(listed.size(), std::size(rows));

	for (const Row& row : rows) {
		SCOPED_TRACE(row.name);
		EXPECT_EQ(listed[row.name], 1);
		attr_info info;
		ASSERT_EQ(node.GetAttrInfo(row.name, &info), B_OK);
		EXPECT_EQ(info.type, row.type);
		EXPECT_EQ(info.size, static_cast<off_t>(row.bytes.size()));
		// Eight spare bytes show that ReadAttr returns the size of the value and not that of the
		// buffer.
		std::string back(row.bytes.size() + 8, '?');
		ASSERT_EQ(node.ReadAttr(row.name, row.type, 0, back.data(), back.size()),
			static_cast<ssize_t>(row.bytes.size()));
		back.resize(row.bytes.size());
		EXPECT_EQ(back, row.bytes);
	}
}

TEST(NodeTest, AttributesOfOtherProgramsAreNotListed)
{
	SKIP_WITHOUT_ATTRIBUTES();
	TempFolder folder;
	ASSERT_TRUE(folder.IsValid());
	std::string path = folder.WriteFile("file");

	// The values fail for different reasons: "ab" is shorter than a type code, the binary one
	// starts with unprintable bytes, "user." leaves no name after the prefix, and text under the
	// desktop's names is not typed merely because it starts with four printable bytes.
	const std::pair<const char*, std::string> foreign[] = {
		{"user.mime_type", "image/png"},
		{"user.xdg.origin.url", "https://example.org/a.png"},
		{"user.charset", "UTF-8"},
		{"user.short", "ab"},
		{"user.binary", std::string("\x01\x02\x03\x04rest", 8)},
		{"user.", "LONGxxxx"},
	};
	// The results are not checked, since a system may refuse the bare "user."; then it is simply
	// not there to be listed.
	for (const auto& [name, value] : foreign)
		setxattr(path.c_str(), name, value.data(), value.size(), 0);
	ASSERT_EQ(setxattr(path.c_str(), "user.ours", "LONG\1\0\0\0", 8, 0), 0);

	// A fresh node lists from the first attribute without a rewind.
	BNode node(path.c_str());
	char name[B_ATTR_NAME_LENGTH];
	ASSERT_EQ(node.GetNextAttrName(name), B_OK);
	EXPECT_STREQ(name, "ours");
	// The end is reported again on a further call, and the list does not start over.
	EXPECT_EQ(node.GetNextAttrName(name), B_ENTRY_NOT_FOUND);
	EXPECT_EQ(node.GetNextAttrName(name), B_ENTRY_NOT_FOUND);

	// A rewind starts the list again and sees attributes written since.
	ASSERT_EQ(node.WriteAttr("later", B_INT32_TYPE, 0, "\0\0\0\0", 4), 4);
	ASSERT_EQ(node.RewindAttrs(), B_OK);
	int count = 0;
	while (node.GetNextAttrName(name) == B_OK)
		count++;
	// "ours" and "later"; the foreign ones stay hidden after the rewind too.
	EXPECT_EQ(count, 2);
}

TEST(NodeTest, UnderTheDesktopsNamesOnlyATypedValueCountsAndTextIsNeverReplaced)
{
	SKIP_WITHOUT_ATTRIBUTES();
	TempFolder folder;
	ASSERT_TRUE(folder.IsValid());
	struct Row {
		const char* name;
		std::string value;
		bool listed;
	};
	// Under the desktop's names the rest of the value must fit the type code as well. "LONG term
	// parking" has 13 bytes after LONG where an int32 has 4, and a CSTR value has to end with a
	// null. RECT followed by 16 bytes fits.
	const Row rows[] = {
		{"mime_type", "image/png", false},
		{"mime_type", std::string("CSTRimage/png") + '\0', true},
		{"xdg.comment", "LONG term parking", false},
		{"xdg.comment", "CSTR without its end", false},
		{"xdg.comment", std::string("LONG\1\0\0\0", 8), true},
		{"charset", "UTF-8", false},
		{"creator", std::string("RECT") + std::string(16, '\0'), true},
		// Elsewhere any four printable bytes are a type code.
		{"other", "LONGterm", true},
		{"other", "ab", false},
	};
	for (const Row& row : rows) {
		SCOPED_TRACE(std::string(row.name) + " = " + row.value);
		std::string path = folder.WriteFile("file");
		std::string full = std::string("user.") + row.name;
		ASSERT_EQ(setxattr(path.c_str(), full.c_str(), row.value.data(), row.value.size(), 0), 0);

		BNode node(path.c_str());
		char name[B_ATTR_NAME_LENGTH];
		// The node is fresh and the test has set one attribute, so the first call already tells
		// whether it is listed.
		EXPECT_EQ(node.GetNextAttrName(name) == B_OK, row.listed);
		attr_info info;
		EXPECT_EQ(node.GetAttrInfo(row.name, &info) == B_OK, row.listed);
		// A typed value may be replaced even by another type: the CSTR and RECT rows end as LONG.
		// An untyped one must come out of the refused write byte for byte as it was.
		ssize_t written = node.WriteAttr(row.name, B_INT32_TYPE, 0, "\7\0\0\0", 4);
		if (row.listed) {
			EXPECT_EQ(written, 4);
			EXPECT_EQ(RawAttribute(path, full), std::string("LONG\7\0\0\0", 8));
		} else {
			EXPECT_EQ(written, B_NOT_ALLOWED);
			EXPECT_EQ(RawAttribute(path, full), row.value);
		}
		// Rows share the file and some share a name, so the attribute must not reach the next row.
		removexattr(path.c_str(), full.c_str());
	}
}

TEST(NodeTest, AttributeEdges)
{
	SKIP_WITHOUT_ATTRIBUTES();
	TempFolder folder;
	ASSERT_TRUE(folder.IsValid());
	std::string path = folder.WriteFile("file");
	BNode node(path.c_str());
	ASSERT_EQ(node.InitCheck(), B_OK);

	char buffer[64];
	attr_info info;
	EXPECT_EQ(node.ReadAttr("missing", B_INT32_TYPE, 0, buffer, sizeof(buffer)),
		B_ENTRY_NOT_FOUND);
	EXPECT_EQ(node.GetAttrInfo("missing", &info), B_ENTRY_NOT_FOUND);
	EXPECT_LT(node.WriteAttr("", B_INT32_TYPE, 0, "abcd", 4), 0);
	// Linux allows 255 bytes for an attribute name, prefix included, so 300 letters cannot fit.
	EXPECT_LT(node.WriteAttr(std::string(300, 'n').c_str(), B_INT32_TYPE, 0, "abcd", 4), 0);

	// A write at offset 0 replaces the whole value, also with a shorter one.
	ASSERT_EQ(node.WriteAttr("text", B_STRING_TYPE, 0, "long value", 11), 11);
	ASSERT_EQ(node.WriteAttr("text", B_STRING_TYPE, 0, "ab", 3), 3);
	ASSERT_EQ(node.GetAttrInfo("text", &info), B_OK);
	EXPECT_EQ(info.size, 3);
	// A write further in keeps what is before it.
	ASSERT_EQ(node.WriteAttr("text", B_STRING_TYPE, 2, "cd", 3), 3);
	// Offsets count from the start of the value, after the type code. Writing "cd" and its null at
	// 2 covers the null behind "ab", which makes five bytes: "abcd" and a null.
	ASSERT_EQ(node.ReadAttr("text", B_STRING_TYPE, 0, buffer, sizeof(buffer)), 5);
	EXPECT_STREQ(buffer, "abcd");
	// Reading from an offset, and past the end.
	EXPECT_EQ(node.ReadAttr("text", B_STRING_TYPE, 1, buffer, 2), 2);
	EXPECT_EQ(std::string(buffer, 2), "bc");
	// An offset past the end is no error; there are just no bytes to give.
	EXPECT_EQ(node.ReadAttr("text", B_STRING_TYPE, 50, buffer, sizeof(buffer)), 0);

	// Values larger than a small buffer, and larger than any attribute can be.
	std::string large(20000, 'L');
	ssize_t written = node.WriteAttr("large", B_RAW_TYPE, 0, large.data(), large.size());
	// File systems differ in the room they have for attributes, so a refusal is accepted. A value
	// that was taken must come back whole.
	if (written >= 0) {
		std::string back(large.size(), '\0');
		EXPECT_EQ(node.ReadAttr("large", B_RAW_TYPE, 0, back.data(), back.size()), written);
		EXPECT_EQ(back, large);
	}
	// One byte more than the limit has to be refused, not cut to fit.
	std::string huge(BNode::kMaxAttrSize + 1, 'H');
	EXPECT_LT(node.WriteAttr("huge", B_RAW_TYPE, 0, huge.data(), huge.size()), 0);

	ASSERT_EQ(node.RemoveAttr("text"), B_OK);
	EXPECT_EQ(node.RemoveAttr("text"), B_ENTRY_NOT_FOUND);
	EXPECT_EQ(node.GetAttrInfo("text", &info), B_ENTRY_NOT_FOUND);

	// A value too short to hold a type code is not ours.
	ASSERT_EQ(setxattr(path.c_str(), "user.stub", "ab", 2, 0), 0);
	// B_BAD_DATA tells a value that is there but not typed from a missing one, which gives
	// B_ENTRY_NOT_FOUND.
	EXPECT_EQ(node.GetAttrInfo("stub", &info), B_BAD_DATA);

	BNode unset;
	EXPECT_EQ(unset.InitCheck(), B_NO_INIT);
	EXPECT_EQ(unset.ReadAttr("text", B_STRING_TYPE, 0, buffer, sizeof(buffer)), B_NO_INIT);
	EXPECT_EQ(unset.Lock(), B_NO_INIT);
	BNode missing((folder / "missing").c_str());
	EXPECT_EQ(missing.InitCheck(), B_ENTRY_NOT_FOUND);
}

// A child process holds the lock until it is told to let go.
class LockHolder {
public:
	// The child reports through ready whether it got the lock, and waits on release for the word
	// to let go. The constructor returns after that report, so Locked is settled by then. When a
	// pipe or the fork fails, fLocked stays false.
	explicit LockHolder(const std::string& path)
	{
		int ready[2], release[2];
		if (pipe(ready) != 0 || pipe(release) != 0)
			return;
		fChild = fork();
		if (fChild == 0) {
			close(ready[0]);
			// While the child kept its own copy of the writing end, closing the parent's could
			// never show up here as the end of the pipe.
			close(release[1]);
			BNode node(path.c_str());
			char status = node.Lock() == B_OK ? 'L' : 'F';
			if (write(ready[1], &status, 1) != 1)
				_exit(2);
			char ignored;
			// Let go when told, or after ten seconds at the latest.
			fd_set set;
			FD_ZERO(&set);
			FD_SET(release[0], &set);
			struct timeval timeout = {10, 0};
			if (select(release[0] + 1, &set, nullptr, nullptr, &timeout) > 0)
				(void)!read(release[0], &ignored, 1);
			node.Unlock();
			// _exit ends the child here without running exit handlers or writing out output
			// buffers copied from the parent. Returning would let the child carry on with the
			// tests.
			_exit(0);
		}
		// With this end closed, a child that dies before reporting gives the read below an end of
		// file instead of a wait for ever.
		close(ready[1]);
		close(release[0]);
		fRelease = release[1];
		char status = 0;
		fLocked = read(ready[0], &status, 1) == 1 && status == 'L';
		close(ready[0]);
	}

	// Lets the child go and collects it even when a failed ASSERT leaves the test early.
	~LockHolder()
	{
		Release();
	}

	bool Locked() const { return fLocked; }

	// Returns once the child has exited, so its lock is gone by then. Both members are set to -1
	// after use, which lets the destructor call this again without effect.
	void Release()
	{
		if (fRelease >= 0) {
			(void)!write(fRelease, "x", 1);
			close(fRelease);
			fRelease = -1;
		}
		if (fChild > 0) {
			int status;
			waitpid(fChild, &status, 0);
			fChild = -1;
		}
	}

private:
	// -1 stands for no child, which is also what a failed fork returns, and for no open pipe;
	// Release skips either.
	pid_t fChild = -1;
	int fRelease = -1;
	bool fLocked = false;
};

TEST(NodeTest, LockHeldByAnotherProcessWaitsThenReportsBusy)
{
	TempFolder folder;
	ASSERT_TRUE(folder.IsValid());
	std::string path = folder.WriteFile("settings");

	LockHolder holder(path);
	ASSERT_TRUE(holder.Locked());

	BFile file(path.c_str(), B_READ_ONLY);
	ASSERT_EQ(file.InitCheck(), B_OK);
	auto start = std::chrono::steady_clock::now();
	EXPECT_EQ(file.Lock(), B_BUSY);
	auto waited = std::chrono::steady_clock::now() - start;
	// It waited for the holder a while, and did not wait for ever.
	EXPECT_GE(waited, std::chrono::milliseconds(900));
	// Five seconds is well below the ten after which the child lets go by itself.
	EXPECT_LT(waited, std::chrono::seconds(5));

	// This waits for the child to exit, so the next Lock cannot meet a lock still being given up.
	holder.Release();
	EXPECT_EQ(file.Lock(), B_OK);
	EXPECT_EQ(file.Unlock(), B_OK);
}

TEST(NodeTest, LockIsExclusiveBetweenNodesOfOneProcess)
{
	TempFolder folder;
	ASSERT_TRUE(folder.IsValid());
	std::string path = folder.WriteFile("settings");

	BNode first(path.c_str());
	BFile second(path.c_str(), B_READ_WRITE);
	ASSERT_EQ(first.Lock(), B_OK);
	// Locking twice through one node is a wrong call, B_BAD_VALUE, and not B_BUSY, which means
	// that someone else holds the lock.
	EXPECT_EQ(first.Lock(), B_BAD_VALUE);
	EXPECT_EQ(second.Lock(), B_BUSY);
	EXPECT_EQ(first.Unlock(), B_OK);
	EXPECT_EQ(first.Unlock(), B_BAD_VALUE);
	EXPECT_EQ(second.Lock(), B_OK);
	// Closing the node lets go of its lock.
	second.Unset();
	EXPECT_EQ(first.Lock(), B_OK);

	// Folders can be locked too; pipes are never opened for it.
	BNode folderNode(folder.Path().c_str());
	EXPECT_EQ(folderNode.Lock(), B_OK);
	std::string fifo = folder / "pipe";
	ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
	BNode pipeNode(fifo.c_str());
	// The pipe node itself is valid, so the failure below comes from Lock.
	ASSERT_EQ(pipeNode.InitCheck(), B_OK);
	EXPECT_NE(pipeNode.Lock(), B_OK);
}

} // namespace
