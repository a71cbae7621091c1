#include <gtest/gtest.h>

#include <sys/inotify.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "Bitmap.h"
#include "BitmapPrefetcher.h"
#include "Constants.h"
#include "GraphicView.h"
#include "HeadlessDisplay.h"
#include "SettingsFile.h"

#include "TestTree.h"
#include "ViewerWindow.h"

using namespace vimb_test;

namespace {

// Counts the opens of the files of one folder from the moment it is made.
class OpenCounter {
public:
	explicit OpenCounter(const fs::path& folder)
		:
		fFd(inotify_init1(IN_NONBLOCK | IN_CLOEXEC))
	{
		if (fFd >= 0)
			inotify_add_watch(fFd, folder.c_str(), IN_OPEN);
	}
	~OpenCounter()
	{
		if (fFd >= 0)
			close(fFd);
	}
	OpenCounter(const OpenCounter&) = delete;
	OpenCounter& operator=(const OpenCounter&) = delete;

	bool IsValid() const { return fFd >= 0; }

	// Opens per name since the last call.
	std::map<std::string, int> Take()
	{
		std::map<std::string, int> counts;
		alignas(inotify_event) char buffer[4096];
		for (;;) {
			ssize_t length = read(fFd, buffer, sizeof buffer);
			if (length <= 0)
				break;
			for (char* at = buffer; at < buffer + length;) {
				auto* event = reinterpret_cast<inotify_event*>(at);
				if (event->len > 0)
					counts[event->name]++;
				at += sizeof(inotify_event) + event->len;
			}
		}
		return counts;
	}

private:
	int fFd;
};

void
SetAccessAndModification(const fs::path& path, time_t access, time_t modification)
{
	struct timespec times[2] = { { access, 0 }, { modification, 0 } };
	ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), times, 0), 0) << path;
}

void
StoreSort(int32 sort)
{
	SettingsFile settings(kSettingFile, kSettingDir, B_USER_SETTINGS_DIRECTORY);
	ASSERT_EQ(settings.InitCheck(), B_OK);
	settings.Load();
	settings.SetInt32(kSortSetting, sort);
	ASSERT_EQ(settings.Save(), B_OK);
}

class ViewStart : public ::testing::Test {
protected:
	ViewStart() { Headless::SetScreens({ BRect(0, 0, 1279, 799) }); }

	FreshHome fHome;
};

// Every sort order puts another file first: by name a, by size c, by creation (status
// change) time e, by modification time d, by access time b.
TEST_F(ViewStart, EachSortOrderStartsAtItsFirstImageDecodedOnce)
{
	const fs::path folder = fHome.Root() / "start";
	const std::vector<std::pair<std::string, int>> images = {
		{ "a.png", 30 }, { "b.png", 50 }, { "c.png", 10 }, { "d.png", 40 }, { "e.png", 20 } };
	for (const auto& [name, height] : images)
		WritePng(folder / name, 40, height, { 200, 100, 50 });
	WriteText(folder / "notes.txt", "not an image");
	// Sizes follow the heights, so that the size order is the one named above.
	for (const auto& [name, height] : images) {
		for (const auto& [other, otherHeight] : images) {
			if (height < otherHeight) {
				ASSERT_LT(fs::file_size(folder / name), fs::file_size(folder / other));
			}
		}
	}

	// Status change times count in whole seconds: e's status is changed first, the others'
	// a second later. Reading an image touches its access time but not its status, so the
	// access time order is tried first.
	const time_t base = time(nullptr) - 100000;
	const std::map<std::string, std::pair<int, int>> times = {
		{ "e.png", { 3, 4 } }, { "a.png", { 2, 3 } }, { "b.png", { 0, 2 } },
		{ "c.png", { 4, 1 } }, { "d.png", { 1, 0 } } };
	for (const char* name : { "e.png", "a.png", "b.png", "c.png", "d.png" }) {
		auto [access, modification] = times.at(name);
		SetAccessAndModification(folder / name, base + 1000 * access,
			base + 1000 * modification);
		struct stat info;
		ASSERT_EQ(stat((folder / name).c_str(), &info), 0);
		if (strcmp(name, "e.png") == 0) {
			for (time_t changed = info.st_ctime; time(nullptr) <= changed + 1;)
				usleep(20000);
		}
	}

	struct Row {
		int32 sort;
		const char* label;
		const char* first;
		int height;
	};
	const Row rows[] = {
		{ 4, kAccessTime, "b.png", 50 },
		{ 0, kName, "a.png", 30 },
		{ 1, kSize, "c.png", 10 },
		{ 2, kCreationTime, "e.png", 20 },
		{ 3, kModificationTime, "d.png", 40 },
	};
	for (const Row& row : rows) {
		SCOPED_TRACE(row.label);
		StoreSort(row.sort);
		OpenCounter opens(folder);
		ASSERT_TRUE(opens.IsValid());

		ViewerWindow viewer(RefFor(folder));
		EXPECT_EQ(viewer.Title(), (folder / row.first).string());
		BRect bounds = viewer.WithView([](GraphicView* view) {
			return view->Bitmap() != nullptr ? view->Bitmap()->Bounds() : BRect();
		});
		EXPECT_EQ(bounds, BRect(0, 0, 39, row.height - 1));
		// The shown image is read once; another is read at most once, by the decoding ahead
		// of the neighbours.
		std::map<std::string, int> counts = opens.Take();
		EXPECT_EQ(counts[row.first], 1);
		for (const auto& [name, height] : images) {
			if (name != row.first) {
				EXPECT_LE(counts[name], 1) << name;
			}
		}
		viewer.Close();
		// What was decoded ahead for this row is neither opened during the next one nor
		// handed to it.
		BPrivate::BitmapPrefetcher::Default().Want({});
		BPrivate::BitmapPrefetcher::Default().WaitUntilIdle();
	}
}

