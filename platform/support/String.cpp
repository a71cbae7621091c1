/*
 * Implements text editing and searching on top of std::string, with lengths and offsets as int32.
 * Null text is taken as empty, and out-of-range arguments leave the text alone or give -1 instead
 * of throwing. Editing methods return the object itself, so calls can be chained.
 */
#include "String.h"

#include <cstring>

namespace {

int
lower(unsigned char c)
{
	// Only ASCII capitals change, whatever the locale; bytes of multi-byte characters pass through
	// as they are.
	return c >= 'A' && c <= 'Z' ? c + ('a' - 'A') : c;
}

} // namespace

BString::BString(const char* text, int32 maxLength)
{
	SetTo(text, maxLength);
}

BString&
BString::SetTo(const char* text)
{
	fText = text != nullptr ? text : "";
	return *this;
}

BString&
BString::SetTo(const char* text, int32 maxLength)
{
	if (text == nullptr || maxLength <= 0) {
		fText.clear();
		return *this;
	}
	// Stops at the NUL or at maxLength, whichever comes first, so the source needs no terminator
	// within that range. "abcdef" with 3 gives "abc".
	fText.assign(text, strnlen(text, static_cast<size_t>(maxLength)));
	return *this;
}

BString&
BString::operator+=(const char* text)
{
	if (text != nullptr)
		fText += text;
	return *this;
}

BString&
BString::Prepend(const char* text)
{
	if (text != nullptr)
		fText.insert(0, text);
	return *this;
}

BString&
BString::Truncate(int32 newLength)
{
	// Can only shorten; a greater length would otherwise make resize pad the text with NULs.
	if (newLength >= 0 && static_cast<size_t>(newLength) < fText.size())
		fText.resize(static_cast<size_t>(newLength));
	return *this;
}

BString&
BString::Remove(int32 from, int32 length)
{
	// The start must lie inside the text, as erase throws when it is past the end. An excessive
	// length is cut: removing 10 bytes from 3 in "hello" leaves "hel".
	if (from >= 0 && length > 0 && static_cast<size_t>(from) < fText.size())
		fText.erase(static_cast<size_t>(from), static_cast<size_t>(length));
	return *this;
}

BString&
BString::ReplaceFirst(char replaceThis, char withThis)
{
	size_t at = fText.find(replaceThis);
	if (at != std::string::npos)
		fText[at] = withThis;
	return *this;
}

BString&
BString::ReplaceAll(char replaceThis, char withThis)
{
	for (char& c : fText) {
		if (c == replaceThis)
			c = withThis;
	}
	return *this;
}

BString&
BString::ReplaceFirst(const char* replaceThis, const char* withThis)
{
	// An empty pattern would be found at index 0 and turn the replacement into an insertion.
	if (replaceThis == nullptr || *replaceThis == '\0')
		return *this;
	size_t at = fText.find(replaceThis);
	// The two texts may differ in length, and a null replacement deletes the match.
	if (at != std::string::npos)
		fText.replace(at, strlen(replaceThis), withThis != nullptr ? withThis : "");
	return *this;
}

int32
BString::FindFirst(const char* text, int32 fromOffset) const
{
	if (text == nullptr || fromOffset < 0)
		return -1;
	size_t at = fText.find(text, static_cast<size_t>(fromOffset));
	return at == std::string::npos ? -1 : static_cast<int32>(at);
}

int32
BString::FindFirst(char c, int32 fromOffset) const
{
	if (fromOffset < 0)
		return -1;
	size_t at = fText.find(c, static_cast<size_t>(fromOffset));
	return at == std::string::npos ? -1 : static_cast<int32>(at);
}

int32
BString::FindLast(char c) const
{
	size_t at = fText.rfind(c);
	return at == std::string::npos ? -1 : static_cast<int32>(at);
}

bool
BString::StartsWith(const char* prefix) const
{
	// The compared part is cut to the text's length, so a text shorter than the prefix is simply
	// unequal.
	return prefix != nullptr && fText.compare(0, strlen(prefix), prefix) == 0;
}

int
BString::Compare(const char* text) const
{
	return strcmp(fText.c_str(), text != nullptr ? text : "");
}

int
BString::ICompare(const char* text) const
{
	const unsigned char* a = reinterpret_cast<const unsigned char*>(fText.c_str());
	const unsigned char* b = reinterpret_cast<const unsigned char*>(text != nullptr ? text : "");
	for (;; a++, b++) {
		int diff = lower(*a) - lower(*b);
		// Testing only one side for the end is enough: if the other ends first, its NUL already
		// makes a difference. "AB" against "abc" stops at the third byte with 0 - 'c', a negative
		// result.
		if (diff != 0 || *a == '\0')
			return diff;
	}
}

BString
operator+(const BString& a, const char* b)
{
	BString result(a);
	result += b;
	return result;
}
