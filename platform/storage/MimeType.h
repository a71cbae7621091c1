#ifndef _MIME_TYPE_H
#define _MIME_TYPE_H

#include <string>

#include "StorageDefs.h"

// A MIME type string, "supertype" or "supertype/subtype", checked when it is set.
class BMimeType {
public:
	BMimeType() = default;
	BMimeType(const char* type);

	// B_BAD_VALUE for a null or invalid type; the object is then unset.
	status_t SetTo(const char* type);
	void Unset();
	status_t InitCheck() const { return fStatus; }

	// Null when unset.
	const char* Type() const;
	bool IsValid() const { return fStatus == B_OK; }
	bool IsSupertypeOnly() const;
	// B_BAD_VALUE when this type is invalid or has no "/".
	status_t GetSupertype(BMimeType* supertype) const;

	// Case-insensitive, as types are.
	bool operator==(const BMimeType& other) const;
	bool operator==(const char* type) const;

	// At most B_MIME_TYPE_LENGTH - 1 characters of printable ASCII without spaces or the
	// separators of RFC 2045, one optional "/" with a non-empty part on both sides.
	static bool IsValid(const char* type);

private:
	std::string fType;
	status_t fStatus = B_NO_INIT;
};

#endif
