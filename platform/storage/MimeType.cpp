/*
 * Keeps one MIME type string together with a status, and lets a string in only after checking it
 * character by character. Construction from a string and GetSupertype both go through SetTo, which
 * clears the old value first, so a rejected string leaves nothing of the previous type behind.
 */
#include "MimeType.h"

#include <cstring>
#include <strings.h>

namespace {

bool
is_token_char(unsigned char c)
{
	if (c <= 0x20 || c >= 0x7f)
		return false;
	// strchr would also match a NUL with the list's own terminator, but the range test above has
	// already turned that away.
	return strchr("()<>@,;:\\\"/[]?=", c) == nullptr;
}

} // namespace

BMimeType::BMimeType(const char* type)
{
	SetTo(type);
}

status_t
BMimeType::SetTo(const char* type)
{
	Unset();
	if (!IsValid(type))
		return fStatus = B_BAD_VALUE;
	fType = type;
	return fStatus = B_OK;
}

void
BMimeType::Unset()
{
	fType.clear();
	fStatus = B_NO_INIT;
}

const char*
BMimeType::Type() const
{
	return fStatus == B_OK ? fType.c_str() : nullptr;
}

bool
BMimeType::IsSupertypeOnly() const
{
	return fStatus == B_OK && fType.find('/') == std::string::npos;
}

status_t
BMimeType::GetSupertype(BMimeType* supertype) const
{
	if (supertype == nullptr)
		return B_BAD_VALUE;
	supertype->Unset();
	if (fStatus != B_OK)
		return B_BAD_VALUE;
	size_t slash = fType.find('/');
	if (slash == std::string::npos)
		return B_BAD_VALUE;
	// For "image/png" the slash is at 5, so "image" is checked and stored.
	return supertype->SetTo(fType.substr(0, slash).c_str());
}

bool
BMimeType::operator==(const BMimeType& other) const
{
	if (fStatus != B_OK || other.fStatus != B_OK)
		return false;
	return strcasecmp(fType.c_str(), other.fType.c_str()) == 0;
}

bool
BMimeType::operator==(const char* type) const
{
	if (fStatus != B_OK || type == nullptr)
		return false;
	return strcasecmp(fType.c_str(), type) == 0;
}

bool
BMimeType::IsValid(const char* type)
{
	if (type == nullptr)
		return false;
	size_t length = strlen(type);
	if (length == 0 || length >= B_MIME_TYPE_LENGTH)
		return false;
	int slashes = 0;
	for (size_t i = 0; i < length; i++) {
		unsigned char c = static_cast<unsigned char>(type[i]);
		// In "image/" the slash is at i = 5 with a length of 6, so i + 1 == length rejects it.
		if (c == '/') {
			// Neither part may be empty.
			if (++slashes > 1 || i == 0 || i + 1 == length)
				return false;
		} else if (!is_token_char(c)) {
			return false;
		}
	}
	return true;
}
