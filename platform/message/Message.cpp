/*
 * Keeps a message as an ordered list of named, typed fields whose values are byte strings, with an
 * index from name to position beside it, and converts it to and from a flat byte form. Typed
 * accessors go through AddData, FindData and ReplaceData, or straight to _Add, _FindValue and
 * _Replace for nested messages and refs. check_value tests raw bytes before they are stored;
 * parse_message applies the same test to flattened input, and the two recurse into each other for
 * nested messages. The list and the index must change together.
 */
#include "Message.h"

#include <algorithm>
#include <bit>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <new>
#include <string_view>
#include <unistd.h>
#include <unordered_set>

// Values are flattened in memory order, which is the little-endian order of the flattened form.
static_assert(std::endian::native == std::endian::little);

namespace {

constexpr char kMagic[4] = {'v', 'm', 's', 'g'};
constexpr uint32 kVersion = 1;
// magic, version, total size
constexpr size_t kPreambleSize = 4 + 4 + 8;
// preamble, what, field count
constexpr size_t kHeaderSize = kPreambleSize + 4 + 4;
// type, name length, value count; each value at least its size word
constexpr size_t kMinFieldSize = 4 + 4 + 4;
constexpr size_t kMinValueSize = 4;
// Stands in place of a length, so that a null text stays distinct from an empty one, whose length
// is 0.
constexpr uint32 kNullText = 0xffffffff;

// The size of a value of a fixed-size type, or 0 for types whose values vary in size.
size_t
fixed_size(type_code type)
{
	switch (type) {
		case B_BOOL_TYPE: return 1;
		case B_CHAR_TYPE: return 1;
		case B_INT8_TYPE: return 1;
		case B_INT16_TYPE: return 2;
		case B_INT32_TYPE: return 4;
		case B_INT64_TYPE: return 8;
		case B_UINT8_TYPE: return 1;
		case B_UINT16_TYPE: return 2;
		case B_UINT32_TYPE: return 4;
		case B_UINT64_TYPE: return 8;
		case B_FLOAT_TYPE: return sizeof(float);
		case B_DOUBLE_TYPE: return sizeof(double);
		// The widths of these types follow the build, so a value flattened where one of them has
		// another width fails the size test on reading.
		case B_OFF_T_TYPE: return sizeof(off_t);
		case B_SIZE_T_TYPE: return sizeof(size_t);
		case B_SSIZE_T_TYPE: return sizeof(ssize_t);
		case B_TIME_TYPE: return sizeof(time_t);
		case B_POINT_TYPE: return sizeof(BPoint);
		case B_RECT_TYPE: return sizeof(BRect);
		case B_RGB_COLOR_TYPE: return sizeof(rgb_color);
		case B_POINTER_TYPE: return sizeof(void*);
		default: return 0;
	}
}

void
put_u32(std::string& out, uint32 value)
{
	char bytes[4];
	memcpy(bytes, &value, 4);
	out.append(bytes, 4);
}

void
put_u64(std::string& out, uint64 value)
{
	char bytes[8];
	memcpy(bytes, &value, 8);
	out.append(bytes, 8);
}

// Writes a length word and then the bytes without their NUL; a null text is the marker alone. The
// text "ab" takes 4 + 2 = 6 bytes.
void
put_text(std::string& out, const char* text)
{
	if (text == nullptr) {
		put_u32(out, kNullText);
		return;
	}
	size_t length = strlen(text);
	put_u32(out, static_cast<uint32>(length));
	out.append(text, length);
}

// Reads little-endian fields from a bounded run of bytes; every read checks what is left.
class Reader {
public:
	// Borrows the bytes: pointers and views handed out by the reader are good only as long as the
	// caller's buffer.
	Reader(const char* data, size_t size) : fData(data), fLeft(size) {}

	size_t Left() const { return fLeft; }

	bool U32(uint32* value)
	{
		if (fLeft < 4)
			return false;
		memcpy(value, fData, 4);
		Skip(4);
		return true;
	}

	bool U64(uint64* value)
	{
		if (fLeft < 8)
			return false;
		memcpy(value, fData, 8);
		Skip(8);
		return true;
	}

	bool Bytes(size_t size, const char** bytes)
	{
		// Comparing with what is left, rather than adding size to a position, cannot overflow
		// however large a length the input claims.
		if (size > fLeft)
			return false;
		*bytes = fData;
		Skip(size);
		return true;
	}

	// A length-prefixed text without NULs; *text is null for the null marker.
	bool Text(std::string_view* text, bool* isNull)
	{
		uint32 length;
		if (!U32(&length))
			return false;
		*isNull = length == kNullText;
		if (*isNull) {
			*text = {};
			return true;
		}
		const char* bytes;
		// An embedded NUL is refused because decode_ref passes the text on as a C string, which
		// would end there.
		if (!Bytes(length, &bytes) || memchr(bytes, '\0', length) != nullptr)
			return false;
		*text = std::string_view(bytes, length);
		return true;
	}

private:
	void Skip(size_t size)
	{
		fData += size;
		fLeft -= size;
	}

