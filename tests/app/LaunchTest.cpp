/*
 * Starts real helper processes and checks how launches with the same signature and display become
 * one instance. The first launch listens on a socket below the runtime folder and prints "ready";
 * a later one sends its documents there, prints "handed-over" and ends, and the instance prints
 * them as a "refs" line. The tests follow this through the pipes of ChildProcess, and closing an
 * instance's input makes it end. Some tests speak to the socket themselves, sending broken
 * requests or answering as an older instance would.
 */
#include <gtest/gtest.h>

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <thread>
#include <fstream>

#include "ChildProcess.h"
#include "FileUris.h"
#include "LaunchChannel.h"
#include "LaunchRequest.h"
#include "TempFolder.h"

using BPrivate::LaunchChannel;
using BPrivate::LaunchRequest;

namespace {

// A launch drops documents that do not exist, so a test has to create each file it expects in a
// refs line. The parent folder must exist already, since ofstream creates none.
void
touch(const std::string& path)
{
	std::ofstream(path) << "x";
}

// Each test gets its own runtime folder and signature, so parallel runs never meet.
class LaunchTest : public testing::Test {
protected:
	void
	SetUp() override
	{
		// The process id tells test programs running side by side apart, the counter the tests
		// within one program.
		static std::atomic<int> sCounter{0};
		fSignature = "application/x-vnd.test-launch-" + std::to_string(getpid()) + "-"
			+ std::to_string(sCounter++);
		ASSERT_EQ(mkdir(Runtime().c_str(), 0700), 0);
	}

	std::string Runtime() const { return fTemp / "runtime"; }

	std::map<std::string, std::string>
	Environment(bool quitWhenReady) const
	{
		// ChildProcess unsets a variable whose value is empty, so VIMB_HELPER_QUIT is either "1"
		// or absent. DISPLAY has to match the ":77" in SocketPath, or the tests would look for the
		// socket under another name.
		return {
			{"XDG_RUNTIME_DIR", Runtime()},
			{"DISPLAY", ":77"},
			{"VIMB_HELPER_SIGNATURE", fSignature},
			{"VIMB_HELPER_QUIT", quitWhenReady ? "1" : ""},
		};
	}

	std::unique_ptr<ChildProcess>
	Launch(const std::vector<std::string>& arguments, bool quitWhenReady,
		const std::string& folder = "")
	{
		// The caller owns the child: dropping the pointer kills and reaps a helper that still
		// runs, so a test that fails early leaves none behind.
		return std::make_unique<ChildProcess>(VIMB_LAUNCH_HELPER, arguments,
			Environment(quitWhenReady), folder);
	}

	// Starts the instance that listens, and waits until it runs its loop.
	std::unique_ptr<ChildProcess>
	LaunchFirst()
	{
		auto first = Launch({}, false);
		// Without this wait, a launch started next could get ahead and become the instance itself.
		EXPECT_EQ(first->ReadLine(), "ready");
		return first;
	}

	std::string
	SocketPath() const
	{
		return Runtime() + "/vimb-launch/" + LaunchChannel::SocketName(fSignature.c_str(), ":77");
	}

	// A raw connection to the running instance's socket.
	int
	Connect() const
	{
		// The caller closes the returned descriptor; -1 means that the connection failed.
		int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
		sockaddr_un address = {};
		address.sun_family = AF_UNIX;
		std::string path = SocketPath();
		// The extra byte copies the terminating null.
		memcpy(address.sun_path, path.c_str(), path.size() + 1);
		if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0) {
			close(fd);
			return -1;
		}
		return fd;
	}

	TempFolder fTemp;
	std::string fSignature;
};

// One launch and its complete output, line for line and in order.
struct LaunchCase {
	const char* name;
	std::vector<std::string> arguments;
	std::vector<std::string> expected;
};

