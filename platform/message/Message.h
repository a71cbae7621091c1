#ifndef _MESSAGE_H
#define _MESSAGE_H

#include <functional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "DataIO.h"
#include "EntryRef.h"
#include "Flattenable.h"
#include "Point.h"
#include "Rect.h"
#include "String.h"
#include "SupportDefs.h"
#include "TypeConstants.h"

// A container of named, typed values with a 32-bit command code.
//
// Each name holds one or more values of one type; names keep the order in which they were
// first added, so GetInfo by index is stable while the message is unchanged. Values of the
// fixed-size types are kept as their bytes in memory order; a string value is its characters
// and a NUL; a message value is the nested message in flattened form. Pointers returned by
// FindData and FindString stay valid until the message is changed.
//
// Results: B_OK; B_BAD_VALUE for a null name or argument or a value of the wrong size;
// B_NAME_NOT_FOUND when the name is absent; B_BAD_TYPE when it holds another type;
// B_BAD_INDEX when it holds fewer values.
class BMessage {
public:
	// The flattened form: a header (magic, version, total size, what, field count), then each
	// field (type, name, value count, then each value as its size and bytes), all little-endian.
	// Readers refuse anything bigger or nested deeper than these.
	static constexpr size_t kMaxFlattenedSize = 16 * 1024 * 1024;
	static constexpr int32 kMaxNestingDepth = 32;

	uint32 what = 0;

	BMessage() = default;
	explicit BMessage(uint32 what) : what(what) {}
	BMessage(const BMessage& other) = default;
	BMessage(BMessage&& other) noexcept = default;
	BMessage& operator=(const BMessage& other) = default;
	BMessage& operator=(BMessage&& other) noexcept = default;
	virtual ~BMessage();

	// Fields.
	int32 CountNames(type_code type) const;
	bool IsEmpty() const { return fFields.empty(); }
	status_t MakeEmpty();
	// The index-th field among those of the given type (B_ANY_TYPE: all fields).
	status_t GetInfo(type_code type, int32 index, char** nameFound, type_code* typeFound,
		int32* countFound = nullptr) const;
	status_t GetInfo(type_code type, int32 index, const char** nameFound, type_code* typeFound,
		int32* countFound = nullptr) const;
	status_t GetInfo(const char* name, type_code* typeFound, int32* countFound = nullptr) const;
	status_t GetInfo(const char* name, type_code* typeFound, bool* fixedSize) const;
	status_t RemoveName(const char* name);
	status_t RemoveData(const char* name, int32 index = 0);

	// Raw values of any type. isFixedSize and count are hints and may be ignored.
	status_t AddData(const char* name, type_code type, const void* data, ssize_t numBytes,
		bool isFixedSize = true, int32 count = 1);
	status_t FindData(const char* name, type_code type, const void** data,
		ssize_t* numBytes) const;
	status_t FindData(const char* name, type_code type, int32 index, const void** data,
		ssize_t* numBytes) const;
	status_t ReplaceData(const char* name, type_code type, const void* data, ssize_t numBytes);
	status_t ReplaceData(const char* name, type_code type, int32 index, const void* data,
		ssize_t numBytes);
	// B_ANY_TYPE matches a value of any type.
	bool HasData(const char* name, type_code type, int32 index = 0) const;

	status_t AddBool(const char* name, bool value);
	status_t AddInt8(const char* name, int8 value);
	status_t AddInt16(const char* name, int16 value);
	status_t AddInt32(const char* name, int32 value);
	status_t AddInt64(const char* name, int64 value);
	status_t AddUInt8(const char* name, uint8 value);
	status_t AddUInt16(const char* name, uint16 value);
	status_t AddUInt32(const char* name, uint32 value);
	status_t AddUInt64(const char* name, uint64 value);
	status_t AddFloat(const char* name, float value);
	status_t AddDouble(const char* name, double value);
	status_t AddString(const char* name, const char* value);
	status_t AddString(const char* name, const BString& value);
	status_t AddPoint(const char* name, BPoint value);
	status_t AddRect(const char* name, BRect value);
	status_t AddColor(const char* name, rgb_color value);
	status_t AddMessage(const char* name, const BMessage* message);
	status_t AddRef(const char* name, const entry_ref* ref);
	// Kept in memory only: a flattened message leaves pointer fields out.
	status_t AddPointer(const char* name, const void* pointer);
	status_t AddFlat(const char* name, const BFlattenable* object, int32 count = 1);

