#include "Application.h"

#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "AppDefs.h"
#include "ContentTypes.h"
#include "Display.h"
#include "Entry.h"
#include "FatalEnd.h"
#include "LaunchArguments.h"
#include "LaunchChannel.h"
#include "LaunchServer.h"
#include "ListingAhead.h"
#include "LooperList.h"
#include "LooperState.h"
#include "Message.h"
#include "QuitSignals.h"

using BPrivate::FatalEnd;
using BPrivate::LaunchActivation;
using BPrivate::LaunchArguments;
using BPrivate::LaunchChannel;
using BPrivate::LaunchServer;
using BPrivate::QuitSignals;

BApplication* be_app = nullptr;

namespace {

// How long a launch waits for the lock that serialises launches, and for the running
// instance to take its documents (it answers between two messages of its loop).
constexpr bigtime_t kLaunchLockTimeout = 5000000;
constexpr bigtime_t kHandOverTimeout = 10000000;

// "supertype/subtype" in printable ASCII without spaces.
bool
is_valid_signature(const char* signature)
{
	if (signature == nullptr)
		return false;
	size_t length = strlen(signature);
	if (length == 0 || length >= B_MIME_TYPE_LENGTH)
		return false;
	const char* slash = strchr(signature, '/');
	if (slash == nullptr || slash == signature || slash[1] == '\0' || strchr(slash + 1, '/'))
		return false;
	for (const char* c = signature; *c != '\0'; c++) {
		if (*c <= ' ' || *c >= 127)
			return false;
	}
	return true;
}

void
add_refs(BMessage* message, const std::vector<std::string>& paths,
	std::vector<std::string>* absolutePaths = nullptr)
{
	for (const std::string& path : paths) {
		entry_ref ref;
		if (get_ref_for_path(path.c_str(), &ref) != B_OK)
			continue;
		message->AddRef("refs", &ref);
		if (absolutePaths == nullptr)
			continue;
		char absolute[B_PATH_NAME_LENGTH];
		if (ref.GetPath(absolute, sizeof(absolute)))
			absolutePaths->push_back(absolute);
	}
}

// A write past the file-size limit (ulimit -f) then fails with EFBIG, which the writer reports,
// instead of ending the process with whatever else it still had to save.
void
ignore_file_size_signal()
{
	struct sigaction ignore = {};
	ignore.sa_handler = SIG_IGN;
	sigemptyset(&ignore.sa_mask);
	sigaction(SIGXFSZ, &ignore, nullptr);
}

// Answers --help and --version, or refuses an unknown option, and ends the process: nothing
// has been started yet, no display is needed and no window opens.
[[noreturn]] void
answer_and_exit(const LaunchArguments& launch)
{
	if (launch.action == LaunchArguments::Action::kUnknownOption) {
		std::string error = LaunchArguments::UnknownOptionError(VIMB_PROGRAM_NAME,
			launch.unknownOption);
		fputs(error.c_str(), stderr);
		exit(2);
	}
	std::string answer = launch.action == LaunchArguments::Action::kHelp
		? LaunchArguments::Usage(VIMB_PROGRAM_NAME, VIMB_DESCRIPTION)
		: LaunchArguments::Version(VIMB_PROGRAM_NAME, VIMB_VERSION);
	if (fputs(answer.c_str(), stdout) < 0 || fflush(stdout) != 0) {
		fprintf(stderr, "%s: cannot write to standard output: %s\n", VIMB_PROGRAM_NAME,
			strerror(errno));
		exit(1);
	}
	exit(0);
}

} // namespace

BApplication::BApplication(const char* signature)
	:
	BLooper(signature)
{
	fThread = find_thread(nullptr);
	fState->thread.store(fThread);
	if (!is_valid_signature(signature))
		fStatus = B_BAD_VALUE;
	else
		fSignature = signature;
	be_app = this;
	ignore_file_size_signal();
	_Launch();
	if (!fHandedOver) {
		// The first thing a viewer does is look at files: their types come from a library
		// that loads meanwhile.
		BPrivate::LoadContentTypesSoon();
		fDisplayPreparer = BPrivate::PrepareDisplaySoon();
		fWatchesSignals = QuitSignals::Acquire() == B_OK;
	}
}

