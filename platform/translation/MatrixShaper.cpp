/*
 * Turns a pair of matrix-and-curve RGB profiles into lookup tables, then converts 8-bit pixels
 * with table reads and additions. Make chains the input's RGB-to-XYZ matrix with the inverse of
 * the output's, refuses pairs whose sums could leave the tables, and bakes curves and matrix into
 * both tables. Convert relies on those bounds: it indexes with the lane sums and checks nothing.
 */
#include "MatrixShaper.h"

#include <lcms2.h>

#include <algorithm>
#include <cmath>

namespace BPrivate {

namespace {


// The colorants are copies, but the curves still belong to the profile: they are not freed here
// and last only while it stays open.
struct Shaper {
	cmsCIEXYZ colorants[3];
	cmsToneCurve* curves[3];
};

bool
ReadShaper(cmsHPROFILE profile, Shaper* shaper)
{
	// cmsIsMatrixShaper also accepts grey profiles with a single curve, hence the colour space
	// check.
	if (!cmsIsMatrixShaper(profile) || cmsGetColorSpace(profile) != cmsSigRgbData)
		return false;
	const cmsTagSignature kColorants[] = {cmsSigRedColorantTag, cmsSigGreenColorantTag,
		cmsSigBlueColorantTag};
	const cmsTagSignature kCurves[] = {cmsSigRedTRCTag, cmsSigGreenTRCTag, cmsSigBlueTRCTag};
	for (int i = 0; i < 3; i++) {
		auto* colorant = static_cast<cmsCIEXYZ*>(cmsReadTag(profile, kColorants[i]));
		shaper->curves[i] = static_cast<cmsToneCurve*>(cmsReadTag(profile, kCurves[i]));
		if (colorant == nullptr || shaper->curves[i] == nullptr)
			return false;
		shaper->colorants[i] = *colorant;
	}
	return true;
}

// Columns are the colorants: linear RGB to XYZ.
void
ColorantMatrix(const Shaper& shaper, double matrix[3][3])
{
	for (int column = 0; column < 3; column++) {
		matrix[0][column] = shaper.colorants[column].X;
		matrix[1][column] = shaper.colorants[column].Y;
		matrix[2][column] = shaper.colorants[column].Z;
	}
}

bool
Invert(const double m[3][3], double inverse[3][3])
{
	double determinant = m[0][0] * (m[1][1] * m[2][2] - m[1][2] * m[2][1])
		- m[0][1] * (m[1][0] * m[2][2] - m[1][2] * m[2][0])
		+ m[0][2] * (m[1][0] * m[2][1] - m[1][1] * m[2][0]);
	if (!std::isfinite(determinant) || std::abs(determinant) < 1e-9)
		return false;
	for (int row = 0; row < 3; row++) {
		for (int column = 0; column < 3; column++) {
			// Cyclic indices give each cofactor its sign, and taking rows from column and columns
			// from row transposes. For inverse[0][1] this is m[2][1] * m[0][2] - m[2][2] *
			// m[0][1].
			int r1 = (column + 1) % 3, r2 = (column + 2) % 3;
			int c1 = (row + 1) % 3, c2 = (row + 2) % 3;
			inverse[row][column] = (m[r1][c1] * m[r2][c2] - m[r1][c2] * m[r2][c1]) / determinant;
		}
	}
	return true;
}

} // namespace

std::unique_ptr<MatrixShaper>
MatrixShaper::Make(cmsHPROFILE input, cmsHPROFILE output)
{
	Shaper from;
	Shaper to;
	if (!ReadShaper(input, &from) || !ReadShaper(output, &to))
		return nullptr;
	double fromMatrix[3][3];
	double toMatrix[3][3];
	double toInverse[3][3];
	ColorantMatrix(from, fromMatrix);
	ColorantMatrix(to, toMatrix);
	if (!Invert(toMatrix, toInverse))
		return nullptr;

	double matrix[3][3];
	for (int row = 0; row < 3; row++) {
		for (int column = 0; column < 3; column++) {
			double value = 0;
			for (int k = 0; k < 3; k++)
				value += toInverse[row][k] * fromMatrix[k][column];
			if (!std::isfinite(value))
				return nullptr;
			matrix[row][column] = value;
		}
		// Each output channel's sum must stay within the tables' margins.
		double low = 0;
		double high = 0;
		for (int column = 0; column < 3; column++) {
			low += std::min(0.0, matrix[row][column]);
			high += std::max(0.0, matrix[row][column]);
		}
		// Light lies in 0..1, so low and high are the extremes over all pixels. A row of 1.2,
		// -0.2, 0 spans about -3277 to 19661, within -16381 to 32765. The 3 spare steps cover
		// three roundings of up to a half and the one lost in 3 * (kMargin / 3) = 16383.
		if (low * (1 << kLinearBits) < -kMargin + 3
			|| high * (1 << kLinearBits) > (1 << kLinearBits) + kMargin - 3)
			return nullptr;
	}

	std::unique_ptr<MatrixShaper> shaper(new MatrixShaper);
	constexpr int32 kOne = 1 << kLinearBits;
	for (int channel = 0; channel < 3; channel++) {
		for (int value = 0; value < 256; value++) {
			float linear = cmsEvalToneCurveFloat(from.curves[channel], float(value / 255.0));
			// The row check above assumed light in 0..1; a curve overshooting it could push a sum
			// out of its lane.
			linear = std::clamp(linear, 0.0f, 1.0f);
			uint64 packed = 0;
			for (int row = 0; row < 3; row++) {
				int64 contribution
					= int64(std::lround(matrix[row][channel] * linear * kOne)) + kMargin / 3;
				// Two's complement: a negative lane borrows from the next, which the other
				// contributions to it pay back.
				packed += uint64(contribution) << (16 * row);
			}
			shaper->fContributions[channel][value] = packed;
		}
		// Unlike the curves read from the profile, this one is allocated here and must be freed.
		cmsToneCurve* reverse = cmsReverseToneCurve(to.curves[channel]);
		if (reverse == nullptr)
			return nullptr;
		for (int32 index = 0; index < kTableSize; index++) {
			double linear = std::clamp(double(index - kMargin) / kOne, 0.0, 1.0);
			float stored = cmsEvalToneCurveFloat(reverse, float(linear));
			shaper->fFromLinear[channel][index] = uint8(std::lround(std::clamp(stored, 0.0f, 1.0f)
				* 255));
		}
		cmsFreeToneCurve(reverse);
	}
	return shaper;
}

void
MatrixShaper::Convert(uint32* pixels, size_t count) const
{
	const uint64* red = fContributions[0];
	const uint64* green = fContributions[1];
	const uint64* blue = fContributions[2];
	for (size_t i = 0; i < count; i++) {
		uint32 pixel = pixels[i];
		// Contributions of zero sum to 16383 in each lane, which the tables clip to black.
		uint64 sum = red[(pixel >> 16) & 0xff] + green[(pixel >> 8) & 0xff] + blue[pixel & 0xff];
		pixels[i] = (pixel & 0xff000000u) | uint32(fFromLinear[0][sum & 0xffff]) << 16
			| uint32(fFromLinear[1][(sum >> 16) & 0xffff]) << 8
			| fFromLinear[2][(sum >> 32) & 0xffff];
	}
}

} // namespace BPrivate
