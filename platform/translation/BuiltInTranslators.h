#ifndef _BUILT_IN_TRANSLATORS_H
#define _BUILT_IN_TRANSLATORS_H

#include <span>

namespace BPrivate {

struct Translator;

// Every translator of the platform, in the order they are asked; the catch-all comes last.
std::span<const Translator* const> BuiltInTranslators();
// The first of them, which need no codec module and are asked before any that does: a file
// one of these knows is decoded by it whatever the others would say.
std::span<const Translator* const> CoreTranslators();

} // namespace BPrivate

#endif
