/*
 * Checks that ValidUtf8 returns well-formed text unchanged and puts replacement characters where
 * bytes are malformed, comparing whole strings row by row.
 */
#include <gtest/gtest.h>

#include <string>

#include "Utf8.h"

using BPrivate::ValidUtf8;

namespace {

// U+FFFD, the replacement character, in UTF-8.
const std::string kBad = "\xef\xbf\xbd";

TEST(ValidUtf8, KeepsEveryValidPartAndMarksEachBadRunOnce)
{
	struct Row {
		const char* name;
		std::string text;
		std::string expected;
	};
	// A cut character gets one mark for all its bytes, as E2 82 before "z" shows. Bytes that
	// cannot form a valid start together get one each: E0 may not be followed by 80, so E0 80 AF
	// gives three.
	const Row rows[] = {
		{ "empty", "", "" },
		{ "ASCII", "/home/u/pics/a.png", "/home/u/pics/a.png" },
		{ "two, three and four bytes", "caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x98\x80",
			"caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x98\x80" },
		{ "the largest code point and the last before the surrogates",
			"\xf4\x8f\xbf\xbf\xed\x9f\xbf", "\xf4\x8f\xbf\xbf\xed\x9f\xbf" },
		{ "a Latin-1 name", "/p/caf\xe9.png", "/p/caf" + kBad + ".png" },
		{ "a lone continuation byte", "a\x80z", "a" + kBad + "z" },
		{ "two continuation bytes: two marks", "a\x80\xbfz", "a" + kBad + kBad + "z" },
		{ "a cut three-byte character", "a\xe2\x82z", "a" + kBad + "z" },
		{ "a cut character at the end", "a\xf0\x9f\x98", "a" + kBad },
		{ "a lead byte before a valid character", "\xe2\xc3\xa9", kBad + "\xc3\xa9" },
		{ "overlong slash", "\xc0\xaf", kBad + kBad },
		{ "overlong three bytes", "\xe0\x80\xaf", kBad + kBad + kBad },
		{ "a surrogate", "\xed\xa0\x80", kBad + kBad + kBad },
		{ "past U+10FFFF", "\xf4\x90\x80\x80", kBad + kBad + kBad + kBad },
		{ "bytes that never appear", "\xfe\xff", kBad + kBad },
		{ "a replacement character stays one", kBad, kBad },
	};
	for (const Row& row : rows) {
		// Traced by name, since the text itself may not be printable.
		SCOPED_TRACE(row.name);
		EXPECT_EQ(ValidUtf8(row.text), row.expected);
	}
}

} // namespace
