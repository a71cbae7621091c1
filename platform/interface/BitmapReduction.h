#ifndef _BITMAP_REDUCTION_H
#define _BITMAP_REDUCTION_H

#include <memory>

class BBitmap;

namespace BPrivate {

// The largest factor a bitmap is reduced by; larger reductions are finished by the drawing
// library.
inline constexpr int kMaxReduction = 4096;

// The bitmap reduced by an integer factor: each factor x factor block of premultiplied pixels
// averaged into one, the blocks at the right and bottom edges averaging what they hold, so
// the result is ceil(width / factor) by ceil(height / factor). Null when memory is short.
// Needs no drawing library: the decoder helpers reduce with it too.
std::unique_ptr<BBitmap> ReduceBitmap(const BBitmap& source, int factor);

} // namespace BPrivate

#endif