BApplication::~BApplication()
{
	if (fDisplayPreparer.joinable())
		fDisplayPreparer.join();
	// No window may outlive the application object it reports to.
	_QuitWindows(false);
	fLaunchServer.reset();
	// A quit signal has been answered by quitting, as closing the windows would have.
	if (fWatchesSignals)
		QuitSignals::Release(false);
	if (be_app == this)
		be_app = nullptr;
}

void
BApplication::_Launch()
{
	LaunchArguments launch = LaunchArguments::Parse(LaunchArguments::ReadCommandLine());
	if (launch.action != LaunchArguments::Action::kRun)
		answer_and_exit(launch);
	LaunchActivation activation = LaunchActivation::FromEnvironment();

	auto refs = std::make_unique<BMessage>(B_REFS_RECEIVED);
	std::vector<std::string> absolutePaths;
	add_refs(refs.get(), launch.documents, &absolutePaths);

	std::string socketPath;
	if (fStatus == B_OK && LaunchChannel::SocketPath(fSignature.c_str(), &socketPath) == B_OK) {
		int lock = LaunchChannel::Lock(socketPath, kLaunchLockTimeout);
		status_t status = LaunchChannel::HandOver(socketPath, absolutePaths, activation,
			kHandOverTimeout);
		if (status == B_OK)
			fHandedOver = true;
		else if (status == B_ENTRY_NOT_FOUND)
			LaunchServer::Listen(socketPath, &fLaunchServer);
		// Otherwise an instance is there but did not answer: run alone, and leave its
		// socket to it.
		if (lock >= 0)
			close(lock);
	}
	if (fHandedOver)
		return;
	// A viewer looks first at the folder of its first document: that folder is read while
	// the window is made.
	if (!absolutePaths.empty())
		BPrivate::ListingAhead::StartForEntry(absolutePaths.front());

	if (launch.arguments.size() > 1) {
		auto argv = std::make_unique<BMessage>(B_ARGV_RECEIVED);
		argv->AddInt32("argc", static_cast<int32>(launch.arguments.size()));
		for (const std::string& argument : launch.arguments)
			argv->AddString("argv", argument.c_str());
		char cwd[PATH_MAX];
		if (getcwd(cwd, sizeof(cwd)) != nullptr)
			argv->AddString("cwd", cwd);
		fLaunchMessages.push_back(std::move(argv));
	}
	// A launcher's startup id goes to the first window: to the documents' one, or to the
	// default one when there are no documents.
	bool hasRefs = !refs->IsEmpty();
	auto ready = std::make_unique<BMessage>(B_READY_TO_RUN);
	if (!activation.startupId.empty())
		activation.AddTo(hasRefs ? refs.get() : ready.get());
	if (hasRefs)
		fLaunchMessages.push_back(std::move(refs));
	fLaunchMessages.push_back(std::move(ready));
}

thread_id
BApplication::Run()
{
	if (fHandedOver)
		return fThread;
	fThread = find_thread(nullptr);
	fState->thread.store(fThread);
	// The launch messages go first, whatever was posted before Run().
	for (auto message = fLaunchMessages.rbegin(); message != fLaunchMessages.rend(); ++message)
		fState->PostFirst(std::move(*message));
	fLaunchMessages.clear();
	_RunLoop();
	// The display went away: the windows have saved, and the program ends as having failed.
	FatalEnd::ExitIfBegun();
	return fThread;
}

