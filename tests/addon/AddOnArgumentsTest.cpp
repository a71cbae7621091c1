// How the host reads what a file manager passes: paths and file URIs, the shown folder and
// the selection.

#include <unistd.h>

#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "AddOnArguments.h"
#include "FileUris.h"
#include "AppDefs.h"
#include "Refs.h"

namespace {

// Runs each test inside its own temporary folder, for the relative paths.
class AddOnArgumentsTest : public ::testing::Test {
protected:
	// Each step relies on the one before: the folder has to exist, and the old working folder has
	// to be noted, before the process moves into the new one.
	void SetUp() override
	{
		ASSERT_FALSE(fRoot.Path().empty());
		char cwd[4096];
		ASSERT_NE(getcwd(cwd, sizeof(cwd)), nullptr);
		fOldFolder = cwd;
		// The folder's own name, so that the expected paths match what getcwd gives.
		fHere = std::filesystem::canonical(fRoot.Path());
		ASSERT_EQ(chdir(fHere.c_str()), 0);
	}
	// The working folder belongs to the whole process, so it is put back here. This runs before
	// fRoot is destroyed, so the process has left the temporary folder by the time it is deleted.
	void TearDown() override { EXPECT_EQ(chdir(fOldFolder.c_str()), 0); }

	// Runs the parser as if the given arguments followed a program name on a command line. Results
	// land in fRequest and fError, which are reset first so that several calls in one test do not
	// see each other's leftovers.
	AddOnCommand Parse(std::vector<std::string> arguments)
	{
		arguments.insert(arguments.begin(), "vimb-addon-host");
		std::vector<const char*> argv;
		// The pointers refer into the strings of arguments, so that vector must not change between
		// here and the end of the parser call.
		for (const std::string& argument : arguments)
			argv.push_back(argument.c_str());
		fRequest = AddOnRequest();
		fError.clear();
		return ParseAddOnArguments(static_cast<int>(argv.size()), argv.data(), &fRequest,
			&fError);
	}

	std::vector<std::string> Selection() const
	{
		// Reads references by rising index until one is not found, so the paths keep the message's
		// order and a message without "refs" gives an empty list.
		std::vector<std::string> paths;
		entry_ref ref;
		for (int32 i = 0; fRequest.selection.FindRef("refs", i, &ref) == B_OK; i++)
			paths.push_back(PathOf(ref));
		return paths;
	}

