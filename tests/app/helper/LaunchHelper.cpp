// Reports what the application kit hands it, one line per hook:
//   argv ARG...          ArgvReceived, without the program's name
//   refs PATH|PATH...    RefsReceived
//   ready                ReadyToRun
//   handed-over          a later launch whose documents went to the running instance
// It quits after ReadyToRun when VIMB_HELPER_QUIT is set, otherwise when its standard
// input ends. The signature comes from VIMB_HELPER_SIGNATURE.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

#include "AppDefs.h"
#include "Application.h"
#include "Message.h"

namespace {

void
report(const std::string& line)
{
	printf("%s\n", line.c_str());
	fflush(stdout);
}

class LaunchHelper : public BApplication {
public:
	explicit LaunchHelper(const char* signature) : BApplication(signature) {}

	void
	ArgvReceived(int32 argc, char** argv) override
	{
		std::string line = "argv";
		for (int32 i = 1; i < argc; i++)
			line += std::string(" ") + argv[i];
		report(line);
	}

	void
	RefsReceived(BMessage* message) override
	{
		std::string line = "refs ";
		entry_ref ref;
		for (int32 i = 0; message->FindRef("refs", i, &ref) == B_OK; i++) {
			char path[B_PATH_NAME_LENGTH];
			if (!ref.GetPath(path, sizeof(path)))
				continue;
			if (i > 0)
				line += "|";
			line += path;
		}
		report(line);
	}

	void
	ReadyToRun() override
	{
		report("ready");
		if (getenv("VIMB_HELPER_QUIT") != nullptr)
			PostMessage(B_QUIT_REQUESTED);
	}
};

} // namespace

int
main()
{
	const char* signature = getenv("VIMB_HELPER_SIGNATURE");
	LaunchHelper app(signature != nullptr ? signature : "application/x-vnd.test-launch-helper");
	if (app.HandedOver()) {
		report("handed-over");
		return 0;
	}
	std::thread([] {
		char buffer[256];
		while (read(STDIN_FILENO, buffer, sizeof(buffer)) > 0) {
		}
		if (be_app != nullptr)
			be_app->PostMessage(B_QUIT_REQUESTED);
	}).detach();
	app.Run();
	return 0;
}
