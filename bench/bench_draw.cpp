// Drawing where users feel it: presenting a window, drawing a photo scaled to fit, and
// getting photo-sized pixel memory.
#include <benchmark/benchmark.h>

#include <cairo.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <random>
#include <string>

#include "Bitmap.h"
#include "Canvas.h"
#include "Display.h"

namespace {

constexpr int kScreenWidth = 1920;
constexpr int kScreenHeight = 1080;
// BRect edges are inclusive pixel positions, so these corners span 6000 by 4000 pixels.
const BRect kPhoto(0, 0, 5999, 3999);

// A private X server for the presentation benchmark when none is given.
class PrivateServer {
public:
	// With DISPLAY already set no server is started and fPid stays -1. Otherwise the child becomes
	// Xvfb, which picks a free display and writes its number to the pipe.
	PrivateServer()
	{
		if (getenv("DISPLAY") != nullptr)
			return;
		int fds[2];
		if (pipe(fds) != 0)
			return;
		fPid = fork();
		if (fPid == 0) {
			int devNull = open("/dev/null", O_RDWR);
			dup2(devNull, STDOUT_FILENO);
			dup2(devNull, STDERR_FILENO);
			close(fds[0]);
			std::string fd = std::to_string(fds[1]);
			execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", "1920x1080x24",
				"-nolisten", "tcp", nullptr);
			// Reached only when the exec fails. _exit skips the exit handlers and stdio buffers
			// copied from the parent.
			_exit(127);
		}
		// The parent must drop its own write end: otherwise a child that dies early would never
		// produce end of file, and the loop below would sit out its timeout.
		close(fds[1]);
		std::string number;
		pollfd wait = {fds[0], POLLIN, 0};
		char buffer[16];
		// The number can arrive in pieces, so reading goes on until its newline. The 20 seconds
		// limit each wait, not the whole loop.
		while (number.find('\n') == std::string::npos && poll(&wait, 1, 20000) > 0) {
			ssize_t length = read(fds[0], buffer, sizeof(buffer));
			if (length <= 0)
				break;
			number.append(buffer, size_t(length));
		}
		close(fds[0]);
		// "99\n" becomes ":99".
		if (!number.empty())
			setenv("DISPLAY", (":" + number.substr(0, number.find('\n'))).c_str(), 1);
	}

	~PrivateServer()
	{
		// The test matters beyond skipping work: kill with -1 would signal every process this user
		// may signal.
		if (fPid > 0) {
			kill(fPid, SIGTERM);
			waitpid(fPid, nullptr, 0);
		}
	}

private:
	pid_t fPid = -1;
};

std::unique_ptr<BBitmap>
MakePhoto()
{
	auto photo = std::make_unique<BBitmap>(kPhoto);
	// The fixed seed gives the same pixels in every run, so timings stay comparable.
	std::mt19937 random(7);
	auto* pixels = static_cast<uint32*>(photo->Bits());
	size_t count = size_t(photo->BitsLength()) / 4;
	for (size_t i = 0; i < count; i++)
		pixels[i] = 0xff000000u | (random() & 0xffffffu);
	return photo;
}

// The destination of a 6000x4000 photo fitted into a 1920x1080 view, as the viewer computes
// it: fractional and centred.
BRect
FittedDestination()
{
	// Height is the tighter limit: 1080 / 4000 = 0.27, against 1920 / 6000 = 0.32 for the width.
	float scale = float(kScreenHeight) / 4000.0f;
	BRect destination(0, 0, 5999 * scale, 3999 * scale);
	// The width is 5999 * 0.27 = 1619.73, so left is (1919 - 1619.73) / 2, about 149.6. The height
	// of 1079.73 puts top at about -0.37.
	destination.OffsetTo((kScreenWidth - 1 - destination.Width()) / 2.0f,
		(kScreenHeight - 1 - destination.Height()) / 2.0f);
	return destination;
}

