// Launches bring windows to the front: the one a launch opens, or the newest when it opens none.

#include <gtest/gtest.h>

#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <fstream>
#include <thread>

#include "Application.h"
#include "AppDefs.h"
#include "HeadlessHooks.h"
#include "LaunchChannel.h"
#include "Recording.h"
#include "TempFolder.h"
#include "Window.h"

using namespace BPrivate;

namespace {

constexpr char kSignature[] = "application/x-vnd.test-interface-activation";

// What the test looks at once the application has quit.
struct Seen {
	int32 firstAtStart = -1;
	BString firstId;
	int32 secondAtStart = -1;
	bool relaunchReachedNewest = false;
	BString newestId;
	bool documentWindowCame = false;
	BString documentId;
	int32 firstAtEnd = -1;
};

class LaunchedApp : public BApplication {
public:
	LaunchedApp(std::string document, Seen* seen)
		:
		BApplication(kSignature),
		fDocument(std::move(document)),
		fSeen(seen)
	{
	}

	~LaunchedApp() override
	{
		if (fLauncher.joinable())
			fLauncher.join();
	}

	void ReadyToRun() override
	{
		fFirst = new BWindow(BRect(0, 0, 99, 99), "First", B_TITLED_WINDOW_LOOK,
			B_NORMAL_WINDOW_FEEL, 0);
		fFirst->Show();
		fSecond = new BWindow(BRect(200, 0, 299, 99), "Second", B_TITLED_WINDOW_LOOK,
			B_NORMAL_WINDOW_FEEL, 0);
		fSecond->Show();
		fLauncher = std::thread([this] { _LaunchAgain(); });
	}

	void RefsReceived(BMessage*) override
	{
		BWindow* window = new BWindow(BRect(0, 200, 99, 299), "Document", B_TITLED_WINDOW_LOOK,
			B_NORMAL_WINDOW_FEEL, 0);
		window->Show();
		fDocumentWindow.store(window);
	}

private:
	static bool WaitForActivation(BWindow* window, int32 count, BString* id)
	{
		for (int i = 0; i < 500; i++) {
			if (window != nullptr && Headless::ActivationCount(window, id) >= count)
				return true;
			snooze(10000);
		}
		return false;
	}

	void _LaunchAgain()
	{
		fSeen->firstAtStart = Headless::ActivationCount(fFirst, &fSeen->firstId);
		fSeen->secondAtStart = Headless::ActivationCount(fSecond);

		std::string socket;
		if (LaunchChannel::SocketPath(kSignature, &socket) == B_OK) {
			// Without documents: no window opens, the newest comes to the front.
			if (LaunchChannel::HandOver(socket, {}, {"again_TIME7", 7}, 5000000) == B_OK)
				fSeen->relaunchReachedNewest = WaitForActivation(fSecond, 1, &fSeen->newestId);
			// With one: its window does.
			if (LaunchChannel::HandOver(socket, {fDocument}, {"doc_TIME8", 8}, 5000000)
					== B_OK) {
				for (int i = 0; i < 500 && fDocumentWindow.load() == nullptr; i++)
					snooze(10000);
				fSeen->documentWindowCame = WaitForActivation(fDocumentWindow.load(), 1,
					&fSeen->documentId);
			}
		}
		fSeen->firstAtEnd = Headless::ActivationCount(fFirst);
		PostMessage(B_QUIT_REQUESTED);
	}

	std::string fDocument;
	Seen* fSeen;
	BWindow* fFirst = nullptr;
	BWindow* fSecond = nullptr;
	std::atomic<BWindow*> fDocumentWindow{nullptr};
	std::thread fLauncher;
};

} // namespace

TEST(Activation, LaunchesBringTheirWindowOrTheNewestToTheFront)
{
	TempFolder runtime;
	ASSERT_TRUE(runtime.IsValid());
	setenv("XDG_RUNTIME_DIR", runtime.Path().c_str(), 1);
	std::string document = runtime / "photo.png";
	std::ofstream(document) << "x";
	// A launcher started this one.
	setenv("DESKTOP_STARTUP_ID", "launcher-3_TIME1234", 1);

	Seen seen;
	{
		LaunchedApp app(document, &seen);
		// Taken for the launch's window, and kept from programs started later.
		EXPECT_EQ(getenv("DESKTOP_STARTUP_ID"), nullptr);
		app.Run();
	}
	unsetenv("XDG_RUNTIME_DIR");

	// The first window shown at start carries the launch's id; the second is no launch's.
	EXPECT_EQ(seen.firstAtStart, 1);
	EXPECT_EQ(seen.firstId, "launcher-3_TIME1234");
	EXPECT_EQ(seen.secondAtStart, 0);
	EXPECT_TRUE(seen.relaunchReachedNewest);
	EXPECT_EQ(seen.newestId, "again_TIME7");
	EXPECT_TRUE(seen.documentWindowCame);
	EXPECT_EQ(seen.documentId, "doc_TIME8");
	EXPECT_EQ(seen.firstAtEnd, 1);
}
