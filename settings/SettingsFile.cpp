#include "SettingsFile.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "Application.h"
#include "Entry.h"
#include "File.h"
#include "Node.h"

namespace {

// Fields with more values than this get no attributes; larger indexes are not read.
constexpr int64 kMaxIndex = 999999999;

bool
is_attribute_type(type_code type)
{
	switch (type) {
		case B_BOOL_TYPE:
		case B_CHAR_TYPE:
		case B_INT8_TYPE:
		case B_INT16_TYPE:
		case B_INT32_TYPE:
		case B_INT64_TYPE:
		case B_UINT8_TYPE:
		case B_UINT16_TYPE:
		case B_UINT32_TYPE:
		case B_UINT64_TYPE:
		case B_FLOAT_TYPE:
		case B_DOUBLE_TYPE:
		case B_OFF_T_TYPE:
		case B_SIZE_T_TYPE:
		case B_SSIZE_T_TYPE:
		case B_TIME_TYPE:
		case B_POINT_TYPE:
		case B_RECT_TYPE:
		case B_RGB_COLOR_TYPE:
		case B_STRING_TYPE:
		case B_MIME_TYPE:
			return true;
		default:
			return false;
	}
}

// Index k of a field of count values, zero-padded to the digits of count - 1.
std::string
padded_index(int32 k, int32 count)
{
	std::string index = std::to_string(k);
	size_t width = std::to_string(count - 1).size();
	if (index.size() < width)
		index.insert(0, width - index.size(), '0');
	return index;
}

// Reads the whole attribute; B_IO_ERROR unless exactly its size arrives.
status_t
read_attribute(const BNode* file, const char* attributeName, const attr_info* info,
	std::vector<char>* value)
{
	if (info->size < 0 || static_cast<uint64>(info->size) > BNode::kMaxAttrSize)
		return B_IO_ERROR;
	size_t size = static_cast<size_t>(info->size);
	try {
		// One byte more than needed, so that an empty value still has a buffer.
		value->resize(size + 1);
	} catch (const std::bad_alloc&) {
		return B_NO_MEMORY;
	}
	ssize_t read = file->ReadAttr(attributeName, info->type, 0, value->data(), size);
	if (read < 0 || static_cast<size_t>(read) != size)
		return B_IO_ERROR;
	value->resize(size);
	return B_OK;
}

// Holds a node's lock for one scope.
class NodeLock {
public:
	explicit NodeLock(BNode& node) : fNode(node) {}
	~NodeLock() { fNode.Unlock(); }
	NodeLock(const NodeLock&) = delete;
	NodeLock& operator=(const NodeLock&) = delete;

private:
	BNode& fNode;
};

} // namespace

SettingsFile::SettingsFile(const char* name, const char* folder, directory_which base)
	:
	SettingsFile(name, folder, static_cast<int32>(base))
{
}

SettingsFile::SettingsFile(const char* name, const char* folder, int32 base)
{
	if (base == -1) {
		fStatus = fPath.SetTo("/");
		if (fStatus != B_OK)
			return;
	} else {
		if (base < 0) {
			fStatus = B_BAD_VALUE;
			return;
		}
		fStatus = find_directory(static_cast<directory_which>(base), &fPath, false, nullptr);
		if (fStatus != B_OK)
			return;
	}

	if (folder != nullptr) {
		fStatus = fPath.Append(folder);
		if (fStatus != B_OK) {
			fPath.Unset();
			return;
		}
	} else {
		// Without an application object (an add-on in a host) there is no signature to read.
		if (be_app == nullptr) {
			fStatus = B_NO_INIT;
			return;
		}
		app_info info;
		fStatus = be_app->GetAppInfo(&info);
		if (fStatus != B_OK)
			return;
		BString signature(info.signature, B_MIME_TYPE_LENGTH);
		if (signature.StartsWith("application/x-vnd."))
			signature.Remove(0, static_cast<int32>(strlen("application/x-vnd.")));
		else if (signature.StartsWith("application/"))
			signature.Remove(0, static_cast<int32>(strlen("application/")));
		else {
			fStatus = B_BAD_VALUE;
			return;
		}
		if (signature.FindFirst('.') >= 0)
			signature.ReplaceAll('.', '/');
		else
			signature.ReplaceFirst('-', '/');
		fStatus = fPath.Append(signature.String());
		if (fStatus != B_OK) {
			fPath.Unset();
			return;
		}
	}

	fStatus = fPath.Append(name != nullptr ? name : "Settings");
	if (fStatus != B_OK)
		fPath.Unset();
}

SettingsFile::~SettingsFile() = default;

// #pragma mark - setters

status_t
SettingsFile::SetBool(const char* name, bool value)
{
	return HasBool(name, 0) ? ReplaceBool(name, 0, value) : AddBool(name, value);
}

status_t
SettingsFile::SetInt8(const char* name, int8 value)
{
	return HasInt8(name, 0) ? ReplaceInt8(name, 0, value) : AddInt8(name, value);
}

