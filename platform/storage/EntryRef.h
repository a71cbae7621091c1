#ifndef _ENTRY_REF_H
#define _ENTRY_REF_H

#include <sys/types.h>

#include "SupportDefs.h"

// A reference to a file system entry: the device and folder it lives in, and its name.
// Equality is by device, folder and name; the folder's absolute path is kept beside them so
// that the entry can be reached. Copies own their name and path.
struct entry_ref {
	entry_ref() = default;
	entry_ref(dev_t device, ino_t directory, const char* name, const char* directoryPath);
	entry_ref(const entry_ref& other);
	entry_ref(entry_ref&& other) noexcept;
	~entry_ref();

	entry_ref& operator=(const entry_ref& other);
	entry_ref& operator=(entry_ref&& other) noexcept;

	bool operator==(const entry_ref& other) const;
	bool operator!=(const entry_ref& other) const { return !(*this == other); }

	status_t set_name(const char* name);
	status_t set_directory_path(const char* path);

	// The entry's absolute path (folder path + "/" + name), or "" when the reference is empty.
	// The root folder's reference has the name "/" and no folder path.
	bool GetPath(char* buffer, size_t size) const;

	dev_t device = dev_t(-1);
	ino_t directory = ino_t(-1);
	char* name = nullptr;
	char* directory_path = nullptr;

	// What the folder listing that filled this reference saw the entry to be (a DT_ value
	// of dirent.h, 0 when unknown). It spares a look-up while the listing is fresh, so no
	// copy keeps it and equality ignores it.
	uint8 listed_type = 0;
};

#endif
