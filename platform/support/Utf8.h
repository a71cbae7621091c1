#ifndef _UTF8_H
#define _UTF8_H

#include <string>
#include <string_view>

namespace BPrivate {

// The text as valid UTF-8: every valid part kept, and each maximal run of bytes that cannot
// begin or continue a character (a file name in another encoding, a cut sequence, an overlong
// form, a surrogate) shown as one U+FFFD, the way file managers show such names.
std::string ValidUtf8(std::string_view text);

} // namespace BPrivate

#endif
