#ifndef _MATRIX_SHAPER_H
#define _MATRIX_SHAPER_H

#include <memory>

#include "SupportDefs.h"

typedef void* cmsHPROFILE;

namespace BPrivate {

// The conversion between two RGB profiles of the common kind (a curve per channel and a
// matrix, as Adobe RGB, Display P3 and sRGB are), done in 8 bits with tables and integer
// arithmetic: several times faster than the colour library's general path.
class MatrixShaper {
public:
	// Null when either profile is not of that kind.
	static std::unique_ptr<MatrixShaper> Make(cmsHPROFILE input, cmsHPROFILE output);

	// Pixels in the drawing format's order, straight colour; alpha is kept.
	void Convert(uint32* pixels, size_t count) const;

private:
	MatrixShaper() = default;

	static constexpr int kLinearBits = 14;
	// How far below black and above white a sum of contributions may reach: colours outside
	// the output's gamut, which the tables below clip.
	static constexpr int32 kMargin = 1 << kLinearBits;
	static constexpr int32 kTableSize = (1 << kLinearBits) + 2 * kMargin + 1;
	static_assert(kTableSize <= (1 << 16), "sums must fit a 16-bit lane");

	// For each input channel and stored value, what it adds to the three output channels in
	// linear light (1 << kLinearBits is full light), plus kMargin / 3 so that every sum lies
	// within the tables. The three are packed in 16-bit lanes (red lowest), so one addition
	// sums all channels: a lane may go below zero on its own, but the sum of the three
	// contributions to a lane never does, nor reaches 1 << 16.
	uint64 fContributions[3][256];
	// Linear light plus kMargin to stored value, per output channel.
	uint8 fFromLinear[3][kTableSize];
};

} // namespace BPrivate

#endif
