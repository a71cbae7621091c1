#ifndef _LAUNCH_ARGUMENTS_H
#define _LAUNCH_ARGUMENTS_H

#include <string>
#include <vector>

namespace BPrivate {

// A program's command line split into the platform's launch option and the rest.
// "--open DOC..." takes every argument after it as a document (a path or a file:// URI);
// an argument "--" before it ends the platform's options.
struct LaunchArguments {
	// The program's name first, then the arguments the application sees.
	std::vector<std::string> arguments;
	// Local paths, decoded; documents that name no local file are left out.
	std::vector<std::string> documents;

	static LaunchArguments Parse(const std::vector<std::string>& commandLine);
	// The calling process's command line; empty when it cannot be read.
	static std::vector<std::string> ReadCommandLine();
	// The local path that a document names: a path as it is, a file:// URI (host empty,
	// "localhost" or this machine) percent-decoded; "" for anything else.
	static std::string DocumentPath(const std::string& document);
};

} // namespace BPrivate

#endif
