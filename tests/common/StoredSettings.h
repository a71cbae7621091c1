#ifndef _TEST_STORED_SETTINGS_H
#define _TEST_STORED_SETTINGS_H

#include <string>

#include "Constants.h"
#include "SettingsFile.h"

// What the viewer's settings file holds now, loaded as the viewer loads it; missing keys read
// as values no viewer writes.
struct StoredSettings {
	StoredSettings()
		:
		settings(kSettingFile, kSettingDir, B_USER_SETTINGS_DIRECTORY)
	{
		loaded = settings.Load();
	}

	std::string Path()
	{
		const char* path = nullptr;
		return settings.FindString(kPath, &path) == B_OK ? path : "(none)";
	}
	int32 Int(const char* key)
	{
		int32 value = -100;
		settings.FindInt32(key, &value);
		return value;
	}
	BRect Rect(const char* key)
	{
		BRect value(-7, -7, -7, -7);
		settings.FindRect(key, &value);
		return value;
	}

	SettingsFile settings;
	status_t loaded;
};

#endif
