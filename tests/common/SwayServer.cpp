/*
 * Runs sway headless for a test and drives it through command-line tools: swaymsg for the window
 * tree and commands, wtype for keys, grim for screenshots. Start() writes a config into a private
 * folder, launches sway, waits for its sockets and then exports the variables that later tool
 * calls need, so it must succeed before any query. Replies about windows pass through a small JSON
 * reader and are flattened into a list. Stop() ends the processes, restores the environment and
 * deletes the folder.
 */
#include "SwayServer.h"

#include <cairo.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>

#include "XServer.h"

namespace fs = std::filesystem;

namespace {

// Just enough JSON for sway's tree: objects, arrays, strings, numbers, true, false, null.
struct Json {
	// Tells which of the value fields below counts; the others keep their defaults.
	enum Kind { kNull, kBool, kNumber, kString, kArray, kObject } kind = kNull;
	bool boolean = false;
	double number = 0;
	std::string text;
	std::vector<Json> items;
	std::map<std::string, Json> members;

	// The pointer leads into this value's own map, so it lives no longer than the value. A value
	// that is not an object has no members and gives null.
	const Json* Member(const std::string& name) const
	{
		auto found = members.find(name);
		return found != members.end() ? &found->second : nullptr;
	}
	std::string String(const std::string& name) const
	{
		const Json* member = Member(name);
		return member != nullptr && member->kind == kString ? member->text : std::string();
	}
	// A missing member and one of another type both read as 0, so callers cannot tell them from a
	// real 0.
	double Number(const std::string& name) const
	{
		const Json* member = Member(name);
		return member != nullptr && member->kind == kNumber ? member->number : 0;
	}
	bool Bool(const std::string& name) const
	{
		const Json* member = Member(name);
		return member != nullptr && member->kind == kBool && member->boolean;
	}
};

// A recursive-descent reader that keeps a reference to the text, which must outlive it. A failed
// Read() may leave the value partly filled, so its result has to be checked. Text after the first
// complete value is not looked at.
class JsonReader {
public:
	explicit JsonReader(const std::string& text) : fText(text) {}

	bool Read(Json* value, int depth = 0)
	{
		_Space();
		// The outermost value has depth 0, so nesting past depth 64 fails here instead of using up
		// the stack.
		if (fAt >= fText.size() || depth > 64)
			return false;
		char c = fText[fAt];
		if (c == '{') {
			value->kind = Json::kObject;
			fAt++;
			_Space();
			if (_Take('}'))
				return true;
			do {
				Json key;
				_Space();
				// The comma operator skips the spaces before the colon, and only once the key has
				// been read.
				if (!_String(&key.text) || (_Space(), !_Take(':')))
					return false;
				if (!Read(&value->members[key.text], depth + 1))
					return false;
				_Space();
			} while (_Take(','));
			return _Take('}');
		}
		if (c == '[') {
			value->kind = Json::kArray;
			fAt++;
			_Space();
			if (_Take(']'))
				return true;
			// The new item is filled in place; nested reads grow the item's own containers, not
			// this vector, so the pointer to it holds. In "[1,]" the read after the comma meets
			// "]", which is no value, and fails.
			do {
				value->items.emplace_back();
				if (!Read(&value->items.back(), depth + 1))
					return false;
				_Space();
			} while (_Take(','));
			return _Take(']');
		}
		if (c == '"') {
			value->kind = Json::kString;
			return _String(&value->text);
		}
		for (const char* word : {"true", "false", "null"}) {
			if (fText.compare(fAt, strlen(word), word) == 0) {
				fAt += strlen(word);
				value->kind = word[0] == 'n' ? Json::kNull : Json::kBool;
				value->boolean = word[0] == 't';
				return true;
			}
		}
		char* end = nullptr;
		// strtod finds the end of the number itself; an end that has not moved means there was no
		// number here.
		value->number = strtod(fText.c_str() + fAt, &end);
		if (end == fText.c_str() + fAt)
			return false;
		value->kind = Json::kNumber;
		fAt = size_t(end - fText.c_str());
		return true;
	}

private:
	void _Space()
	{
		while (fAt < fText.size() && isspace(static_cast<unsigned char>(fText[fAt])))
			fAt++;
	}
	bool _Take(char c)
	{
		if (fAt < fText.size() && fText[fAt] == c) {
			fAt++;
			return true;
		}
		return false;
	}
	// Appends the unescaped text to out, and succeeds only when the closing quote is there.
	bool _String(std::string* out)
	{
		if (!_Take('"'))
			return false;
		while (fAt < fText.size() && fText[fAt] != '"') {
			char c = fText[fAt++];
			if (c != '\\') {
				out->push_back(c);
				continue;
			}
			if (fAt >= fText.size())
				return false;
			char escaped = fText[fAt++];
			switch (escaped) {
				case 'n': out->push_back('\n'); break;
				case 't': out->push_back('\t'); break;
				case 'r': out->push_back('\r'); break;
				case 'b': out->push_back('\b'); break;
				case 'f': out->push_back('\f'); break;
				case 'u':
				{
					if (fAt + 4 > fText.size())
						return false;
					unsigned code = unsigned(strtoul(fText.substr(fAt, 4).c_str(), nullptr, 16));
					fAt += 4;
					// Titles in the tests are plain; other characters are kept as UTF-8.
					if (code < 0x80) {
						out->push_back(char(code));
					} else if (code < 0x800) {
						out->push_back(char(0xc0 | (code >> 6)));
						out->push_back(char(0x80 | (code & 0x3f)));
					} else {
						out->push_back(char(0xe0 | (code >> 12)));
						out->push_back(char(0x80 | ((code >> 6) & 0x3f)));
						out->push_back(char(0x80 | (code & 0x3f)));
					}
					break;
				}
				// Covers the quote, the backslash and the slash, which stand for themselves.
				default: out->push_back(escaped); break;
			}
		}
		return _Take('"');
	}

