#include "DecoderOptions.h"

#include <dlfcn.h>
#include <unistd.h>

#include <climits>
#include <string_view>

namespace BPrivate {

namespace {

// Unused where the build decodes in process (the sanitizer builds).
[[maybe_unused]] std::string
Folder(std::string_view path)
{
	size_t slash = path.rfind('/');
	return slash == std::string_view::npos ? std::string(".") : std::string(path.substr(0, slash));
}

[[maybe_unused]] bool
Usable(const std::string& path)
{
	return !path.empty() && access(path.c_str(), X_OK) == 0;
}

} // namespace

} // namespace BPrivate

// A test program that runs its images through the build's helper program names it by
// defining this; nothing else does.
extern "C" [[gnu::weak]] const char* const vimb_test_decoder_helper;

namespace BPrivate {

DecoderOptions
DecoderOptions::Default()
{
	DecoderOptions options;
#if !defined(VIMB_DECODE_IN_PROCESS)
	if (&vimb_test_decoder_helper != nullptr && Usable(vimb_test_decoder_helper)) {
		options.helper = vimb_test_decoder_helper;
		return options;
	}
	std::string candidates[3];
	// Loaded as a shared object: beside it.
	Dl_info info;
	if (dladdr(reinterpret_cast<void*>(&DecoderOptions::Default), &info) != 0
		&& info.dli_fname != nullptr && std::string_view(info.dli_fname).find(".so")
			!= std::string_view::npos)
		candidates[0] = Folder(info.dli_fname) + "/" VIMB_DECODER_NAME;
	// Beside the program, or where it is installed relative to the program.
	char program[PATH_MAX];
	ssize_t length = readlink("/proc/self/exe", program, sizeof(program) - 1);
	if (length > 0) {
		std::string folder = Folder(std::string_view(program, size_t(length)));
		candidates[1] = folder + "/" VIMB_DECODER_NAME;
		candidates[2] = folder + "/" VIMB_DECODER_FROM_PROGRAM "/" VIMB_DECODER_NAME;
	}
	for (const std::string& candidate : candidates) {
		if (Usable(candidate)) {
			options.helper = candidate;
			return options;
		}
	}
	if (Usable(VIMB_DECODER_INSTALLED))
		options.helper = VIMB_DECODER_INSTALLED;
#endif
	return options;
}

} // namespace BPrivate
