// An installed copy: the layout cmake --install makes, the desktop entry and metainfo as the
// desktop's own validators see them, and launches through the desktop entry and through each
// file manager's action with its arguments expanded as that file manager does.

#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <webp/encode.h>

#include "Desktop.h"
#include "DesktopSession.h"

namespace {

class InstallTest : public DesktopSession {
protected:
	void SetUp() override
	{
		DesktopSession::SetUp();
		fPrefix = fRoot + "/prefix";
		int status = -1;
		std::string output = RunCommand({VIMB_CMAKE_COMMAND, "--install", VIMB_BINARY_DIR,
			"--prefix", fPrefix}, &status);
		ASSERT_EQ(status, 0) << output;
	}

	std::string Installed(const std::string& path) const { return fPrefix + "/" + path; }

	// The one file under the prefix whose path ends so; "" when there is none or several.
	std::string FindInstalled(const std::string& ending) const
	{
		std::string found;
		int count = 0;
		for (const auto& entry : std::filesystem::recursive_directory_iterator(fPrefix)) {
			std::string path = entry.path();
			if (path.size() >= ending.size()
				&& path.compare(path.size() - ending.size(), ending.size(), ending) == 0) {
				found = path;
				count++;
			}
		}
		return count == 1 ? found : std::string();
	}

	std::string Host() const { return Installed("bin/vimb-addon-host"); }