	const char* fData;
	size_t fLeft;
};

// Lays out device and directory in 8 bytes each, then the name and the directory path as texts. A
// ref with the name "a" and a null path takes 8 + 8 + 5 + 4 = 25 bytes.
std::string
encode_ref(const entry_ref& ref)
{
	std::string out;
	put_u64(out, static_cast<uint64>(ref.device));
	put_u64(out, static_cast<uint64>(ref.directory));
	put_text(out, ref.name);
	put_text(out, ref.directory_path);
	return out;
}

// The exact reverse of encode_ref. Bytes left over after the path make the value bad, and a null
// ref asks for the check alone.
bool
decode_ref(const char* data, size_t size, entry_ref* ref)
{
	Reader reader(data, size);
	uint64 device;
	uint64 directory;
	std::string_view name;
	std::string_view path;
	bool nameIsNull;
	bool pathIsNull;
	if (!reader.U64(&device) || !reader.U64(&directory) || !reader.Text(&name, &nameIsNull)
		|| !reader.Text(&path, &pathIsNull) || reader.Left() != 0)
		return false;
	if (ref == nullptr)
		return true;
	// The views are not NUL-terminated, so owned copies supply the C strings for the constructor.
	std::string nameCopy(name);
	std::string pathCopy(path);
	*ref = entry_ref(static_cast<dev_t>(device), static_cast<ino_t>(directory),
		nameIsNull ? nullptr : nameCopy.c_str(), pathIsNull ? nullptr : pathCopy.c_str());
	return true;
}

// Only null is refused; the empty name is an ordinary field name.
bool
is_valid_name(const char* name)
{
	return name != nullptr;
}

// Lets the stream forms of Flatten and Unflatten work on a file descriptor. Calls interrupted by a
// signal are repeated and other failures come back as a status. The descriptor is borrowed and
// stays open.
class FdIO : public BDataIO {
public:
	explicit FdIO(int fd) : fFd(fd) {}

	ssize_t Read(void* buffer, size_t size) override
	{
		ssize_t result;
		do
			result = ::read(fFd, buffer, size);
		while (result < 0 && errno == EINTR);
		return result < 0 ? status_from_errno(errno) : result;
	}

	ssize_t Write(const void* buffer, size_t size) override
	{
		ssize_t result;
		do
			result = ::write(fFd, buffer, size);
		while (result < 0 && errno == EINTR);
		return result < 0 ? status_from_errno(errno) : result;
	}

private:
	int fFd;
};

} // namespace

// Checks one value of the given type; depth is the nesting level a message value would have.
static status_t check_value(type_code type, const char* data, size_t size, int32 depth);

BMessage::~BMessage() = default;

// The result points into fFields, so it must not be kept across an added or removed field.
const BMessage::Field*
BMessage::_Find(const char* name) const
{
	if (name == nullptr)
		return nullptr;
	auto found = fIndex.find(std::string_view(name));
	return found == fIndex.end() ? nullptr : &fFields[found->second];
}

BMessage::Field*
BMessage::_Find(const char* name)
{
	return const_cast<Field*>(static_cast<const BMessage*>(this)->_Find(name));
}

// Rebuilds the whole index, because removing a field shifts the position of those after it:
// without field 1 of 0, 1 and 2, the old field 2 is found at 1.
void
BMessage::_Reindex()
{
	fIndex.clear();
	for (size_t i = 0; i < fFields.size(); i++)
		fIndex.emplace(fFields[i].name, i);
}

// The lookup shared by finding, replacing and removing. The tests run in order, so a wrong type is
// reported before a bad index, and B_ANY_TYPE skips the type test. *value is set on success only
// and points into the message.
status_t
BMessage::_FindValue(const char* name, type_code type, int32 index,
	const std::string** value) const
{
	if (!is_valid_name(name))
		return B_BAD_VALUE;
	const Field* field = _Find(name);
	if (field == nullptr)
		return B_NAME_NOT_FOUND;
	if (type != B_ANY_TYPE && field->type != type)
		return B_BAD_TYPE;
	if (index < 0 || static_cast<size_t>(index) >= field->values.size())
		return B_BAD_INDEX;
	*value = &field->values[static_cast<size_t>(index)];
	return B_OK;
}

// Appends to the field of that name, or makes a new field at the end of the list. The values of a
// field share one type, so a second type under the same name gives B_BAD_TYPE. The content of
// value is taken as it is; callers check it first.
status_t
BMessage::_Add(const char* name, type_code type, std::string value)
{
	if (!is_valid_name(name) || type == B_ANY_TYPE)
		return B_BAD_VALUE;
	try {
		Field* field = _Find(name);
		if (field != nullptr) {
			if (field->type != type)
				return B_BAD_TYPE;
			field->values.push_back(std::move(value));
			return B_OK;
		}
		Field added{name, type, {}};
		added.values.push_back(std::move(value));
		fFields.push_back(std::move(added));
		// If the index entry cannot be made, the new field is taken out again so that list and
		// index still agree; the outer handler then reports B_NO_MEMORY.
		try {
			fIndex.emplace(fFields.back().name, fFields.size() - 1);
		} catch (...) {
			fFields.pop_back();
			throw;
		}
	} catch (const std::bad_alloc&) {
		return B_NO_MEMORY;
	}
	return B_OK;
}

// The cast only takes off the const that _FindValue puts on: the value belongs to this message,
// which is not const here. Only the bytes change, so the index stays valid.
status_t
BMessage::_Replace(const char* name, type_code type, int32 index, std::string value)
{
	const std::string* found;
	status_t status = _FindValue(name, type, index, &found);
	if (status != B_OK)
		return status;
	*const_cast<std::string*>(found) = std::move(value);
	return B_OK;
}

int32
BMessage::CountNames(type_code type) const
{
	if (type == B_ANY_TYPE)
		return static_cast<int32>(fFields.size());
	int32 count = 0;
	for (const Field& field : fFields) {
		if (field.type == type)
			count++;
	}
	return count;
}

// Drops the fields but leaves what as it is.
status_t
BMessage::MakeEmpty()
{
	fFields.clear();
	fIndex.clear();
	return B_OK;
}

// Counts only fields of the asked type, in list order. With an int32, a string and another int32
// field, type B_INT32_TYPE and index 1 give the third field.
status_t
BMessage::GetInfo(type_code type, int32 index, const char** nameFound, type_code* typeFound,
	int32* countFound) const
{
	if (index < 0)
		return B_BAD_INDEX;
	int32 matching = 0;
	for (const Field& field : fFields) {
		if (type != B_ANY_TYPE && field.type != type)
			continue;
		if (matching++ != index)
			continue;
		if (nameFound != nullptr)
			*nameFound = field.name.c_str();
		if (typeFound != nullptr)
			*typeFound = field.type;
		if (countFound != nullptr)
			*countFound = static_cast<int32>(field.values.size());
		return B_OK;
	}
	// No field of the asked type at all is B_BAD_TYPE; too few of them, or a miss under
	// B_ANY_TYPE, is B_BAD_INDEX.
	return matching == 0 && type != B_ANY_TYPE ? B_BAD_TYPE : B_BAD_INDEX;
}