status_t
SettingsFile::SetInt16(const char* name, int16 value)
{
	return HasInt16(name, 0) ? ReplaceInt16(name, 0, value) : AddInt16(name, value);
}

status_t
SettingsFile::SetInt32(const char* name, int32 value)
{
	return HasInt32(name, 0) ? ReplaceInt32(name, 0, value) : AddInt32(name, value);
}

status_t
SettingsFile::SetInt64(const char* name, int64 value)
{
	return HasInt64(name, 0) ? ReplaceInt64(name, 0, value) : AddInt64(name, value);
}

status_t
SettingsFile::SetFloat(const char* name, float value)
{
	return HasFloat(name, 0) ? ReplaceFloat(name, 0, value) : AddFloat(name, value);
}

status_t
SettingsFile::SetDouble(const char* name, double value)
{
	return HasDouble(name, 0) ? ReplaceDouble(name, 0, value) : AddDouble(name, value);
}

status_t
SettingsFile::SetString(const char* name, const char* value)
{
	return HasString(name, 0) ? ReplaceString(name, 0, value) : AddString(name, value);
}

status_t
SettingsFile::SetPoint(const char* name, BPoint value)
{
	return HasPoint(name, 0) ? ReplacePoint(name, 0, value) : AddPoint(name, value);
}

status_t
SettingsFile::SetRect(const char* name, BRect value)
{
	return HasRect(name, 0) ? ReplaceRect(name, 0, value) : AddRect(name, value);
}

status_t
SettingsFile::SetMessage(const char* name, const BMessage* value)
{
	return HasMessage(name, 0) ? ReplaceMessage(name, 0, value) : AddMessage(name, value);
}

status_t
SettingsFile::SetFlat(const char* name, const BFlattenable* value)
{
	return HasFlat(name, value) ? ReplaceFlat(name, 0, value) : AddFlat(name, value, 1);
}

// #pragma mark - the file

status_t
SettingsFile::Load()
{
	if (fPath.Path() == nullptr)
		return B_NO_INIT;
	BFile file(fPath.Path(), B_READ_ONLY);
	status_t status = file.InitCheck();
	if (status != B_OK)
		return status;
	status = file.Lock();
	if (status != B_OK)
		return status;
	NodeLock lock(file);
	fLoaded = true;
	fLoadedNames.clear();
	status = _Read(this, &file);
	for (int32 i = 0; i < CountNames(B_ANY_TYPE); i++) {
		const char* name;
		type_code type;
		if (GetInfo(B_ANY_TYPE, i, &name, &type) == B_OK)
			fLoadedNames.insert(name);
	}
	return status;
}

status_t
SettingsFile::_Read(BMessage* message, BFile* file)
{
	status_t status = message->Unflatten(file);
	if (status == B_OK)
		status = file->RewindAttrs();
	if (status != B_OK) {
		message->MakeEmpty();
		return status;
	}

	for (;;) {
		char name[B_ATTR_NAME_LENGTH];
		status = file->GetNextAttrName(name);
		if (status == B_ENTRY_NOT_FOUND)
			return B_OK;
		if (status != B_OK)
			return status;
		attr_info info;
		status = file->GetAttrInfo(name, &info);
		if (status != B_OK)
			return status;
		if (!is_attribute_type(info.type))
			continue;
		char* rest = strdup(name);
		if (rest == nullptr)
			return B_NO_MEMORY;
		status = _ExtractAttribute(message, file, name, rest, &info);
		free(rest);
		if (status != B_OK)
			return status;
	}
}

status_t
SettingsFile::_AddMissingFields(BMessage* message, const BMessage& from,
	const std::set<std::string>& skip)
{
	for (int32 i = 0; i < from.CountNames(B_ANY_TYPE); i++) {
		const char* name;
		type_code type;
		int32 count;
		status_t status = from.GetInfo(B_ANY_TYPE, i, &name, &type, &count);
		if (status != B_OK)
			return status;
		type_code ours;
		if (skip.count(name) != 0 || message->GetInfo(name, &ours) == B_OK)
			continue;
		for (int32 k = 0; k < count; k++) {
			const void* data;
			ssize_t size;
			status = from.FindData(name, type, k, &data, &size);
			if (status == B_OK)
				status = message->AddData(name, type, data, size);
			if (status != B_OK)
				return status;
		}
	}
	return B_OK;
}

