/*
 * Starts and stops the X servers and helper programs of a test, and drives and inspects windows on
 * them. Everything launched goes through Spawn: servers are kept by pid until StopProcess ends
 * them, while RunCommand reads a program's output to its end and then collects its status. Input
 * and window queries are mostly xdotool, xprop and xwininfo runs whose text is parsed here; screen
 * pixels come straight from the server through CaptureScreen. These helpers find their server
 * through DISPLAY, so XServer::Start or something else that sets it has to come first. Waiting is
 * done by polling in WaitFor.
 */
#include "XServer.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <cairo.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <thread>

namespace {

// Starts argv with stdout going to outFd (or /dev/null when -1); keepFd stays open in the
// child. The child gets its own process group so that stopping it stops its children too.
pid_t
Spawn(const std::vector<std::string>& argv, int outFd = -1, int keepFd = -1)
{
	// Built before the fork, so that the child need not allocate memory. The pointers lead into
	// argv's strings, and execvp needs the null at the end.
	std::vector<char*> args;
	for (const std::string& arg : argv)
		args.push_back(const_cast<char*>(arg.c_str()));
	args.push_back(nullptr);

	pid_t parent = getpid();
	pid_t pid = fork();
	// The parent leaves here, with -1 when the fork failed.
	if (pid != 0)
		return pid;

	// Servers die with the test program, also when it ends without stopping them (a death
	// test's child, a crash).
	prctl(PR_SET_PDEATHSIG, SIGTERM);
	// If the parent ended before prctl took effect, no signal would ever come; a changed parent
	// pid gives that away.
	if (getppid() != parent)
		_exit(127);
	setpgid(0, 0);
	int devNull = open("/dev/null", O_RDWR);
	dup2(devNull, STDIN_FILENO);
	dup2(outFd >= 0 ? outFd : devNull, STDOUT_FILENO);
	// Only programs without captured output lose their standard error; those run by RunCommand
	// share the test program's, so their messages stay visible.
	if (outFd < 0)
		dup2(devNull, STDERR_FILENO);
	// Drops the descriptors inherited from the test program, up to 255. The original outFd goes
	// too, since standard output is already a copy of it.
	for (int fd = 3; fd < 256; fd++) {
		if (fd != keepFd)
			close(fd);
	}
	execvp(args[0], args.data());
	_exit(127);
}

void
StopProcess(pid_t& pid)
{
	if (pid <= 0)
		return;
	// The group signal reaches the child's own children. The pid is signalled as well because the
	// child may not have got as far as setpgid yet.
	kill(-pid, SIGTERM);
	kill(pid, SIGTERM);
	// 200 tries 10 ms apart give the process about two seconds to end by itself before SIGKILL.
	for (int i = 0; i < 200; i++) {
		if (waitpid(pid, nullptr, WNOHANG) == pid) {
			pid = -1;
			return;
		}
		std::this_thread::sleep_for(std::chrono::milliseconds(10));
	}
	kill(-pid, SIGKILL);
	kill(pid, SIGKILL);
	waitpid(pid, nullptr, 0);
	pid = -1;
}

bool
Exited(pid_t pid)
{
	// This also reaps the child, so it is true once for a given child: a later call gets an error
	// from waitpid and returns false.
	return waitpid(pid, nullptr, WNOHANG) == pid;
}

std::string
Trim(std::string text)
{
	while (!text.empty() && (text.back() == '\n' || text.back() == ' '))
		text.pop_back();
	return text;
}

} // namespace

XServer::~XServer()
{
	Stop();
}

