/*
 * Checks which file a SettingsFile stands for, given a name, a folder, a base and possibly an
 * application signature to derive missing parts from. Each table row is built in a forked child,
 * because the outcome depends on whether that process has an application object. The child sends a
 * ChildReport back through a pipe, and the parent then looks for the saved file at the expected
 * path.
 */
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include "Application.h"
#include "SettingsFixture.h"
#include "SettingsFile.h"

namespace {

struct PathRow {
	const char* what;
	const char* name;
	const char* folder;
	// -1 is the root; anything else is the settings folder.
	int32 base;
	// Null: no application object.
	const char* signature;
	// When this is not B_OK, expectedPath is null and no save is tried.
	status_t expectedStatus;
	// Under the settings folder, or under the temporary folder for the root rows.
	const char* expectedPath;
};

// The defaults are the failing answers, so a child that dies before reporting cannot pass a row
// that expects success.
struct ChildReport {
	status_t initCheck = B_ERROR;
	bool createdAnything = true;
	status_t save = B_ERROR;
};

// Builds the settings object in a child process, which may own an application object of
// its own, and saves it so that the path shows as a real file.
ChildReport
BuildInChild(const PathRow& row, const std::string& settings, const std::string& root)
{
	int fds[2];
	EXPECT_EQ(0, pipe(fds));
	pid_t child = fork();
	if (child == 0) {
		close(fds[0]);
		BApplication* application = nullptr;
		if (row.signature != nullptr)
			application = new BApplication(row.signature);
		std::string folder = row.folder != nullptr ? row.folder : "";
		// The root base takes a path without its leading slash: /tmp/x with folder tools becomes
		// tmp/x/tools, which keeps the file inside the test's own folder.
		if (row.base == -1)
			folder = root.substr(1) + "/" + folder;
		ChildReport report;
		{
			SettingsFile file(row.name, row.folder != nullptr ? folder.c_str() : nullptr,
				row.base == -1 ? -1 : static_cast<int32>(B_USER_SETTINGS_DIRECTORY));
			report.initCheck = file.InitCheck();
			// Must come before Save, which makes the folders itself.
			report.createdAnything = access(settings.c_str(), F_OK) == 0;
			if (report.initCheck == B_OK)
				report.save = file.Save();
		}
		ssize_t written = write(fds[1], &report, sizeof(report));
		// The settings object is gone by now, as the block above ended its life before the
		// application's.
		delete application;
		// Leaves without running the exit handlers inherited from the test process.
		_exit(written == sizeof(report) ? 0 : 1);
	}
	// With the parent's write end open, the read below would wait forever if the child died
	// without writing.
	close(fds[1]);
	ChildReport report;
	EXPECT_EQ(static_cast<ssize_t>(sizeof(report)), read(fds[0], &report, sizeof(report)));
	close(fds[0]);
	int status = 0;
	EXPECT_EQ(child, waitpid(child, &status, 0));
	EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
	return report;
}

} // namespace

class SettingsPath : public SettingsFixture {};

TEST_F(SettingsPath, ConstructorBuildsThePathFromItsParts)
{
	const int32 kSettings = B_USER_SETTINGS_DIRECTORY;
	// The signature rows show the order of the rules: the prefix goes first, then dots split, and
	// the first dash splits only where there is no dot. So Acme.Paint-Pro gives Acme/Paint-Pro,
	// and Maker-Big-App gives Maker/Big-App.
	const PathRow rows[] = {
		{"the viewer's own form", "Vimb", "dorvakin", kSettings, nullptr, B_OK, "dorvakin/Vimb"},
		{"folders of several levels", "a/b", "x/y", kSettings, nullptr, B_OK, "x/y/a/b"},
		{"folder from the viewer's signature, default name", nullptr, nullptr, kSettings,
			"application/x-vnd.dorvakin-Vimb", B_OK, "dorvakin/Vimb/Settings"},
		{"dots become folders, the dash stays", nullptr, nullptr, kSettings,
			"application/x-vnd.Acme.Paint-Pro", B_OK, "Acme/Paint-Pro/Settings"},
		{"without dots only the first dash splits", nullptr, nullptr, kSettings,
			"application/x-vnd.Maker-Big-App", B_OK, "Maker/Big-App/Settings"},
		{"the shorter prefix", "prefs", nullptr, kSettings, "application/viewer", B_OK,
			"viewer/prefs"},
		{"a signature outside application/", nullptr, nullptr, kSettings, "text/plain",
			B_BAD_VALUE, nullptr},
		{"no application object to ask", nullptr, nullptr, kSettings, nullptr, B_NO_INIT,
			nullptr},
		{"no application object, folder given", "prefs", "tools", kSettings, nullptr, B_OK,
			"tools/prefs"},
		{"the root as base", "prefs", "tools", -1, nullptr, B_OK, "tools/prefs"},
	};
	for (const PathRow& row : rows) {
		SCOPED_TRACE(row.what);
		// Anything left by the previous row would make createdAnything true.
		std::filesystem::remove_all(fSettings);
		ChildReport report = BuildInChild(row, fSettings, fRoot);
		EXPECT_EQ(row.expectedStatus, report.initCheck);
		EXPECT_FALSE(report.createdAnything) << "construction made folders";
		if (row.expectedPath == nullptr)
			continue;
		EXPECT_EQ(B_OK, report.save);
		std::string expected = (row.base == -1 ? fRoot : fSettings) + "/" + row.expectedPath;
		EXPECT_TRUE(std::filesystem::is_regular_file(expected)) << expected;
	}
}