	TempFolder fRoot;
	std::string fHere;
	std::string fOldFolder;
	AddOnRequest fRequest;
	std::string fError;
};

TEST_F(AddOnArgumentsTest, LocalPathOfPathsAndFileUris)
{
	struct Case {
		std::string argument;
		std::optional<std::string> path;
	};
	// Relative arguments are expected below fHere, the working folder set by SetUp; an argument
	// that names no local path expects nullopt.
	std::vector<Case> cases = {
		{"/srv/pictures", "/srv/pictures"},
		{"/srv/a%20b", "/srv/a%20b"},	// a path is never unescaped
		{"pictures/x.png", fHere + "/pictures/x.png"},
		{"file:name.png", fHere + "/file:name.png"},	// not a URI: file URIs are absolute
		{"", std::nullopt},
	};
	// The shared table marks a URI without a local path by an empty path, which becomes nullopt
	// here.
	for (const FileUriRow& row : FileUriRows("/srv")) {
		cases.push_back({row.uri, row.path.empty() ? std::nullopt
			: std::optional<std::string>(row.path)});
	}
	for (const Case& row : cases) {
		SCOPED_TRACE(row.argument);
		EXPECT_EQ(LocalPathOf(row.argument), row.path);
	}
}

TEST_F(AddOnArgumentsTest, OptionsAndUsageErrors)
{
	struct Case {
		std::vector<std::string> arguments;
		AddOnCommand command;
	};
	// Help is answered even when a folder follows it. "--" alone fails like an empty command line,
	// while "--selected" without entries is still an open request.
	const Case cases[] = {
		{{}, AddOnCommand::kUsageError},
		{{"--"}, AddOnCommand::kUsageError},
		{{"--bogus", "."}, AddOnCommand::kUsageError},
		{{"--help"}, AddOnCommand::kHelp},
		{{"-h", "."}, AddOnCommand::kHelp},
		{{"--version"}, AddOnCommand::kVersion},
		{{"."}, AddOnCommand::kOpen},
		{{"--selected"}, AddOnCommand::kOpen},
	};
	for (const Case& row : cases) {
		SCOPED_TRACE(::testing::PrintToString(row.arguments));
		EXPECT_EQ(Parse(row.arguments), row.command);
		// The error text must be filled exactly when the result is a usage error, and stay empty
		// for help, version and open.
		EXPECT_EQ(fError.empty(), row.command != AddOnCommand::kUsageError) << fError;
	}
}

TEST_F(AddOnArgumentsTest, ShownFolderAndSelectionInOrderWithoutWhatIsMissing)
{
	fRoot.MakeFolder("shown/sub");
	fRoot.WriteFile("shown/b.png", "x");
	fRoot.WriteFile("shown/a b.png", "x");

	// The first argument is the shown folder and the rest are entries. Paths and URIs may be
	// mixed: "a%20b.png" in a URI finds "a b.png", and the missing file is dropped without failing
	// the call or disturbing the order.
	ASSERT_EQ(Parse({"file://" + fHere + "/shown", "shown/b.png", "shown/missing.png",
		"file://" + fHere + "/shown/a%20b.png", fHere + "/shown/sub"}), AddOnCommand::kOpen);
	EXPECT_EQ(PathOf(fRequest.folder), fHere + "/shown");
	EXPECT_EQ(fRequest.selection.what, static_cast<uint32>(B_REFS_RECEIVED));
	EXPECT_EQ(Selection(), (std::vector<std::string>{fHere + "/shown/b.png",
		fHere + "/shown/a b.png", fHere + "/shown/sub"}));
}

TEST_F(AddOnArgumentsTest, UnusableShownFolderLeavesAnEmptyReference)
{
	fRoot.WriteFile("a.png", "x");
	// A remote URI, a name that does not exist and an empty argument: none is a usage error, and
	// the selection after it is still read.
	for (const std::string folder : {"sftp://host/srv", "missing", ""}) {
		SCOPED_TRACE(folder);
		ASSERT_EQ(Parse({folder, "a.png"}), AddOnCommand::kOpen);
		EXPECT_EQ(fRequest.folder, entry_ref());
		EXPECT_EQ(Selection(), (std::vector<std::string>{fHere + "/a.png"}));
	}
}

TEST_F(AddOnArgumentsTest, DashEndsTheOptions)
{
	fRoot.MakeFolder("-shown");
	// After "--" the first argument is the folder even though it starts with a dash.
	ASSERT_EQ(Parse({"--", "-shown", "--selected"}), AddOnCommand::kOpen);
	EXPECT_EQ(PathOf(fRequest.folder), fHere + "/-shown");
	EXPECT_TRUE(Selection().empty());	// "--selected" here is an entry, and names nothing
}

TEST_F(AddOnArgumentsTest, SelectedTakesTheFolderHoldingTheFirstEntry)
{
	fRoot.MakeFolder("shown");
	fRoot.MakeFolder("elsewhere/target");
	fRoot.MakeLink("shown/link", fHere + "/elsewhere/target");
	fRoot.WriteFile("shown/a.png", "x");

	struct Case {
		std::vector<std::string> entries;
		std::string folder;
	};
	// With "--selected" there is no folder argument, so the folder must be derived from the
	// entries. For "shown/link", following the link would give "elsewhere" instead of "shown".
	const Case cases[] = {
		{{"shown/a.png"}, fHere + "/shown"},
		// The link's own folder, not its target's.
		{{"shown/link"}, fHere + "/shown"},
		// The folder of the first entry that names something.
		{{"nowhere/x.png", "file://" + fHere + "/shown/a.png"}, fHere + "/shown"},
		// A file manager passes the shown folder itself when nothing is selected.
		{{fHere + "/shown"}, fHere},
	};
	for (const Case& row : cases) {
		SCOPED_TRACE(::testing::PrintToString(row.entries));
		std::vector<std::string> arguments = row.entries;
		arguments.insert(arguments.begin(), "--selected");
		ASSERT_EQ(Parse(arguments), AddOnCommand::kOpen);
		EXPECT_EQ(PathOf(fRequest.folder), row.folder);
	}

	// When no entry names anything, the request still opens, with neither a folder nor a
	// selection.
	ASSERT_EQ(Parse({"--selected", "nowhere"}), AddOnCommand::kOpen);
	EXPECT_EQ(fRequest.folder, entry_ref());
	EXPECT_TRUE(Selection().empty());
}

}	// namespace