status_t
SettingsFile::Save() const
{
	if (fPath.Path() == nullptr)
		return B_NO_INIT;
	// Not truncated at the open: a Load elsewhere holding the lock must still read the whole
	// file, so the data is cut only once this Save holds the lock.
	constexpr uint32 kOpenMode = B_READ_WRITE | B_CREATE_FILE;
	BFile file(fPath.Path(), kOpenMode);
	status_t status = file.InitCheck();
	if (status == B_BAD_VALUE) {
		BPath parent;
		status = fPath.GetParent(&parent);
		if (status != B_OK)
			return status;
		status = create_directory(parent.Path(), 0777);
		if (status != B_OK)
			return status;
		status = file.SetTo(fPath.Path(), kOpenMode);
	}
	if (status != B_OK)
		return status;
	status = file.Lock();
	if (status != B_OK)
		return status;
	NodeLock lock(file);

	// Another writer may have saved keys of its own since this object was loaded; they stay.
	BMessage merged(*this);
	off_t size = 0;
	if (fLoaded && file.GetSize(&size) == B_OK && size > 0) {
		BMessage current;
		if (_Read(&current, &file) == B_OK) {
			status = _AddMissingFields(&merged, current, fLoadedNames);
			if (status != B_OK)
				return status;
		}
	}

	status = file.SetSize(0);
	if (status != B_OK)
		return status;
	off_t position = file.Seek(0, B_SEEK_SET);
	if (position < 0)
		return static_cast<status_t>(position);
	status = merged.Flatten(&file);
	if (status != B_OK)
		return status;
	return _StoreAttributes(&merged, &file, "");
}

status_t
SettingsFile::_StoreAttributes(const BMessage* message, BNode* file, const char* prefix)
{
	for (int32 i = 0; i < message->CountNames(B_ANY_TYPE); i++) {
		const char* name;
		type_code type;
		int32 count;
		status_t status = message->GetInfo(B_ANY_TYPE, i, &name, &type, &count);
		if (status != B_OK)
			return status;
		// Such a name could not be told apart from a path; it ends this message's attributes.
		if (strchr(name, ':') != nullptr)
			return B_OK;
		if (count < 1 || count > kMaxIndex)
			continue;

		if (type == B_MESSAGE_TYPE) {
			for (int32 k = 0; k < count; k++) {
				std::string innerPrefix = std::string(prefix) + name;
				if (count == 1)
					innerPrefix += ":";
				else
					innerPrefix += "::" + padded_index(k, count) + ":";
				BMessage inner;
				status = message->FindMessage(name, k, &inner);
				if (status != B_OK)
					return status;
				status = _StoreAttributes(&inner, file, innerPrefix.c_str());
				if (status != B_OK)
					return status;
			}
			continue;
		}

		if (!is_attribute_type(type))
			continue;
		for (int32 k = 0; k < count; k++) {
			std::string attributeName = std::string(prefix) + name;
			if (count > 1)
				attributeName += "::" + padded_index(k, count);
			const void* data;
			ssize_t size;
			status = message->FindData(name, type, k, &data, &size);
			if (status != B_OK)
				return status;
			ssize_t written = file->WriteAttr(attributeName.c_str(), type, 0, data,
				static_cast<size_t>(size));
			if (written < 0)
				return static_cast<status_t>(written);
		}
	}
	return B_OK;
}

status_t
SettingsFile::_ExtractAttribute(BMessage* message, const BNode* file, const char* attributeName,
	char* rest, const attr_info* info)
{
	char* colon = strchr(rest, ':');
	if (colon == nullptr) {
		if (!message->HasData(rest, info->type, 0))
			return B_OK;
		std::vector<char> value;
		status_t status = read_attribute(file, attributeName, info, &value);
		if (status != B_OK)
			return status;
		return message->ReplaceData(rest, info->type, value.data(),
			static_cast<ssize_t>(value.size()));
	}

	*colon = '\0';
	const char* name = rest;
	if (colon[1] != ':') {
		if (!message->HasMessage(name, 0))
			return B_OK;
		BMessage inner;
		status_t status = message->FindMessage(name, 0, &inner);
		if (status != B_OK)
			return status;
		status = _ExtractAttribute(&inner, file, attributeName, colon + 1, info);
		if (status != B_OK)
			return status;
		return message->ReplaceMessage(name, 0, &inner);
	}

	char* number = colon + 2;
	char* end;
	errno = 0;
	long index = strtol(number, &end, 10);
	// No value has a negative index; testing here also keeps the cast below exact.
	if (errno == ERANGE || index > kMaxIndex || index < 0)
		return B_OK;
	int32 k = static_cast<int32>(index);

	if (*end == ':') {
		if (!message->HasMessage(name, k))
			return B_OK;
		BMessage inner;
		status_t status = message->FindMessage(name, k, &inner);
		if (status != B_OK)
			return status;
		status = _ExtractAttribute(&inner, file, attributeName, end + 1, info);
		if (status != B_OK)
			return status;
		return message->ReplaceMessage(name, k, &inner);
	}
	if (*end != '\0')
		return B_OK;
	if (!message->HasData(name, info->type, k))
		return B_OK;
	std::vector<char> value;
	status_t status = read_attribute(file, attributeName, info, &value);
	if (status != B_OK)
		return status;
	return message->ReplaceData(name, info->type, k, value.data(),
		static_cast<ssize_t>(value.size()));
}
