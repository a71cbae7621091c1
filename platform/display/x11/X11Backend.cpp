/*
 * Implements the display backend for X11. Connect opens a display and hands it to a new
 * X11Connection, while the screen, dock and profile queries run as callbacks on one
 * QueryConnection that lives as long as the backend. The callbacks write through the caller's
 * pointers, and the returned status tells whether the result counts.
 */
#include "Display.h"

#include <cstdio>
#include <errno.h>

#include "X11Connection.h"
#include "X11QueryConnection.h"
#include "X11Screens.h"

namespace BPrivate {

namespace {

using namespace x11;

class X11Backend : public DisplayBackend {
public:
	const char* Name() const override { return "x11"; }

	std::unique_ptr<DisplayConnection> Connect(status_t* status) override
	{
		auto loss = std::make_unique<LossState>();
		loss->report = true;
		Display* display = OpenDisplay(true, loss.get());
		if (display == nullptr) {
			*status = B_ERROR;
			return nullptr;
		}
		auto connection = std::make_unique<X11Connection>(display, std::move(loss));
		// Returning from here destroys the connection, whose destructor closes the display.
		if (!connection->IsUsable()) {
			fprintf(stderr, "%s: cannot open a window: the display offers no 24-bit colour\n",
				program_invocation_short_name);
			*status = B_NOT_ALLOWED;
			return nullptr;
		}
		*status = B_OK;
		return connection;
	}

	status_t GetScreens(std::vector<BRect>* frames, int32* mainScreen) override
	{
		return fQueries.Run([&](Display* display) {
			*frames = QueryScreens(display, mainScreen);
			return B_OK;
		});
	}

	status_t GetDockFrame(BRect* frame) override
	{
		return fQueries.Run([&](Display* display) {
			return QueryDock(display, frame) ? B_OK : B_ENTRY_NOT_FOUND;
		});
	}

	status_t GetScreenProfile(std::vector<uint8>* profile) override
	{
		profile->clear();
		status_t status = fQueries.Run([&](Display* display) {
			constexpr size_t kMaxProfile = size_t(4) << 20;
			return QueryScreenProfile(display, profile, kMaxProfile) ? B_OK
				: B_ENTRY_NOT_FOUND;
		});
		// The callback itself returns only B_OK or B_ENTRY_NOT_FOUND, so B_ERROR comes from Run;
		// bytes the callback had already stored are dropped then.
		if (status == B_ERROR)
			profile->clear();
		return status;
	}

	void Prepare() override
	{
		fQueries.Run([](Display*) { return B_OK; });
	}

private:
	QueryConnection fQueries;
};

} // namespace

std::unique_ptr<DisplayBackend>
MakeX11Backend()
{
	return std::make_unique<X11Backend>();
}

} // namespace BPrivate
