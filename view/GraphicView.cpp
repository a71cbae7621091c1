/*
 * Shows one image at a time, scaled or in its own size, and moves between folders. The collector
 * holds the current folder, ShowImage loads a picture, and the player supplies the frame that Draw
 * paints. Playing is stopped before a bitmap is replaced. Pictures are loaded only once the view
 * has a window: until then ShowImage just remembers the entry, and AttachedToWindow loads it if no
 * other image is found.
 */
#include "GraphicView.h"

#include <algorithm>

#include "AnimationPlayer.h"
#include "Bitmap.h"
#include "Constants.h"
#include "Entry.h"
#include "FileCollector.h"
#include "Path.h"
#include "PopUpMenu.h"
#include "String.h"
#include "TranslationUtils.h"
#include "Window.h"

namespace {

const char kImageType[] = "image";
const char kNoImageSuffix[] = " -- No Image";

} // namespace

GraphicView::GraphicView(BRect frame, const char* name, entry_ref ref)
	:
	BView(frame, name, B_FOLLOW_ALL_SIDES, B_WILL_DRAW | B_PULSE_NEEDED | B_FRAME_EVENTS),
	fCollector(nullptr),
	fBitmap(nullptr),
	fPopUpMenu(nullptr),
	fMode(ORIGINAL_SIZE),
	fKeyBusy(false),
	fRef(ref),
	fUnshownRef(),
	fHasUnshown(false),
	fPlayer(new BAnimationPlayer(this))
{
	fCollector = new FileCollector(fRef, kImageType);
	CreateMenu();
	RestoreState();
	Reset(fRef);
}

GraphicView::~GraphicView()
{
	// The state is saved while all members still exist, and the player goes before the bitmap it
	// was given to play.
	SaveState();
	delete fPlayer;
	BTranslationUtils::PrefetchBitmaps(nullptr, 0);
	delete fCollector;
	delete fPopUpMenu;
	delete fBitmap;
}

void
GraphicView::AttachedToWindow()
{
	MakeFocus(true);
	entry_ref start = fCollector->GetDirectory();
	if (NextImage() == B_OK)
		return;
	if (ChildDirectory() == B_OK && NextImage() == B_OK)
		return;
	// ChildDirectory may have moved the collector into a folder without images, so the search
	// starts again from the first folder.
	Reset(start);
	if (NextImage() != B_OK && fHasUnshown) {
		// Nothing shown since the view was built: the picture of then stays.
		fHasUnshown = false;
		fBitmap = BTranslationUtils::GetBitmap(&fUnshownRef, nullptr, _DrawnAt());
		fPlayer->Play(&fUnshownRef, fBitmap);
	}
}

BRect
GraphicView::DestinationRect(BRect bitmapBounds, BRect viewBounds, uint32 mode)
{
	const BRect& b = bitmapBounds;
	const BRect& v = viewBounds;
	BRect d = b;
	if (mode == SCALE) {
		// Bounds are one less than the pixel count. An image of 100 by 50 in a view of 400 by 400
		// has ratio 0.5 against 1, so the width decides: scale 4, right 399, bottom 199, moved
		// down by 100.
		float imageRatio = (b.Height() + 1) / (b.Width() + 1);
		float viewRatio = (v.Height() + 1) / (v.Width() + 1);
		float scale = imageRatio > viewRatio
			? (v.Height() + 1) / (b.Height() + 1)
			: (v.Width() + 1) / (b.Width() + 1);
		// Enlarged, n pixels become n x scale of them, one more than Width() x scale spans:
		// the longer of the two, so that a small image fills the view in one direction.
		d.right = d.left + std::max(b.Width() * scale, (b.Width() + 1) * scale - 1);
		d.bottom = d.top + std::max(b.Height() * scale, (b.Height() + 1) * scale - 1);
	}
	d.OffsetTo((v.Width() - d.Width()) / 2.0f, (v.Height() - d.Height()) / 2.0f);
	return d;
}

std::function<BRect(BRect)>
GraphicView::_DrawnAt() const
{
	// Bounds and mode are copied instead of capturing the view, so the returned function does not
	// depend on the view afterwards.
	BRect bounds = Bounds();
	uint32 mode = fMode;
	return [bounds, mode](BRect bitmapBounds) {
		return DestinationRect(bitmapBounds, bounds, mode);
	};
}

void
GraphicView::Draw(BRect updateRect)
{
	BView::Draw(updateRect);
	if (fBitmap == nullptr)
		return;
	const BBitmap* frame = fPlayer->Frame(fBitmap);
	DrawBitmap(frame, DestinationRect(frame->Bounds(), Bounds(), fMode));
}

void
GraphicView::FrameResized(float, float)
{
	Invalidate();
}

void
GraphicView::ShowImage(entry_ref ref)
{
	fPlayer->Stop();
	delete fBitmap;
	fBitmap = nullptr;
	fHasUnshown = Window() == nullptr;
	if (fHasUnshown)
		fUnshownRef = ref;
	else
		fBitmap = BTranslationUtils::GetBitmap(&ref, nullptr, _DrawnAt());
	fPlayer->Play(&ref, fBitmap);

	// The title depends only on the entry's path, so it names the file even when no bitmap could
	// be loaded.
	BEntry entry(&ref, false);
	BPath path;
	if (entry.GetPath(&path) == B_OK && path.Path() != nullptr && Window() != nullptr)
		Window()->SetTitle(path.Path());

	if (Window() != nullptr)
		Invalidate();
}

void
GraphicView::Reset(entry_ref ref)
{
	fCollector->ResetTo(ref, kImageType);
	// The image shown stays, but its frames are no longer decoded.
	fPlayer->Stop();
	// What was decoded ahead belongs to the folder left.
	BTranslationUtils::PrefetchBitmaps(nullptr, 0);

	BEntry entry(&ref, false);
	BPath path;
	if (entry.GetPath(&path) != B_OK || path.Path() == nullptr || Window() == nullptr)
		return;
	BString title(path.Path());
	if (fCollector->Count() <= 0)
		title += kNoImageSuffix;
	Window()->SetTitle(title.String());
}