TEST_F(LaunchTest, LaunchOptionBecomesRefsBeforeReadyToRun)
{
	const std::string dir = fTemp.Path();
	touch(dir + "/a.png");
	touch(dir + "/a b.png");
	// The UTF-8 bytes that a URI below writes as %C3%BC.
	touch(dir + "/\xc3\xbc.jpg");
	// A percent sign in the name itself, which a URI has to write as %25.
	touch(dir + "/c%.png");
	touch(dir + "/rel.png");

	// Looks like an option, so it can only be opened after "--" or "--open", or with a folder in
	// front.
	touch(dir + "/-dash.png");

	// Each launch starts in dir, so rel.png is found, while missing.png is dropped without an
	// error. The last row gives ten names and five remain: "first" and missing.png do not exist,
	// and the http address, the URI of another host and the broken escape %zz name no local file.
	const std::vector<LaunchCase> cases = {
		{"nothing", {}, {"ready"}},
		{"operands are documents", {dir + "/a.png", "file://" + dir + "/a%20b.png",
			"missing.png", "rel.png"},
			{"refs " + dir + "/a.png|" + dir + "/a b.png|" + dir + "/rel.png", "ready"}},
		{"operands and the option together", {"rel.png", "--open", dir + "/a.png"},
			{"refs " + dir + "/rel.png|" + dir + "/a.png", "ready"}},
		{"other schemes are left to the application", {"http://example.org/a.png",
			"sftp://host/a.png", "a.png"}, {"argv http://example.org/a.png sftp://host/a.png",
			"refs " + dir + "/a.png", "ready"}},
		{"option without documents", {"--open"}, {"ready"}},
		{"only missing documents", {"--open", dir + "/missing.png", "file:///nowhere/x"},
			{"ready"}},
		{"after -- options are operands", {"--", "--open", "-dash.png", "--help"},
			{"refs " + dir + "/-dash.png", "ready"}},
		{"after --open options are documents", {"--open", "-dash.png", "--version", "-x"},
			{"refs " + dir + "/-dash.png", "ready"}},
		{"paths and uris", {"first", "--open", dir + "/a.png", "file://" + dir + "/a%20b.png",
			"file://localhost" + dir + "/%C3%BC.jpg", dir + "/missing.png",
			"file://" + dir + "/c%25.png", "http://example.org" + dir + "/a.png",
			"file://elsewhere.example" + dir + "/a.png", "file://" + dir + "/bad%zz.png",
			"rel.png"},
			{"refs " + dir + "/a.png|" + dir + "/a b.png|" + dir
				+ "/\xc3\xbc.jpg|" + dir + "/c%.png|" + dir + "/rel.png", "ready"}},
	};
	for (const LaunchCase& row : cases) {
		SCOPED_TRACE(row.name);
		// The helper quits by itself once it is ready, so ReadAll comes to the end of the output
		// without waiting for its timeout.
		auto child = Launch(row.arguments, true, dir);
		EXPECT_EQ(child->ReadAll(), row.expected);
		EXPECT_EQ(child->Wait(), 0);
	}

	// Every kind of file URI, each naming a file that is there or nothing.
	const std::string uris = dir + "/uris";
	std::vector<std::string> arguments = {"--open"};
	std::string refs;
	for (const FileUriRow& row : FileUriRows(uris)) {
		arguments.push_back(row.uri);
		// The URI has been passed to the helper all the same, but must leave no trace in the refs
		// line.
		if (row.path.empty())
			continue;
		std::filesystem::create_directories(std::filesystem::path(row.path).parent_path());
		touch(row.path);
		// The first path opens the line and later ones follow a bar, in the order of the
		// arguments: "refs /x", then "refs /x|/y".
		refs += (refs.empty() ? "refs " : "|") + row.path;
	}
	auto child = Launch(arguments, true, dir);
	EXPECT_EQ(child->ReadAll(), (std::vector<std::string>{refs, "ready"}));
	EXPECT_EQ(child->Wait(), 0);
}

