#ifndef _VIMB_TEST_TREE_H
#define _VIMB_TEST_TREE_H

// Real folders with real images for the viewer's tests.

#include <cairo.h>
#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <optional>
#include <stdexcept>
#include <string>

namespace vimb_test {

namespace fs = std::filesystem;

struct Rgb {
	uint8_t r, g, b;
	bool operator==(const Rgb&) const = default;
};

// A PNG of one colour, written by the drawing library.
inline void
WritePng(const fs::path& path, int width, int height, Rgb color)
{
	fs::create_directories(path.parent_path());
	cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_RGB24, width, height);
	cairo_t* cr = cairo_create(surface);
	cairo_set_source_rgb(cr, color.r / 255.0, color.g / 255.0, color.b / 255.0);
	cairo_paint(cr);
	cairo_destroy(cr);
	cairo_status_t status = cairo_surface_write_to_png(surface, path.c_str());
	cairo_surface_destroy(surface);
	if (status != CAIRO_STATUS_SUCCESS)
		throw std::runtime_error("cannot write " + path.string());
}

// A PNG of one-pixel columns in two colours by turns, first first: scaled down it shows
// their mix, at its own size the stripes.
inline void
WriteStripedPng(const fs::path& path, int width, int height, Rgb first, Rgb second)
{
	fs::create_directories(path.parent_path());
	cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_RGB24, width, height);
	cairo_t* cr = cairo_create(surface);
	for (int x = 0; x < width; x++) {
		const Rgb& color = x % 2 == 0 ? first : second;
		cairo_set_source_rgb(cr, color.r / 255.0, color.g / 255.0, color.b / 255.0);
		cairo_rectangle(cr, x, 0, 1, height);
		cairo_fill(cr);
	}
	cairo_destroy(cr);
	cairo_status_t status = cairo_surface_write_to_png(surface, path.c_str());
	cairo_surface_destroy(surface);
	if (status != CAIRO_STATUS_SUCCESS)
		throw std::runtime_error("cannot write " + path.string());
}

inline void
WriteText(const fs::path& path, const std::string& text)
{
	fs::create_directories(path.parent_path());
	std::ofstream(path) << text;
}

// Seconds since the epoch as both access and modification time.
inline void
SetTimes(const fs::path& path, time_t seconds)
{
	struct timespec times[2] = { { seconds, 0 }, { seconds, 0 } };
	if (utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW) != 0)
		throw std::runtime_error("cannot set times of " + path.string());
}

inline void
SetMimeType(const fs::path& path, const std::string& type)
{
	if (setxattr(path.c_str(), "user.mime_type", type.data(), type.size(), 0) != 0)
		throw std::runtime_error("cannot set the type of " + path.string());
}

// A temporary folder, removed with everything in it at the end.
class TempDir {
public:
	TempDir()
	{
		std::string pattern = (fs::temp_directory_path() / "vimb-test-XXXXXX").string();
		if (mkdtemp(pattern.data()) == nullptr)
			throw std::runtime_error("cannot make a temporary folder");
		// The canonical form, as paths of entries come back that way.
		fPath = fs::canonical(pattern);
	}
	~TempDir()
	{
		std::error_code ignored;
		fs::remove_all(fPath, ignored);
	}
	TempDir(const TempDir&) = delete;
	TempDir& operator=(const TempDir&) = delete;

	const fs::path& Path() const { return fPath; }
	fs::path operator/(const std::string& relative) const { return fPath / relative; }

private:
	fs::path fPath;
};

// HOME and XDG_CONFIG_HOME point into a fresh temporary folder for the life of the object.
class FreshHome {
public:
	FreshHome()
		:
		fHome(fRoot / "home"),
		fConfig(fRoot / "config")
	{
		fs::create_directories(fHome);
		fs::create_directories(fConfig);
		_Save("HOME", fOldHome);
		_Save("XDG_CONFIG_HOME", fOldConfig);
		setenv("HOME", fHome.c_str(), 1);
		setenv("XDG_CONFIG_HOME", fConfig.c_str(), 1);
	}
	~FreshHome()
	{
		_Restore("HOME", fOldHome);
		_Restore("XDG_CONFIG_HOME", fOldConfig);
	}

	const fs::path& Root() const { return fRoot.Path(); }
	const fs::path& Home() const { return fHome; }
	const fs::path& Config() const { return fConfig; }
	fs::path SettingsPath() const { return fConfig / "dorvakin" / "Vimb"; }

private:
	struct Saved {
		bool set = false;
		std::string value;
	};

	static void _Save(const char* name, Saved& saved)
	{
		if (const char* value = getenv(name)) {
			saved.set = true;
			saved.value = value;
		}
	}
	static void _Restore(const char* name, const Saved& saved)
	{
		if (saved.set)
			setenv(name, saved.value.c_str(), 1);
		else
			unsetenv(name);
	}

	TempDir fRoot;
	fs::path fHome;
	fs::path fConfig;
	Saved fOldHome;
	Saved fOldConfig;
};

// A fresh home as above, and a runtime folder of its own (XDG_RUNTIME_DIR, mode 0700), so that
// the programs a test starts meet no single-launch socket of another test's.
class FreshUser : public FreshHome {
public:
	FreshUser()
		:
		fRuntime(Root() / "run")
	{
		fs::create_directories(fRuntime);
		chmod(fRuntime.c_str(), 0700);
		if (const char* old = getenv("XDG_RUNTIME_DIR"))
			fOldRuntime = old;
		setenv("XDG_RUNTIME_DIR", fRuntime.c_str(), 1);
	}
	~FreshUser()
	{
		if (fOldRuntime)
			setenv("XDG_RUNTIME_DIR", fOldRuntime->c_str(), 1);
		else
			unsetenv("XDG_RUNTIME_DIR");
	}

	const fs::path& Runtime() const { return fRuntime; }

private:
	fs::path fRuntime;
	std::optional<std::string> fOldRuntime;
};

// A small tree of folders with images, in a fresh temporary folder:
//   tree/alpha/  p.png q.png
//   tree/pics/   a.png b.png c.png d.png e.png notes.txt, and inner/ with m.png
//   tree/zeta/   y.png z.png
// The tree folder itself holds no image.
struct ImageTree {
	explicit ImageTree(const fs::path& root)
		:
		tree(root / "tree"),
		alpha(tree / "alpha"),
		pics(tree / "pics"),
		inner(pics / "inner"),
		zeta(tree / "zeta")
	{
		const Rgb colors[] = { {255, 0, 0}, {0, 255, 0}, {0, 0, 255}, {255, 255, 0},
			{0, 255, 255} };
		int index = 0;
		for (const char* name : { "a.png", "b.png", "c.png", "d.png", "e.png" }) {
			WritePng(pics / name, 20 + 10 * index, 20, colors[index]);
			index++;
		}
		WriteText(pics / "notes.txt", "not an image");
		WritePng(inner / "m.png", 16, 16, {128, 0, 128});
		WritePng(alpha / "p.png", 16, 16, {10, 10, 10});
		WritePng(alpha / "q.png", 16, 16, {20, 20, 20});
		WritePng(zeta / "y.png", 16, 16, {30, 30, 30});
		WritePng(zeta / "z.png", 16, 16, {40, 40, 40});
	}

	// What the title says in a folder without images.
	static std::string NoImage(const fs::path& folder) { return folder.string() + " -- No Image"; }

	fs::path tree;
	fs::path alpha;
	fs::path pics;
	fs::path inner;
	fs::path zeta;
};

} // namespace vimb_test

#endif