// For callers that hold a plain char pointer. The name still belongs to the message: writing
// through it would put the field at odds with its index entry.
status_t
BMessage::GetInfo(type_code type, int32 index, char** nameFound, type_code* typeFound,
	int32* countFound) const
{
	const char* name = nullptr;
	status_t status = GetInfo(type, index, &name, typeFound, countFound);
	if (status == B_OK && nameFound != nullptr)
		*nameFound = const_cast<char*>(name);
	return status;
}

status_t
BMessage::GetInfo(const char* name, type_code* typeFound, int32* countFound) const
{
	if (!is_valid_name(name))
		return B_BAD_VALUE;
	const Field* field = _Find(name);
	if (field == nullptr)
		return B_NAME_NOT_FOUND;
	if (typeFound != nullptr)
		*typeFound = field->type;
	if (countFound != nullptr)
		*countFound = static_cast<int32>(field->values.size());
	return B_OK;
}

status_t
BMessage::GetInfo(const char* name, type_code* typeFound, bool* fixedSize) const
{
	// The typed null selects the overload with a count; a bare nullptr would fit the bool pointer
	// equally well and be ambiguous.
	status_t status = GetInfo(name, typeFound, static_cast<int32*>(nullptr));
	if (status == B_OK && fixedSize != nullptr)
		*fixedSize = fixed_size(_Find(name)->type) != 0;
	return status;
}

status_t
BMessage::RemoveName(const char* name)
{
	if (!is_valid_name(name))
		return B_BAD_VALUE;
	auto found = fIndex.find(std::string_view(name));
	if (found == fIndex.end())
		return B_NAME_NOT_FOUND;
	fFields.erase(fFields.begin() + static_cast<ptrdiff_t>(found->second));
	_Reindex();
	return B_OK;
}

// Taking the last value takes the whole field, since parse_message refuses a field without values
// and the flattened message could not be read back.
status_t
BMessage::RemoveData(const char* name, int32 index)
{
	const std::string* value;
	status_t status = _FindValue(name, B_ANY_TYPE, index, &value);
	if (status != B_OK)
		return status;
	Field* field = _Find(name);
	if (field->values.size() == 1)
		return RemoveName(name);
	field->values.erase(field->values.begin() + index);
	return B_OK;
}

// #pragma mark - raw values

status_t
BMessage::AddData(const char* name, type_code type, const void* data, ssize_t numBytes, bool,
	int32)
{
	// The two unnamed arguments have no effect. A null pointer passes only together with a size of
	// 0.
	if (numBytes < 0 || (data == nullptr && numBytes > 0))
		return B_BAD_VALUE;
	const char* bytes = static_cast<const char*>(data);
	size_t size = static_cast<size_t>(numBytes);
	// This message counts as level 1, so a message stored in it is level 2.
	if (check_value(type, bytes, size, 2) != B_OK)
		return B_BAD_VALUE;
	try {
		return _Add(name, type, std::string(bytes, size));
	} catch (const std::bad_alloc&) {
		return B_NO_MEMORY;
	}
}

status_t
BMessage::FindData(const char* name, type_code type, const void** data, ssize_t* numBytes) const
{
	return FindData(name, type, 0, data, numBytes);
}

// Hands out the message's own storage, which is good only until that value or its field is changed
// or removed. On failure *data becomes null, while *numBytes is left alone.
status_t
BMessage::FindData(const char* name, type_code type, int32 index, const void** data,
	ssize_t* numBytes) const
{
	if (data == nullptr)
		return B_BAD_VALUE;
	const std::string* value;
	status_t status = _FindValue(name, type, index, &value);
	if (status != B_OK) {
		*data = nullptr;
		return status;
	}
	*data = value->data();
	if (numBytes != nullptr)
		*numBytes = static_cast<ssize_t>(value->size());
	return B_OK;
}

status_t
BMessage::ReplaceData(const char* name, type_code type, const void* data, ssize_t numBytes)
{
	return ReplaceData(name, type, 0, data, numBytes);
}

status_t
BMessage::ReplaceData(const char* name, type_code type, int32 index, const void* data,
	ssize_t numBytes)
{
	// B_ANY_TYPE is refused because it would match a field of whatever type and leave the bytes
	// without a type to be checked against.
	if (numBytes < 0 || (data == nullptr && numBytes > 0) || type == B_ANY_TYPE)
		return B_BAD_VALUE;
	// Looked up before the new bytes are checked, so a missing name or index is reported as such
	// even when the bytes are bad as well. _Replace then repeats the lookup to store them.
	const std::string* found;
	status_t status = _FindValue(name, type, index, &found);
	if (status != B_OK)
		return status;
	const char* bytes = static_cast<const char*>(data);
	size_t size = static_cast<size_t>(numBytes);
	if (check_value(type, bytes, size, 2) != B_OK)
		return B_BAD_VALUE;
	try {
		return _Replace(name, type, index, std::string(bytes, size));
	} catch (const std::bad_alloc&) {
		return B_NO_MEMORY;
	}
}

bool
BMessage::HasData(const char* name, type_code type, int32 index) const
{
	const std::string* value;
	return _FindValue(name, type, index, &value) == B_OK;
}

// #pragma mark - typed values