	status_t FindBool(const char* name, bool* value) const;
	status_t FindBool(const char* name, int32 index, bool* value) const;
	status_t FindInt8(const char* name, int8* value) const;
	status_t FindInt8(const char* name, int32 index, int8* value) const;
	status_t FindInt16(const char* name, int16* value) const;
	status_t FindInt16(const char* name, int32 index, int16* value) const;
	status_t FindInt32(const char* name, int32* value) const;
	status_t FindInt32(const char* name, int32 index, int32* value) const;
	status_t FindInt64(const char* name, int64* value) const;
	status_t FindInt64(const char* name, int32 index, int64* value) const;
	status_t FindUInt8(const char* name, uint8* value) const;
	status_t FindUInt8(const char* name, int32 index, uint8* value) const;
	status_t FindUInt16(const char* name, uint16* value) const;
	status_t FindUInt16(const char* name, int32 index, uint16* value) const;
	status_t FindUInt32(const char* name, uint32* value) const;
	status_t FindUInt32(const char* name, int32 index, uint32* value) const;
	status_t FindUInt64(const char* name, uint64* value) const;
	status_t FindUInt64(const char* name, int32 index, uint64* value) const;
	status_t FindFloat(const char* name, float* value) const;
	status_t FindFloat(const char* name, int32 index, float* value) const;
	status_t FindDouble(const char* name, double* value) const;
	status_t FindDouble(const char* name, int32 index, double* value) const;
	status_t FindString(const char* name, const char** value) const;
	status_t FindString(const char* name, int32 index, const char** value) const;
	status_t FindString(const char* name, BString* value) const;
	status_t FindString(const char* name, int32 index, BString* value) const;
	status_t FindPoint(const char* name, BPoint* value) const;
	status_t FindPoint(const char* name, int32 index, BPoint* value) const;
	status_t FindRect(const char* name, BRect* value) const;
	status_t FindRect(const char* name, int32 index, BRect* value) const;
	status_t FindColor(const char* name, rgb_color* value) const;
	status_t FindColor(const char* name, int32 index, rgb_color* value) const;
	// The message is copied into *message.
	status_t FindMessage(const char* name, BMessage* message) const;
	status_t FindMessage(const char* name, int32 index, BMessage* message) const;
	status_t FindRef(const char* name, entry_ref* ref) const;
	status_t FindRef(const char* name, int32 index, entry_ref* ref) const;
	status_t FindPointer(const char* name, void** pointer) const;
	status_t FindPointer(const char* name, int32 index, void** pointer) const;
	// The object must allow the field's type code.
	status_t FindFlat(const char* name, BFlattenable* object) const;
	status_t FindFlat(const char* name, int32 index, BFlattenable* object) const;

	// The value, or the default when it is absent or of another type.
	bool GetBool(const char* name, bool defaultValue = false) const;
	int32 GetInt32(const char* name, int32 defaultValue) const;
	int64 GetInt64(const char* name, int64 defaultValue) const;
	float GetFloat(const char* name, float defaultValue) const;
	double GetDouble(const char* name, double defaultValue) const;
	const char* GetString(const char* name, const char* defaultValue = nullptr) const;
	BPoint GetPoint(const char* name, BPoint defaultValue = BPoint()) const;
	BRect GetRect(const char* name, BRect defaultValue = BRect()) const;

	bool HasBool(const char* name, int32 index = 0) const;
	bool HasInt8(const char* name, int32 index = 0) const;
	bool HasInt16(const char* name, int32 index = 0) const;
	bool HasInt32(const char* name, int32 index = 0) const;
	bool HasInt64(const char* name, int32 index = 0) const;
	bool HasUInt8(const char* name, int32 index = 0) const;
	bool HasUInt16(const char* name, int32 index = 0) const;
	bool HasUInt32(const char* name, int32 index = 0) const;
	bool HasUInt64(const char* name, int32 index = 0) const;
	bool HasFloat(const char* name, int32 index = 0) const;
	bool HasDouble(const char* name, int32 index = 0) const;
	bool HasString(const char* name, int32 index = 0) const;
	bool HasPoint(const char* name, int32 index = 0) const;
	bool HasRect(const char* name, int32 index = 0) const;
	bool HasColor(const char* name, int32 index = 0) const;
	bool HasMessage(const char* name, int32 index = 0) const;
	bool HasRef(const char* name, int32 index = 0) const;
	bool HasPointer(const char* name, int32 index = 0) const;
	// True when the name holds a value of the object's own type code.
	bool HasFlat(const char* name, const BFlattenable* object) const;
	bool HasFlat(const char* name, int32 index, const BFlattenable* object) const;