bool
XServer::Start(int width, int height, bool windowManager)
{
	if (IsRunning())
		return true;
	// A terminated child must not kill the test program through a broken pipe.
	signal(SIGPIPE, SIG_IGN);

	int fds[2];
	if (pipe(fds) != 0) {
		fError = "pipe failed";
		return false;
	}
	std::string screen = std::to_string(width) + "x" + std::to_string(height) + "x24";
	// Xvfb picks a free display number and writes it with a newline to the -displayfd descriptor,
	// which is why Spawn has to keep that one open.
	fXvfb = Spawn({"Xvfb", "-displayfd", std::to_string(fds[1]), "-screen", "0", screen,
		"-nolisten", "tcp", "-noreset"}, -1, fds[1]);
	// The parent's copy of the write end has to go, or read would not see the end of the pipe
	// after Xvfb has died.
	close(fds[1]);

	std::string number;
	auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
	// The number may arrive in pieces, and only the newline shows that it is complete. The 100 ms
	// poll timeout gives the loop regular chances to notice an exited Xvfb or the deadline.
	while (number.find('\n') == std::string::npos && std::chrono::steady_clock::now() < deadline) {
		pollfd pfd = {fds[0], POLLIN, 0};
		if (poll(&pfd, 1, 100) <= 0) {
			if (Exited(fXvfb)) {
				// Exited has already reaped it, so the pid must not be signalled by the
				// StopProcess below.
				fXvfb = -1;
				break;
			}
			continue;
		}
		char buffer[32];
		ssize_t length = read(fds[0], buffer, sizeof(buffer));
		if (length <= 0)
			break;
		number.append(buffer, size_t(length));
	}
	close(fds[0]);
	number = Trim(number);
	if (number.empty()) {
		fError = "Xvfb did not report a display";
		StopProcess(fXvfb);
		return false;
	}

	// From here on fDisplay is not empty, which is Stop's sign that DISPLAY and VIMB_DISPLAY have
	// to be restored.
	fDisplay = ":" + number;
	const char* old = getenv("DISPLAY");
	fHadDisplay = old != nullptr;
	fOldDisplay = old != nullptr ? old : "";
	setenv("DISPLAY", fDisplay.c_str(), 1);
	// The viewers started under it are X clients even inside a Wayland session.
	const char* backend = getenv("VIMB_DISPLAY");
	fHadBackend = backend != nullptr;
	fOldBackend = backend != nullptr ? backend : "";
	setenv("VIMB_DISPLAY", "x11", 1);

	return !windowManager || StartWindowManager();
}

bool
XServer::StartWindowManager(const std::vector<std::string>& command)
{
	if (!IsRunning() || fWindowManager > 0) {
		fError = "no server, or a window manager already runs";
		return false;
	}
	fWindowManager = Spawn(command);
	// The window manager is up once it has claimed the root window.
	bool managed = WaitFor([this] {
		if (Exited(fWindowManager))
			return false;
		std::string out = RunCommand({"xprop", "-root", "_NET_SUPPORTING_WM_CHECK"});
		return out.find("window id") != std::string::npos;
	}, std::chrono::seconds(20));
	if (!managed || !WindowsAreManaged()) {
		fError = command.front() + " did not start";
		// This ends Xvfb too and restores the environment, so the caller has to begin again with
		// Start.
		Stop();
		return false;
	}
	return true;
}

bool
XServer::WindowsAreManaged()
{
	// The window manager claims the root window before it handles windows, and a window
	// mapped in between can stay unmanaged: wait until a fresh probe window is taken into a
	// frame.
	::Display* display = XOpenDisplay(fDisplay.c_str());
	if (display == nullptr)
		return false;
	Window root = DefaultRootWindow(display);
	bool managed = false;
	auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
	while (!managed && std::chrono::steady_clock::now() < deadline) {
		Window probe = XCreateSimpleWindow(display, root, 0, 0, 10, 10, 0, 0, 0);
		XMapWindow(display, probe);
		XFlush(display);
		// A probe mapped too early may never get a frame, so each one has half a second before a
		// new one replaces it, within 20 seconds overall.
		managed = WaitFor([&] {
			Window rootReturn, parent;
			Window* children = nullptr;
			unsigned int count = 0;
			if (!XQueryTree(display, probe, &rootReturn, &parent, &children, &count))
				return false;
			if (children != nullptr)
				XFree(children);
			// Framing a window means reparenting it, so a probe whose parent is no longer the root
			// is managed.
			return parent != root;
		}, std::chrono::milliseconds(500));
		XDestroyWindow(display, probe);
		XSync(display, False);
	}
	XCloseDisplay(display);
	return managed;
}

