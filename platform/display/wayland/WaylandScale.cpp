#include "WaylandScale.h"

#include <algorithm>
#include <cmath>

namespace BPrivate::wayland {

int32
LogicalLength(int32 device, double scale)
{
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
		if (!foundOrigin && output.x == 0 && output.y == 0) {
			*mainScreen = int32(frames.size());
			foundOrigin = true;
		}
		frames.emplace_back(left, top, left + float(output.width) - 1,
			top + float(output.height) - 1);
	}
	return frames;
}

std::string
ValidUtf8(const char* text)
{
	std::string out;
	if (text == nullptr)
		return out;
	const auto* bytes = reinterpret_cast<const unsigned char*>(text);
	size_t i = 0;
	while (bytes[i] != 0) {
		unsigned char lead = bytes[i];
		size_t length = 0;
		uint32 code = 0;
		uint32 smallest = 0;
		if (lead < 0x80) {
			out.push_back(char(lead));
			i++;
			continue;
		} else if (lead >= 0xc2 && lead <= 0xdf) {
			length = 2;
			code = lead & 0x1f;
			smallest = 0x80;
		} else if (lead >= 0xe0 && lead <= 0xef) {
			length = 3;
			code = lead & 0x0f;
			smallest = 0x800;
		} else if (lead >= 0xf0 && lead <= 0xf4) {
			length = 4;
			code = lead & 0x07;
			smallest = 0x10000;
		}
		bool valid = length > 0;
		for (size_t k = 1; valid && k < length; k++) {
			unsigned char next = bytes[i + k];
			if ((next & 0xc0) != 0x80)
				valid = false;
			else
				code = (code << 6) | (next & 0x3f);
		}
		valid = valid && code >= smallest && code <= 0x10ffff
			&& !(code >= 0xd800 && code <= 0xdfff);
		if (!valid) {
			out += "\xef\xbf\xbd";
			i++;
			continue;
		}
		out.append(text + i, length);
		i += length;
	}
	return out;
}

} // namespace BPrivate::wayland
