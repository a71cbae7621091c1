#include "SettingsFile.h"

#include <cerrno>
#include <cstdlib>
#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "Application.h"
#include "DataIO.h"
#include "Entry.h"
#include "File.h"
#include "Node.h"

namespace {

// Fields with more values than this get no attributes; larger indexes are not read.
constexpr int64 kMaxIndex = 999999999;
// Data up to this size is kept in memory during a save, to be put back if the save fails.
constexpr size_t kMaxKeptData = 2 * BMessage::kMaxFlattenedSize;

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

// Whether an attribute of size bytes can hold a value of type: the fixed-size types take
// exactly their size, text at least its NUL. Another tool may have written any size.
bool
fits_type(type_code type, off_t size)
{
	if (type == B_STRING_TYPE)
		return size >= 1;
	ssize_t fixed = fixed_type_size(type);
	return fixed < 0 || size == off_t(fixed);
}

// Replaces value k with an attribute's bytes. A value the container refuses (text without
// its NUL) is skipped like any other attribute that does not fit.
status_t
replace_value(BMessage* message, const char* name, int32 k, const attr_info* info,
	const std::vector<char>& value)
{
	if (info->type == B_STRING_TYPE && (value.empty() || value.back() != '\0'))
		return B_OK;
	status_t status = message->ReplaceData(name, info->type, k, value.data(),
		static_cast<ssize_t>(value.size()));
	return status == B_BAD_VALUE || status == B_BAD_DATA ? B_OK : status;
}

// The whole data of a file, up to limit bytes; B_BAD_DATA when there is more.
status_t
read_data(BFile* file, size_t limit, std::string* data)
{
	off_t size;
	status_t status = file->GetSize(&size);
	if (status != B_OK)
		return status;
	if (size < 0 || static_cast<uint64>(size) > limit)
		return B_BAD_DATA;
	try {
		data->resize(static_cast<size_t>(size));
	} catch (const std::bad_alloc&) {
		return B_NO_MEMORY;
	}
	size_t done = 0;
	while (done < data->size()) {
		ssize_t read = file->ReadAt(static_cast<off_t>(done), data->data() + done,
			data->size() - done);
		if (read < 0)
			return static_cast<status_t>(read);
		if (read == 0)
			break;
		done += static_cast<size_t>(read);
	}
	data->resize(done);
	return B_OK;
}

// All of bytes at position, or the failure: a short write is the device running full.
status_t
write_fully(BFile* file, off_t position, const char* bytes, size_t size)
{
	size_t done = 0;
	while (done < size) {
		ssize_t written = file->WriteAt(position + static_cast<off_t>(done), bytes + done,
			size - done);
		if (written < 0)
			return static_cast<status_t>(written);
		if (written == 0)
			return B_DEVICE_FULL;
		done += static_cast<size_t>(written);
	}
	return B_OK;
}

// Replaces the data of a file that holds previous (its whole data, when known) with fresh.
// The space is taken before any byte of the previous data is overwritten: the part beyond
// the old end is written first and the rest reserved, so a full disk, a quota or a size
// limit ends the save with the previous data in place. Should the overwrite itself fail,
// the previous bytes are put back. A failure to cut what is left over past the new data
// goes to cutStatus: the data holds the new message all the same.
status_t
replace_data(BFile* file, const std::string* previous, const std::vector<char>& fresh,
	status_t* cutStatus)
{
	*cutStatus = B_OK;
	off_t oldSize;
	status_t status = file->GetSize(&oldSize);
	if (status != B_OK)
		return status;
	const size_t oldLength = static_cast<size_t>(oldSize);
	const size_t newLength = fresh.size();

	if (newLength > oldLength) {
		status = write_fully(file, oldSize, fresh.data() + oldLength, newLength - oldLength);
		if (status != B_OK) {
			file->SetSize(oldSize);
			return status;
		}
	}
	status = file->Preallocate(0, static_cast<off_t>(newLength));
	if (status != B_OK && status != B_UNSUPPORTED) {
		file->SetSize(oldSize);
		return status;
	}

	status = write_fully(file, 0, fresh.data(), std::min(oldLength, newLength));
	if (status != B_OK) {
		if (previous != nullptr && previous->size() == oldLength)
			write_fully(file, 0, previous->data(), previous->size());
		file->SetSize(oldSize);
		return status;
	}
	// Bytes left over past the message are never read.
	if (newLength < oldLength)
		*cutStatus = file->SetSize(static_cast<off_t>(newLength));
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
	status = _Read(this, &file, &file);
	for (int32 i = 0; i < CountNames(B_ANY_TYPE); i++) {
		const char* name;
		type_code type;
		if (GetInfo(B_ANY_TYPE, i, &name, &type) == B_OK)
			fLoadedNames.insert(name);
	}
	return status;
}

status_t
SettingsFile::_Read(BMessage* message, BDataIO* data, BNode* file)
{
	status_t status = message->Unflatten(data);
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

	// Everything that can fail for want of memory happens before the file changes: the
	// previous data is kept to put back, the new data is flattened in memory.
	std::string previous;
	bool havePrevious = read_data(&file, kMaxKeptData, &previous) == B_OK;

	// Another writer may have saved keys of its own since this object was loaded; they stay.
	BMessage merged(*this);
	if (fLoaded && havePrevious && !previous.empty()) {
		BMessage current;
		BMemoryIO data(previous.data(), previous.size());
		if (_Read(&current, &data, &file) == B_OK) {
			status = _AddMissingFields(&merged, current, fLoadedNames);
			if (status != B_OK)
				return status;
		}
	}
	std::vector<char> fresh;
	status = merged.Flatten(&fresh);
	if (status != B_OK)
		return status;

	status_t cut;
	status = replace_data(&file, havePrevious ? &previous : nullptr, fresh, &cut);
	if (status != B_OK)
		return status;

	// Only now that the data holds the new message do the attributes change. Whatever
	// happens to them, no attribute is left that would put an earlier value over one that
	// this save holds: such attributes are removed.
	std::set<std::string> written;
	status = _StoreAttributes(&merged, &file, "", &written);
	status_t removed = _RemoveStaleAttributes(&merged, &file, written);
	if (status != B_OK)
		return status;
	return removed != B_OK ? removed : cut;
}

status_t
SettingsFile::_RemoveStaleAttributes(const BMessage* message, BNode* file,
	const std::set<std::string>& written)
{
	status_t status = file->RewindAttrs();
	if (status != B_OK)
		return status;
	std::vector<std::string> stale;
	char name[B_ATTR_NAME_LENGTH];
	while ((status = file->GetNextAttrName(name)) == B_OK) {
		attr_info info;
		if (written.count(name) != 0 || file->GetAttrInfo(name, &info) != B_OK
			|| !is_attribute_type(info.type)) {
			continue;
		}
		std::string rest = name;
		if (_Applies(message, rest.data(), &info))
			stale.emplace_back(name);
	}
	if (status != B_ENTRY_NOT_FOUND)
		return status;
	status = B_OK;
	for (const std::string& attribute : stale) {
		status_t result = file->RemoveAttr(attribute.c_str());
		if (result != B_OK && result != B_ENTRY_NOT_FOUND && status == B_OK)
			status = result;
	}
	return status;
}

bool
SettingsFile::_Applies(const BMessage* message, char* rest, const attr_info* info)
{
	char* colon = strchr(rest, ':');
	if (colon == nullptr)
		return fits_type(info->type, info->size) && message->HasData(rest, info->type, 0);
	*colon = '\0';
	const char* name = rest;
	BMessage inner;
	if (colon[1] != ':') {
		return message->FindMessage(name, 0, &inner) == B_OK
			&& _Applies(&inner, colon + 1, info);
	}
	char* end;
	errno = 0;
	long index = strtol(colon + 2, &end, 10);
	if (errno == ERANGE || index > kMaxIndex || index < 0)
		return false;
	int32 k = static_cast<int32>(index);
	if (*end == ':')
		return message->FindMessage(name, k, &inner) == B_OK && _Applies(&inner, end + 1, info);
	return *end == '\0' && fits_type(info->type, info->size)
		&& message->HasData(name, info->type, k);
}

status_t
SettingsFile::_StoreAttributes(const BMessage* message, BNode* file, const char* prefix,
	std::set<std::string>* written)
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
				status = _StoreAttributes(&inner, file, innerPrefix.c_str(), written);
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
			ssize_t result = file->WriteAttr(attributeName.c_str(), type, 0, data,
				static_cast<size_t>(size));
			// The desktop's own value under this name stays; the data holds ours.
			if (result == B_NOT_ALLOWED)
				continue;
			if (result < 0)
				return static_cast<status_t>(result);
			written->insert(attributeName);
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
		if (!message->HasData(rest, info->type, 0) || !fits_type(info->type, info->size))
			return B_OK;
		std::vector<char> value;
		status_t status = read_attribute(file, attributeName, info, &value);
		if (status != B_OK)
			return status;
		return replace_value(message, rest, 0, info, value);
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
	if (!message->HasData(name, info->type, k) || !fits_type(info->type, info->size))
		return B_OK;
	std::vector<char> value;
	status_t status = read_attribute(file, attributeName, info, &value);
	if (status != B_OK)
		return status;
	return replace_value(message, name, k, info, value);
}