void
XServer::Stop()
{
	// The window manager goes first, while the server it is connected to still runs.
	StopProcess(fWindowManager);
	StopProcess(fXvfb);
	if (!fDisplay.empty()) {
		if (fHadDisplay)
			setenv("DISPLAY", fOldDisplay.c_str(), 1);
		else
			unsetenv("DISPLAY");
		if (fHadBackend)
			setenv("VIMB_DISPLAY", fOldBackend.c_str(), 1);
		else
			unsetenv("VIMB_DISPLAY");
		fDisplay.clear();
	}
}

bool
SyncWithWindowManager()
{
	// The window manager handles requests and events in order: once it has framed a window
	// mapped now, it is done with everything asked of it before.
	::Display* display = XOpenDisplay(nullptr);
	if (display == nullptr)
		return false;
	Window root = DefaultRootWindow(display);
	Window probe = XCreateSimpleWindow(display, root, 0, 0, 10, 10, 0, 0, 0);
	XMapWindow(display, probe);
	XFlush(display);
	// Without a window manager the probe stays a child of the root, and this gives up after five
	// seconds.
	bool framed = WaitFor([&] {
		Window rootReturn, parent;
		Window* children = nullptr;
		unsigned int count = 0;
		if (!XQueryTree(display, probe, &rootReturn, &parent, &children, &count))
			return false;
		if (children != nullptr)
			XFree(children);
		return parent != root;
	}, std::chrono::seconds(5));
	XDestroyWindow(display, probe);
	XSync(display, False);
	XCloseDisplay(display);
	return framed;
}

bool
WaitFor(const std::function<bool()>& condition, std::chrono::milliseconds deadline)
{
	auto end = std::chrono::steady_clock::now() + deadline;
	while (true) {
		// The condition is tested before the clock, so it runs at least once even with a zero
		// deadline, and once more after the last sleep. A condition that is slow itself can
		// overrun the deadline.
		if (condition())
			return true;
		if (std::chrono::steady_clock::now() >= end)
			return false;
		std::this_thread::sleep_for(std::chrono::milliseconds(10));
	}
}

pid_t
StartServer(const std::vector<std::string>& argv)
{
	return Spawn(argv);
}

void
StopServer(pid_t& pid)
{
	StopProcess(pid);
}

bool
InPath(const std::string& program)
{
	const char* path = getenv("PATH");
	std::istringstream folders(path != nullptr ? path : "/usr/bin:/bin");
	std::string folder;
	while (std::getline(folders, folder, ':')) {
		if (!folder.empty() && access((folder + "/" + program).c_str(), X_OK) == 0)
			return true;
	}
	return false;
}

bool
ServerExited(pid_t pid)
{
	return Exited(pid);
}

std::string
RunCommand(const std::vector<std::string>& argv, int* status)
{
	int fds[2];
	if (pipe(fds) != 0) {
		if (status != nullptr)
			*status = -1;
		return std::string();
	}
	pid_t pid = Spawn(argv, fds[1]);
	// Only the child may hold the write end now, otherwise the read loop would never reach its
	// end.
	close(fds[1]);
	std::string output;
	char buffer[4096];
	ssize_t length;
	// Reading comes before waitpid: a child with more output than the pipe holds would block on
	// writing and never exit.
	while ((length = read(fds[0], buffer, sizeof(buffer))) > 0)
		output.append(buffer, size_t(length));
	close(fds[0]);
	int result = 0;
	waitpid(pid, &result, 0);
	// A program killed by a signal gives -1; one that could not be executed gives Spawn's 127.
	if (status != nullptr)
		*status = WIFEXITED(result) ? WEXITSTATUS(result) : -1;
	return output;
}

