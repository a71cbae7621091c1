#ifndef _DECODER_OPTIONS_H
#define _DECODER_OPTIONS_H

#include <cstddef>
#include <string>

#include "SupportDefs.h"

namespace BPrivate {

// How files are decoded in helper processes.
struct DecoderOptions {
	// The helper program; empty to decode in this process.
	std::string helper;
	// A helper taking longer than this for one image is ended (it counts as undecodable).
	// The largest images the bounds allow take a few seconds on a loaded machine.
	bigtime_t timeLimit = 30'000'000;
	// How long a new helper may take to load its libraries and lock itself down.
	bigtime_t startLimit = 20'000'000;
	// The address space of each helper: a bitmap at the pixel bound (1 GiB), a turned copy
	// of it, and the codec's own buffers and libraries.
	size_t memoryLimit = size_t(3) << 30;
	// Helpers started at once, so that a decode on one thread never waits behind another's;
	// more are started when more threads decode at the same time, up to maxHelpers.
	int helpers = 1;
	int maxHelpers = 4;
	// Helpers that know every format, started beside the first ones: setting up the codec
	// modules and the catch-all's loaders takes them several times longer. The first ones
	// know only the formats the program itself reads (JPEG, PNG, GIF), which most photos are,
	// and are ready as soon as they are started.
	int fullHelpers = 0;

	// The platform's helper program beside the code that runs (the program, or the add-on
	// in a file manager), else where it is installed; none where there is no usable one or
	// the build decodes in process (the sanitizer builds).
	static DecoderOptions Default();
};

} // namespace BPrivate

#endif