	const std::string& fText;
	size_t fAt = 0;
};

// Walks the tree depth first, adding a node before its children and the tiled children before the
// floating ones. Nodes without a numeric pid, such as outputs and workspaces, add nothing but are
// still searched.
void
CollectWindows(const Json& node, std::vector<SwayServer::Window>* windows)
{
	if (node.kind != Json::kObject)
		return;
	std::string type = node.String("type");
	if ((type == "con" || type == "floating_con") && node.Member("pid") != nullptr
		&& node.Member("pid")->kind == Json::kNumber) {
		SwayServer::Window window;
		window.pid = int(node.Number("pid"));
		window.appId = node.String("app_id");
		window.shell = node.String("shell");
		window.name = node.String("name");
		if (const Json* rect = node.Member("rect")) {
			window.x = int(rect->Number("x"));
			window.y = int(rect->Number("y"));
			window.width = int(rect->Number("width"));
			window.height = int(rect->Number("height"));
		}
		window.fullScreen = node.Number("fullscreen_mode") != 0;
		window.focused = node.Bool("focused");
		windows->push_back(window);
	}
	for (const char* list : {"nodes", "floating_nodes"}) {
		if (const Json* children = node.Member(list)) {
			for (const Json& child : children->items)
				CollectWindows(child, windows);
		}
	}
}

} // namespace

SwayServer::~SwayServer()
{
	Stop();
}

std::string
SwayServer::Unavailable()
{
	for (const char* program : {"sway", "swaymsg", "grim", "wtype"}) {
		if (!InPath(program))
			return std::string(program) + " is not installed";
	}
	// Only root needs the switch to another user; anyone else runs sway directly.
	if (getuid() == 0 && (getpwnam("nobody") == nullptr || !InPath("setpriv")))
		return "no unprivileged user to run sway as (nobody, with setpriv)";
	return std::string();
}

