#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "AppDefs.h"
#include "Application.h"
#include "Message.h"
#include "OS.h"
#include "TempFolder.h"

namespace {

constexpr uint32 kCloseMe = 'clos';

// What the windows and the application saw, kept outside them since windows delete
// themselves.
struct Journal {
	std::mutex lock;
	std::vector<std::string> events;
	int destroyed = 0;
	bool destroyedOutsideOwnThread = false;

	void
	Add(const std::string& event)
	{
		std::lock_guard<std::mutex> guard(lock);
		events.push_back(event);
	}
};

// Stands in for a window: registers with the application for its lifetime.
class TestWindow : public BLooper {
public:
	TestWindow(Journal* journal, bool allowQuit = true, const char* name = "test window")
		: BLooper(name), fJournal(journal), fAllowQuit(allowQuit), fName(name)
	{
		be_app->_RegisterWindow(this);
	}

	~TestWindow() override
	{
		// Noted before the window leaves the application: once the last one has left, Run
		// may return and the test reads the journal.
		{
			std::lock_guard<std::mutex> guard(fJournal->lock);
			fJournal->destroyed++;
			if (Thread() >= 0 && Thread() != find_thread(nullptr))
				fJournal->destroyedOutsideOwnThread = true;
			fJournal->events.push_back("deleted " + fName);
		}
		be_app->_UnregisterWindow(this);
	}

	bool
	QuitRequested() override
	{
		bool allow = fAllowQuit.load();
		fJournal->Add(std::string(allow ? "agreed " : "refused ") + fName);
		return allow;
	}
	void Allow() { fAllowQuit = true; }

	void
	MessageReceived(BMessage* message) override
	{
		// Closing as a window that quits the application when it closes.
		if (message->what == kCloseMe) {
			be_app->PostMessage(B_QUIT_REQUESTED);
			Quit();
		}
	}

private:
	Journal* fJournal;
	std::atomic<bool> fAllowQuit;
	std::string fName;
};

class ScriptedApp : public BApplication {
public:
	ScriptedApp(const char* signature, std::function<void(ScriptedApp*)> ready)
		: BApplication(signature), fReady(std::move(ready)) {}

	void
	ReadyToRun() override
	{
		fReadyThread = find_thread(nullptr);
		fReady(this);
	}

	void
	MessageReceived(BMessage* message) override
	{
		if (message->what == 'ping')
			fPingThread = find_thread(nullptr);
		if (message->what == 'stop')
			Quit();
	}

	std::atomic<thread_id> fReadyThread{-1};
	std::atomic<thread_id> fPingThread{-1};

private:
	std::function<void(ScriptedApp*)> fReady;
};

// Every application gets its own runtime folder and signature, so that single launch
// never joins it to another test's instance.
class ApplicationTest : public testing::Test {
protected:
	void
	SetUp() override
	{
		static std::atomic<int> sCounter{0};
		fSignature = "application/x-vnd.test-app-" + std::to_string(getpid()) + "-"
			+ std::to_string(sCounter++);
		const char* runtime = getenv("XDG_RUNTIME_DIR");
		if (runtime != nullptr)
			fOldRuntime = runtime;
		setenv("XDG_RUNTIME_DIR", fTemp.Path().c_str(), 1);
	}

	void
	TearDown() override
	{
		if (fOldRuntime.empty())
			unsetenv("XDG_RUNTIME_DIR");
		else
			setenv("XDG_RUNTIME_DIR", fOldRuntime.c_str(), 1);
	}

