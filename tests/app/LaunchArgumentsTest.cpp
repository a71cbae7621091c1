/*
 * Checks how the command line, environment and request bytes of a launch are read, without
 * starting a program or opening a socket. Command lines go through Parse, which splits them into
 * an action, documents and remaining arguments. Document paths and the launch's activation are
 * packed by Encode and read back by Decode, whole or with single bytes altered, which covers both
 * the round trip and the refusals. Several tests walk a table, with SCOPED_TRACE telling which row
 * failed. One test sets environment variables and relies on the code it calls to clear them again.
 */
#include <gtest/gtest.h>


#include "FileUris.h"
#include "LaunchActivation.h"
#include "LaunchArguments.h"
#include "LaunchChannel.h"
#include "LaunchRequest.h"

using BPrivate::LaunchArguments;
using BPrivate::LaunchChannel;
using BPrivate::LaunchRequest;

namespace {

TEST(LaunchArgumentsTest, DocumentPaths)
{
	std::vector<FileUriRow> rows = FileUriRows("/a");
	// Anything but a file URI is a path, kept as it is; a file URI is absolute.
	rows.insert(rows.end(), {
		{"/a/b.png", "/a/b.png"},
		{"relative/b.png", "relative/b.png"},
		{"/a/b%20c.png", "/a/b%20c.png"},
		{"file:relative.png", ""},
	});
	for (const FileUriRow& row : rows) {
		SCOPED_TRACE(row.uri);
		EXPECT_EQ(LaunchArguments::DocumentPath(row.uri), row.path);
		// An operand and a document of the launch option name the same.
		std::vector<std::string> documents;
		// An empty path marks a URI that names no local file, so Parse has to drop it rather than
		// pass on an empty document.
		if (!row.path.empty())
			documents.push_back(row.path);
		for (const std::vector<std::string>& commandLine : {
				std::vector<std::string>{"vimb", row.uri},
				std::vector<std::string>{"vimb", "--open", row.uri},
				std::vector<std::string>{"vimb", "--", row.uri}}) {
			LaunchArguments launch = LaunchArguments::Parse(commandLine);
			EXPECT_EQ(launch.action, LaunchArguments::Action::kRun);
			EXPECT_EQ(launch.documents, documents);
			// Even for a refused URI nothing but the program's name is left over: neither the URI
			// nor the option stays behind.
			EXPECT_EQ(launch.arguments, std::vector<std::string>{"vimb"});
		}
	}
}

// The command line as Linux programs read it: operands are documents, "--" ends the options,
// "--open" takes the rest as documents, the first of help, version or an unknown option wins.
TEST(LaunchArgumentsTest, CommandLines)
{
	using Action = LaunchArguments::Action;
	const struct {
		std::vector<std::string> commandLine;
		Action action;
		std::string unknownOption;
		std::vector<std::string> documents;
		// The program's name, then what was neither an option nor a document, such as an http
		// address given as an operand.
		std::vector<std::string> arguments;
	} rows[] = {
		{{}, Action::kRun, "", {}, {}},
		{{"vimb"}, Action::kRun, "", {}, {"vimb"}},
		{{"vimb", "a.png", "/b/c.png"}, Action::kRun, "", {"a.png", "/b/c.png"}, {"vimb"}},
		{{"vimb", "-"}, Action::kRun, "", {"-"}, {"vimb"}},
		{{"vimb", "a.png", "--open", "-b.png", "--help"}, Action::kRun, "",
			{"a.png", "-b.png", "--help"}, {"vimb"}},
		{{"vimb", "--", "-b.png", "--version"}, Action::kRun, "", {"-b.png", "--version"},
			{"vimb"}},
		{{"vimb", "--", "--", "--open"}, Action::kRun, "", {"--", "--open"}, {"vimb"}},
		{{"vimb", "--help"}, Action::kHelp, "", {}, {"vimb"}},
		{{"vimb", "a.png", "-h"}, Action::kHelp, "", {"a.png"}, {"vimb"}},
		{{"vimb", "--version", "--help"}, Action::kVersion, "", {}, {"vimb"}},
		{{"vimb", "--help", "--bogus"}, Action::kHelp, "", {}, {"vimb"}},
		{{"vimb", "--bogus", "--help"}, Action::kUnknownOption, "--bogus", {}, {"vimb"}},
		{{"vimb", "-x"}, Action::kUnknownOption, "-x", {}, {"vimb"}},
		{{"vimb", "--open=a.png"}, Action::kUnknownOption, "--open=a.png", {}, {"vimb"}},
		{{"vimb", "--Help"}, Action::kUnknownOption, "--Help", {}, {"vimb"}},
		{{"vimb", "--", "--bogus"}, Action::kRun, "", {"--bogus"}, {"vimb"}},
		// Other schemes are no local documents; they are left for the application.
		{{"vimb", "http://example.org/a.png", "a.png", "sftp://h/x", "a:b.png",
			"1x://y", "FILE:///c.png"}, Action::kRun, "",
			{"a.png", "a:b.png", "1x://y", "/c.png"},
			{"vimb", "http://example.org/a.png", "sftp://h/x"}},
		{{"vimb", "--open", "http://example.org/a.png"}, Action::kRun, "",
			{"http://example.org/a.png"}, {"vimb"}},
	};
	for (const auto& row : rows) {
		std::string line;
		for (const std::string& argument : row.commandLine)
			line += argument + " ";
		SCOPED_TRACE(line);
		LaunchArguments launch = LaunchArguments::Parse(row.commandLine);
		EXPECT_EQ(launch.action, row.action);
		EXPECT_EQ(launch.unknownOption, row.unknownOption);
		EXPECT_EQ(launch.documents, row.documents);
		EXPECT_EQ(launch.arguments, row.arguments);
	}
}

TEST(LaunchArgumentsTest, SocketNameSeparatesSignaturesAndDisplays)
{
	std::string base = LaunchChannel::SocketName("application/x-vnd.a-B", ":0");
	// With position 0, rfind tests for a prefix. The signature's slash has become an underscore,
	// as a file name cannot contain one.
	EXPECT_EQ(base.rfind("application_x-vnd.a-B-", 0), 0u) << base;
	// The screen number must not matter: ":0.0" and ":0" are the same display and have to lead to
	// the same instance.
	EXPECT_EQ(LaunchChannel::SocketName("application/x-vnd.a-B", ":0.0"), base);
	EXPECT_NE(LaunchChannel::SocketName("application/x-vnd.a-B", ":1"), base);
	EXPECT_NE(LaunchChannel::SocketName("application/x-vnd.a-C", ":0"), base);
	// The whole socket path has to fit the short fixed array of sockaddr_un, so even a signature
	// of 250 characters must give a short name.
	EXPECT_LT(LaunchChannel::SocketName(std::string(250, 'x').c_str(), ":0").size(), 64u);
}

TEST(LaunchArgumentsTest, RequestsRoundTripAndStayBounded)
{
	std::vector<std::string> paths = {"/a", "/b c/\xc3\xbc.png"};
	std::vector<uint8> bytes = LaunchRequest::Encode(paths);
	std::vector<std::string> decoded;
	ASSERT_EQ(LaunchRequest::Decode(bytes.data(), bytes.size(), &decoded), B_OK);
	EXPECT_EQ(decoded, paths);

	// What cannot travel is left out rather than sent broken.
	bytes = LaunchRequest::Encode({"relative", "", "/ok", std::string(5000, '/')});
	// decoded still holds the two earlier paths, so this shows too that Decode replaces the list
	// instead of adding to it.
	ASSERT_EQ(LaunchRequest::Decode(bytes.data(), bytes.size(), &decoded), B_OK);
	EXPECT_EQ(decoded, std::vector<std::string>{"/ok"});

	// 5000 paths of 201 characters come to over a million bytes. Whatever Encode leaves out to
	// stay within kMaxPayload, the rest must still decode and hold at least one path.
	std::vector<std::string> many(5000, "/" + std::string(200, 'p'));
	bytes = LaunchRequest::Encode(many);
	EXPECT_LE(bytes.size(), LaunchRequest::kHeaderSize + LaunchRequest::kMaxPayload);
	ASSERT_EQ(LaunchRequest::Decode(bytes.data(), bytes.size(), &decoded), B_OK);
	EXPECT_GT(decoded.size(), 0u);

	bytes = LaunchRequest::Encode(paths);
	// A single byte beyond the announced size makes the whole request bad; it is not skipped.
	bytes.push_back(0);
	EXPECT_EQ(LaunchRequest::Decode(bytes.data(), bytes.size(), &decoded), B_BAD_DATA);
}

TEST(LaunchArgumentsTest, RequestsCarryTheLaunchsActivation)
{
	std::vector<std::string> paths = {"/a"};
	BPrivate::LaunchActivation activation{"launcher-42-host-vimb-0_TIME1234", 1234};
	std::vector<uint8> bytes = LaunchRequest::Encode(paths, activation);
	std::vector<std::string> decoded;
	BPrivate::LaunchActivation received;
	ASSERT_EQ(LaunchRequest::Decode(bytes.data(), bytes.size(), &decoded, &received), B_OK);
	EXPECT_EQ(decoded, paths);
	EXPECT_EQ(received.startupId, activation.startupId);
	EXPECT_EQ(received.userTime, 1234u);

	// An instance of the first version's kind reads the same documents without it.
	bytes = LaunchRequest::Encode(paths, activation, LaunchRequest::kFirstVersion);
	// Filled beforehand to show that Decode clears the activation when the request carries none,
	// so no earlier id or time lingers.
	received = {"stale", 7};
	ASSERT_EQ(LaunchRequest::Decode(bytes.data(), bytes.size(), &decoded, &received), B_OK);
	EXPECT_EQ(decoded, paths);
	EXPECT_EQ(received.startupId, "");
	EXPECT_EQ(received.userTime, 0u);

	// A startup id that cannot travel is left out; one that arrives broken refuses the whole.
	bytes = LaunchRequest::Encode(paths, {"bad\nid", 5});
	ASSERT_EQ(LaunchRequest::Decode(bytes.data(), bytes.size(), &decoded, &received), B_OK);
	EXPECT_EQ(received.startupId, "");
	// Dropping the id does not drop the time that goes with it.
	EXPECT_EQ(received.userTime, 5u);
	bytes = LaunchRequest::Encode(paths, {"ok", 5});
	// Counted from the end, the last four bytes are the time and the two before them the id "ok",
	// so size - 5 is the "k".
	bytes[bytes.size() - 5] = '\n';
	EXPECT_EQ(LaunchRequest::Decode(bytes.data(), bytes.size(), &decoded, &received),
		B_BAD_DATA);
	bytes = LaunchRequest::Encode(paths, {std::string(2000, 'i'), 5});
	ASSERT_EQ(LaunchRequest::Decode(bytes.data(), bytes.size(), &decoded, &received), B_OK);
	EXPECT_EQ(received.startupId, "");
	// A size that claims more than is there.
	bytes = LaunchRequest::Encode(paths, {"ok", 5});
	// The id's length takes the four bytes before "ok": 4 + 2 + 4 = 10 from the end. It now claims
	// at least 200 bytes where only two and the time follow.
	bytes[bytes.size() - 10] = 200;
	EXPECT_EQ(LaunchRequest::Decode(bytes.data(), bytes.size(), &decoded, &received),
		B_BAD_DATA);
}

TEST(LaunchArgumentsTest, StartupIdsGiveTheirTime)
{
	struct Row {
		const char* id;
		uint32 time;
	};
	// The last _TIME counts, hence 22 for "_TIME1_TIME22", and digits must run to the end of the
	// id. 4294967295 is the largest uint32; one more gives 0 instead of wrapping around.
	const Row rows[] = {
		{"gnome-shell-1234-host-vimb-3_TIME98765", 98765},
		{"xfce4-panel/|usr|bin|vimb/1234-5-host_TIME4294967295", 4294967295u},
		{"_TIME1_TIME22", 22},
		{"no-time-here", 0},
		{"ends-early_TIME", 0},
		{"not-at-the-end_TIME12x", 0},
		{"too-large_TIME4294967296", 0},
		{"far-too-long_TIME123456789012", 0},
	};
	for (const Row& row : rows) {
		SCOPED_TRACE(row.id);
		EXPECT_EQ(BPrivate::LaunchActivation::TimeOfStartupId(row.id), row.time);
	}
	// Space and tilde are the two ends of printable ASCII and both pass. A tab, bytes outside
	// ASCII and a length of 1025 do not.
	EXPECT_TRUE(BPrivate::LaunchActivation::IsValidStartupId("a b~c"));
	EXPECT_FALSE(BPrivate::LaunchActivation::IsValidStartupId("tab\there"));
	EXPECT_FALSE(BPrivate::LaunchActivation::IsValidStartupId("\xc3\xbc"));
	EXPECT_FALSE(BPrivate::LaunchActivation::IsValidStartupId(std::string(1025, 'x')));
}

// A Wayland launcher's token wins over an X11 launcher's id; neither is left for programs
// started later.
TEST(LaunchArgumentsTest, TheLaunchsIdComesFromEitherLauncher)
{
	struct Row {
		const char* token;
		const char* startupId;
		std::string expected;
	};
	// An empty token, or one with a tab in it, counts as no token, and the startup id is used
	// instead.
	const Row rows[] = {
		{nullptr, nullptr, ""},
		{nullptr, "panel-1_TIME42", "panel-1_TIME42"},
		{"a1b2c3", nullptr, "a1b2c3"},
		{"a1b2c3", "panel-1_TIME42", "a1b2c3"},
		{"", "panel-1_TIME42", "panel-1_TIME42"},
		{"bad\ttoken", "panel-1_TIME42", "panel-1_TIME42"},
	};
	for (const Row& row : rows) {
		SCOPED_TRACE(row.expected);
		// A null leaves the variable alone, so a row depends on the one before having cleared
		// both.
		if (row.token != nullptr)
			setenv("XDG_ACTIVATION_TOKEN", row.token, 1);
		if (row.startupId != nullptr)
			setenv("DESKTOP_STARTUP_ID", row.startupId, 1);
		BPrivate::LaunchActivation activation = BPrivate::LaunchActivation::FromEnvironment();
		EXPECT_EQ(activation.startupId, row.expected);
		// Both must be gone, including the one that was not chosen, because child processes
		// inherit the environment.
		EXPECT_EQ(getenv("XDG_ACTIVATION_TOKEN"), nullptr);
		EXPECT_EQ(getenv("DESKTOP_STARTUP_ID"), nullptr);
	}
}

} // namespace
