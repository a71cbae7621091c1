/*
 * Turns an entry or a path into a bitmap and passes on hints about files wanted soon. The
 * GetBitmap overloads end in the path version with drawnAt, which hands the work to a given roster
 * or else asks the shared prefetcher before decoding. PrefetchBitmaps fills that same prefetcher,
 * and a bitmap may go back to it later.
 */
#include "TranslationUtils.h"

#include <climits>
#include <memory>
#include <string>
#include <vector>

#include "Bitmap.h"
#include "BitmapPrefetcher.h"
#include "Canvas.h"
#include "DecodeToShow.h"
#include "EntryRef.h"
#include "FileStamp.h"
#include "ScreenProfile.h"
#include "TranslatorRoster.h"

using BPrivate::BitmapPrefetcher;

BBitmap*
BTranslationUtils::GetBitmap(const entry_ref* ref, BTranslatorRoster* roster)
{
	return GetBitmap(ref, roster, nullptr);
}

BBitmap*
BTranslationUtils::GetBitmap(const char* path, BTranslatorRoster* roster)
{
	return GetBitmap(path, roster, nullptr);
}

BBitmap*
BTranslationUtils::GetBitmap(const entry_ref* ref, BTranslatorRoster* roster,
	std::function<BRect(BRect bounds)> drawnAt)
{
	char path[PATH_MAX];
	if (ref == nullptr || !ref->GetPath(path, sizeof(path)) || path[0] == '\0')
		return nullptr;
	return GetBitmap(path, roster, std::move(drawnAt));
}

BBitmap*
BTranslationUtils::GetBitmap(const char* path, BTranslatorRoster* roster,
	std::function<BRect(BRect bounds)> drawnAt)
{
	if (path == nullptr)
		return nullptr;
	BPrivate::TakeScreenProfile();
	// A roster given by the caller bypasses the prefetcher, and drawnAt goes unused: the picture
	// is decoded in full.
	if (roster != nullptr)
		return roster->DecodeFile(path);

	BitmapPrefetcher& prefetcher = BitmapPrefetcher::Default();
	BTranslatorRoster* defaultRoster = BTranslatorRoster::Default();
	// Only equal stamps from before and after tie the picture to this content. If the file changed
	// meanwhile, the bitmap is still returned, but without a farewell.
	BPrivate::FileStamp before;
	bool stamped = BPrivate::FileStamp::Read(path, &before);
	std::unique_ptr<BBitmap> bitmap = prefetcher.Take(path);
	if (bitmap == nullptr)
		bitmap = BPrivate::DecodeToShow(*defaultRoster, path, drawnAt);
	BPrivate::FileStamp after;
	stamped = stamped && BPrivate::FileStamp::Read(path, &after) && after == before;
	// Known to show what the file holds, the bitmap leaves what drawing made of it to the
	// decoder ahead when it goes, so that a step back to it is only a redraw.
	if (bitmap != nullptr && stamped) {
		// The path is copied because the caller's pointer may be gone when the bitmap leaves.
		bitmap->SetFarewell([file = std::string(path), before, defaultRoster](
				const BBitmap& leaving) {
			BitmapPrefetcher::Default().Left(file, before, leaving,
				BPrivate::RestorerFor(*defaultRoster, file));
		});
	}
	return bitmap.release();
}

void
BTranslationUtils::PrefetchBitmaps(const entry_ref* refs, int32 count,
	std::function<BRect(BRect bounds)> drawnAt)
{
	BPrivate::TakeScreenProfile();
	std::vector<std::string> paths;
	char path[PATH_MAX];
	// Null refs or a count below 1 still pass an empty list to Want; entries without a path are
	// skipped.
	for (int32 i = 0; refs != nullptr && i < count; i++) {
		if (refs[i].GetPath(path, sizeof(path)) && path[0] != '\0')
			paths.emplace_back(path);
	}
	BitmapPrefetcher::Preparer prepare;
	if (drawnAt != nullptr) {
		prepare = [drawnAt](const BBitmap& bitmap) {
			BPrivate::Canvas::PrepareToDraw(&bitmap, drawnAt(bitmap.Bounds()));
		};
	}
	// prepare holds its own copy of drawnAt, so this move does not empty it.
	BitmapPrefetcher::Default().Want(std::move(paths), std::move(prepare), std::move(drawnAt));
}
