#ifndef _LAUNCH_ARGUMENTS_H
#define _LAUNCH_ARGUMENTS_H

#include <string>
#include <vector>

namespace BPrivate {

// A program's command line as Linux programs read it. Its operands are launch documents: a
// path, or a file:// URI. "--open DOC..." takes every argument after it as a document, as the
// desktop entry passes them; "--" makes every argument after it an operand, also one that
// starts with "-". "--help" and "--version" ask for an answer instead of a run; any other
// argument that starts with "-" is an unknown option. An operand that is a URI of another
// scheme is no document: it is left for the application.
struct LaunchArguments {
	enum class Action {
		kRun,
		kHelp,
		kVersion,
		kUnknownOption,
	};

	// The first of help, version or an unknown option met, else kRun.
	Action action = Action::kRun;
	// The option that was not known, for kUnknownOption.
	std::string unknownOption;
	// The program's name first, then the arguments the application sees.
	std::vector<std::string> arguments;
	// Local paths, decoded; documents that name no local file are left out.
	std::vector<std::string> documents;

	static LaunchArguments Parse(const std::vector<std::string>& commandLine);
	// The calling process's command line: main()'s arguments as they are now, or, where the
	// C library did not hand them over, /proc/self/cmdline; empty when it cannot be read.
	static std::vector<std::string> ReadCommandLine();
	// The local path that a document names: a path as it is, a file:// URI (host empty,
	// "localhost" or this machine) percent-decoded; "" for anything else.
	static std::string DocumentPath(const std::string& document);

	// What --help and --version print, and the line an unknown option gives, for the program
	// of that name.
	static std::string Usage(const char* program, const char* description);
	static std::string Version(const char* program, const char* version);
	static std::string UnknownOptionError(const char* program, const std::string& option);
};

} // namespace BPrivate

#endif
