#ifndef _TEST_CLIENT_WINDOW_H
#define _TEST_CLIENT_WINDOW_H

#include <string>

typedef struct _XDisplay Display;

// A plain window of another X client, on the display in $DISPLAY, for tests that need some
// other program's window in front. It is mapped at once and goes with the object.
class ClientWindow {
public:
	explicit ClientWindow(const std::string& title);
	~ClientWindow();

	ClientWindow(const ClientWindow&) = delete;
	ClientWindow& operator=(const ClientWindow&) = delete;

	// 0 when the display could not be reached.
	unsigned long Id() const { return fWindow; }
	// The server's time now, as a launcher would take it from the user's click.
	unsigned long ServerTime();

private:
	Display* fDisplay = nullptr;
	unsigned long fWindow = 0;
};

// The window that the window manager names active on the root window, 0 when none.
unsigned long ActiveWindow();

#endif