// On failure the reason is in fError, and what was set up so far is left for Stop() or the
// destructor to clear.
bool
SwayServer::Start()
{
	if (fSway > 0)
		return true;
	char folder[] = "/tmp/vimb-sway-XXXXXX";
	if (mkdtemp(folder) == nullptr) {
		fError = "no runtime folder";
		return false;
	}
	// Kept as soon as the folder exists, so that a failure further on still gets it removed.
	fRuntime = folder;
	std::string config = fRuntime + "/config";
	{
		// The inner scope closes the file, so the whole config is on disk before sway reads it.
		std::ofstream file(config);
		file << "output HEADLESS-1 resolution " << kWidth << "x" << kHeight << " scale "
			<< kScale << "\n"
			"xwayland disable\n"
			"focus_on_window_activation focus\n"
			"default_border none\n"
			"default_floating_border none\n"
			// Windows keep their own size, as under a stacking window manager.
			"for_window [app_id=\"vimb\"] floating enable\n";
	}
	std::vector<std::string> command;
	const passwd* nobody = getuid() == 0 ? getpwnam("nobody") : nullptr;
	if (nobody != nullptr) {
		// sway makes its sockets in this folder and reads the config from it, so both must belong
		// to the user it runs as.
		if (chown(folder, nobody->pw_uid, nobody->pw_gid) != 0
			|| chown(config.c_str(), nobody->pw_uid, nobody->pw_gid) != 0) {
			fError = "cannot hand the runtime folder to nobody";
			return false;
		}
		// The parent-death signal goes with the change of user, so setpriv sets it again.
		command = {"setpriv", "--reuid=" + std::to_string(nobody->pw_uid),
			"--regid=" + std::to_string(nobody->pw_gid), "--clear-groups",
			"--pdeathsig=SIGTERM", "--"};
	}
	chmod(folder, 0700);
	// env -i empties the environment, so the search path has to be handed over for sway to be
	// found.
	const std::string path = getenv("PATH") != nullptr ? getenv("PATH") : "/usr/bin:/bin";
	// Starting from an empty environment keeps the variables of a surrounding desktop session away
	// from sway. The headless backend and the pixman software renderer do without a screen or a
	// GPU.
	for (const std::string& part : {std::string("env"), std::string("-i"), "PATH=" + path,
			"HOME=" + fRuntime, "XDG_RUNTIME_DIR=" + fRuntime,
			std::string("WLR_BACKENDS=headless"), std::string("WLR_LIBINPUT_NO_DEVICES=1"),
			std::string("WLR_RENDERER=pixman"), std::string("sway"), std::string("-c"),
			config})
		command.push_back(part);
	fSway = StartServer(command);

	std::string ipc;
	// An early exit of sway also ends the wait, to save the full 20 seconds; that is why the
	// result is checked again below.
	bool up = WaitFor([&] {
		if (ServerExited(fSway))
			return true;
		std::error_code error;
		for (const auto& entry : fs::directory_iterator(fRuntime, error)) {
			std::string name = entry.path().filename().string();
			// The lock file beside the socket, such as wayland-1.lock for wayland-1, shares its
			// prefix and must not be taken for it.
			if (name.rfind("wayland-", 0) == 0 && name.find(".lock") == std::string::npos)
				fSocket = entry.path().string();
			if (name.rfind("sway-ipc.", 0) == 0)
				ipc = entry.path().string();
		}
		return !fSocket.empty() && !ipc.empty();
	}, std::chrono::seconds(20));
	if (!up || ServerExited(fSway) || fSocket.empty() || ipc.empty()) {
		fError = "sway did not start";
		return false;
	}
	// The old values are copied before setenv replaces them. The flag keeps an unset variable
	// apart from an empty one, so that Stop() can unset it again.
	for (const char* name : {"WAYLAND_DISPLAY", "SWAYSOCK", "VIMB_DISPLAY"}) {
		const char* old = getenv(name);
		fSaved.push_back({name, old != nullptr, old != nullptr ? old : ""});
	}
	setenv("WAYLAND_DISPLAY", fSocket.c_str(), 1);
	setenv("SWAYSOCK", ipc.c_str(), 1);
	setenv("VIMB_DISPLAY", "wayland", 1);
	// Up once it answers and shows its output at its scale.
	bool answers = WaitFor([&] {
		int status = -1;
		std::string outputs = RunCommand({"swaymsg", "-t", "get_outputs", "-r"}, &status);
		// This matches a prefix, so a scale of 2 is found whether it is printed as 2 or as 2.0.
		return status == 0 && outputs.find("\"scale\": " + std::to_string(kScale)) != std::string::npos;
	}, std::chrono::seconds(20));
	if (!answers) {
		fError = "sway does not answer on " + ipc;
		return false;
	}
	// wtype sleeps for 3600000 ms, an hour, and its virtual keyboard stays on the seat as long as
	// it runs.
	fKeyboard = StartServer({"wtype", "-s", "3600000"});
	bool keyboard = WaitFor([&] {
		int status = -1;
		std::string inputs = RunCommand({"swaymsg", "-t", "get_inputs", "-r"}, &status);
		return status == 0 && inputs.find("\"keyboard\"") != std::string::npos;
	}, std::chrono::seconds(20));
	if (!keyboard) {
		fError = "no virtual keyboard on the seat";
		return false;
	}
	return true;
}