namespace {

// Copies a value out with memcpy, since string storage gives no promise of being aligned for T. On
// failure the caller's value stays untouched.
template<typename T>
status_t
find_fixed(const BMessage& message, const char* name, type_code type, int32 index, T* value)
{
	if (value == nullptr)
		return B_BAD_VALUE;
	const void* data;
	ssize_t size;
	status_t status = message.FindData(name, type, index, &data, &size);
	if (status != B_OK)
		return status;
	if (size != static_cast<ssize_t>(sizeof(T)))
		return B_BAD_DATA;
	memcpy(value, data, sizeof(T));
	return B_OK;
}

} // namespace

// The accessors of the plain fixed-size types differ only in their type and type code.
#define FIXED_TYPE_ACCESSORS(Name, Type, TypeCode) \
	status_t \
	BMessage::Add##Name(const char* name, Type value) \
	{ \
		return AddData(name, TypeCode, &value, sizeof(value)); \
	} \
	status_t \
	BMessage::Find##Name(const char* name, Type* value) const \
	{ \
		return find_fixed(*this, name, TypeCode, 0, value); \
	} \
	status_t \
	BMessage::Find##Name(const char* name, int32 index, Type* value) const \
	{ \
		return find_fixed(*this, name, TypeCode, index, value); \
	} \
	bool \
	BMessage::Has##Name(const char* name, int32 index) const \
	{ \
		return HasData(name, TypeCode, index); \
	} \
	status_t \
	BMessage::Replace##Name(const char* name, Type value) \
	{ \
		return ReplaceData(name, TypeCode, 0, &value, sizeof(value)); \
	} \
	status_t \
	BMessage::Replace##Name(const char* name, int32 index, Type value) \
	{ \
		return ReplaceData(name, TypeCode, index, &value, sizeof(value)); \
	}

// Each line defines the whole family for one type: the first gives AddInt8, FindInt8, HasInt8 and
// ReplaceInt8. The forms without an index use value 0, the first one stored.
FIXED_TYPE_ACCESSORS(Int8, int8, B_INT8_TYPE)
FIXED_TYPE_ACCESSORS(Int16, int16, B_INT16_TYPE)
FIXED_TYPE_ACCESSORS(Int32, int32, B_INT32_TYPE)
FIXED_TYPE_ACCESSORS(Int64, int64, B_INT64_TYPE)
FIXED_TYPE_ACCESSORS(UInt8, uint8, B_UINT8_TYPE)
FIXED_TYPE_ACCESSORS(UInt16, uint16, B_UINT16_TYPE)
FIXED_TYPE_ACCESSORS(UInt32, uint32, B_UINT32_TYPE)
FIXED_TYPE_ACCESSORS(UInt64, uint64, B_UINT64_TYPE)
FIXED_TYPE_ACCESSORS(Float, float, B_FLOAT_TYPE)
FIXED_TYPE_ACCESSORS(Double, double, B_DOUBLE_TYPE)
FIXED_TYPE_ACCESSORS(Point, BPoint, B_POINT_TYPE)
FIXED_TYPE_ACCESSORS(Rect, BRect, B_RECT_TYPE)
FIXED_TYPE_ACCESSORS(Color, rgb_color, B_RGB_COLOR_TYPE)

#undef FIXED_TYPE_ACCESSORS

// A bool is one byte, 0 or 1; any other stored byte still reads as true.
status_t
BMessage::AddBool(const char* name, bool value)
{
	uint8 byte = value ? 1 : 0;
	return AddData(name, B_BOOL_TYPE, &byte, 1);
}

status_t
BMessage::FindBool(const char* name, bool* value) const
{
	return FindBool(name, 0, value);
}

status_t
BMessage::FindBool(const char* name, int32 index, bool* value) const
{
	if (value == nullptr)
		return B_BAD_VALUE;
	// Read as a byte first: copying a stored byte other than 0 or 1 straight into a bool would
	// give it an invalid representation.
	uint8 byte;
	status_t status = find_fixed(*this, name, B_BOOL_TYPE, index, &byte);
	if (status == B_OK)
		*value = byte != 0;
	return status;
}

bool
BMessage::HasBool(const char* name, int32 index) const
{
	return HasData(name, B_BOOL_TYPE, index);
}

status_t
BMessage::ReplaceBool(const char* name, bool value)
{
	return ReplaceBool(name, 0, value);
}

status_t
BMessage::ReplaceBool(const char* name, int32 index, bool value)
{
	uint8 byte = value ? 1 : 0;
	return ReplaceData(name, B_BOOL_TYPE, index, &byte, 1);
}

// The terminating NUL is stored with the text, so "abc" takes 4 bytes. check_value demands it, and
// FindString relies on it to hand the bytes out as a C string.
status_t
BMessage::AddString(const char* name, const char* value)
{
	if (value == nullptr)
		return B_BAD_VALUE;
	return AddData(name, B_STRING_TYPE, value, static_cast<ssize_t>(strlen(value) + 1), false);
}

// Goes through the C string, so text after an embedded NUL is not stored.
status_t
BMessage::AddString(const char* name, const BString& value)
{
	return AddString(name, value.String());
}

status_t
BMessage::FindString(const char* name, const char** value) const
{
	return FindString(name, 0, value);
}

// The text belongs to the message and has the same lifetime as a FindData result. A failed search
// sets *value to null.
status_t
BMessage::FindString(const char* name, int32 index, const char** value) const
{
	if (value == nullptr)
		return B_BAD_VALUE;
	const void* data;
	status_t status = FindData(name, B_STRING_TYPE, index, &data, nullptr);
	*value = status == B_OK ? static_cast<const char*>(data) : nullptr;
	return status;
}

status_t
BMessage::FindString(const char* name, BString* value) const
{
	return FindString(name, 0, value);
}

// Unlike the pointer form, a failed search leaves the caller's string as it was.
status_t
BMessage::FindString(const char* name, int32 index, BString* value) const
{
	if (value == nullptr)
		return B_BAD_VALUE;
	const char* text;
	status_t status = FindString(name, index, &text);
	if (status == B_OK)
		value->SetTo(text);
	return status;
}

bool
BMessage::HasString(const char* name, int32 index) const
{
	return HasData(name, B_STRING_TYPE, index);
}

