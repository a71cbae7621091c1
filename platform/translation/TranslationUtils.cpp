#include "TranslationUtils.h"

#include <climits>

#include "EntryRef.h"
#include "TranslatorRoster.h"

BBitmap*
BTranslationUtils::GetBitmap(const entry_ref* ref, BTranslatorRoster* roster)
{
	char path[PATH_MAX];
	if (ref == nullptr || !ref->GetPath(path, sizeof(path)) || path[0] == '\0')
		return nullptr;
	return GetBitmap(path, roster);
}

BBitmap*
BTranslationUtils::GetBitmap(const char* path, BTranslatorRoster* roster)
{
	if (path == nullptr)
		return nullptr;
	if (roster == nullptr)
		roster = BTranslatorRoster::Default();
	return roster->DecodeFile(path);
}