// The keyboard goes before sway, whose client it is, and the folder goes last because sway's
// sockets are in it.
void
SwayServer::Stop()
{
	if (fKeyboard > 0)
		StopServer(fKeyboard);
	if (fSway > 0)
		StopServer(fSway);
	for (const Saved& saved : fSaved) {
		if (saved.had)
			setenv(saved.name, saved.value.c_str(), 1);
		else
			unsetenv(saved.name);
	}
	fSaved.clear();
	if (!fRuntime.empty()) {
		std::error_code ignored;
		fs::remove_all(fRuntime, ignored);
		fRuntime.clear();
	}
	fSocket.clear();
}

// Asks sway anew on every call. An empty list can mean no windows, but also that swaymsg failed or
// its reply could not be read.
std::vector<SwayServer::Window>
SwayServer::Windows() const
{
	std::vector<Window> windows;
	int status = -1;
	std::string tree = RunCommand({"swaymsg", "-t", "get_tree", "-r"}, &status);
	Json root;
	if (status != 0 || !JsonReader(tree).Read(&root))
		return windows;
	CollectWindows(root, &windows);
	return windows;
}

std::optional<SwayServer::Window>
SwayServer::WindowOf(pid_t pid) const
{
	for (const Window& window : Windows()) {
		if (window.pid == pid)
			return window;
	}
	return std::nullopt;
}

bool
SwayServer::Command(const std::string& command) const
{
	int status = -1;
	RunCommand({"swaymsg", command}, &status);
	return status == 0;
}

bool
SwayServer::Type(const std::vector<std::string>& arguments) const
{
	std::vector<std::string> command = {"wtype"};
	for (const std::string& argument : arguments) {
		// "-k Right" is two arguments.
		size_t space = argument.find(' ');
		// Splits an option at its first space: "-k Right" becomes "-k" and "Right", while text
		// such as "a b" stays whole because it has no leading dash.
		if (argument.size() > 1 && argument[0] == '-' && space != std::string::npos) {
			command.push_back(argument.substr(0, space));
			command.push_back(argument.substr(space + 1));
		} else {
			command.push_back(argument);
		}
	}
	int status = -1;
	RunCommand(command, &status);
	return status == 0;
}

// Gives nothing when grim fails, the PNG cannot be read or its pixels are not 32-bit RGB.
std::optional<SwayServer::Shot>
SwayServer::Screenshot() const
{
	std::string path = fRuntime + "/shot.png";
	int status = -1;
	RunCommand({"grim", path}, &status);
	if (status != 0)
		return std::nullopt;
	// On failure cairo returns a surface in an error state rather than null, so the status is
	// checked and the surface is destroyed either way.
	cairo_surface_t* image = cairo_image_surface_create_from_png(path.c_str());
	unlink(path.c_str());
	std::optional<Shot> shot;
	if (cairo_surface_status(image) == CAIRO_STATUS_SUCCESS) {
		cairo_surface_flush(image);
		cairo_format_t format = cairo_image_surface_get_format(image);
		if (format == CAIRO_FORMAT_ARGB32 || format == CAIRO_FORMAT_RGB24) {
			shot.emplace();
			shot->width = cairo_image_surface_get_width(image);
			shot->height = cairo_image_surface_get_height(image);
			const unsigned char* data = cairo_image_surface_get_data(image);
			int stride = cairo_image_surface_get_stride(image);
			// Rows are packed without padding, as Shot::At() expects: pixel (x, y) is at y * width
			// + x.
			shot->pixels.resize(size_t(shot->width) * size_t(shot->height));
			for (int y = 0; y < shot->height; y++) {
				// The stride counts bytes and may exceed four per pixel, so the row is found in
				// bytes before it is read as 32-bit pixels.
				const auto* row = reinterpret_cast<const uint32_t*>(data + size_t(y) * size_t(stride));
				// The mask drops the top byte, which is alpha or unused: 0xff336699 becomes
				// 0x336699.
				for (int x = 0; x < shot->width; x++)
					shot->pixels[size_t(y) * size_t(shot->width) + size_t(x)] = row[x] & 0xffffff;
			}
		}
	}
	cairo_surface_destroy(image);
	return shot;
}