void
BApplication::_RunLoop()
{
	std::vector<pollfd> fds;
	std::vector<LaunchServer::Request> requests;
	// A quit signal or the end of the display asks once to quit, as closing a window does.
	bool askedToQuit = false;
	while (!QuitPending()) {
		BHandler* target = nullptr;
		BMessage* message = NextQueuedMessage(&target);
		if (message != nullptr)
			DispatchQueuedMessage(message, target);

		fds.clear();
		fds.push_back({MessageQueueFd(), POLLIN, 0});
		size_t ending = fds.size();
		if (!askedToQuit) {
			if (fWatchesSignals && QuitSignals::Fd() >= 0)
				fds.push_back({QuitSignals::Fd(), POLLIN, 0});
			if (FatalEnd::Fd() >= 0)
				fds.push_back({FatalEnd::Fd(), POLLIN, 0});
		}
		size_t launch = fds.size();
		int timeout = -1;
		if (fLaunchServer != nullptr) {
			fLaunchServer->AddPollFds(&fds);
			timeout = fLaunchServer->Timeout();
		}
		if (message != nullptr)
			timeout = 0;
		if (poll(fds.data(), fds.size(), timeout) < 0) {
			if (errno != EINTR)
				snooze(1000);
			continue;
		}
		for (size_t i = ending; i < launch; i++) {
			if ((fds[i].revents & POLLIN) != 0 && !askedToQuit) {
				askedToQuit = true;
				PostMessage(B_QUIT_REQUESTED);
			}
		}
		if (fLaunchServer == nullptr)
			continue;

		requests.clear();
		fLaunchServer->Handle(fds, &requests);
		for (const LaunchServer::Request& request : requests) {
			// A launch without documents asks only to see the application.
			BMessage refs(B_REFS_RECEIVED);
			add_refs(&refs, request.paths);
			if (refs.IsEmpty()) {
				_ActivateLatestWindow(request.activation);
				continue;
			}
			request.activation.AddTo(&refs);
			PostMessage(&refs);
		}
	}
}

void
BApplication::Quit()
{
	fState->RequestQuit();
}

bool
BApplication::QuitRequested()
{
	return _QuitWindows(true);
}

bool
BApplication::_QuitWindows(bool ask)
{
	std::vector<BLooper*> handled;
	for (;;) {
		std::vector<std::pair<BLooper*, thread_id>> windows;
		{
			std::lock_guard<std::mutex> guard(fWindowsLock);
			for (BLooper* window : fWindows) {
				if (std::find(handled.begin(), handled.end(), window) == handled.end())
					windows.emplace_back(window, window->Thread());
			}
		}
		if (windows.empty())
			break;

		for (auto [window, thread] : windows) {
			handled.push_back(window);
			// Looked up rather than called: the window may have deleted itself already.
			std::shared_ptr<BPrivate::LooperState> state = BPrivate::LooperList::Find(window);
			if (state == nullptr || !state->Lock()) {
				// Closing by itself; its destructor may still be running.
				if (thread >= 0)
					wait_for_thread(thread, nullptr);
				continue;
			}
			if (ask && !window->QuitRequested()) {
				state->Unlock();
				return false;
			}
			window->Quit();
		}
	}

	// A looper that registered but never unregistered must not stay behind as a dangling
	// pointer.
	std::lock_guard<std::mutex> guard(fWindowsLock);
	std::erase_if(fWindows, [&](BLooper* window) {
		return std::find(handled.begin(), handled.end(), window) != handled.end();
	});
	return true;
}

void
BApplication::ReadyToRun()
{
}

void
BApplication::RefsReceived(BMessage*)
{
}

void
BApplication::ArgvReceived(int32, char**)
{
}

void
BApplication::AboutRequested()
{
}