	std::string fPrefix;
};

TEST_F(InstallTest, LaysOutProgramsDesktopEntryIconsAndManualPages)
{
	EXPECT_TRUE(IsExecutable(Installed("bin/vimb")));
	EXPECT_TRUE(IsExecutable(Host()));
	EXPECT_NE(FindInstalled("/vimb/libvimb-addon.so"), "");
	EXPECT_NE(FindInstalled("/vimb/codecs/libvimb-codec-webp.so"), "");
	EXPECT_TRUE(std::filesystem::exists(Installed("share/man/man1/vimb.1")));
	EXPECT_TRUE(std::filesystem::exists(Installed("share/man/man1/vimb-addon-host.1")));

	std::string entry = Installed("share/applications/vimb.desktop");
	int status = -1;
	std::string output = RunCommand({"desktop-file-validate", entry}, &status);
	EXPECT_EQ(status, 0) << output;
	EXPECT_EQ(output, "");
	std::map<std::string, std::string> keys = ReadGroup(entry, "Desktop Entry");
	EXPECT_EQ(keys["Exec"], "vimb --open %U");
	EXPECT_EQ(keys["Comment"], "Vimb -- Image Viewer");
	EXPECT_EQ(keys["Icon"], "vimb");
	EXPECT_NE(keys["MimeType"].find("image/png;"), std::string::npos);
	EXPECT_NE(keys["MimeType"].find("image/jpeg;"), std::string::npos);
	// Claiming folders would make the viewer the desktop's folder opener.
	EXPECT_EQ(keys["MimeType"].find("inode/directory"), std::string::npos);

	std::string metainfo = Installed("share/metainfo/vnd.dorvakin.Vimb.metainfo.xml");
	output = RunCommand({"appstreamcli", "validate", "--no-net", metainfo}, &status);
	EXPECT_EQ(status, 0) << output;
	EXPECT_NE(ReadFile(metainfo).find("<release version=\"0.4.0\""), std::string::npos);
	EXPECT_NE(ReadFile(metainfo).find("<summary>Vimb -- Image Viewer</summary>"),
		std::string::npos);

	for (int size : {16, 32, 48, 64, 128, 256}) {
		SCOPED_TRACE(size);
		std::string icon = Installed("share/icons/hicolor/" + std::to_string(size) + "x"
			+ std::to_string(size) + "/apps/vimb.png");
		EXPECT_EQ(PngSize(icon), std::make_pair(size, size));
	}
	EXPECT_NE(ReadFile(Installed("share/icons/hicolor/scalable/apps/vimb.svg")).find("<svg"),
		std::string::npos);
}

TEST_F(InstallTest, DestdirStagesUnderItsOwnFolderWithThePrefixInTheActions)
{
	std::string stage = fRoot + "/stage";
	int status = -1;
	std::string output = RunCommand({"env", "DESTDIR=" + stage, VIMB_CMAKE_COMMAND, "--install",
		VIMB_BINARY_DIR, "--prefix", "/opt/vimb"}, &status);
	ASSERT_EQ(status, 0) << output;
	EXPECT_TRUE(std::filesystem::exists(stage + "/opt/vimb/share/applications/vimb.desktop"));
	EXPECT_TRUE(IsExecutable(stage + "/opt/vimb/bin/vimb-addon-host"));
	bool modulesStaged = false;
	for (const auto& entry : std::filesystem::recursive_directory_iterator(stage + "/opt/vimb"))
		modulesStaged |= entry.path().filename() == "libvimb-codec-webp.so";
	EXPECT_TRUE(modulesStaged);
	std::string action = ReadFile(stage + "/opt/vimb/share/nemo/actions/vimb.nemo_action");
	EXPECT_NE(action.find("Exec=/opt/vimb/bin/vimb-addon-host "), std::string::npos) << action;
	EXPECT_EQ(action.find(stage), std::string::npos);
}

// The codecs that are modules of their own come from the installed copy's library folder: a
// WebP named first in its folder is the image the installed program opens.
TEST_F(InstallTest, InstalledProgramLoadsItsOwnCodecModules)
{
	std::string folder = MakeFolder("Mixed");
	uint8_t pixels[4 * 4 * 4];
	memset(pixels, 0x80, sizeof(pixels));
	uint8_t* encoded = nullptr;
	size_t size = WebPEncodeLosslessRGBA(pixels, 4, 4, 16, &encoded);
	ASSERT_GT(size, 0u);
	{
		std::ofstream file(folder + "/a.webp", std::ios::binary);
		file.write(reinterpret_cast<const char*>(encoded), std::streamsize(size));
	}
	WebPFree(encoded);
	std::string png = MakeImage("Mixed/b.png");

	Process program({Installed("bin/vimb"), "--open", png}, Log());
	unsigned long window = WindowWithTitle(program, folder + "/a.webp");
	ASSERT_NE(window, 0u);
	EXPECT_EQ(CloseAndWait(program, window), 0);
}

TEST_F(InstallTest, DesktopEntryOpensTheFolderOfAUriOrAPath)
{
	std::string folder = MakeFolder("Holiday Pictures \xC3\xA9t\xC3\xA9");
	MakeImage("Holiday Pictures \xC3\xA9t\xC3\xA9/a.png");
	std::string opened = MakeImage("Holiday Pictures \xC3\xA9t\xC3\xA9/b.png", 32);

	std::string exec = ReadGroup(Installed("share/applications/vimb.desktop"),
		"Desktop Entry")["Exec"];
	for (const std::string& document : {FileUri(opened), opened}) {
		SCOPED_TRACE(document);
		std::vector<std::string> argv = ExpandCommand(exec, {{"%U", {document}}});
		ASSERT_FALSE(argv.empty());
		ASSERT_EQ(argv[0], "vimb");
		argv[0] = Installed("bin/vimb");
		Process program(argv, Log());
		// The folder's first image in the current order, not necessarily the one opened.
		unsigned long window = WindowWithTitle(program, folder + "/a.png");
		ASSERT_NE(window, 0u);
		EXPECT_EQ(CloseAndWait(program, window), 0);
	}
}

// Every action of a file manager, run the way that file manager runs it: the shown folder
// holds a file and a folder with an awkward name, both selected; the window must open on
// that folder.
TEST_F(InstallTest, FileManagerActionsOpenTheSelectedFolder)
{
	std::string shown = MakeFolder("Shown Folder");
	std::string file = MakeImage("Shown Folder/a.png");
	std::string odd = MakeFolder("Shown Folder/it's \"odd\" $(true) & -n");
	std::string image = MakeImage("Shown Folder/it's \"odd\" $(true) & -n/b.png", 32);
	const std::vector<std::string> selection = {file, odd};

	struct Case {
		const char* fileManager;
		std::string command;
		std::map<std::string, std::vector<std::string>> codes;
	};
	std::string thunar = ReadFile(Installed("share/vimb/thunar/uca.xml"));
	size_t start = thunar.find("<command>") + strlen("<command>");
	size_t end = thunar.find("</command>");
	ASSERT_LT(start, end);
	const Case cases[] = {
		{"Nemo", ReadGroup(Installed("share/nemo/actions/vimb.nemo_action"), "Nemo Action")["Exec"],
			{{"%P", {shown}}, {"%F", selection}}},
		{"Caja and PCManFM", ReadGroup(Installed("share/file-manager/actions/vimb.desktop"),
			"X-Action-Profile any")["Exec"], {{"%d", {shown}}, {"%F", selection}}},
		{"Dolphin", ReadGroup(Installed("share/kio/servicemenus/vimb.desktop"),
			"Desktop Action openInVimb")["Exec"], {{"%F", selection}}},
		{"Thunar", thunar.substr(start, end - start), {{"%d", {shown}}, {"%F", selection}}},
	};
	for (const Case& row : cases) {
		SCOPED_TRACE(row.fileManager);
		std::vector<std::string> argv = ExpandCommand(row.command, row.codes);
		ASSERT_FALSE(argv.empty()) << row.command;
		EXPECT_EQ(argv[0], Host());
		Process host(argv, Log());
		unsigned long window = WindowWithTitle(host, image);
		ASSERT_NE(window, 0u);
		EXPECT_EQ(CloseAndWait(host, window), 0);
	}

	// Nautilus runs its scripts in the shown folder with the selected names as arguments and
	// the folder's URI in the environment.
	std::string script = Installed("share/nautilus/scripts/Open in Vimb");
	ASSERT_TRUE(IsExecutable(script));
	setenv("NAUTILUS_SCRIPT_CURRENT_URI", FileUri(shown).c_str(), 1);
	Process host({script, "a.png", std::filesystem::path(odd).filename()}, Log(), shown);
	unsetenv("NAUTILUS_SCRIPT_CURRENT_URI");
	unsigned long window = WindowWithTitle(host, image);
	ASSERT_NE(window, 0u);
	EXPECT_EQ(CloseAndWait(host, window), 0);
}

}	// namespace