// The stored form of the settings file: its data, then each attribute, names sorted, the
// folder's path written as as many '#' as it has bytes.
std::string
StoredForm(const fs::path& file, const std::string& folder)
{
	auto mask = [&](std::string bytes) {
		for (size_t at = bytes.find(folder); at != std::string::npos;
				at = bytes.find(folder, at + folder.size()))
			bytes.replace(at, folder.size(), std::string(folder.size(), '#'));
		return bytes;
	};
	auto hex = [](const std::string& bytes) {
		std::string text;
		char digits[3];
		for (unsigned char byte : bytes) {
			snprintf(digits, sizeof digits, "%02x", byte);
			text += digits;
		}
		return text;
	};
	std::ifstream in(file, std::ios::binary);
	std::string data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
	std::string form = "data " + hex(mask(data)) + "\n";

	std::vector<char> names(size_t(std::max<ssize_t>(listxattr(file.c_str(), nullptr, 0), 0)));
	ssize_t length = listxattr(file.c_str(), names.data(), names.size());
	std::vector<std::string> sorted;
	for (ssize_t at = 0; at < length; at += ssize_t(strlen(names.data() + at)) + 1)
		sorted.emplace_back(names.data() + at);
	std::sort(sorted.begin(), sorted.end());
	for (const std::string& name : sorted) {
		std::vector<char> value(4096);
		ssize_t size = getxattr(file.c_str(), name.c_str(), value.data(), value.size());
		if (size < 0)
			size = 0;
		form += "attr " + name + " " + hex(mask(std::string(value.data(), size_t(size)))) + "\n";
	}
	return form;
}

std::string
Expected(const std::string& name)
{
	std::ifstream in(fs::path(VIMB_SOURCE_DIR) / "tests/view/data" / name);
	return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// A first start and a start over stored choices (sort by size, scale) write what they wrote
// before the start-up was made faster, byte for byte. The folder's path has a fixed length,
// so that the recorded bytes fit any temporary folder.
TEST_F(ViewStart, SettingsWrittenByAStartAreUnchanged)
{
	constexpr size_t kPathLength = 160;
	std::string root = fHome.Root().string() + "/";
	if (root.size() + 8 > kPathLength)
		GTEST_SKIP() << "temporary folder too long: " << root;
	const fs::path folder = root + "start" + std::string(kPathLength - root.size() - 5, 'x');
	ASSERT_EQ(folder.string().size(), kPathLength);
	WritePng(folder / "a.png", 40, 30, { 1, 2, 3 });
	WritePng(folder / "b.png", 40, 10, { 4, 5, 6 });
	const fs::path file = fHome.SettingsPath();

	{
		ViewerWindow viewer(RefFor(folder));
		EXPECT_EQ(viewer.Title(), (folder / "a.png").string());
	}
	EXPECT_EQ(StoredForm(file, folder.string()), Expected("first-start.txt"));

	{
		SettingsFile settings(kSettingFile, kSettingDir, B_USER_SETTINGS_DIRECTORY);
		ASSERT_EQ(settings.Load(), B_OK);
		settings.SetInt32(kSortSetting, 1);
		settings.SetInt32(kModeSetting, 1);
		ASSERT_EQ(settings.Save(), B_OK);
	}
	{
		ViewerWindow viewer(RefFor(folder));
		EXPECT_EQ(viewer.Title(), (folder / "b.png").string());
	}
	EXPECT_EQ(StoredForm(file, folder.string()), Expected("stored-choices.txt"));
}

} // namespace
