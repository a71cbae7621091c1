#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include "SettingsFixture.h"
#include "SettingsFile.h"

namespace {

SettingsFile
ViewerSettings()
{
	return SettingsFile("Vimb", "dorvakin", B_USER_SETTINGS_DIRECTORY);
}

// Another process that holds the file's lock until it is killed.
class LockHolder {
public:
	explicit LockHolder(const std::string& path)
	{
		int ready[2];
		EXPECT_EQ(0, pipe(ready));
		fChild = fork();
		if (fChild == 0) {
			close(ready[0]);
			int fd = open(path.c_str(), O_RDONLY);
			char ok = fd >= 0 && flock(fd, LOCK_EX) == 0 ? 1 : 0;
			if (write(ready[1], &ok, 1) != 1)
				_exit(1);
			for (;;)
				pause();
		}
		close(ready[1]);
		char ok = 0;
		EXPECT_EQ(1, read(ready[0], &ok, 1));
		EXPECT_EQ(1, ok);
		close(ready[0]);
	}

	~LockHolder()
	{
		kill(fChild, SIGKILL);
		waitpid(fChild, nullptr, 0);
	}

private:
	pid_t fChild;
};

} // namespace

class SettingsConcurrency : public SettingsFixture {};

TEST_F(SettingsConcurrency, HeldLockRefusesLoadAndSaveWithoutTouchingTheFile)
{
	SettingsFile first = ViewerSettings();
	first.SetString("path", "/kept");
	ASSERT_EQ(B_OK, first.Save());
	std::string data = ReadData(ViewerFile());
	auto attributes = ReadAttributes(ViewerFile());

	LockHolder holder(ViewerFile());

	SettingsFile other = ViewerSettings();
	other.SetString("path", "/not saved");
	other.SetInt32("sort", 2);
	EXPECT_EQ(B_BUSY, other.Save());
	// Neither cut nor rewritten while someone else holds the lock.
	EXPECT_EQ(data, ReadData(ViewerFile()));
	EXPECT_EQ(attributes, ReadAttributes(ViewerFile()));

	SettingsFile loading = ViewerSettings();
	loading.SetInt32("before", 1);
	EXPECT_EQ(B_BUSY, loading.Load());
	EXPECT_EQ(1, loading.GetInt32("before", 0));
	EXPECT_FALSE(loading.HasString("path"));
}

// Two windows closing at once: each loaded before the other saved.
TEST_F(SettingsConcurrency, InterleavedSavesKeepTheKeysOfBoth)
{
	{
		SettingsFile start = ViewerSettings();
		start.SetString("path", "/start");
		start.SetInt32("dropped", 7);
		ASSERT_EQ(B_OK, start.Save());
	}

	SettingsFile window = ViewerSettings();
	SettingsFile view = ViewerSettings();
	ASSERT_EQ(B_OK, window.Load());
	ASSERT_EQ(B_OK, view.Load());
	view.SetString("path", "/view");
	view.SetInt32("mode", 1);
	ASSERT_EQ(B_OK, view.Save());
	window.SetRect("position", BRect(1, 2, 3, 4));
	// A field the writer itself removed stays removed.
	window.RemoveName("dropped");
	ASSERT_EQ(B_OK, window.Save());

	SettingsFile last = ViewerSettings();
	ASSERT_EQ(B_OK, last.Load());
	EXPECT_EQ(BRect(1, 2, 3, 4), last.GetRect("position", BRect()));
	EXPECT_EQ(1, last.GetInt32("mode", -1));
	// A value both loaded goes to the later writer, as before.
	EXPECT_STREQ("/start", last.GetString("path", ""));
	EXPECT_FALSE(last.HasInt32("dropped"));
}

TEST_F(SettingsConcurrency, TwoProcessesSavingTheirOwnKeysKeepBoth)
{
	constexpr int kRounds = 300;
	{
		SettingsFile start = ViewerSettings();
		ASSERT_EQ(B_OK, start.Save());
	}

	// Each writer loads, sets its own key and saves, as every window does on closing.
	// Its exit status counts the loads and saves that failed.
	auto writer = [](const char* key) {
		int failures = 0;
		for (int round = 0; round < kRounds; round++) {
			SettingsFile settings = ViewerSettings();
			if (settings.InitCheck() != B_OK || settings.Load() != B_OK)
				failures++;
			settings.SetInt32(key, round);
			settings.SetString("path", key);
			if (settings.Save() != B_OK)
				failures++;
		}
		_exit(failures > 255 ? 255 : failures);
	};
	pid_t children[2];
	const char* keys[2] = {"first", "second"};
	for (int i = 0; i < 2; i++) {
		children[i] = fork();
		ASSERT_GE(children[i], 0);
		if (children[i] == 0)
			writer(keys[i]);
	}
	for (int i = 0; i < 2; i++) {
		SCOPED_TRACE(keys[i]);
		int status = 0;
		ASSERT_EQ(children[i], waitpid(children[i], &status, 0));
		ASSERT_TRUE(WIFEXITED(status));
		EXPECT_EQ(0, WEXITSTATUS(status)) << "loads or saves failed during the run";
	}

	SettingsFile last = ViewerSettings();
	ASSERT_EQ(B_OK, last.Load());
	for (const char* key : keys) {
		SCOPED_TRACE(key);
		int32 round = -1;
		EXPECT_EQ(B_OK, last.FindInt32(key, &round));
		EXPECT_GE(round, 0);
		EXPECT_LT(round, kRounds);
	}
	// Whoever saved last left its own final round.
	const char* lastWriter = last.GetString("path", "");
	EXPECT_EQ(kRounds - 1, last.GetInt32(lastWriter, -1));
}
