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
	// Helpers that know only the formats the program itself reads (JPEG, PNG, GIF), which
	// most photos are, started at once: they are ready a few milliseconds after they are
	// started and idle at about a megabyte. More are started when more threads decode at the
	// same time (a step beside a decode ahead), up to maxHelpers of each kind, and stay.
	int helpers = 1;
	int maxHelpers = 4;
	// Helpers that know every format, started at once: none, since setting up the codec
	// modules, the catch-all's loaders and the fonts takes one about 40 ms and 7 MB that a
	// folder of photos never needs; the first file that needs one starts it.
	int fullHelpers = 0;

	// The platform's helper program beside the code that runs (the program, or the add-on
	// in a file manager), else where it is installed; none where there is no usable one or
	// the build decodes in process (the sanitizer builds).
	static DecoderOptions Default();
};

} // namespace BPrivate

#endif
