#ifndef _HOSTILE_TRANSLATORS_H
#define _HOSTILE_TRANSLATORS_H

#include <span>
#include <string>

#include "Translator.h"

namespace hostile {

// Translators that do what a codec taken over by a hostile file would do. Each claims the
// files that start with its name (see Magic) and is asked before the built-in ones.
std::span<const BPrivate::Translator* const> Translators();

// The first bytes of a file for the translator of that name: "crash", "hang", "hog" (takes
// memory without end), "open" (reads a file by name), "socket" (reaches the network or
// another local process), "spawn" (starts a process). The ones that reach out give a 1x1
// bitmap when they got through, null when they were refused. "small-hog" and "small-hang"
// take memory without end or hang after their header has claimed a picture of 64 x 64.
// "misreduce" asks for a reduction and sends its picture unreduced; "ask-twice" asks about
// two sizes in one decode.
std::string Magic(const char* name);

} // namespace hostile

#endif
