#ifndef _COLOR_DESCRIPTION_H
#define _COLOR_DESCRIPTION_H

#include <vector>

#include "SupportDefs.h"

namespace BPrivate {

// What a file says about the colours its pixels stand for. Nothing said means sRGB.
struct ColorDescription {
	enum class Transfer {
		kSRGB,			// the sRGB curve (also taken for the video curves of BT.709 and BT.2020)
		kGamma,			// light = stored ^ gamma
		kUnsupported	// a curve that needs tone mapping (PQ, HLG): shown as stored
	};

	// An embedded ICC profile; when set, the fields below are not looked at.
	std::vector<uint8> profile;

	// Primaries and white point as CIE xy, when the file gives them; sRGB's otherwise.
	bool hasPrimaries = false;
	double white[2] = {0.3127, 0.3290};
	double red[2] = {0.64, 0.33};
	double green[2] = {0.30, 0.60};
	double blue[2] = {0.15, 0.06};

	Transfer transfer = Transfer::kSRGB;
	double gamma = 2.2;

	// The default: no profile, sRGB primaries and curve.
	bool IsSRGB() const
	{
		return profile.empty() && !hasPrimaries && transfer == Transfer::kSRGB;
	}
};

// Embedded profiles above this size are not used (the largest real ones, CMYK printing
// profiles with fine tables, stay below 4 MiB).
constexpr size_t kMaxProfileSize = size_t(4) << 20;

} // namespace BPrivate

#endif
