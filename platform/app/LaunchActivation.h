#ifndef _LAUNCH_ACTIVATION_H
#define _LAUNCH_ACTIVATION_H

#include <string>

#include "SupportDefs.h"

class BMessage;

namespace BPrivate {

// What a launch gives the window it brings to the front, so that the window manager's focus
// stealing prevention knows the user asked for it: the launch's startup id (from
// DESKTOP_STARTUP_ID, empty when the launcher gave none) and the time of the user's action
// that started it (the server time, taken from the startup id's "_TIME" suffix; 0 when
// unknown, and the window then takes the display's current time). Under Wayland the id is the
// launch's activation token (XDG_ACTIVATION_TOKEN).
struct LaunchActivation {
	static constexpr size_t kMaxStartupIdLength = 1024;

	std::string startupId;
	uint32 userTime = 0;

	// The launch's own: XDG_ACTIVATION_TOKEN, else DESKTOP_STARTUP_ID; both are then taken out
	// of the environment so that programs started later do not claim them.
	static LaunchActivation FromEnvironment();
	// Printable ASCII of at most kMaxStartupIdLength bytes; anything else stands for none.
	static bool IsValidStartupId(const std::string& id);
	// The number after the last "_TIME" when it ends the id; 0 otherwise.
	static uint32 TimeOfStartupId(const std::string& id);

	// Carried in a message as "be:startup_id" and "be:user_time".
	void AddTo(BMessage* message) const;
	static LaunchActivation From(const BMessage* message);
};

// Posted to a window to bring it to the front, with the fields of a LaunchActivation.
constexpr uint32 kActivateWindow = '_AWN';

} // namespace BPrivate

#endif
