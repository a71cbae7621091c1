#ifndef _FLATTENABLE_H
#define _FLATTENABLE_H

#include "SupportDefs.h"

// An object that can be written to and read back from a flat run of bytes.
class BFlattenable {
public:
	virtual ~BFlattenable();

	virtual bool IsFixedSize() const = 0;
	virtual type_code TypeCode() const = 0;
	virtual ssize_t FlattenedSize() const = 0;
	// Writes FlattenedSize() bytes; B_BAD_VALUE when size is too small.
	virtual status_t Flatten(void* buffer, ssize_t size) const = 0;
	virtual bool AllowsTypeCode(type_code code) const;
	virtual status_t Unflatten(type_code code, const void* buffer, ssize_t size) = 0;
};

#endif
