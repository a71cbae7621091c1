/*
 * Installs the display's colour profile once, checking an atomic flag before and under a mutex.
 */
#include "ScreenProfile.h"

#include <atomic>
#include <mutex>
#include <vector>

#include "ColorConversion.h"
#include "Display.h"

namespace BPrivate {

void
TakeScreenProfile()
{
	static std::atomic<bool> sTaken{false};
	static std::mutex sLock;
	if (sTaken.load(std::memory_order_acquire))
		return;
	std::lock_guard guard(sLock);
	if (sTaken.load(std::memory_order_relaxed))
		return;
	DisplayBackend* display = ChosenDisplay();
	// The flag stays clear, so a later call tries again.
	if (display == nullptr)
		return;
	std::vector<uint8> profile;
	if (display->GetScreenProfile(&profile) == B_OK)
		SetOutputProfile(profile.data(), profile.size());
	// Set even if the display gave no profile, so that is not retried.
	sTaken.store(true, std::memory_order_release);
}

} // namespace BPrivate
