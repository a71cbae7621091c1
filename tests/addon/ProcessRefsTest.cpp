// process_refs in a process that is an application of its own, as a file manager is: the
// window opens on the chosen folder, the call returns when the window closes, and closing it
// does not ask the host application to quit.

#include <sys/stat.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <thread>

#include <gtest/gtest.h>

#include "AddOn.h"
#include "AppDefs.h"
#include "Application.h"
#include "Display.h"
#include "HeadlessHooks.h"
#include "Message.h"
#include "Refs.h"
#include "Window.h"
#include "XServer.h"

namespace {

class FileManager : public BApplication {
public:
	FileManager() : BApplication("application/x-vnd.vimb-test-file-manager") {}

	// Whether anything asked this application to quit while its loop was not running.
	bool QuitWasRequested()
	{
		bool requested = false;
		while (BMessage* message = NextQueuedMessage()) {
			requested = requested || message->what == B_QUIT_REQUESTED;
			delete message;
		}
		return requested;
	}
};

TEST(ProcessRefsTest, ReturnsWhenItsWindowClosesAndLeavesTheHostRunning)
{
	BPrivate::UseHeadlessDisplay();
	TempFolder root;
	ASSERT_FALSE(root.Path().empty());
	// The window saves its settings: never into the real user's.
	setenv("XDG_CONFIG_HOME", root.MakeFolder("config").c_str(), 1);
	setenv("HOME", root.MakeFolder("home").c_str(), 1);
	std::string runtime = root.MakeFolder("run");
	chmod(runtime.c_str(), 0700);
	setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);

	std::string shown = root.MakeFolder("shown");
	std::string chosen = root.MakeFolder("shown/chosen");
	std::filesystem::copy_file(std::string(VIMB_SOURCE_DIR) + "/data/icons/vimb-32.png",
		chosen + "/a.png");
	root.WriteFile("shown/b.png", "x");

	FileManager fileManager;
	entry_ref dir = RefFor(shown);
	BMessage selection(B_REFS_RECEIVED);
	entry_ref file = RefFor(shown + "/b.png");
	entry_ref folder = RefFor(chosen);
	selection.AddRef("refs", &file);
	selection.AddRef("refs", &folder);

	std::atomic<bool> returned = false;
	std::thread caller([&] {
		process_refs(dir, &selection, nullptr);
		returned = true;
	});

	// The window registers while it is still being built; it is ready once it is shown.
	BWindow* window = nullptr;
	bool ready = WaitFor([&] {
		window = static_cast<BWindow*>(fileManager.WindowAt(0));
		return window != nullptr && BPrivate::Headless::IsShown(window);
	});
	if (!ready) {
		caller.detach();
		FAIL() << "process_refs showed no window";
	}
	EXPECT_TRUE(BPrivate::Headless::WaitUntilIdle(window));
	EXPECT_EQ(BPrivate::Headless::Title(window), BString((chosen + "/a.png").c_str()));
	EXPECT_FALSE(returned);

	BPrivate::Headless::SendCloseRequest(window);
	bool done = WaitFor([&] { return returned.load(); });
	EXPECT_TRUE(done) << "process_refs did not return after its window closed";
	if (!done) {
		caller.detach();
		return;
	}
	caller.join();
	EXPECT_EQ(fileManager.CountWindows(), 0);
	EXPECT_FALSE(fileManager.QuitWasRequested());
}

}	// namespace
