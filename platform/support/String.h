/*
 * Wraps a std::string in an interface that accepts null pointers and counts in int32. The short
 * methods here forward to std::string or to the overload taking a C string, so rules such as null
 * meaning empty are kept in few places. Length and indexes count bytes, not characters.
 */
#ifndef _B_STRING_H
#define _B_STRING_H

#include <string>
#include <string_view>

#include "SupportDefs.h"

// A text of bytes, NUL-terminated for String().
class BString {
public:
	BString() = default;
	// std::string must not be built from a null pointer, hence the test.
	BString(const char* text) : fText(text != nullptr ? text : "") {}
	BString(const char* text, int32 maxLength);
	BString(std::string text) : fText(std::move(text)) {}

	// The pointer belongs to this object and may become invalid once the text is changed.
	const char* String() const { return fText.c_str(); }
	int32 Length() const { return static_cast<int32>(fText.size()); }
	bool IsEmpty() const { return fText.empty(); }
	const std::string& Std() const { return fText; }

	BString& SetTo(const char* text);
	BString& SetTo(const char* text, int32 maxLength);
	BString& operator=(const char* text) { return SetTo(text); }
	BString& operator+=(const char* text);
	BString& operator+=(const BString& text) { fText += text.fText; return *this; }
	BString& operator+=(char c) { fText += c; return *this; }
	BString& Append(const char* text) { return *this += text; }
	BString& Prepend(const char* text);
	BString& Truncate(int32 newLength);
	BString& Remove(int32 from, int32 length);
	BString& ReplaceFirst(char replaceThis, char withThis);
	BString& ReplaceAll(char replaceThis, char withThis);
	BString& ReplaceFirst(const char* replaceThis, const char* withThis);

	// Index of the first occurrence, or -1.
	int32 FindFirst(const char* text, int32 fromOffset = 0) const;
	int32 FindFirst(char c, int32 fromOffset = 0) const;
	int32 FindLast(char c) const;
	bool StartsWith(const char* prefix) const;

	// Byte-wise comparison; ICompare ignores ASCII letter case. Negative, zero or positive.
	int Compare(const char* text) const;
	int Compare(const BString& text) const { return Compare(text.String()); }
	int ICompare(const char* text) const;
	int ICompare(const BString& text) const { return ICompare(text.String()); }

	// The index is not checked and must lie between 0 and Length(); at Length() it gives the NUL.
	char operator[](int32 index) const { return fText[static_cast<size_t>(index)]; }
	bool operator==(const BString& other) const { return fText == other.fText; }
	// Through Compare, a null pointer equals an empty text.
	bool operator==(const char* other) const { return Compare(other) == 0; }
	// Orders by byte value, so capitals sort before small letters: "Z" comes before "a".
	bool operator<(const BString& other) const { return Compare(other) < 0; }

private:
	std::string fText;
};

BString operator+(const BString& a, const char* b);

#endif