namespace {

unsigned long
FirstWindow(const std::string& output)
{
	std::istringstream lines(output);
	unsigned long window = 0;
	// xdotool prints one window id per line and the first is taken. Empty output leaves 0, which
	// stands for no window.
	lines >> window;
	return window;
}

bool
Xdotool(std::vector<std::string> args)
{
	args.insert(args.begin(), "xdotool");
	int status = -1;
	RunCommand(args, &status);
	return status == 0;
}

} // namespace

unsigned long
FindWindowByPid(pid_t pid)
{
	return FirstWindow(RunCommand({"xdotool", "search", "--onlyvisible", "--pid",
		std::to_string(pid)}));
}

unsigned long
FindWindowByName(const std::string& name)
{
	return FirstWindow(RunCommand({"xdotool", "search", "--onlyvisible", "--name", name}));
}

// windowactivate asks the window manager and needs its support; windowfocus sets the input focus
// directly and serves as the fallback.
bool
ActivateWindow(unsigned long window)
{
	// Real (XTEST) input goes to the focused window; synthetic events would be ignored.
	return Xdotool({"windowactivate", "--sync", std::to_string(window)})
		|| Xdotool({"windowfocus", "--sync", std::to_string(window)});
}

bool
SendKeys(unsigned long window, const std::vector<std::string>& keys)
{
	if (!ActivateWindow(window))
		return false;
	std::vector<std::string> args = {"key", "--delay", "30"};
	args.insert(args.end(), keys.begin(), keys.end());
	return Xdotool(args);
}

bool
HoldKey(unsigned long window, const std::string& key, std::chrono::milliseconds time)
{
	if (!ActivateWindow(window) || !Xdotool({"keydown", key}))
		return false;
	// The press and the release are separate xdotool runs, so the server sees the key as down for
	// the whole time in between.
	std::this_thread::sleep_for(time);
	return Xdotool({"keyup", key});
}

namespace {

// Moves the pointer to (x, y) of the window's client area and waits until it is there; xdotool's
// own --sync waits forever when the pointer does not have to move.
bool
MovePointer(unsigned long window, int x, int y)
{
	std::optional<WindowGeometry> geometry = GetGeometry(window);
	if (!geometry || !Xdotool({"mousemove", std::to_string(geometry->x + x),
			std::to_string(geometry->y + y)}))
		return false;
	// For a client area at (100, 50) and the point (10, 20) this is "x:110 y:70 ". The final space
	// keeps a longer number with the same beginning from matching, such as y:700.
	std::string expected = "x:" + std::to_string(geometry->x + x) + " y:"
		+ std::to_string(geometry->y + y) + " ";
	return WaitFor([&] {
		return RunCommand({"xdotool", "getmouselocation"}).rfind(expected, 0) == 0;
	}, std::chrono::seconds(5));
}

} // namespace

bool
Click(unsigned long window, int x, int y, int button)
{
	return MovePointer(window, x, y) && Xdotool({"click", std::to_string(button)});
}

bool
Wheel(unsigned long window, int steps)
{
	std::optional<WindowGeometry> geometry = GetGeometry(window);
	if (!geometry || !MovePointer(window, geometry->width / 2, geometry->height / 2))
		return false;
	// X reports wheel turns as button clicks, one for each step: -3 clicks button 4 three times,
	// and 0 only moves the pointer.
	std::string button = steps > 0 ? "5" : "4";
	for (int i = 0; i < std::abs(steps); i++) {
		if (!Xdotool({"click", button}))
			return false;
	}
	return true;
}

bool
CloseWindow(unsigned long window)
{
	// Asks the window manager to close the window, as its close button does: it asks the
	// window with WM_DELETE_WINDOW. A request, not its key binding, which only acts once the
	// window manager itself has seen the window take the focus.
	::Display* display = XOpenDisplay(nullptr);
	if (display == nullptr)
		return false;
	XEvent event = {};
	event.xclient.type = ClientMessage;
	event.xclient.window = Window(window);
	event.xclient.message_type = XInternAtom(display, "_NET_CLOSE_WINDOW", False);
	event.xclient.format = 32;
	event.xclient.data.l[0] = CurrentTime;
	// Source indication: a pager, which the window manager obeys at once.
	event.xclient.data.l[1] = 2;
	// The request goes to the root window with these masks because that is where a window manager
	// listens. Success means that it was sent, not that the window has closed.
	Status sent = XSendEvent(display, DefaultRootWindow(display), False,
		SubstructureRedirectMask | SubstructureNotifyMask, &event);
	XSync(display, False);
	XCloseDisplay(display);
	return sent != 0;
}