// Help, version and unknown options are answered before anything runs: no display, no
// instance, no hook.
TEST_F(LaunchTest, HelpVersionAndUnknownOptionsEndAtOnce)
{
	struct Row {
		const char* name;
		std::vector<std::string> arguments;
		int status;
		std::string firstLine;
		// The exact number of lines, or 0 where it is not checked, as for the help text.
		size_t lines;
	};
	const std::string unknown = "vimb: unknown option '--bogus' (vimb --help lists the options)";
	// In the last row the escape character and the newline must each come out as "?". ReadAll
	// splits at newlines, so a raw one would also break the count of one line.
	const Row rows[] = {
		{"help", {"--help"}, 0, "Usage: vimb [FILE]...", 0},
		{"short help", {"-h", "a.png"}, 0, "Usage: vimb [FILE]...", 0},
		{"version", {"--version"}, 0, "vimb " VIMB_VERSION, 1},
		{"the first one counts", {"--version", "--help", "--bogus"}, 0, "vimb " VIMB_VERSION, 1},
		{"unknown option", {"--bogus", "a.png"}, 2, unknown, 1},
		{"unknown before help", {"--bogus", "--help"}, 2, unknown, 1},
		{"unknown short option", {"a.png", "-x"}, 2,
			"vimb: unknown option '-x' (vimb --help lists the options)", 1},
		{"unknown option, shown printable", {"--\x1b[2Jx\n"}, 2,
			"vimb: unknown option '--?[2Jx?' (vimb --help lists the options)", 1},
	};
	std::map<std::string, std::string> environment = Environment(true);
	// Empty means unset to ChildProcess, so these launches have to answer without a display.
	environment["DISPLAY"] = "";
	for (const Row& row : rows) {
		SCOPED_TRACE(row.name);
		// The final true joins standard error to the output, so a message is found whichever of
		// the two it is written to.
		ChildProcess child(VIMB_LAUNCH_HELPER, row.arguments, environment, fTemp.Path(), true);
		std::vector<std::string> lines = child.ReadAll();
		EXPECT_EQ(child.Wait(), row.status);
		ASSERT_FALSE(lines.empty());
		EXPECT_EQ(lines[0], row.firstLine);
		if (row.lines > 0) {
			EXPECT_EQ(lines.size(), row.lines);
		}
		EXPECT_EQ(std::count(lines.begin(), lines.end(), "ready"), 0);
	}
	// Nothing became the instance.
	struct stat st;
	// The path is where an instance with this signature and display would have put its socket.
	EXPECT_NE(lstat(SocketPath().c_str(), &st), 0);
}

TEST_F(LaunchTest, LaterLaunchHandsDocumentsToRunningInstance)
{
	const std::string image = fTemp / "photo.jpg";
	touch(image);
	auto first = LaunchFirst();

	auto second = Launch({"--open", "file://" + image}, false);
	EXPECT_EQ(second->ReadAll(), std::vector<std::string>{"handed-over"});
	EXPECT_EQ(second->Wait(), 0);
	EXPECT_EQ(first->ReadLine(), "refs " + image);

	// Nothing to open: the second launch still ends, and the instance does nothing.
	auto empty = Launch({"--open", fTemp / "missing.png"}, false);
	// The instance's silence is proved further down: the next line read from it is already the one
	// for the operand.
	EXPECT_EQ(empty->ReadAll(), std::vector<std::string>{"handed-over"});
	EXPECT_EQ(empty->Wait(), 0);
	auto plain = Launch({}, false);
	EXPECT_EQ(plain->ReadAll(), std::vector<std::string>{"handed-over"});
	EXPECT_EQ(plain->Wait(), 0);

	// An operand is handed over as the option's documents are; help is answered by the
	// later launch itself.
	auto operand = Launch({image}, false);
	EXPECT_EQ(operand->ReadAll(), std::vector<std::string>{"handed-over"});
	EXPECT_EQ(operand->Wait(), 0);
	EXPECT_EQ(first->ReadLine(), "refs " + image);
	// The image beside --help must not reach the instance, whose next line has to be that of the
	// relative launch.
	auto help = Launch({"--help", image}, false);
	EXPECT_EQ(help->Wait(), 0);

	// A relative path is taken from the later launch's folder, not the instance's.
	touch(fTemp / "second.png");
	auto relative = Launch({"--open", "second.png", image}, false, fTemp.Path());
	EXPECT_EQ(relative->Wait(), 0);
	EXPECT_EQ(first->ReadLine(), "refs " + (fTemp / "second.png") + "|" + image);

	first->CloseInput();
	// Nothing unread may be left, which shows that no launch above caused an additional line.
	EXPECT_EQ(first->ReadAll(), std::vector<std::string>{});
	EXPECT_EQ(first->Wait(), 0);
	struct stat st;
	EXPECT_NE(lstat(SocketPath().c_str(), &st), 0) << "the socket outlived its instance";
}

