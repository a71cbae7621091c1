#include "Utf8.h"

namespace BPrivate {

namespace {

constexpr char kReplacement[] = "\xef\xbf\xbd";

struct Lead {
	int length;			// bytes of the character, 0: no lead byte
	unsigned char low;	// the range of the second byte; the later ones are 0x80 to 0xbf
	unsigned char high;
};

// Only the shortest forms of code points up to U+10FFFF, without surrogates, are valid.
Lead
LeadOf(unsigned char byte)
{
	if (byte >= 0xc2 && byte <= 0xdf)
		return {2, 0x80, 0xbf};
	if (byte == 0xe0)
		return {3, 0xa0, 0xbf};
	if (byte == 0xed)
		return {3, 0x80, 0x9f};
	if (byte >= 0xe1 && byte <= 0xef)
		return {3, 0x80, 0xbf};
	if (byte == 0xf0)
		return {4, 0x90, 0xbf};
	if (byte >= 0xf1 && byte <= 0xf3)
		return {4, 0x80, 0xbf};
	if (byte == 0xf4)
		return {4, 0x80, 0x8f};
	return {0, 0, 0};
}

} // namespace

std::string
ValidUtf8(std::string_view text)
{
	std::string valid;
	valid.reserve(text.size());
	size_t at = 0;
	while (at < text.size()) {
		unsigned char byte = static_cast<unsigned char>(text[at]);
		if (byte < 0x80) {
			valid.push_back(char(byte));
			at++;
			continue;
		}
		Lead lead = LeadOf(byte);
		// How many bytes from at form the start of a valid character.
		size_t good = lead.length > 0 ? 1 : 0;
		while (good > 0 && good < size_t(lead.length) && at + good < text.size()) {
			unsigned char next = static_cast<unsigned char>(text[at + good]);
			unsigned char low = good == 1 ? lead.low : 0x80;
			unsigned char high = good == 1 ? lead.high : 0xbf;
			if (next < low || next > high)
				break;
			good++;
		}
		if (lead.length > 0 && good == size_t(lead.length)) {
			valid.append(text.substr(at, good));
		} else {
			valid.append(kReplacement);
			good = good == 0 ? 1 : good;
		}
		at += good;
	}
	return valid;
}

} // namespace BPrivate
