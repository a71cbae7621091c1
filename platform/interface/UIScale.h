#ifndef _UI_SCALE_H
#define _UI_SCALE_H

#include <algorithm>
#include <cmath>

#include "SupportDefs.h"

namespace BPrivate {

// The factor menus and alerts are drawn at: 1 for anything that is not a positive number.
inline float
SaneUIScale(float scale)
{
	return std::isfinite(scale) && scale > 0 ? scale : 1;
}

// A length of the look in whole screen pixels, never less than one.
inline int32
ScaledLength(int32 length, float scale)
{
	return std::max<int32>(1, static_cast<int32>(std::lround(length * scale)));
}

} // namespace BPrivate

#endif