TEST_F(LaunchTest, LaunchesAtOnceMakeOneInstance)
{
	const std::string image = fTemp / "photo.jpg";
	touch(image);
	for (int round = 0; round < 5; round++) {
		SCOPED_TRACE(round);
		auto a = Launch({"--open", image}, false);
		auto b = Launch({"--open", image}, false);
		// Either launch may win the race. If a was handed over, b is the instance; with any other
		// first line it is a.
		std::optional<std::string> first = a->ReadLine();
		ChildProcess* instance = first == "handed-over" ? b.get() : a.get();
		ChildProcess* later = instance == a.get() ? b.get() : a.get();
		// In both cases first ends up as the instance's own first line, and the loser's line is
		// compared with "handed-over".
		if (instance == b.get())
			first = b->ReadLine();
		else
			EXPECT_EQ(b->ReadLine(), "handed-over");
		EXPECT_EQ(later->Wait(), 0);
		EXPECT_EQ(first, "refs " + image);
		EXPECT_EQ(instance->ReadLine(), "ready");
		// The same image comes twice, once as the instance's own document before "ready" and once
		// from the other launch after it. Neither may be lost or merged.
		EXPECT_EQ(instance->ReadLine(), "refs " + image);
		instance->CloseInput();
		// The next round uses the same signature, so this instance has to be gone, or both new
		// launches would be handed over to it.
		EXPECT_EQ(instance->Wait(), 0);
	}
}

TEST_F(LaunchTest, WithoutRuntimeFolderSocketGoesUnderTmp)
{
	const std::string image = fTemp / "photo.jpg";
	touch(image);
	std::map<std::string, std::string> environment = Environment(false);
	// Unsets the variable in the child, which leaves the launch without a runtime folder.
	environment["XDG_RUNTIME_DIR"] = "";
	const std::string folder = "/tmp/vimb-launch-" + std::to_string(geteuid());
	struct stat st;
	// The folder goes again when this test made it: tests leave nothing in /tmp.
	bool folderThere = lstat(folder.c_str(), &st) == 0;
	// Built directly, as Launch would set the runtime folder again.
	ChildProcess first(VIMB_LAUNCH_HELPER, {}, environment);
	ASSERT_EQ(first.ReadLine(), "ready");
	std::string socket = folder + "/" + LaunchChannel::SocketName(fSignature.c_str(), ":77");
	ASSERT_EQ(lstat(socket.c_str(), &st), 0);
	EXPECT_TRUE(S_ISSOCK(st.st_mode));

	ChildProcess second(VIMB_LAUNCH_HELPER, {"--open", image}, environment);
	EXPECT_EQ(second.Wait(), 0);
	EXPECT_EQ(first.ReadLine(), "refs " + image);
	first.CloseInput();
	EXPECT_EQ(first.Wait(), 0);
	EXPECT_NE(lstat(socket.c_str(), &st), 0);
	// A remaining lock file would keep the folder from being removed. rmdir takes only an empty
	// folder, so one that still holds another launch's files stays.
	unlink((socket + ".lock").c_str());
	if (!folderThere)
		rmdir(folder.c_str());
}

TEST_F(LaunchTest, StaleSocketIsReplaced)
{
	const std::string image = fTemp / "photo.jpg";
	touch(image);
	auto gone = LaunchFirst();
	gone->Kill();
	struct stat st;
	// SIGKILL gives the instance no chance to clean up. Without this check the test could pass
	// with no stale socket in the way.
	ASSERT_EQ(lstat(SocketPath().c_str(), &st), 0);

	auto first = LaunchFirst();
	auto second = Launch({"--open", image}, false);
	EXPECT_EQ(second->Wait(), 0);
	// Being ready is not enough, since an instance that cannot listen also runs; the handed over
	// document shows that the new one took over the path.
	EXPECT_EQ(first->ReadLine(), "refs " + image);
}

struct BadInput {
	const char* name;
	std::vector<uint8> bytes;
};

// Builds the 12 bytes in front of a request: four of magic, then version and payload size with the
// lowest byte first, so version 3 becomes 3, 0, 0, 0. The payload is only announced, not added.
std::vector<uint8>
header(const char magic[4], uint32 version, uint32 payload)
{
	std::vector<uint8> bytes(magic, magic + 4);
	for (uint32 value : {version, payload}) {
		for (int shift = 0; shift < 32; shift += 8)
			bytes.push_back(static_cast<uint8>(value >> shift));
	}
	return bytes;
}