void
BApplication::DispatchMessage(BMessage* message, BHandler* handler)
{
	if (message == nullptr)
		return;
	if (handler != nullptr && handler != this) {
		BLooper::DispatchMessage(message, handler);
		return;
	}
	switch (message->what) {
		case B_READY_TO_RUN:
		case B_REFS_RECEIVED:
		{
			// The launch that sent it wants to see a window: the one this opens, or else
			// the one that was active last.
			std::optional<LaunchActivation> activation;
			if (message->HasInt32("be:user_time"))
				activation = LaunchActivation::From(message);
			fCurrentActivation = activation;
			fActivationTaken = false;
			if (message->what == B_READY_TO_RUN)
				ReadyToRun();
			else
				RefsReceived(message);
			fCurrentActivation.reset();
			if (activation && !fActivationTaken)
				_ActivateLatestWindow(*activation);
			break;
		}
		case B_ARGV_RECEIVED:
		{
			std::vector<std::string> arguments;
			const char* argument;
			for (int32 i = 0; message->FindString("argv", i, &argument) == B_OK; i++)
				arguments.emplace_back(argument);
			std::vector<char*> argv;
			for (std::string& copy : arguments)
				argv.push_back(copy.data());
			argv.push_back(nullptr);
			ArgvReceived(static_cast<int32>(arguments.size()), argv.data());
			break;
		}
		case B_ABOUT_REQUESTED:
			AboutRequested();
			break;
		case B_QUIT_REQUESTED:
			if (QuitRequested())
				Quit();
			break;
		default:
			BLooper::DispatchMessage(message, handler);
			break;
	}
}

status_t
BApplication::GetAppInfo(app_info* info) const
{
	if (info == nullptr)
		return B_BAD_VALUE;
	if (fStatus != B_OK)
		return fStatus;
	*info = app_info();
	info->thread = fThread;
	info->team = getpid();
	memcpy(info->signature, fSignature.c_str(), fSignature.size() + 1);
	char program[PATH_MAX];
	ssize_t length = readlink("/proc/self/exe", program, sizeof(program) - 1);
	if (length > 0) {
		program[length] = '\0';
		get_ref_for_path(program, &info->ref);
	}
	return B_OK;
}

void
BApplication::_RegisterWindow(BLooper* window)
{
	if (window == nullptr)
		return;
	std::lock_guard<std::mutex> guard(fWindowsLock);
	if (std::find(fWindows.begin(), fWindows.end(), window) == fWindows.end())
		fWindows.push_back(window);
}

void
BApplication::_UnregisterWindow(BLooper* window)
{
	std::lock_guard<std::mutex> guard(fWindowsLock);
	std::erase(fWindows, window);
	if (fLastActive == window)
		fLastActive = nullptr;
}

bool
BApplication::_TakeLaunchActivation(LaunchActivation* activation)
{
	if (!fCurrentActivation || find_thread(nullptr) != fThread)
		return false;
	// One launch brings one window to the front.
	*activation = *fCurrentActivation;
	fCurrentActivation.reset();
	fActivationTaken = true;
	return true;
}

void
BApplication::_WindowActivated(BLooper* window)
{
	std::lock_guard<std::mutex> guard(fWindowsLock);
	if (std::find(fWindows.begin(), fWindows.end(), window) != fWindows.end())
		fLastActive = window;
}

void
BApplication::_ActivateLatestWindow(const LaunchActivation& activation)
{
	BLooper* window = nullptr;
	{
		std::lock_guard<std::mutex> guard(fWindowsLock);
		window = fLastActive != nullptr ? fLastActive
			: fWindows.empty() ? nullptr : fWindows.back();
	}
	if (window == nullptr)
		return;
	// Looked up rather than called: the window may be closing meanwhile.
	std::shared_ptr<BPrivate::LooperState> state = BPrivate::LooperList::Find(window);
	if (state == nullptr)
		return;
	auto message = std::make_unique<BMessage>(BPrivate::kActivateWindow);
	activation.AddTo(message.get());
	state->Post(std::move(message), nullptr);
}

int32
BApplication::CountWindows() const
{
	std::lock_guard<std::mutex> guard(fWindowsLock);
	return static_cast<int32>(fWindows.size());
}

BLooper*
BApplication::WindowAt(int32 index) const
{
	std::lock_guard<std::mutex> guard(fWindowsLock);
	if (index < 0 || static_cast<size_t>(index) >= fWindows.size())
		return nullptr;
	return fWindows[static_cast<size_t>(index)];
}