	TempFolder fTemp;
	std::string fSignature;
	std::string fOldRuntime;
	Journal fJournal;
};

TEST_F(ApplicationTest, QuitRequestedEndsEveryWindowBeforeRunReturns)
{
	ScriptedApp app(fSignature.c_str(), [this](ScriptedApp* app) {
		for (int i = 0; i < 3; i++)
			(new TestWindow(&fJournal))->Run();
		// One that was never shown.
		new TestWindow(&fJournal);
		EXPECT_EQ(app->CountWindows(), 4);
		app->PostMessage(B_QUIT_REQUESTED);
	});
	EXPECT_EQ(app.Run(), find_thread(nullptr));
	EXPECT_EQ(app.fReadyThread, find_thread(nullptr));
	EXPECT_EQ(fJournal.destroyed, 4);
	EXPECT_FALSE(fJournal.destroyedOutsideOwnThread);
	EXPECT_EQ(app.CountWindows(), 0);
}

TEST_F(ApplicationTest, WindowClosingQuitsApplicationAndTheOtherWindows)
{
	ScriptedApp app(fSignature.c_str(), [this](ScriptedApp*) {
		TestWindow* first = new TestWindow(&fJournal);
		TestWindow* second = new TestWindow(&fJournal);
		first->Run();
		second->Run();
		// Both close at once, as when the user closes one while the other is quitting.
		first->PostMessage(kCloseMe);
		second->PostMessage(kCloseMe);
	});
	app.Run();
	EXPECT_EQ(fJournal.destroyed, 2);
	EXPECT_FALSE(fJournal.destroyedOutsideOwnThread);
}

TEST_F(ApplicationTest, EachQuitSignalQuitsEveryWindowBeforeRunReturns)
{
	for (int signal : {SIGTERM, SIGHUP, SIGINT}) {
		SCOPED_TRACE(strsignal(signal));
		Journal journal;
		{
			ScriptedApp app(fSignature.c_str(), [&](ScriptedApp*) {
				for (int i = 0; i < 2; i++)
					(new TestWindow(&journal))->Run();
				raise(signal);
			});
			EXPECT_EQ(app.Run(), find_thread(nullptr));
			EXPECT_EQ(journal.destroyed, 2);
			EXPECT_FALSE(journal.destroyedOutsideOwnThread);
		}
		// The application has put back the earlier handling.
		struct sigaction now;
		sigaction(signal, nullptr, &now);
		EXPECT_EQ(now.sa_handler, SIG_DFL);
	}
}

TEST_F(ApplicationTest, RefusingWindowKeepsApplicationRunning)
{
	TestWindow* stubborn = nullptr;
	std::vector<std::string> atPing;
	int32 windowsAtPing = -1;
	ScriptedApp app(fSignature.c_str(), [&](ScriptedApp* app) {
		stubborn = new TestWindow(&fJournal, false, "stubborn");
		stubborn->Run();
		(new TestWindow(&fJournal, true, "willing"))->Run();
		app->PostMessage(B_QUIT_REQUESTED);
		app->PostMessage('ping');
	});
	std::thread watcher([&] {
		// Once the refusal is through (the ping after it was handled), let the window go.
		while (app.fPingThread < 0)
			snooze(1000);
		{
			std::lock_guard<std::mutex> guard(fJournal.lock);
			atPing = fJournal.events;
		}
		windowsAtPing = app.CountWindows();
		stubborn->Allow();
		app.PostMessage(B_QUIT_REQUESTED);
	});
	app.Run();
	watcher.join();
	// The refusal stopped the quit: the application went on to the ping, with both windows.
	EXPECT_EQ(app.fPingThread, find_thread(nullptr));
	EXPECT_EQ(std::count(atPing.begin(), atPing.end(), "refused stubborn"), 1);
	EXPECT_EQ(std::count_if(atPing.begin(), atPing.end(),
		[](const std::string& event) { return event.rfind("deleted ", 0) == 0; }), 0);
	EXPECT_EQ(windowsAtPing, 2);
	// The second request, agreed to, ends both.
	std::vector<std::string> events = fJournal.events;
	EXPECT_EQ(std::count(events.begin(), events.end(), "agreed stubborn"), 1);
	EXPECT_EQ(std::count(events.begin(), events.end(), "deleted stubborn"), 1);
	EXPECT_EQ(std::count(events.begin(), events.end(), "deleted willing"), 1);
	EXPECT_EQ(fJournal.destroyed, 2);
}

TEST_F(ApplicationTest, WindowsLeftWhenRunEndsAreClosedWithTheApplication)
{
	{
		ScriptedApp app(fSignature.c_str(), [this](ScriptedApp* app) {
			(new TestWindow(&fJournal))->Run();
			(new TestWindow(&fJournal, false))->Run();
			std::thread([app] { app->PostMessage('stop'); }).detach();
		});
		app.Run();
		EXPECT_EQ(fJournal.destroyed, 0);
		EXPECT_EQ(be_app, &app);
	}
	EXPECT_EQ(fJournal.destroyed, 2);
	EXPECT_EQ(be_app, nullptr);
}

TEST_F(ApplicationTest, AppInfoCarriesTheSignature)
{
	ScriptedApp app(fSignature.c_str(), [](ScriptedApp*) {});
	ASSERT_EQ(app.InitCheck(), B_OK);
	app_info info;
	ASSERT_EQ(app.GetAppInfo(&info), B_OK);
	EXPECT_STREQ(info.signature, fSignature.c_str());
	EXPECT_EQ(info.team, getpid());
	EXPECT_EQ(info.thread, find_thread(nullptr));
	EXPECT_EQ(app.GetAppInfo(nullptr), B_BAD_VALUE);
}

TEST_F(ApplicationTest, BadSignaturesAreRefused)
{
	for (const char* signature : {"", "no-slash", "/subtype", "type/", "a/b/c", "with space/x"}) {
		SCOPED_TRACE(signature);
		ScriptedApp app(signature, [](ScriptedApp*) {});
		EXPECT_EQ(app.InitCheck(), B_BAD_VALUE);
		app_info info;
		EXPECT_NE(app.GetAppInfo(&info), B_OK);
	}
}

} // namespace
