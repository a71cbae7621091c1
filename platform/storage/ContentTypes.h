#ifndef _CONTENT_TYPES_H
#define _CONTENT_TYPES_H

#include <cstddef>
#include <string>

namespace BPrivate {

// The shared MIME database's guess of a file's type, from its name and, when given, its first
// bytes. The library that reads the database is loaded on first use, or on a thread of its own
// by LoadContentTypesSoon. False when there is no guess to be had (no library); otherwise
// type holds the guess, which may be the unknown type, and uncertain says whether the name
// alone was not enough.
bool GuessContentType(const char* name, const void* head, size_t headLength, std::string* type,
	bool* uncertain);

// Starts loading the library now, for a program that will soon look at files.
void LoadContentTypesSoon();

} // namespace BPrivate

#endif