status_t
BMessage::ReplaceString(const char* name, const char* value)
{
	return ReplaceString(name, 0, value);
}

status_t
BMessage::ReplaceString(const char* name, int32 index, const char* value)
{
	if (value == nullptr)
		return B_BAD_VALUE;
	return ReplaceData(name, B_STRING_TYPE, index, value, static_cast<ssize_t>(strlen(value) + 1));
}

status_t
BMessage::ReplaceString(const char* name, const BString& value)
{
	return ReplaceString(name, 0, value.String());
}

status_t
BMessage::ReplaceString(const char* name, int32 index, const BString& value)
{
	return ReplaceString(name, index, value.String());
}

// Stores a flattened copy, so later changes to message do not show here, and a message can even be
// added to itself. Pointer fields of the nested message are lost, because flattening leaves them
// out.
status_t
BMessage::AddMessage(const char* name, const BMessage* message)
{
	if (message == nullptr)
		return B_BAD_VALUE;
	try {
		std::string flat;
		status_t status = message->_FlattenInto(flat);
		if (status != B_OK)
			return status;
		// Flattening does not count levels, so the depth limit is enforced here by parsing the
		// result as level 2. A message nested too deeply to be read back is refused before it is
		// stored.
		if (check_value(B_MESSAGE_TYPE, flat.data(), flat.size(), 2) != B_OK)
			return B_BAD_VALUE;
		return _Add(name, B_MESSAGE_TYPE, std::move(flat));
	} catch (const std::bad_alloc&) {
		return B_NO_MEMORY;
	}
}

status_t
BMessage::FindMessage(const char* name, BMessage* message) const
{
	return FindMessage(name, 0, message);
}

// Replaces the whole content of message, including its what, and leaves it unchanged if the stored
// bytes are refused.
status_t
BMessage::FindMessage(const char* name, int32 index, BMessage* message) const
{
	if (message == nullptr)
		return B_BAD_VALUE;
	const std::string* value;
	status_t status = _FindValue(name, B_MESSAGE_TYPE, index, &value);
	if (status != B_OK)
		return status;
	// A message value may be unflattened into the message that holds it.
	if (message == this) {
		std::string copy(*value);
		return message->Unflatten(copy.data(), copy.size());
	}
	return message->Unflatten(value->data(), value->size());
}

bool
BMessage::HasMessage(const char* name, int32 index) const
{
	return HasData(name, B_MESSAGE_TYPE, index);
}

status_t
BMessage::ReplaceMessage(const char* name, const BMessage* message)
{
	return ReplaceMessage(name, 0, message);
}

status_t
BMessage::ReplaceMessage(const char* name, int32 index, const BMessage* message)
{
	if (message == nullptr)
		return B_BAD_VALUE;
	// This first lookup only finds out early that there is nothing to replace, which spares the
	// flattening; found is not used further.
	const std::string* found;
	status_t status = _FindValue(name, B_MESSAGE_TYPE, index, &found);
	if (status != B_OK)
		return status;
	try {
		std::string flat;
		status = message->_FlattenInto(flat);
		if (status != B_OK)
			return status;
		if (check_value(B_MESSAGE_TYPE, flat.data(), flat.size(), 2) != B_OK)
			return B_BAD_VALUE;
		return _Replace(name, B_MESSAGE_TYPE, index, std::move(flat));
	} catch (const std::bad_alloc&) {
		return B_NO_MEMORY;
	}
}

// Skips check_value and goes straight to _Add, because encode_ref itself has just laid out the
// bytes.
status_t
BMessage::AddRef(const char* name, const entry_ref* ref)
{
	if (ref == nullptr)
		return B_BAD_VALUE;
	try {
		return _Add(name, B_REF_TYPE, encode_ref(*ref));
	} catch (const std::bad_alloc&) {
		return B_NO_MEMORY;
	}
}

status_t
BMessage::FindRef(const char* name, entry_ref* ref) const
{
	return FindRef(name, 0, ref);
}

status_t
BMessage::FindRef(const char* name, int32 index, entry_ref* ref) const
{
	if (ref == nullptr)
		return B_BAD_VALUE;
	const std::string* value;
	status_t status = _FindValue(name, B_REF_TYPE, index, &value);
	if (status != B_OK)
		return status;
	try {
		// ref is assigned only after the whole value has been decoded, so bad data leaves it as it
		// was.
		return decode_ref(value->data(), value->size(), ref) ? B_OK : B_BAD_DATA;
	} catch (const std::bad_alloc&) {
		return B_NO_MEMORY;
	}
}

bool
BMessage::HasRef(const char* name, int32 index) const
{
	return HasData(name, B_REF_TYPE, index);
}

status_t
BMessage::ReplaceRef(const char* name, const entry_ref* ref)
{
	return ReplaceRef(name, 0, ref);
}

status_t
BMessage::ReplaceRef(const char* name, int32 index, const entry_ref* ref)
{
	if (ref == nullptr)
		return B_BAD_VALUE;
	try {
		return _Replace(name, B_REF_TYPE, index, encode_ref(*ref));
	} catch (const std::bad_alloc&) {
		return B_NO_MEMORY;
	}
}

// Stores the address and not what it points to; the pointee must outlive its use by the receiver.
// Flattening leaves pointer fields out and parse_message refuses them, so a pointer does not
// survive a round trip through the flat form.
status_t
BMessage::AddPointer(const char* name, const void* pointer)
{
	return AddData(name, B_POINTER_TYPE, &pointer, sizeof(pointer));
}

status_t
BMessage::FindPointer(const char* name, void** pointer) const
{
	return FindPointer(name, 0, pointer);
}

status_t
BMessage::FindPointer(const char* name, int32 index, void** pointer) const
{
	return find_fixed(*this, name, B_POINTER_TYPE, index, pointer);
}

bool
BMessage::HasPointer(const char* name, int32 index) const
{
	return HasData(name, B_POINTER_TYPE, index);
}