std::optional<WindowGeometry>
GetGeometry(unsigned long window)
{
	int status = -1;
	std::string output = RunCommand({"xwininfo", "-id", std::to_string(window)}, &status);
	if (status != 0)
		return std::nullopt;
	WindowGeometry geometry;
	int found = 0;
	std::istringstream lines(output);
	std::string line;
	// Each label found adds one to found, so four means that all the values were there. Case
	// matters: xwininfo's "Border width:" must not pass for "Width:".
	auto read = [&](const char* label, int* value) {
		size_t at = line.find(label);
		if (at == std::string::npos)
			return;
		*value = std::atoi(line.c_str() + at + strlen(label));
		found++;
	};
	while (std::getline(lines, line)) {
		read("Absolute upper-left X:", &geometry.x);
		read("Absolute upper-left Y:", &geometry.y);
		read("Width:", &geometry.width);
		read("Height:", &geometry.height);
	}
	if (found != 4)
		return std::nullopt;
	return geometry;
}

std::string
GetTitle(unsigned long window)
{
	std::string output = RunCommand({"xprop", "-id", std::to_string(window), "-notype",
		"_NET_WM_NAME"});
	// The title lies between the first and the last quote, so quotes inside it do not end it
	// early.
	size_t first = output.find('"');
	size_t last = output.rfind('"');
	if (first == std::string::npos || last <= first)
		return std::string();
	// xprop escapes quotes and backslashes; non-ASCII bytes pass through.
	std::string title;
	for (size_t i = first + 1; i < last; i++) {
		// The backslash is skipped and the character after it taken as it is, so a \" in the
		// output becomes a plain quote.
		if (output[i] == '\\' && i + 1 < last)
			i++;
		title += output[i];
	}
	return title;
}

namespace {

// The screen's pixels in an area (all of it when none is given, cut to the screen), as a
// cairo image read straight from the server; null on failure.
cairo_surface_t*
CaptureScreen(std::optional<WindowGeometry> area)
{
	::Display* display = XOpenDisplay(nullptr);
	if (display == nullptr)
		return nullptr;
	Window root = DefaultRootWindow(display);
	XWindowAttributes attributes;
	cairo_surface_t* surface = nullptr;
	if (XGetWindowAttributes(display, root, &attributes) != 0) {
		WindowGeometry screen{0, 0, attributes.width, attributes.height};
		WindowGeometry wanted = area.value_or(screen);
		// XGetImage fails with an X error for an area that leaves the screen, so the area is cut
		// first. On a screen 1280 wide, x 1270 with width 50 leaves 1270 to 1280, ten pixels; an
		// area wholly outside gives no image.
		int left = std::max(wanted.x, 0);
		int top = std::max(wanted.y, 0);
		int right = std::min(wanted.x + wanted.width, screen.width);
		int bottom = std::min(wanted.y + wanted.height, screen.height);
		XImage* image = right > left && bottom > top
			? XGetImage(display, root, left, top, unsigned(right - left), unsigned(bottom - top),
				AllPlanes, ZPixmap)
			: nullptr;
		if (image != nullptr) {
			surface = cairo_image_surface_create(CAIRO_FORMAT_RGB24, image->width,
				image->height);
			cairo_surface_flush(surface);
			unsigned char* data = cairo_image_surface_get_data(surface);
			int stride = cairo_image_surface_get_stride(surface);
			// Moves a colour channel down to bit 0 and scales it to 0..255 by its mask. With the
			// five-bit mask 0xf800 the value 31 becomes 255, and 16 becomes 16 * 255 / 31 = 131.
			auto channel = [](unsigned long pixel, unsigned long mask) {
				if (mask == 0)
					return 0u;
				while ((mask & 1) == 0) {
					mask >>= 1;
					pixel >>= 1;
				}
				return unsigned((pixel & mask) * 255 / mask);
			};
			for (int y = 0; y < image->height; y++) {
				// Rows are found by cairo's stride, which may be wider than the pixels. Each RGB24
				// pixel is a native 32-bit word with red in bits 16 to 23.
				auto* row = reinterpret_cast<uint32_t*>(data + size_t(y) * size_t(stride));
				for (int x = 0; x < image->width; x++) {
					unsigned long pixel = XGetPixel(image, x, y);
					row[x] = channel(pixel, image->red_mask) << 16
						| channel(pixel, image->green_mask) << 8
						| channel(pixel, image->blue_mask);
				}
			}
			// Cairo has to be told about pixels written behind its back, as it had to be flushed
			// before them.
			cairo_surface_mark_dirty(surface);
			XDestroyImage(image);
		}
	}
	XCloseDisplay(display);
	return surface;
}

} // namespace