TEST_F(LaunchTest, BadInputIsDroppedAndInstanceKeepsRunning)
{
	const std::string image = fTemp / "photo.jpg";
	touch(image);
	auto first = LaunchFirst();

	std::vector<uint8> wrongCount = LaunchRequest::Encode({image});
	// Offset 12 is the first byte after the header, the low byte of the path count. It now claims
	// two paths where one follows.
	wrongCount[12] = 2;
	std::vector<uint8> relative = LaunchRequest::Encode({"/x"});
	// 12 bytes of header, 4 of count and 4 of length put the path's first character at 20, so "/x"
	// becomes "xx".
	relative[20] = 'x';
	std::vector<uint8> truncated = LaunchRequest::Encode({image});
	// One byte short of what the header announces.
	truncated.pop_back();

	const std::vector<BadInput> cases = {
		{"garbage", std::vector<uint8>(64, 0xa5)},
		{"other version", header("VLRQ", 3, 4)},
		{"second version without its activation", header("VLRQ", 2, 4)},
		{"oversized", header("VLRQ", 1, LaunchRequest::kMaxPayload + 1)},
		{"count beyond the payload", wrongCount},
		{"relative path", relative},
		{"closed before complete", truncated},
		{"silent", {}},
	};
	for (const BadInput& row : cases) {
		SCOPED_TRACE(row.name);
		int fd = Connect();
		ASSERT_GE(fd, 0);
		if (!row.bytes.empty()) {
			ASSERT_EQ(send(fd, row.bytes.data(), row.bytes.size(), MSG_NOSIGNAL),
				static_cast<ssize_t>(row.bytes.size()));
		}
		// Ending only the sending side tells the instance that no more will come, while the test
		// can still wait for its reaction.
		if (std::string(row.name) == "closed before complete")
			shutdown(fd, SHUT_WR);
		// The instance closes the connection without an answer, the silent one after its
		// time is up.
		timeval timeout = {5, 0};
		// Bounds the wait: if the instance kept the connection open for longer, recv would fail
		// with another error than ECONNRESET and so fail the row.
		setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof(timeout));
		uint8 reply[8];
		ssize_t received = recv(fd, reply, sizeof(reply), 0);
		// Closed with unread bytes, a connection may be reset instead of ended.
		EXPECT_TRUE(received == 0 || (received < 0 && errno == ECONNRESET))
			<< received << " " << strerror(errno);
		close(fd);
	}

	// A flood is cut off rather than read to the end.
	int flood = Connect();
	ASSERT_GE(flood, 0);
	std::vector<uint8> junk(64 * 1024, 'j');
	ssize_t sent = 0;
	// Up to 64 pieces of 64 KiB, 4 MiB in all. Once the instance has closed, send fails and ends
	// the loop; MSG_NOSIGNAL makes that an error instead of a SIGPIPE that would end the test
	// program.
	for (int i = 0; i < 64 && sent >= 0; i++)
		sent = send(flood, junk.data(), junk.size(), MSG_NOSIGNAL);
	EXPECT_LT(sent, 0);
	close(flood);

	auto second = Launch({"--open", image}, false);
	EXPECT_EQ(second->ReadAll(), std::vector<std::string>{"handed-over"});
	EXPECT_EQ(second->Wait(), 0);
	// This is the first line since "ready", so none of the bad requests was taken for documents.
	EXPECT_EQ(first->ReadLine(), "refs " + image);
}

struct FolderCase {
	// Also becomes part of the test's name, where GoogleTest allows no spaces.
	const char* name;
	// Puts something in the way of the runtime folder's "vimb-launch".
	std::function<bool(const std::string& folder, const TempFolder& temp)> setUp;
	// Why this user cannot set it up, or null when anyone can.
	std::function<const char*()> cannot = [] { return nullptr; };
};

class UnsafeSocketFolder : public LaunchTest, public testing::WithParamInterface<FolderCase> {};

const FolderCase kUnsafeFolders[] = {
	{"LinkToAPrivateFolder", [](const std::string& folder, const TempFolder& temp) {
		// The target is private and owned by this user, so the link alone has to be the reason for
		// refusing.
		std::string target = temp / "elsewhere";
		return mkdir(target.c_str(), 0700) == 0 && symlink(target.c_str(), folder.c_str()) == 0;
	}},
	{"OpenToOthers", [](const std::string& folder, const TempFolder&) {
		// chmod sets the mode exactly, whereas the umask could take bits away from the one given
		// to mkdir.
		return mkdir(folder.c_str(), 0700) == 0 && chmod(folder.c_str(), 0755) == 0;
	}},
	{"AnotherUsers", [](const std::string& folder, const TempFolder&) {
		// The mode stays 0700, so only the owner is wrong.
		return mkdir(folder.c_str(), 0700) == 0 && chown(folder.c_str(), 65534, 65534) == 0;
	}, [] {
		return geteuid() == 0 ? nullptr : "only root can hand a folder to another user";
	}},
};

