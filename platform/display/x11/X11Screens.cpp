/*
 * Reads what a display knows about its screens over the connection passed in, and keeps nothing
 * between calls. QueryDock() builds on QueryScreens() to cut the dock to the main screen.
 * Monitors, profile and resources come through Xlib, while the dock search uses XCB on the same
 * connection, because XCB separates sending a request from reading its reply.
 */
#include "X11Screens.h"

#include <X11/Xlib-xcb.h>
#include <X11/extensions/Xrandr.h>
#include <xcb/xcb.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>

namespace BPrivate::x11 {

std::vector<BRect>
QueryScreens(Display* display, int32* mainScreen)
{
	std::vector<BRect> frames;
	*mainScreen = 0;
	Window root = DefaultRootWindow(display);
	int eventBase, errorBase, major = 0, minor = 0;
	// Monitors came with RandR 1.5, so 1.4 goes to the fallback below, while 1.5 and 2.0 pass.
	if (XRRQueryExtension(display, &eventBase, &errorBase)
		&& XRRQueryVersion(display, &major, &minor) && (major > 1 || minor >= 5)) {
		int count = 0;
		XRRMonitorInfo* monitors = XRRGetMonitors(display, root, True, &count);
		for (int i = 0; i < count; i++) {
			frames.push_back(RectOf(monitors[i].x, monitors[i].y, monitors[i].width,
				monitors[i].height));
			if (monitors[i].primary)
				*mainScreen = i;
		}
		if (monitors != nullptr)
			XRRFreeMonitors(monitors);
	}
	// Covers a missing or old extension as well as an empty monitor list. The result holds at
	// least one frame, so callers can index it with mainScreen without a check.
	if (frames.empty()) {
		int screen = DefaultScreen(display);
		frames.push_back(RectOf(0, 0, DisplayWidth(display, screen),
			DisplayHeight(display, screen)));
	}
	return frames;
}

bool
QueryScreenProfile(Display* display, std::vector<uint8>* profile, size_t maxSize)
{
	// True looks for an existing atom without creating it: if the name was never interned, no such
	// property can be set.
	Atom name = XInternAtom(display, "_ICC_PROFILE", True);
	if (name == None)
		return false;
	Atom type;
	int format;
	unsigned long count, after;
	unsigned char* data = nullptr;
	// The length counts units of four bytes and reaches past maxSize. With maxSize 10 it asks for
	// 3 units, or 12 bytes: a profile of 11 bytes arrives whole and is turned down by the count,
	// one of 13 leaves after at 1.
	if (XGetWindowProperty(display, DefaultRootWindow(display), name, 0, long(maxSize / 4 + 1),
			False, AnyPropertyType, &type, &format, &count, &after, &data) != Success)
		return false;
	bool found = data != nullptr && format == 8 && after == 0 && count > 0 && count <= maxSize;
	if (found)
		profile->assign(data, data + count);
	if (data != nullptr)
		XFree(data);
	return found;
}

// A desktop has dozens of windows: the requests of each step go out together and their
// replies are read afterwards, so the walk takes four round trips, not one per window.
bool
QueryDock(Display* display, BRect* frame)
{
	int32 mainScreen;
	std::vector<BRect> screens = QueryScreens(display, &mainScreen);
	BRect screen = screens[size_t(mainScreen)];
	xcb_connection_t* connection = XGetXCBConnection(display);
	// Windows may go away during the walk: their errors come back here, not as events.
	xcb_generic_error_t* error = nullptr;
	// An error is an allocation that the caller must free; free() accepts the null left by a reply
	// without one.
	auto dropError = [&error] {
		free(error);
		error = nullptr;
	};
	xcb_window_t root = xcb_window_t(DefaultRootWindow(display));

	auto intern = [connection](const char* name) {
		return xcb_intern_atom(connection, 0, uint16_t(strlen(name)), name);
	};
	auto atomOf = [&](xcb_intern_atom_cookie_t cookie) {
		xcb_intern_atom_reply_t* reply = xcb_intern_atom_reply(connection, cookie, &error);
		dropError();
		xcb_atom_t atom = reply != nullptr ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
		free(reply);
		return atom;
	};
	// Sent together, as none needs another's answer; the client list request further down has to
	// wait for its atom.
	xcb_intern_atom_cookie_t clientListCookie = intern("_NET_CLIENT_LIST");
	xcb_intern_atom_cookie_t typeCookie = intern("_NET_WM_WINDOW_TYPE");
	xcb_intern_atom_cookie_t dockCookie = intern("_NET_WM_WINDOW_TYPE_DOCK");
	xcb_query_tree_cookie_t rootTree = xcb_query_tree(connection, root);
	xcb_atom_t clientList = atomOf(clientListCookie);
	xcb_atom_t windowType = atomOf(typeCookie);
	xcb_atom_t dockType = atomOf(dockCookie);

	// The windows the window manager lists, then the top-level windows and their children:
	// docks that it does not list.
	auto windowsOf = [&](xcb_get_property_cookie_t cookie) {
		std::vector<xcb_window_t> windows;
		xcb_get_property_reply_t* reply = xcb_get_property_reply(connection, cookie, &error);
		dropError();
		if (reply != nullptr && reply->format == 32 && reply->type == XCB_ATOM_WINDOW) {
			auto* items = static_cast<xcb_window_t*>(xcb_get_property_value(reply));
			int count = xcb_get_property_value_length(reply) / 4;
			windows.assign(items, items + count);
		}
		free(reply);
		return windows;
	};
	xcb_get_property_cookie_t listed = xcb_get_property(connection, 0, root, clientList,
		XCB_ATOM_WINDOW, 0, 4096);
	std::vector<xcb_window_t> topLevel;
	xcb_query_tree_reply_t* tree = xcb_query_tree_reply(connection, rootTree, &error);
	dropError();
	if (tree != nullptr) {
		xcb_window_t* children = xcb_query_tree_children(tree);
		topLevel.assign(children, children + xcb_query_tree_children_length(tree));
		free(tree);
	}
	std::vector<xcb_query_tree_cookie_t> trees;
	trees.reserve(topLevel.size());
	for (xcb_window_t window : topLevel)
		trees.push_back(xcb_query_tree(connection, window));
	// Without the atom the request fails, and the list is empty.
	std::vector<xcb_window_t> candidates = windowsOf(listed);
	// trees and topLevel share their index. A window that the manager lists can come up here
	// again, which costs requests but does no harm, as the first match wins.
	for (size_t i = 0; i < topLevel.size(); i++) {
		candidates.push_back(topLevel[i]);
		tree = xcb_query_tree_reply(connection, trees[i], &error);
		dropError();
		if (tree != nullptr) {
			xcb_window_t* children = xcb_query_tree_children(tree);
			candidates.insert(candidates.end(), children,
				children + xcb_query_tree_children_length(tree));
			free(tree);
		}
	}
	// Tested only after the replies to the earlier requests have been read, so that none stays
	// queued on a connection that may serve further queries.
	if (windowType == XCB_ATOM_NONE || dockType == XCB_ATOM_NONE)
		return false;

	std::vector<xcb_get_property_cookie_t> types;
	types.reserve(candidates.size());
	for (xcb_window_t candidate : candidates) {
		types.push_back(xcb_get_property(connection, 0, candidate, windowType, XCB_ATOM_ATOM,
			0, 4096));
	}
	std::vector<xcb_window_t> docks;
	// A window may name several types in order of preference; the dock type counts at any place in
	// the list.
	for (size_t i = 0; i < candidates.size(); i++) {
		xcb_get_property_reply_t* reply = xcb_get_property_reply(connection, types[i], &error);
		dropError();
		if (reply != nullptr && reply->format == 32 && reply->type == XCB_ATOM_ATOM) {
			auto* items = static_cast<xcb_atom_t*>(xcb_get_property_value(reply));
			int count = xcb_get_property_value_length(reply) / 4;
			if (std::find(items, items + count, dockType) != items + count)
				docks.push_back(candidates[i]);
		}
		free(reply);
	}

	struct Asked {
		xcb_get_window_attributes_cookie_t attributes;
		xcb_get_geometry_cookie_t geometry;
		xcb_translate_coordinates_cookie_t position;
	};
	std::vector<Asked> asked;
	asked.reserve(docks.size());
	for (xcb_window_t dock : docks) {
		asked.push_back({xcb_get_window_attributes(connection, dock),
			xcb_get_geometry(connection, dock),
			xcb_translate_coordinates(connection, dock, root, 0, 0)});
	}
	bool found = false;
	// The loop goes on after a match so that the remaining replies are taken off the connection
	// and freed.
	for (const Asked& each : asked) {
		xcb_get_window_attributes_reply_t* attributes = xcb_get_window_attributes_reply(
			connection, each.attributes, &error);
		dropError();
		xcb_get_geometry_reply_t* geometry = xcb_get_geometry_reply(connection, each.geometry,
			&error);
		dropError();
		xcb_translate_coordinates_reply_t* position = xcb_translate_coordinates_reply(
			connection, each.position, &error);
		dropError();
		if (!found && attributes != nullptr && geometry != nullptr && position != nullptr
			&& attributes->map_state == XCB_MAP_STATE_VIEWABLE) {
			// A dock outside the main screen gives an invalid intersection and is passed over. On
			// a 1920x1080 screen at 0, 0, a dock 40 high at y 1060 yields the rows 1060 to 1079.
			BRect dock = RectOf(position->dst_x, position->dst_y, geometry->width,
				geometry->height) & screen;
			if (dock.IsValid()) {
				*frame = dock;
				found = true;
			}
		}
		free(attributes);
		free(geometry);
		free(position);
	}
	return found;
}

float
UIScaleOf(Display* display)
{
	constexpr float kLargest = 8;
	const char* gdkScale = getenv("GDK_SCALE");
	if (gdkScale != nullptr && gdkScale[0] != '\0') {
		char* end = nullptr;
		// Whole numbers from 1 to 8 are taken: "2" returns 2, while "1.5" stops at the point and
		// "0" is out of range, so both fall through to Xft.dpi.
		long scale = strtol(gdkScale, &end, 10);
		if (*end == '\0' && scale >= 1 && scale <= long(kLargest))
			return float(scale);
	}
	const char* resources = XResourceManagerString(display);
	if (resources == nullptr)
		return 1;
	// Lines of "name:\tvalue"; the last Xft.dpi counts, as in the resource database.
	float scale = 1;
	const char* line = resources;
	while (*line != '\0') {
		const char* next = strchr(line, '\n');
		size_t length = next != nullptr ? size_t(next - line) : strlen(line);
		constexpr char kName[] = "Xft.dpi:";
		// The line has no terminator of its own, so the value is copied out; strtod() skips
		// newlines and could otherwise read a number from the next line.
		if (length > sizeof(kName) - 1 && length < 64
			&& strncmp(line, kName, sizeof(kName) - 1) == 0) {
			std::string value(line + sizeof(kName) - 1, length - (sizeof(kName) - 1));
			char* end = nullptr;
			double dpi = strtod(value.c_str(), &end);
			while (end != nullptr && (*end == ' ' || *end == '\t'))
				end++;
			// A value outside 48 to 768, or with other text after the number, leaves the scale of
			// an earlier line in place. A value of 144 gives 1.5.
			if (end != nullptr && end != value.c_str() && *end == '\0' && std::isfinite(dpi)
				&& dpi >= 48 && dpi <= 96 * kLargest)
				scale = float(dpi / 96);
		}
		if (next == nullptr)
			break;
		line = next + 1;
	}
	return scale;
}

} // namespace BPrivate::x11
