#ifndef _WAYLAND_SCALE_H
#define _WAYLAND_SCALE_H

#include <string>
#include <vector>

#include "Rect.h"
#include "SupportDefs.h"

// The arithmetic between the compositor's logical pixels and the device pixels the kit draws
// in, and the screen layout made of the outputs. No protocol here, so it is tested alone.
namespace BPrivate::wayland {

// A scale from wp_fractional_scale_v1 comes in 120ths.
constexpr int32 kScaleDenominator = 120;

// Logical pixels that hold a length of device pixels: enough to cover it, at least one.
int32 LogicalLength(int32 device, double scale);
// Device pixels of a logical length.
int32 DeviceLength(int32 logical, double scale);
// Whether a scale can be given as a whole buffer scale.
bool IsWholeScale(double scale);

// What the layout needs of one output: its logical position, its mode in device pixels (as
// the output shows it, after any rotation) and its whole scale.
struct OutputGeometry {
	int32 x = 0;
	int32 y = 0;
	int32 width = 0;
	int32 height = 0;
	int32 scale = 1;
};

// The outputs' frames in device pixels: each at its logical position times the largest
// scale among them (so that outputs side by side stay side by side without overlapping),
// with its own mode's size. Outputs without a mode yet are left out. The main screen is the
// one at the origin, else the first.
std::vector<BRect> ScreenFrames(const std::vector<OutputGeometry>& outputs, int32* mainScreen);

} // namespace BPrivate::wayland

#endif
