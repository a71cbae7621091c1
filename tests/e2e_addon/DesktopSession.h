#ifndef _E2E_ADD_ON_DESKTOP_SESSION_H
#define _E2E_ADD_ON_DESKTOP_SESSION_H

#include <sys/stat.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include <gtest/gtest.h>

#include "Process.h"
#include "XServer.h"

// What the window manager sends when the close box is clicked. Sent directly: the manager's
// close key, pressed through XTEST, is now and then lost under load.
bool SendDeleteWindow(unsigned long window);

// A user of its own for each test: home, settings and runtime folders in a temporary folder,
// so that the host and the program share their settings with each other and nobody else,
// and each test has its own single-launch socket.
class DesktopSession : public ::testing::Test {
protected:
	void SetUp() override
	{
		std::string pattern = (std::filesystem::temp_directory_path() / "vimb-e2e-XXXXXX");
		ASSERT_NE(mkdtemp(pattern.data()), nullptr);
		fRoot = std::filesystem::canonical(pattern);
		for (const char* folder : {"home", "config", "runtime"})
			std::filesystem::create_directory(fRoot + "/" + folder);
		chmod((fRoot + "/runtime").c_str(), 0700);
		setenv("HOME", (fRoot + "/home").c_str(), 1);
		setenv("XDG_CONFIG_HOME", (fRoot + "/config").c_str(), 1);
		setenv("XDG_RUNTIME_DIR", (fRoot + "/runtime").c_str(), 1);
	}
	void TearDown() override
	{
		if (HasFailure())
			fprintf(stderr, "Output of the programs:\n%s\n", LogText().c_str());
		std::error_code ignored;
		std::filesystem::remove_all(fRoot, ignored);
	}

	std::string Log() const { return fRoot + "/programs.log"; }
	std::string LogText() const
	{
		std::ifstream file(Log());
		return std::string(std::istreambuf_iterator<char>(file), {});
	}

	std::string MakeFolder(const std::string& name)
	{
		std::filesystem::create_directories(fRoot + "/" + name);
		return fRoot + "/" + name;
	}
	// A real image, one of the program's own icons.
	std::string MakeImage(const std::string& name, int size = 64)
	{
		std::string path = fRoot + "/" + name;
		std::filesystem::copy_file(std::string(VIMB_SOURCE_DIR) + "/data/icons/vimb-"
			+ std::to_string(size) + ".png", path);
		return path;
	}
	std::string SettingsPath() const { return fRoot + "/config/dorvakin/Vimb"; }

	// The first window of the process, once it carries the expected title; 0 otherwise.
	unsigned long WindowWithTitle(Process& process, const std::string& title)
	{
		unsigned long window = 0;
		WaitFor([&] {
			window = FindWindowByPid(process.Pid());
			return window != 0 || !process.Running();
		}, std::chrono::seconds(20));
		if (window == 0) {
			ADD_FAILURE() << "no window of process " << process.Pid()
				<< (process.Running() ? " (running)" : " (ended)") << "; windows:\n"
				<< RunCommand({"xwininfo", "-root", "-tree"});
			return 0;
		}
		bool titled = WaitFor([&] { return GetTitle(window) == title; });
		EXPECT_EQ(GetTitle(window), title);
		return titled ? window : 0;
	}

	// Closes the window as its close box does and gives the program's exit status.
	std::optional<int> CloseAndWait(Process& process, unsigned long window)
	{
		EXPECT_TRUE(SendDeleteWindow(window));
		return process.Wait(std::chrono::seconds(20));
	}


	std::string fRoot;
};

#endif
