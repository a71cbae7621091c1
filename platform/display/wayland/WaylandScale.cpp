/*
 * Converts lengths between logical and device pixels and places outputs on one device-pixel plane,
 * keeping no state between calls.
 */
#include "WaylandScale.h"

#include <algorithm>
#include <cmath>

namespace BPrivate::wayland {

int32
LogicalLength(int32 device, double scale)
{
	// Negated so that NaN, like zero or less, falls back to 1.
	if (!(scale > 0))
		scale = 1;
	// A hair below the whole number, so that 200 device pixels at 2 stay 100 logical ones
	// whatever the rounding of scale.
	double logical = std::ceil(double(device) / scale - 1e-6);
	return int32(std::clamp(logical, 1.0, 1e6));
}

int32
DeviceLength(int32 logical, double scale)
{
	if (!(scale > 0))
		scale = 1;
	// Rounds to nearest where LogicalLength rounds up: 101 device pixels at 1.5 give 68 logical,
	// which come back as 102.
	return int32(std::clamp(std::lround(double(logical) * scale), 1L, 1000000L));
}

bool
IsWholeScale(double scale)
{
	return scale >= 1 && std::fabs(scale - std::round(scale)) < 1e-6;
}

std::vector<BRect>
ScreenFrames(const std::vector<OutputGeometry>& outputs, int32* mainScreen)
{
	int32 layoutScale = 1;
	for (const OutputGeometry& output : outputs) {
		if (output.width > 0 && output.height > 0)
			layoutScale = std::max(layoutScale, std::max<int32>(1, output.scale));
	}
	std::vector<BRect> frames;
	*mainScreen = 0;
	bool foundOrigin = false;
	for (const OutputGeometry& output : outputs) {
		if (output.width <= 0 || output.height <= 0)
			continue;
		float left = float(output.x) * float(layoutScale);
		float top = float(output.y) * float(layoutScale);
		// The index counts frames, not outputs, since skipped outputs get no frame; it stays 0
		// even when the result is empty.
		if (!foundOrigin && output.x == 0 && output.y == 0) {
			*mainScreen = int32(frames.size());
			foundOrigin = true;
		}
		frames.emplace_back(left, top, left + float(output.width) - 1,
			top + float(output.height) - 1);
	}
	return frames;
}

} // namespace BPrivate::wayland
