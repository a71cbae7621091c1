#ifndef _FIND_DIRECTORY_H
#define _FIND_DIRECTORY_H

#include "SupportDefs.h"

class BPath;
class BVolume;

enum directory_which {
	// $HOME (or the password database's home when $HOME is unset or relative).
	B_USER_DIRECTORY = 3000,
	// $XDG_CONFIG_HOME when set and absolute, else ~/.config.
	B_USER_SETTINGS_DIRECTORY = 3006,
	B_USER_CONFIG_DIRECTORY = 3001,
	// $XDG_DATA_HOME when set and absolute, else ~/.local/share.
	B_USER_DATA_DIRECTORY = 3012,
	// $XDG_CACHE_HOME when set and absolute, else ~/.cache.
	B_USER_CACHE_DIRECTORY = 3005,
	B_SYSTEM_TEMP_DIRECTORY = 1014,
};

// The folder as a path; with create, the folder and any missing level above it are made
// (mode 0700). The volume is accepted and ignored: there is one tree.
status_t find_directory(directory_which which, BPath* path, bool create = false,
	BVolume* volume = nullptr);
// The same into a buffer of length bytes; the device is ignored.
status_t find_directory(directory_which which, dev_t device, bool create, char* path,
	int32 length);

#endif
