#include <mutex>

#include "Display.h"
#include "WaylandConnection.h"

namespace BPrivate {

namespace {

using wayland::WaylandConnection;

// Screen queries come from any thread: they share one connection of their own, opened by the
// first and kept (one the compositor dropped is replaced).
class WaylandBackend : public DisplayBackend {
public:
	const char* Name() const override { return "wayland"; }

	std::unique_ptr<DisplayConnection> Connect(status_t* status) override
	{
		std::unique_ptr<WaylandConnection> connection = WaylandConnection::Open(true, false);
		*status = connection != nullptr ? B_OK : B_ERROR;
		return connection;
	}

	status_t GetScreens(std::vector<BRect>* frames, int32* mainScreen) override
	{
		std::lock_guard guard(fLock);
		WaylandConnection* connection = _Queries();
		if (connection == nullptr)
			return B_ERROR;
		*frames = connection->Screens(mainScreen);
		if (frames->empty()) {
			// No output yet (or none at all): one of the usual size, as without monitors.
			frames->push_back(BRect(0, 0, 1279, 799));
			*mainScreen = 0;
		}
		return B_OK;
	}

	void Prepare() override
	{
		std::lock_guard guard(fLock);
		_Queries();
	}

	status_t GetDockFrame(BRect*) override
	{
		// Panels are the compositor's own on Wayland; windows are placed clear of them.
		return B_ENTRY_NOT_FOUND;
	}

private:
	WaylandConnection* _Queries()
	{
		if (fQueries != nullptr && (fQueries->IsLost() || !fQueries->Roundtrip()))
			fQueries.reset();
		if (fQueries == nullptr) {
			fQueries = WaylandConnection::Open(false, true);
			// Each output describes itself in answer to its binding.
			if (fQueries != nullptr && !fQueries->Roundtrip())
				fQueries.reset();
		}
		return fQueries.get();
	}

	std::mutex fLock;
	std::unique_ptr<WaylandConnection> fQueries;
};

} // namespace

std::unique_ptr<DisplayBackend>
MakeWaylandBackend()
{
	return std::make_unique<WaylandBackend>();
}

} // namespace BPrivate
