/*
 * Makes saves fail through a file size limit, a full file system and an oversized attribute, and
 * checks what a later load gives. In the first two cases the earlier settings must survive whole,
 * data and attributes alike; in the third the new data is in place and no older attribute may hide
 * it. Limits and mounts are set up in a child process, so they end with it, and the child reports
 * by text, where an empty string means success.
 */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sched.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>
#include <string>

#include "SettingsFile.h"
#include "SettingsFixture.h"

namespace {

SettingsFile
ViewerSettings()
{
	return SettingsFile("Vimb", "dorvakin", B_USER_SETTINGS_DIRECTORY);
}

// Runs body in a child process and gives back what it returned.
std::string
InChild(const std::function<std::string()>& body)
{
	int pipe[2];
	if (pipe2(pipe, O_CLOEXEC) != 0)
		return "no pipe";
	// The child works on a copy of the test's memory: members it sets, and assertions that fail in
	// it, do not reach the parent. The body therefore has to return whatever went wrong as text.
	pid_t pid = fork();
	if (pid == 0) {
		close(pipe[0]);
		std::string result = body();
		(void)!write(pipe[1], result.data(), result.size());
		_exit(0);
	}
	// Otherwise the loop below would never see the end of the pipe.
	close(pipe[1]);
	std::string result;
	char buffer[512];
	ssize_t length;
	// Reads to the end before waiting, since a child blocked on a full pipe would never exit.
	while ((length = read(pipe[0], buffer, sizeof(buffer))) > 0)
		result.append(buffer, static_cast<size_t>(length));
	close(pipe[0]);
	int status = 0;
	waitpid(pid, &status, 0);
	if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
		result += " (the child did not end normally)";
	return result;
}

// Writes a whole text to a file, as in /proc/self/uid_map.
bool
WriteText(const char* path, const std::string& text)
{
	int fd = open(path, O_WRONLY | O_CLOEXEC);
	if (fd < 0)
		return false;
	// One write for the whole text, as the kernel does not take an ID map in pieces.
	bool done = write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
	close(fd);
	return done;
}

// A mount namespace of this (child) process's own, in a user namespace when not privileged;
// the reason when there can be none.
std::string
PrivateMounts()
{
	// Asked before unshare, because inside a new user namespace the IDs are unmapped and read as
	// the overflow ID.
	uid_t uid = geteuid();
	gid_t gid = getegid();
	if (uid == 0) {
		if (unshare(CLONE_NEWNS) != 0)
			return std::string("no mount namespace: ") + strerror(errno);
	} else {
		if (unshare(CLONE_NEWUSER | CLONE_NEWNS) != 0)
			return std::string("no user namespace: ") + strerror(errno);
		// The order matters: without privileges, the kernel refuses gid_map until setgroups is
		// denied. The line "0 1000 1" would make user 1000 appear as root inside, for that one ID.
		if (!WriteText("/proc/self/setgroups", "deny")
			|| !WriteText("/proc/self/uid_map", "0 " + std::to_string(uid) + " 1")
			|| !WriteText("/proc/self/gid_map", "0 " + std::to_string(gid) + " 1"))
			return "cannot map the user";
	}
	// Keeps a mount made here from spreading to the namespace the process came from.
	if (mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
		return std::string("cannot make the mounts private: ") + strerror(errno);
	return "";
}

class SettingsSaveFailure : public SettingsFixture {
protected:
	// The settings every test starts from.
	void SavePrevious()
	{
		SettingsFile previous = ViewerSettings();
		previous.SetRect("position", BRect(10, 20, 300, 400));
		previous.SetString("path", "/old");
		previous.SetInt32("mode", 1);
		ASSERT_EQ(B_OK, previous.Save());
		// Read back from disk right after the good save, as the state that Differences compares
		// with.
		fData = ReadData(ViewerFile());
		fAttributes = ReadAttributes(ViewerFile());
	}

	// A save of more than the file can take now: its status.
	static status_t SaveLarger(size_t pathLength)
	{
		SettingsFile larger = ViewerSettings();
		// Starts from the previous settings, so the save is an ordinary change of three values.
		larger.Load();
		larger.SetString("path", ("/" + std::string(pathLength, 'n')).c_str());
		larger.SetInt32("mode", 0);
		larger.SetRect("position", BRect(0, 0, 1, 1));
		return larger.Save();
	}

	// What differs from the previous settings, data, attributes and what a load gives.
	std::string Differences() const
	{
		// Files are compared as well as loaded values, because a damaged part could be hidden by
		// the other part supplying the right value.
		std::string differences;
		if (ReadData(ViewerFile()) != fData)
			differences += "data changed; ";
		if (ReadAttributes(ViewerFile()) != fAttributes)
			differences += "attributes changed; ";
		SettingsFile loaded = ViewerSettings();
		if (loaded.Load() != B_OK)
			differences += "no load; ";
		if (std::string(loaded.GetString("path", "")) != "/old" || loaded.GetInt32("mode", -1) != 1
			|| loaded.GetRect("position") != BRect(10, 20, 300, 400))
			differences += "other values load; ";
		return differences;
	}

	std::string fData;
	std::map<std::string, Attribute> fAttributes;
};

TEST_F(SettingsSaveFailure, AFileSizeLimitLeavesThePreviousSettings)
{
	struct Row {
		const char* what;
		off_t beyondOldSize;
		size_t pathLength;
	};
	// In the last row the limit leaves 100 bytes, while the path grows from 4 to 301 characters,
	// 297 more, so the write starts past the old size and still cannot finish.
	const Row rows[] = {
		{"at the old size", 0, 2000},
		{"a few bytes past it", 8, 2000},
		{"past it by less than the new data", 100, 300},
	};
	for (const Row& row : rows) {
		SCOPED_TRACE(row.what);
		std::filesystem::remove_all(fSettings);
		SavePrevious();
		off_t limit = static_cast<off_t>(fData.size()) + row.beyondOldSize;
		std::string result = InChild([&] {
			// The signal's default action would kill the child; ignored, the write fails with an
			// error that the save can handle.
			signal(SIGXFSZ, SIG_IGN);
			rlimit fileSize = {static_cast<rlim_t>(limit), static_cast<rlim_t>(limit)};
			if (setrlimit(RLIMIT_FSIZE, &fileSize) != 0)
				return std::string("no limit");
			return SaveLarger(row.pathLength) != B_OK ? std::string() : "the save succeeded";
		});
		EXPECT_EQ("", result);
		// Runs in the parent, which has no limit and still holds the snapshot from SavePrevious.
		EXPECT_EQ("", Differences());
	}
}

TEST_F(SettingsSaveFailure, AFullFileSystemLeavesThePreviousSettings)
{
	std::string result = InChild([&]() -> std::string {
		std::string reason = PrivateMounts();
		if (!reason.empty())
			return "skip: " + reason;
		// The folder has to exist to be mounted on, and the previous settings are saved after the
		// mount so that they lie on the small file system.
		std::filesystem::create_directories(fSettings);
		if (mount("tmpfs", fSettings.c_str(), "tmpfs", 0, "size=64k") != 0)
			return std::string("skip: cannot mount a file system: ") + strerror(errno);
		SavePrevious();
		// A failed assertion in SavePrevious returns early and goes unseen by the parent, so the
		// empty snapshot is what reveals it.
		if (fData.empty())
			return "no previous settings";
		// Fill what is left.
		int fd = open((fSettings + "/filler").c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
		std::string block(4096, 'f');
		// Ends when the file system has no room for another byte.
		while (write(fd, block.data(), block.size()) > 0) {
		}
		close(fd);
		// The text needs a page the file system no longer has.
		status_t status = SaveLarger(6000);
		if (status == B_OK)
			return "the save succeeded";
		if (status != B_DEVICE_FULL)
			return "the save gave " + std::to_string(status);
		// Has to run in the child: neither the mount nor this snapshot exists in the parent.
		return Differences();
	});
	// Without namespaces or mounts the case cannot be set up, which is a skip and not a failure.
	if (result.rfind("skip: ", 0) == 0)
		GTEST_SKIP() << result.substr(6);
	EXPECT_EQ("", result);
}

TEST_F(SettingsSaveFailure, AnAttributeThatCannotBeWrittenLeavesNoEarlierValueOverTheSavedOnes)
{
	SavePrevious();
	// The value too large for an attribute comes first, so the ones after it are not written.
	SettingsFile next = ViewerSettings();
	// Linux takes at most 65536 bytes in one attribute value, so 70000 cannot be stored as one.
	next.SetString("big", std::string(70000, 'b').c_str());
	next.SetString("path", "/new");
	next.SetInt32("mode", 0);
	next.SetRect("position", BRect(5, 5, 50, 50));
	// The save reports the failure although its data was written.
	EXPECT_NE(B_OK, next.Save());

	SettingsFile loaded = ViewerSettings();
	ASSERT_EQ(B_OK, loaded.Load());
	// Had the old path attribute stayed, it would override the data and give "/old" beside newer
	// values.
	EXPECT_STREQ("/new", loaded.GetString("path"));
	EXPECT_EQ(0, loaded.GetInt32("mode", -1));
	EXPECT_EQ(BRect(5, 5, 50, 50), loaded.GetRect("position"));
	// Comes whole from the data, which has no such size limit.
	EXPECT_EQ(70000u, strlen(loaded.GetString("big", "")));
}

} // namespace
