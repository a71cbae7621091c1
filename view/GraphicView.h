#ifndef _GRAPHIC_VIEW_H
#define _GRAPHIC_VIEW_H

#include <functional>

#include "EntryRef.h"
#include "Rect.h"
#include "SupportDefs.h"
#include "View.h"

class BAnimationPlayer;
class BBitmap;
class BMenuItem;
class BMessage;
class BPopUpMenu;
class FileCollector;
class SettingsFile;

// The one view of a viewer window: shows the current image of its folder, at its own size or
// scaled to fit, and moves among the folder's images and between folders.
class GraphicView : public BView {
public:
	GraphicView(BRect frame, const char* name, entry_ref ref);
	virtual ~GraphicView();

	void MessageReceived(BMessage* message) override;
	void AttachedToWindow() override;
	void Draw(BRect updateRect) override;
	void MouseDown(BPoint where) override;
	void KeyDown(const char* bytes, int32 numBytes) override;
	void KeyUp(const char* bytes, int32 numBytes) override;
	void Pulse() override;
	void FrameResized(float width, float height) override;

	void ShowImage(entry_ref ref);
	void Reset(entry_ref ref);

	status_t FirstImage();
	status_t LastImage();
	status_t NextImage();
	status_t PreviousImage();
	status_t ShowNextDirectory();
	status_t ShowPreviousDirectory();
	status_t ShowParentDirectory();
	status_t ShowChildDirectory();
	status_t ChangeDirectory(int32 direction);
	status_t ChildDirectory();
	status_t ParentDirectory();

	void MouseWheelChanged(BMessage* message);

	void CreateMenu();

	status_t RestoreState();
	status_t SaveState();
	BMenuItem* RestoreMarked(SettingsFile* settings, const char* label, const char* key);
	void SaveMarked(SettingsFile* settings, const char* label, const char* key);

	// Where Draw puts a bitmap of the given bounds in a view of the given bounds.
	static BRect DestinationRect(BRect bitmapBounds, BRect viewBounds, uint32 mode);

	// Read-only looks at the view's state.
	uint32 Mode() const { return fMode; }
	bool IsKeyBusy() const { return fKeyBusy; }
	const BBitmap* Bitmap() const { return fBitmap; }
	const BAnimationPlayer* Player() const { return fPlayer; }
	const FileCollector* Collector() const { return fCollector; }
	BPopUpMenu* PopUpMenu() const { return fPopUpMenu; }

private:
	// Where Draw would put a bitmap of given bounds at the view's present size and mode: told
	// to the decoding, so that an image drawn reduced is decoded reduced.
	std::function<BRect(BRect bitmapBounds)> _DrawnAt() const;
	void _PrefetchNeighbours(bool forward);

	FileCollector* fCollector;
	BBitmap* fBitmap;
	BPopUpMenu* fPopUpMenu;
	uint32 fMode;
	bool fKeyBusy;
	entry_ref fRef;
	// An image shown before the view had a window, decoded only if attaching shows no other:
	// the attach step shows the first image again, and a photo is decoded once.
	entry_ref fUnshownRef;
	bool fHasUnshown;
	// Shows the later frames of an animated image in turn; fBitmap is its first frame.
	BAnimationPlayer* fPlayer;
};

#endif