status_t
BMessage::ReplacePointer(const char* name, const void* pointer)
{
	return ReplacePointer(name, 0, pointer);
}

status_t
BMessage::ReplacePointer(const char* name, int32 index, const void* pointer)
{
	return ReplaceData(name, B_POINTER_TYPE, index, &pointer, sizeof(pointer));
}

// The object's type code decides how its bytes are checked: one that reports B_STRING_TYPE must
// flatten to bytes ending in NUL, and one with a fixed-size type to exactly that size.
status_t
BMessage::AddFlat(const char* name, const BFlattenable* object, int32 count)
{
	if (object == nullptr)
		return B_BAD_VALUE;
	ssize_t size = object->FlattenedSize();
	// A negative size is an error status from the object and is passed on.
	if (size < 0)
		return static_cast<status_t>(size);
	// Tested before the buffer is made, so an absurd size is refused without allocating it.
	if (static_cast<size_t>(size) > kMaxFlattenedSize)
		return B_BAD_VALUE;
	try {
		std::string buffer(static_cast<size_t>(size), '\0');
		status_t status = object->Flatten(buffer.data(), size);
		if (status != B_OK)
			return status;
		return AddData(name, object->TypeCode(), buffer.data(), size, object->IsFixedSize(),
			count);
	} catch (const std::bad_alloc&) {
		return B_NO_MEMORY;
	}
}

status_t
BMessage::FindFlat(const char* name, BFlattenable* object) const
{
	return FindFlat(name, 0, object);
}

// Searches under B_ANY_TYPE and lets the object judge the stored type, so it may accept more than
// its own type code. HasFlat and ReplaceFlat ask for exactly TypeCode(), so they can miss a value
// that this method finds.
status_t
BMessage::FindFlat(const char* name, int32 index, BFlattenable* object) const
{
	if (object == nullptr)
		return B_BAD_VALUE;
	const std::string* value;
	status_t status = _FindValue(name, B_ANY_TYPE, index, &value);
	if (status != B_OK)
		return status;
	// _Find cannot return null here, as _FindValue has just found a value under this name.
	type_code type = _Find(name)->type;
	if (!object->AllowsTypeCode(type))
		return B_BAD_TYPE;
	return object->Unflatten(type, value->data(), static_cast<ssize_t>(value->size()));
}

bool
BMessage::HasFlat(const char* name, const BFlattenable* object) const
{
	return HasFlat(name, 0, object);
}

bool
BMessage::HasFlat(const char* name, int32 index, const BFlattenable* object) const
{
	return object != nullptr && HasData(name, object->TypeCode(), index);
}

status_t
BMessage::ReplaceFlat(const char* name, const BFlattenable* object)
{
	return ReplaceFlat(name, 0, object);
}

// The stored field must already have the object's type code; otherwise ReplaceData returns
// B_BAD_TYPE and the old value stays.
status_t
BMessage::ReplaceFlat(const char* name, int32 index, const BFlattenable* object)
{
	if (object == nullptr)
		return B_BAD_VALUE;
	ssize_t size = object->FlattenedSize();
	if (size < 0)
		return static_cast<status_t>(size);
	if (static_cast<size_t>(size) > kMaxFlattenedSize)
		return B_BAD_VALUE;
	try {
		std::string buffer(static_cast<size_t>(size), '\0');
		status_t status = object->Flatten(buffer.data(), size);
		if (status != B_OK)
			return status;
		return ReplaceData(name, object->TypeCode(), index, buffer.data(), size);
	} catch (const std::bad_alloc&) {
		return B_NO_MEMORY;
	}
}

// #pragma mark - values with defaults

bool
BMessage::GetBool(const char* name, bool defaultValue) const
{
	// The Get methods treat each failure of the Find call beneath them alike, so the default
	// cannot be told apart from a stored value that equals it.
	bool value;
	return FindBool(name, &value) == B_OK ? value : defaultValue;
}

// Nothing is converted: a field stored as int64 gives the default here, even when its number would
// fit.
int32
BMessage::GetInt32(const char* name, int32 defaultValue) const
{
	int32 value;
	return FindInt32(name, &value) == B_OK ? value : defaultValue;
}

int64
BMessage::GetInt64(const char* name, int64 defaultValue) const
{
	int64 value;
	return FindInt64(name, &value) == B_OK ? value : defaultValue;
}

float
BMessage::GetFloat(const char* name, float defaultValue) const
{
	float value;
	return FindFloat(name, &value) == B_OK ? value : defaultValue;
}

double
BMessage::GetDouble(const char* name, double defaultValue) const
{
	double value;
	return FindDouble(name, &value) == B_OK ? value : defaultValue;
}

// The result is either the message's own storage or the caller's default pointer, and is good for
// as long as the one it came from.
const char*
BMessage::GetString(const char* name, const char* defaultValue) const
{
	const char* value;
	return FindString(name, &value) == B_OK ? value : defaultValue;
}

BPoint
BMessage::GetPoint(const char* name, BPoint defaultValue) const
{
	BPoint value;
	return FindPoint(name, &value) == B_OK ? value : defaultValue;
}

BRect
BMessage::GetRect(const char* name, BRect defaultValue) const
{
	BRect value;
	return FindRect(name, &value) == B_OK ? value : defaultValue;
}

// #pragma mark - flattened form

ssize_t
BMessage::FlattenedSize() const
{
	// One int32 under the name "x" takes 24 for the header, 12 + 1 for the field and its name, and
	// 4 + 4 for the value and its size word: 45 bytes.
	size_t size = kHeaderSize;
	for (const Field& field : fFields) {
		if (field.type == B_POINTER_TYPE)
			continue;
		size += kMinFieldSize + field.name.size();
		for (const std::string& value : field.values)
			size += kMinValueSize + value.size();
		// Callers recognise the error by its sign, so the status returned here has to be negative.
		if (size > kMaxFlattenedSize)
			return B_BAD_VALUE;
	}
	return static_cast<ssize_t>(size);
}

