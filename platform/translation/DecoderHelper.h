#ifndef _DECODER_HELPER_H
#define _DECODER_HELPER_H

#include <cstring>
#include <span>

#include "SupportDefs.h"

namespace BPrivate {

struct Translator;

// The argument that marks a process as a decoder helper, followed by its address-space limit
// in bytes; its channel to the viewer is descriptor 3.
inline constexpr const char* kDecoderHelperArgument = "--decoder-helper";
inline constexpr int kDecoderHelperChannel = 3;
// After the limit: a helper that knows only the formats that need no codec module.
inline constexpr const char* kDecoderHelperCoreArgument = "core";

// Whether argv asks for a decoder helper. Inline: a program that only asks must not link in
// the helper itself.
inline bool
IsDecoderHelper(int argc, char** argv)
{
	return argc >= 2 && argv[1] != nullptr && strcmp(argv[1], kDecoderHelperArgument) == 0;
}

// The decoder helper's whole life: sets up every codec library (with the given translators
// asked before the built-in ones), locks itself down, then decodes what the viewer sends
// until the channel closes. Returns the process's exit status.
int RunDecoderHelper(int argc, char** argv, std::span<const Translator* const> extra = {});

} // namespace BPrivate

#endif
