/*
 * Opens an X connection of its own with one mapped window that asks for the keyboard focus, and
 * finds the active window through xdotool. Without a display the object stays empty and
 * ServerTime() gives 0.
 */
#include "ClientWindow.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <cstdlib>

#include "XServer.h"

ClientWindow::ClientWindow(const std::string& title)
{
	fDisplay = XOpenDisplay(nullptr);
	if (fDisplay == nullptr)
		return;
	Window root = DefaultRootWindow(fDisplay);
	fWindow = XCreateSimpleWindow(fDisplay, root, 300, 300, 400, 300, 0, 0, 0xffffff);
	XSelectInput(fDisplay, fWindow, PropertyChangeMask);
	XStoreName(fDisplay, fWindow, title.c_str());
	XWMHints hints = {};
	hints.flags = InputHint;
	hints.input = True;
	XSetWMHints(fDisplay, fWindow, &hints);
	XMapRaised(fDisplay, fWindow);
	XSync(fDisplay, False);
}

ClientWindow::~ClientWindow()
{
	if (fDisplay == nullptr)
		return;
	XDestroyWindow(fDisplay, fWindow);
	XCloseDisplay(fDisplay);
}

unsigned long
ClientWindow::ServerTime()
{
	if (fDisplay == nullptr)
		return 0;
	Atom probe = XInternAtom(fDisplay, "CLIENT_WINDOW_TIME", False);
	// Appending zero bytes leaves the property's data alone but still makes the server send a
	// PropertyNotify, the event type selected in the constructor, which carries a server
	// timestamp.
	XChangeProperty(fDisplay, fWindow, probe, XA_STRING, 8, PropModeAppend, nullptr, 0);
	XEvent event;
	XWindowEvent(fDisplay, fWindow, PropertyChangeMask, &event);
	return event.xproperty.time;
}

unsigned long
ActiveWindow()
{
	int status = -1;
	std::string output = RunCommand({"xdotool", "getactivewindow"}, &status);
	if (status != 0)
		return 0;
	return strtoul(output.c_str(), nullptr, 10);
}