void
BM_PresentFullFrame(benchmark::State& state)
{
	// Static, because the library may call this function several times while it settles the
	// iteration count. It must come before Connect, since it is what sets DISPLAY.
	static PrivateServer server;
	status_t status;
	std::unique_ptr<BPrivate::DisplayConnection> connection
		= BPrivate::CurrentDisplay().Connect(&status);
	if (connection == nullptr) {
		state.SkipWithError("no display");
		return;
	}
	BPrivate::WindowParams params;
	params.frame = BRect(0, 0, kScreenWidth - 1, kScreenHeight - 1);
	params.title = "bench";
	// Declared after the connection, so it is destroyed before it.
	std::unique_ptr<BPrivate::DisplayWindow> window = connection->CreateWindow(params);
	window->Show();
	{
		// The frame is painted once and the canvas is gone before timing starts, leaving only
		// Present in the loop.
		BPrivate::Canvas canvas(window->BackBuffer());
		canvas.SetOrigin(B_ORIGIN, params.frame);
		canvas.FillRect(params.frame, {40, 80, 120, 255});
	}
	for (auto _ : state)
		window->Present(params.frame);
	// The 64-bit iteration count comes first, so the whole product is computed in 64 bits. One
	// frame is 8,294,400 bytes.
	state.SetBytesProcessed(state.iterations() * kScreenWidth * kScreenHeight * 4);
}
// The server does the copying, so wall time is what counts.
BENCHMARK(BM_PresentFullFrame)->Unit(benchmark::kMillisecond)->UseRealTime();

// Drawing into a 1920x1080 buffer as a window's update does.
template<bool kWarm>
void
BM_ScaledDraw(benchmark::State& state)
{
	std::unique_ptr<BBitmap> photo = MakePhoto();
	cairo_surface_t* target = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, kScreenWidth,
		kScreenHeight);
	BRect destination = FittedDestination();
	BPrivate::Canvas canvas(target);
	canvas.SetOrigin(B_ORIGIN, BRect(0, 0, kScreenWidth - 1, kScreenHeight - 1));
	// This untimed draw lets the timed ones find whatever the first draw leaves in the photo's
	// draw cache.
	if (kWarm)
		canvas.DrawBitmap(photo.get(), destination);
	for (auto _ : state) {
		// Emptying the cache makes each pass a first draw again; the reset itself is inside the
		// measured time.
		if (!kWarm)
			photo->DrawCache().reset();
		canvas.DrawBitmap(photo.get(), destination);
		cairo_surface_flush(target);
	}
	cairo_surface_destroy(target);
}
BENCHMARK(BM_ScaledDraw<false>)->Name("BM_ScaledDrawFirst")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ScaledDraw<true>)->Name("BM_ScaledRedraw")->Unit(benchmark::kMillisecond);

// What the good filter costs when it has to do all the shrinking itself.
void
BM_ScaledDrawGoodFilterOnly(benchmark::State& state)
{
	std::unique_ptr<BBitmap> photo = MakePhoto();
	cairo_surface_t* target = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, kScreenWidth,
		kScreenHeight);
	BRect destination = FittedDestination();
	cairo_t* cairo = cairo_create(target);
	for (auto _ : state) {
		// Without the save and restore, each pass would translate and scale on top of the previous
		// one.
		cairo_save(cairo);
		cairo_translate(cairo, destination.left, destination.top);
		// Width() is right minus left, one less than the pixels covered, hence the + 1: 1620.73 /
		// 6000 is about 0.2701.
		cairo_scale(cairo, (destination.Width() + 1) / 6000.0, (destination.Height() + 1) / 4000.0);
		cairo_set_source_surface(cairo, photo->Surface(), 0, 0);
		// Setting a source surface creates a new pattern with the default filter, so the filter
		// has to be set after it, in every pass.
		cairo_pattern_set_filter(cairo_get_source(cairo), CAIRO_FILTER_GOOD);
		cairo_paint(cairo);
		cairo_restore(cairo);
		cairo_surface_flush(target);
	}
	cairo_destroy(cairo);
	cairo_surface_destroy(target);
}
BENCHMARK(BM_ScaledDrawGoodFilterOnly)->Unit(benchmark::kMillisecond);

// A decoder writes every pixel of a new bitmap; the first touch of fresh memory faults in
// every page.
void
BM_PhotoBitmapAfterOneWasFreed(benchmark::State& state)
{
	// One bitmap is made and freed before timing, so even the first pass follows a free.
	delete new BBitmap(kPhoto);
	for (auto _ : state) {
		BBitmap bitmap(kPhoto);
		memset(bitmap.Bits(), 0x80, size_t(bitmap.BitsLength()));
		benchmark::DoNotOptimize(bitmap.Bits());
	}
}
BENCHMARK(BM_PhotoBitmapAfterOneWasFreed)->Unit(benchmark::kMillisecond);

void
BM_PhotoBitmapInFreshMemory(benchmark::State& state)
{
	// 96,000,000 bytes, the photo at four bytes a pixel.
	size_t size = size_t(6000) * 4000 * 4;
	for (auto _ : state) {
		void* memory = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS,
			-1, 0);
		memset(memory, 0x80, size);
		benchmark::DoNotOptimize(memory);
		// Unmapping gives the pages back, so the next pass faults them in again.
		munmap(memory, size);
	}
}
BENCHMARK(BM_PhotoBitmapInFreshMemory)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