bool
TakeScreenshot(const std::string& pngPath, std::optional<WindowGeometry> area)
{
	cairo_surface_t* surface = CaptureScreen(area);
	if (surface == nullptr)
		return false;
	bool written = cairo_surface_write_to_png(surface, pngPath.c_str()) == CAIRO_STATUS_SUCCESS;
	cairo_surface_destroy(surface);
	return written;
}

std::optional<unsigned int>
ScreenPixel(int x, int y)
{
	// A point off the screen is cut to nothing, so it gives a null surface and nullopt.
	cairo_surface_t* surface = CaptureScreen(WindowGeometry{x, y, 1, 1});
	if (surface == nullptr)
		return std::nullopt;
	std::optional<unsigned int> pixel;
	if (cairo_image_surface_get_width(surface) == 1 && cairo_image_surface_get_height(surface) == 1) {
		uint32_t value;
		memcpy(&value, cairo_image_surface_get_data(surface), 4);
		// The top byte of an RGB24 pixel is unused, so it is masked off.
		pixel = value & 0xffffff;
	}
	cairo_surface_destroy(surface);
	return pixel;
}

bool
WaitForScreenPixel(int x, int y, unsigned int color, std::chrono::milliseconds deadline)
{
	// A failed capture is nullopt, which equals no colour, so polling goes on. The colour must be
	// plain 0xRRGGBB: bits above those would never match.
	return WaitFor([&] { return ScreenPixel(x, y) == color; }, deadline);
}

std::optional<unsigned int>
PixelOfPng(const std::string& pngPath, int x, int y)
{
	// Cairo returns an error surface rather than null on failure, so the status is checked and the
	// surface destroyed either way.
	cairo_surface_t* image = cairo_image_surface_create_from_png(pngPath.c_str());
	std::optional<unsigned int> pixel;
	if (cairo_surface_status(image) == CAIRO_STATUS_SUCCESS) {
		cairo_surface_flush(image);
		int width = cairo_image_surface_get_width(image);
		int height = cairo_image_surface_get_height(image);
		cairo_format_t format = cairo_image_surface_get_format(image);
		// These two formats hold four bytes a pixel with the colour in the low 24 bits. ARGB32 is
		// premultiplied, so a half-transparent pixel reads darker than its own colour.
		if (x >= 0 && y >= 0 && x < width && y < height
			&& (format == CAIRO_FORMAT_ARGB32 || format == CAIRO_FORMAT_RGB24)) {
			const unsigned char* row = cairo_image_surface_get_data(image)
				+ size_t(y) * size_t(cairo_image_surface_get_stride(image));
			uint32_t value;
			memcpy(&value, row + size_t(x) * 4, 4);
			pixel = value & 0xffffff;
		}
	}
	cairo_surface_destroy(image);
	return pixel;
}