TEST_P(UnsafeSocketFolder, IsRefused)
{
	const FolderCase& row = GetParam();
	// Asked before setUp, whose failure would otherwise count as a failed test instead of a
	// skipped one.
	if (const char* why = row.cannot())
		GTEST_SKIP() << why;
	const std::string image = fTemp / "photo.jpg";
	touch(image);
	std::string folder = Runtime() + "/vimb-launch";
	ASSERT_TRUE(row.setUp(folder, fTemp));

	// Neither launch trusts the folder: each runs on its own.
	auto first = LaunchFirst();
	// A refs line and "ready" of its own, in place of "handed-over", show that this launch did not
	// reach the first. It quits by itself, as nothing else would end it.
	auto second = Launch({"--open", image}, true);
	EXPECT_EQ(second->ReadAll(), (std::vector<std::string>{"refs " + image, "ready"}));
	EXPECT_EQ(second->Wait(), 0);
	// Looked at while the first launch still runs, since a socket would be removed when it ends.
	// canonical follows the link of the first case, so its target must be empty too.
	EXPECT_EQ(std::filesystem::is_empty(std::filesystem::canonical(folder)), true);
	first->CloseInput();
	EXPECT_EQ(first->Wait(), 0);
}

INSTANTIATE_TEST_SUITE_P(LaunchTest, UnsafeSocketFolder, testing::ValuesIn(kUnsafeFolders),
	[](const testing::TestParamInfo<FolderCase>& info) { return std::string(info.param.name); });

// An instance of an older build knows only the first version of the request: it closes on
// anything else. A later launch then asks again in the first version and is still taken.
TEST_F(LaunchTest, AnInstanceOfTheFirstVersionStillTakesTheDocuments)
{
	std::string path = fTemp / "old.sock";
	int listener = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
	ASSERT_GE(listener, 0);
	sockaddr_un address = {};
	address.sun_family = AF_UNIX;
	memcpy(address.sun_path, path.c_str(), path.size() + 1);
	ASSERT_EQ(bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof(address)), 0);
	// Listening starts before the thread and HandOver, so a connection made before accept is
	// called waits in the queue instead of being refused.
	ASSERT_EQ(listen(listener, 4), 0);

	std::vector<uint32> versions;
	std::vector<std::string> received;
	std::thread oldInstance([&] {
		// One connection for each version: the first is closed without a reply, the second is read
		// and answered.
		for (int connection = 0; connection < 2; connection++) {
			int fd = accept(listener, nullptr, nullptr);
			if (fd < 0)
				return;
			uint8 header[LaunchRequest::kHeaderSize];
			size_t size = 0;
			// A stream may deliver the header in pieces; MSG_WAITALL waits for all of it, and a
			// shorter result is recorded as version 0.
			bool whole = recv(fd, header, sizeof(header), MSG_WAITALL) == sizeof(header);
			// The version is stored lowest byte first from offset 4, so this one byte is enough
			// for small numbers.
			uint32 version = whole ? uint32(header[4]) : 0;
			versions.push_back(version);
			if (version == LaunchRequest::kFirstVersion
				&& LaunchRequest::RequestSize(header, &size) == B_OK) {
				std::vector<uint8> request(header, header + sizeof(header));
				request.resize(size);
				// RequestSize counts the header as well, so only the remainder is still to be
				// read.
				recv(fd, request.data() + sizeof(header), size - sizeof(header), MSG_WAITALL);
				if (LaunchRequest::Decode(request.data(), request.size(), &received) == B_OK) {
					uint8 reply[LaunchRequest::kReplySize];
					LaunchRequest::EncodeReply(B_OK, reply);
					send(fd, reply, sizeof(reply), MSG_NOSIGNAL);
				}
			}
			close(fd);
		}
	});
	status_t status = LaunchChannel::HandOver(path, {"/a/photo.jpg"},
		{"launcher-1_TIME99", 99}, 5000000);
	// The thread fills versions and received without a lock, so they may be read only after it has
	// ended.
	oldInstance.join();
	close(listener);
	EXPECT_EQ(status, B_OK);
	// The order matters: the newer version is tried first, and the older one only after the
	// connection was closed on it.
	EXPECT_EQ(versions, (std::vector<uint32>{LaunchRequest::kVersion,
		LaunchRequest::kFirstVersion}));
	EXPECT_EQ(received, std::vector<std::string>{"/a/photo.jpg"});
}

} // namespace