	status_t ReplaceBool(const char* name, bool value);
	status_t ReplaceBool(const char* name, int32 index, bool value);
	status_t ReplaceInt8(const char* name, int8 value);
	status_t ReplaceInt8(const char* name, int32 index, int8 value);
	status_t ReplaceInt16(const char* name, int16 value);
	status_t ReplaceInt16(const char* name, int32 index, int16 value);
	status_t ReplaceInt32(const char* name, int32 value);
	status_t ReplaceInt32(const char* name, int32 index, int32 value);
	status_t ReplaceInt64(const char* name, int64 value);
	status_t ReplaceInt64(const char* name, int32 index, int64 value);
	status_t ReplaceUInt8(const char* name, uint8 value);
	status_t ReplaceUInt8(const char* name, int32 index, uint8 value);
	status_t ReplaceUInt16(const char* name, uint16 value);
	status_t ReplaceUInt16(const char* name, int32 index, uint16 value);
	status_t ReplaceUInt32(const char* name, uint32 value);
	status_t ReplaceUInt32(const char* name, int32 index, uint32 value);
	status_t ReplaceUInt64(const char* name, uint64 value);
	status_t ReplaceUInt64(const char* name, int32 index, uint64 value);
	status_t ReplaceFloat(const char* name, float value);
	status_t ReplaceFloat(const char* name, int32 index, float value);
	status_t ReplaceDouble(const char* name, double value);
	status_t ReplaceDouble(const char* name, int32 index, double value);
	status_t ReplaceString(const char* name, const char* value);
	status_t ReplaceString(const char* name, int32 index, const char* value);
	status_t ReplaceString(const char* name, const BString& value);
	status_t ReplaceString(const char* name, int32 index, const BString& value);
	status_t ReplacePoint(const char* name, BPoint value);
	status_t ReplacePoint(const char* name, int32 index, BPoint value);
	status_t ReplaceRect(const char* name, BRect value);
	status_t ReplaceRect(const char* name, int32 index, BRect value);
	status_t ReplaceColor(const char* name, rgb_color value);
	status_t ReplaceColor(const char* name, int32 index, rgb_color value);
	status_t ReplaceMessage(const char* name, const BMessage* message);
	status_t ReplaceMessage(const char* name, int32 index, const BMessage* message);
	status_t ReplaceRef(const char* name, const entry_ref* ref);
	status_t ReplaceRef(const char* name, int32 index, const entry_ref* ref);
	status_t ReplacePointer(const char* name, const void* pointer);
	status_t ReplacePointer(const char* name, int32 index, const void* pointer);
	status_t ReplaceFlat(const char* name, const BFlattenable* object);
	status_t ReplaceFlat(const char* name, int32 index, const BFlattenable* object);

	// The flattened form. FlattenedSize is negative (a status) when the message cannot be
	// flattened, for example when it would exceed kMaxFlattenedSize.
	ssize_t FlattenedSize() const;
	status_t Flatten(char* buffer, ssize_t size) const;
	status_t Flatten(BDataIO* stream, ssize_t* size = nullptr) const;
	status_t Flatten(std::vector<char>* out) const;
	status_t Flatten(int fd, ssize_t* size = nullptr) const;

	// Replace the whole content (fields and what) with a flattened message. A stream or buffer
	// that is not a well-formed message gives B_BAD_DATA (or the stream's own error) and
	// leaves this message as it was. The stream form reads exactly the message's bytes.
	status_t Unflatten(const char* data, size_t size);
	status_t Unflatten(BDataIO* stream);
	status_t Unflatten(int fd);

private:
	// Looks names up without building a string for each call.
	struct NameHash {
		using is_transparent = void;
		size_t operator()(std::string_view name) const
		{
			return std::hash<std::string_view>()(name);
		}
	};

	struct Field {
		std::string name;
		type_code type;
		std::vector<std::string> values;
	};

	const Field* _Find(const char* name) const;
	Field* _Find(const char* name);
	status_t _FindValue(const char* name, type_code type, int32 index,
		const std::string** value) const;
	status_t _Add(const char* name, type_code type, std::string value);
	status_t _Replace(const char* name, type_code type, int32 index, std::string value);
	status_t _FlattenInto(std::string& out) const;
	status_t _Parse(const char* data, size_t size, int32 depth);
	void _Reindex();

	std::vector<Field> fFields;
	std::unordered_map<std::string, size_t, NameHash, std::equal_to<>> fIndex;
};

#endif