// Must stay in step with FlattenedSize: the total is written ahead of the fields, and
// parse_message refuses a message whose fields do not end exactly there.
status_t
BMessage::_FlattenInto(std::string& out) const
{
	ssize_t size = FlattenedSize();
	if (size < 0)
		return static_cast<status_t>(size);
	try {
		out.clear();
		out.reserve(static_cast<size_t>(size));
		// Counts only the fields written below. Including pointer fields would make the reader
		// look for fields that are not there.
		uint32 fieldCount = 0;
		for (const Field& field : fFields)
			fieldCount += field.type != B_POINTER_TYPE ? 1 : 0;

		out.append(kMagic, sizeof(kMagic));
		put_u32(out, kVersion);
		put_u64(out, static_cast<uint64>(size));
		put_u32(out, what);
		put_u32(out, fieldCount);
		for (const Field& field : fFields) {
			if (field.type == B_POINTER_TYPE)
				continue;
			put_u32(out, field.type);
			put_u32(out, static_cast<uint32>(field.name.size()));
			out.append(field.name);
			put_u32(out, static_cast<uint32>(field.values.size()));
			for (const std::string& value : field.values) {
				put_u32(out, static_cast<uint32>(value.size()));
				out.append(value);
			}
		}
	} catch (const std::bad_alloc&) {
		return B_NO_MEMORY;
	}
	return B_OK;
}

status_t
BMessage::Flatten(char* buffer, ssize_t size) const
{
	if (buffer == nullptr || size < 0)
		return B_BAD_VALUE;
	std::string flat;
	status_t status = _FlattenInto(flat);
	if (status != B_OK)
		return status;
	// A larger buffer is fine and its tail is left alone. As the message is flattened aside first,
	// a buffer that is too small is not written to at all.
	if (static_cast<size_t>(size) < flat.size())
		return B_BAD_VALUE;
	memcpy(buffer, flat.data(), flat.size());
	return B_OK;
}

status_t
BMessage::Flatten(BDataIO* stream, ssize_t* size) const
{
	if (stream == nullptr)
		return B_BAD_VALUE;
	std::string flat;
	status_t status = _FlattenInto(flat);
	if (status != B_OK)
		return status;
	status = stream->WriteExactly(flat.data(), flat.size());
	// A short write is reported as B_IO_ERROR, so callers need not handle B_PARTIAL_WRITE; part of
	// the message may already be in the stream by then.
	if (status != B_OK)
		return status == B_PARTIAL_WRITE ? B_IO_ERROR : status;
	if (size != nullptr)
		*size = static_cast<ssize_t>(flat.size());
	return B_OK;
}

status_t
BMessage::Flatten(std::vector<char>* out) const
{
	if (out == nullptr)
		return B_BAD_VALUE;
	std::string flat;
	status_t status = _FlattenInto(flat);
	if (status != B_OK)
		return status;
	try {
		out->assign(flat.begin(), flat.end());
	} catch (const std::bad_alloc&) {
		return B_NO_MEMORY;
	}
	return B_OK;
}

status_t
BMessage::Flatten(int fd, ssize_t* size) const
{
	if (fd < 0)
		return B_BAD_VALUE;
	FdIO stream(fd);
	return Flatten(&stream, size);
}

// Parses a flattened message of exactly its declared size at the start of data. With out
// null only the form is checked.
static status_t
parse_message(const char* data, size_t size, int32 depth, uint32* what,
	std::vector<std::pair<std::string_view, type_code>>* fields,
	std::vector<std::vector<std::string_view>>* values, size_t* used)
{
	// The outermost message is level 1. The limit bounds the recursion through check_value, which
	// would otherwise go as deep as the input asks.
	if (depth > BMessage::kMaxNestingDepth)
		return B_BAD_DATA;
	Reader header(data, size);
	const char* magic;
	uint32 version;
	uint64 total;
	if (!header.Bytes(sizeof(kMagic), &magic) || memcmp(magic, kMagic, sizeof(kMagic)) != 0
		|| !header.U32(&version) || version != kVersion || !header.U64(&total)
		|| total < kHeaderSize || total > size || total > BMessage::kMaxFlattenedSize)
		return B_BAD_DATA;

	// Bounded by the declared total and not by size, so no field can reach into bytes after the
	// message. The subtraction cannot wrap, since total is at least kHeaderSize.
	Reader reader(data + kPreambleSize, static_cast<size_t>(total) - kPreambleSize);
	// A count is accepted only if the remaining bytes could hold that many fields of the smallest
	// size: with 30 bytes left at most 30 / 12 = 2. This also bounds the memory reserved below.
	uint32 fieldCount;
	if (!reader.U32(what) || !reader.U32(&fieldCount)
		|| fieldCount > reader.Left() / kMinFieldSize)
		return B_BAD_DATA;

	// Duplicate names are refused because the index leads from a name to a single field, so a
	// second one could not be reached by name.
	std::unordered_set<std::string_view> names;
	names.reserve(fieldCount);
	if (fields != nullptr) {
		fields->reserve(fieldCount);
		values->reserve(fieldCount);
	}
	for (uint32 i = 0; i < fieldCount; i++) {
		uint32 type;
		uint32 nameLength;
		const char* name;
		uint32 valueCount;
		// An address from flattened input has no meaning in this process, so pointer fields are
		// refused, as are fields without values. The value count is bounded by the remaining bytes
		// in the same way as the field count.
		if (!reader.U32(&type) || type == B_ANY_TYPE || type == B_POINTER_TYPE
			|| !reader.U32(&nameLength) || !reader.Bytes(nameLength, &name)
			|| memchr(name, '\0', nameLength) != nullptr
			|| !names.emplace(name, nameLength).second
			|| !reader.U32(&valueCount) || valueCount == 0
			|| valueCount > reader.Left() / kMinValueSize)
			return B_BAD_DATA;
		// Both lists grow together, so values[i] belongs to fields[i]. They hold views into data,
		// which must outlive them.
		if (fields != nullptr) {
			fields->emplace_back(std::string_view(name, nameLength), type);
			values->emplace_back();
			values->back().reserve(valueCount);
		}
		for (uint32 k = 0; k < valueCount; k++) {
			uint32 valueSize;
			const char* value;
			if (!reader.U32(&valueSize) || !reader.Bytes(valueSize, &value))
				return B_BAD_DATA;
			// A message value lies one level deeper than the message that holds it; for other
			// types the depth does not matter.
			status_t status = check_value(type, value, valueSize, depth + 1);
			if (status != B_OK)
				return status;
			if (fields != nullptr)
				values->back().emplace_back(value, valueSize);
		}
	}
	// Bytes between the last field and the declared end mean that the counts and the total
	// disagree.
	if (reader.Left() != 0)
		return B_BAD_DATA;
	if (used != nullptr)
		*used = static_cast<size_t>(total);
	return B_OK;
}

