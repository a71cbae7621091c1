#ifndef _BUILT_IN_TRANSLATORS_H
#define _BUILT_IN_TRANSLATORS_H

#include <span>

namespace BPrivate {

struct Translator;

// Every translator of the platform, in the order they are asked; the catch-all comes last.
std::span<const Translator* const> BuiltInTranslators();

} // namespace BPrivate

#endif
