#ifndef _TYPE_CONSTANTS_H
#define _TYPE_CONSTANTS_H

#include <sys/types.h>

#include <ctime>

#include "SupportDefs.h"

// Type codes: four characters read as a big-endian number.
enum : type_code {
	B_ANY_TYPE = 'ANYT',
	B_BOOL_TYPE = 'BOOL',
	B_CHAR_TYPE = 'CHAR',
	B_INT8_TYPE = 'BYTE',
	B_INT16_TYPE = 'SHRT',
	B_INT32_TYPE = 'LONG',
	B_INT64_TYPE = 'LLNG',
	B_UINT8_TYPE = 'UBYT',
	B_UINT16_TYPE = 'USHT',
	B_UINT32_TYPE = 'ULNG',
	B_UINT64_TYPE = 'ULLG',
	B_FLOAT_TYPE = 'FLOT',
	B_DOUBLE_TYPE = 'DBLE',
	B_OFF_T_TYPE = 'OFFT',
	B_SIZE_T_TYPE = 'SIZT',
	B_SSIZE_T_TYPE = 'SSZT',
	B_TIME_TYPE = 'TIME',
	B_POINT_TYPE = 'BPNT',
	B_RECT_TYPE = 'RECT',
	B_RGB_COLOR_TYPE = 'RGBC',
	B_STRING_TYPE = 'CSTR',
	B_MIME_TYPE = 'MIME',
	B_MESSAGE_TYPE = 'MSGG',
	B_REF_TYPE = 'RREF',
	B_RAW_TYPE = 'RAWT',
	B_POINTER_TYPE = 'PNTR',
};

// A colour as the interface kit passes it.
struct rgb_color {
	uint8 red;
	uint8 green;
	uint8 blue;
	uint8 alpha;

	bool operator==(const rgb_color& other) const = default;
};

// The size of every value of a fixed-size type; -1 for a type whose values vary in size.
inline ssize_t
fixed_type_size(type_code type)
{
	switch (type) {
		case B_BOOL_TYPE:
		case B_CHAR_TYPE:
		case B_INT8_TYPE:
		case B_UINT8_TYPE:
			return 1;
		case B_INT16_TYPE:
		case B_UINT16_TYPE:
			return 2;
		case B_INT32_TYPE:
		case B_UINT32_TYPE:
			return 4;
		case B_INT64_TYPE:
		case B_UINT64_TYPE:
			return 8;
		case B_FLOAT_TYPE:
			return sizeof(float);
		case B_DOUBLE_TYPE:
			return sizeof(double);
		case B_OFF_T_TYPE:
			return sizeof(off_t);
		case B_SIZE_T_TYPE:
			return sizeof(size_t);
		case B_SSIZE_T_TYPE:
			return sizeof(ssize_t);
		case B_TIME_TYPE:
			return sizeof(time_t);
		case B_RGB_COLOR_TYPE:
			return sizeof(rgb_color);
		case B_POINT_TYPE:
			return 2 * sizeof(float);
		case B_RECT_TYPE:
			return 4 * sizeof(float);
		default:
			return -1;
	}
}

#endif
