#ifndef SETTINGS_FILE_H
#define SETTINGS_FILE_H

#include "FindDirectory.h"
#include "Flattenable.h"
#include "Message.h"
#include "Path.h"

#include <set>
#include <string>

class BDataIO;
class BFile;

class BNode;
struct attr_info;

// A message bound to the one file it is stored in: the file's data is the flattened message,
// and each single value of a plain type is also an attribute of the file named after its
// place in the message ("position", "window:frame", "sizes::07", "pages::1:title"). On Load
// the attributes override the values the data holds, so an edited attribute takes effect.
class SettingsFile : public BMessage {
public:
	// The file is base/folder/name. A null name is "Settings"; a null folder comes from the
	// application's signature ("application/x-vnd.Maker-App" gives Maker/App); a base of -1
	// is the root folder. Nothing is created here; Save makes missing folders.
	SettingsFile(const char* name, const char* folder, directory_which base);
	SettingsFile(const char* name, const char* folder, int32 base);
	~SettingsFile() override;

	status_t InitCheck() const { return fStatus; }

	status_t Load();
	status_t Save() const;

	// Each replaces value 0 of the name when it holds one of the setter's type, else adds it.
	status_t SetBool(const char* name, bool value);
	status_t SetInt8(const char* name, int8 value);
	status_t SetInt16(const char* name, int16 value);
	status_t SetInt32(const char* name, int32 value);
	status_t SetInt64(const char* name, int64 value);
	status_t SetFloat(const char* name, float value);
	status_t SetDouble(const char* name, double value);
	status_t SetString(const char* name, const char* value);
	status_t SetPoint(const char* name, BPoint value);
	status_t SetRect(const char* name, BRect value);
	status_t SetMessage(const char* name, const BMessage* value);
	status_t SetFlat(const char* name, const BFlattenable* value);

private:
	// Records in written the names of the attributes it wrote.
	static status_t _StoreAttributes(const BMessage* message, BNode* file, const char* prefix,
		std::set<std::string>* written);
	// Removes the attributes, besides those just written, that a Load would apply to
	// message: left from earlier saves, they would put old values over the saved ones.
	static status_t _RemoveStaleAttributes(const BMessage* message, BNode* file,
		const std::set<std::string>& written);
	// Whether an attribute named rest (cut in place) of that type and size names a value.
	static bool _Applies(const BMessage* message, char* rest, const attr_info* info);
	// Reads the message from data and applies the attributes of file, with the file locked.
	static status_t _Read(BMessage* message, BDataIO* data, BNode* file);
	// Adds the fields of from whose names message does not hold and skip does not list.
	static status_t _AddMissingFields(BMessage* message, const BMessage& from,
		const std::set<std::string>& skip);
	static status_t _ExtractAttribute(BMessage* message, const BNode* file,
		const char* attributeName, char* rest, const attr_info* info);

	status_t fStatus = B_OK;
	BPath fPath;
	// Set by Load: the names the file held then. A Save after a Load keeps the fields that
	// another writer added to the file meanwhile, instead of dropping them.
	bool fLoaded = false;
	std::set<std::string> fLoadedNames;
};

#endif
