#ifndef _APPLICATION_H
#define _APPLICATION_H

#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "EntryRef.h"
#include "LaunchActivation.h"
#include "Looper.h"
#include "StorageDefs.h"

namespace BPrivate {
class LaunchServer;
}

// What the platform knows of a running application.
struct app_info {
	thread_id thread = -1;
	pid_t team = -1;
	uint32 flags = 0;
	// The program file.
	entry_ref ref;
	char signature[B_MIME_TYPE_LENGTH] = {};
};

// The application object: one per program, run in the main thread.
//
// Launch: the program's arguments are main()'s, as they are when the object is made (see
// LaunchArguments::ReadCommandLine). The operands (paths or
// file:// URIs), and every argument after the platform option "--open", are documents: they
// become one B_REFS_RECEIVED message ("refs"), handled before B_READY_TO_RUN. "--help" and
// "--version" are answered on standard output and end the process with status 0; an unknown
// option ends it with one line on standard error and status 2; either before anything else
// happens. URIs of other schemes, when there are any, become B_ARGV_RECEIVED, with the
// program's name first. One instance runs per signature,
// user and display: a later launch hands its documents to the running instance, which
// receives them as a further B_REFS_RECEIVED, and its own Run() returns at once.
class BApplication : public BLooper {
public:
	explicit BApplication(const char* signature);
	virtual ~BApplication();

	// B_OK, or B_BAD_VALUE for a signature that is not a valid MIME type.
	status_t InitCheck() const { return fStatus; }

	// Runs the loop in the calling (main) thread until the application quits; returns the
	// thread's id.
	thread_id Run() override;
	// Ends the loop after the current message; the object itself is not deleted.
	void Quit() override;
	// Asks every registered window to quit, waits until each window's thread has ended, and
	// gives true; false (the application keeps running) when a window refuses.
	bool QuitRequested() override;

	virtual void ReadyToRun();
	virtual void RefsReceived(BMessage* message);
	virtual void ArgvReceived(int32 argc, char** argv);
	virtual void AboutRequested();

	void DispatchMessage(BMessage* message, BHandler* handler) override;

	status_t GetAppInfo(app_info* info) const;

	// True in a later launch whose documents went to the running instance: Run() returns
	// without handling anything.
	bool HandedOver() const { return fHandedOver; }

	// The window registry, for the interface kit. A window registers in its constructor and
	// unregisters in its destructor. WindowAt() gives null past the end; the window may
	// be gone by the time it is used, so lock it first.
	void _RegisterWindow(BLooper* window);
	void _UnregisterWindow(BLooper* window);
	int32 CountWindows() const;
	BLooper* WindowAt(int32 index) const;

	// Platform use. A launch brings a window to the front: a window shown in the main thread
	// while a launch's messages are handled takes the launch's activation here (true when
	// there is one); a later launch that opens no window brings the window that was active
	// last (or the newest) to the front. Windows report each activation.
	bool _TakeLaunchActivation(BPrivate::LaunchActivation* activation);
	void _WindowActivated(BLooper* window);

private:
	void _Launch();
	void _RunLoop();
	bool _QuitWindows(bool ask);
	void _ActivateLatestWindow(const BPrivate::LaunchActivation& activation);

	status_t fStatus = B_OK;
	std::string fSignature;
	bool fHandedOver = false;
	// SIGTERM, SIGHUP and SIGINT quit the application as closing its windows does.
	bool fWatchesSignals = false;
	// Opens the display's query connection while the launch goes on.
	std::thread fDisplayPreparer;
	std::vector<std::unique_ptr<BMessage>> fLaunchMessages;
	std::unique_ptr<BPrivate::LaunchServer> fLaunchServer;
	// The activation of the launch whose message is being handled.
	std::optional<BPrivate::LaunchActivation> fCurrentActivation;
	bool fActivationTaken = false;

	mutable std::mutex fWindowsLock;
	std::vector<BLooper*> fWindows;
	BLooper* fLastActive = nullptr;
};

extern BApplication* be_app;

#endif
