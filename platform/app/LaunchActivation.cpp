/*
 * Collects the startup id and user time of a launch from the environment and carries them through
 * a BMessage. Both ways in, FromEnvironment and From, check the id, so one that fails leaves
 * startupId empty. AddTo and From must agree on field names and types.
 */
#include "LaunchActivation.h"

#include <cstdlib>

#include "Message.h"

namespace BPrivate {

LaunchActivation
LaunchActivation::FromEnvironment()
{
	LaunchActivation activation;
	// A Wayland launcher's token (some launchers give both, the same), else the X11 one's id.
	for (const char* name : {"XDG_ACTIVATION_TOKEN", "DESKTOP_STARTUP_ID"}) {
		const char* id = getenv(name);
		// An invalid id in the first variable does not end the search; the second is still tried.
		if (id != nullptr && id[0] != '\0' && IsValidStartupId(id)) {
			activation.startupId = id;
			activation.userTime = TimeOfStartupId(activation.startupId);
			break;
		}
	}
	unsetenv("XDG_ACTIVATION_TOKEN");
	unsetenv("DESKTOP_STARTUP_ID");
	return activation;
}

bool
LaunchActivation::IsValidStartupId(const std::string& id)
{
	if (id.size() > kMaxStartupIdLength)
		return false;
	for (char c : id) {
		if (c < ' ' || c > '~')
			return false;
	}
	return true;
}

uint32
LaunchActivation::TimeOfStartupId(const std::string& id)
{
	size_t at = id.rfind("_TIME");
	if (at == std::string::npos)
		return 0;
	at += 5;
	// Ten digits cannot overflow the uint64 below, but can exceed 32 bits: "_TIME4294967296"
	// passes here and gives 0 at the end.
	if (at == id.size() || id.size() - at > 10)
		return 0;
	uint64 time = 0;
	for (size_t i = at; i < id.size(); i++) {
		if (id[i] < '0' || id[i] > '9')
			return 0;
		time = time * 10 + uint64(id[i] - '0');
	}
	return time <= 0xffffffffULL ? uint32(time) : 0;
}

void
LaunchActivation::AddTo(BMessage* message) const
{
	message->AddString("be:startup_id", startupId.c_str());
	// Times above 0x7fffffff travel as negative numbers and From casts them back: 3000000000 is
	// sent as -1294967296.
	message->AddInt32("be:user_time", int32(userTime));
}

LaunchActivation
LaunchActivation::From(const BMessage* message)
{
	LaunchActivation activation;
	const char* id = nullptr;
	if (message->FindString("be:startup_id", &id) == B_OK && id != nullptr
		&& IsValidStartupId(id))
		activation.startupId = id;
	int32 time = 0;
	if (message->FindInt32("be:user_time", &time) == B_OK)
		activation.userTime = uint32(time);
	return activation;
}

} // namespace BPrivate