// Fixed-size types are judged by their size alone, whatever the bytes say. The other known types
// have their form checked, and messages are parsed all the way down.
static status_t
check_value(type_code type, const char* data, size_t size, int32 depth)
{
	size_t fixed = fixed_size(type);
	if (fixed != 0)
		return size == fixed ? B_OK : B_BAD_DATA;
	switch (type) {
		case B_STRING_TYPE:
			// The size is tested first, because an empty value has no last byte to look at. An
			// empty text is therefore stored as one NUL, not as zero bytes.
			return size > 0 && data[size - 1] == '\0' ? B_OK : B_BAD_DATA;
		case B_REF_TYPE:
			return decode_ref(data, size, nullptr) ? B_OK : B_BAD_DATA;
		case B_MESSAGE_TYPE:
		{
			uint32 what;
			size_t used = 0;
			status_t status = parse_message(data, size, depth, &what, nullptr, nullptr, &used);
			if (status != B_OK)
				return status;
			// parse_message accepts bytes after the message, but a nested message must fill its
			// value completely.
			return used == size ? B_OK : B_BAD_DATA;
		}
		case B_ANY_TYPE:
			return B_BAD_DATA;
		// Other type codes hold bytes whose form is not known here, such as those of objects
		// stored through AddFlat, and are accepted as they are.
		default:
			return B_OK;
	}
}

// Checks and copies the input aside before touching the message, so refused input leaves the old
// content in place. The views from parse_message point into data and are copied into strings
// before this returns.
status_t
BMessage::_Parse(const char* data, size_t size, int32 depth)
{
	uint32 parsedWhat;
	std::vector<std::pair<std::string_view, type_code>> fields;
	std::vector<std::vector<std::string_view>> values;
	status_t status = parse_message(data, size, depth, &parsedWhat, &fields, &values, nullptr);
	if (status != B_OK)
		return status;

	std::vector<Field> parsed;
	parsed.reserve(fields.size());
	for (size_t i = 0; i < fields.size(); i++) {
		Field field{std::string(fields[i].first), fields[i].second, {}};
		field.values.reserve(values[i].size());
		for (std::string_view value : values[i])
			field.values.emplace_back(value);
		parsed.push_back(std::move(field));
	}
	fFields = std::move(parsed);
	what = parsedWhat;
	// The old index still describes the replaced fields, so it has to be rebuilt before the next
	// lookup by name.
	_Reindex();
	return B_OK;
}

// Reads the message at the start of data and ignores bytes beyond its declared total.
status_t
BMessage::Unflatten(const char* data, size_t size)
{
	if (data == nullptr)
		return B_BAD_VALUE;
	try {
		return _Parse(data, size, 1);
	} catch (const std::bad_alloc&) {
		return B_NO_MEMORY;
	}
}

// Asks the stream for the preamble and then only for the rest that it declares, so data following
// the message is not requested. On failure the message keeps its content, but the bytes read so
// far are gone from the stream.
status_t
BMessage::Unflatten(BDataIO* stream)
{
	if (stream == nullptr)
		return B_BAD_VALUE;
	try {
		std::string buffer(kPreambleSize, '\0');
		size_t got = 0;
		status_t status = stream->ReadExactly(buffer.data(), kPreambleSize, &got);
		if (status == B_PARTIAL_READ)
			return B_BAD_DATA;
		if (status != B_OK)
			return status;
		uint64 total;
		// The total follows 4 bytes of magic and 4 of version, hence offset 8. The version itself
		// is left to _Parse.
		memcpy(&total, buffer.data() + 8, sizeof(total));
		if (memcmp(buffer.data(), kMagic, sizeof(kMagic)) != 0 || total < kHeaderSize
			|| total > kMaxFlattenedSize)
			return B_BAD_DATA;

		// Grow the buffer as the bytes arrive, so that a size that lies costs nothing.
		constexpr size_t kChunk = 64 * 1024;
		// A message of 150000 bytes has 16 from the preamble and then arrives in chunks of 65536,
		// 65536 and 18912.
		while (buffer.size() < total) {
			size_t chunk = std::min(kChunk, static_cast<size_t>(total) - buffer.size());
			size_t start = buffer.size();
			buffer.resize(start + chunk);
			status = stream->ReadExactly(buffer.data() + start, chunk, &got);
			// The stream ended inside the message, which counts as bad data and not as a stream
			// error.
			if (status == B_PARTIAL_READ)
				return B_BAD_DATA;
			if (status != B_OK)
				return status;
		}
		return _Parse(buffer.data(), buffer.size(), 1);
	} catch (const std::bad_alloc&) {
		return B_NO_MEMORY;
	}
}

status_t
BMessage::Unflatten(int fd)
{
	if (fd < 0)
		return B_BAD_VALUE;
	FdIO stream(fd);
	return Unflatten(&stream);
}
