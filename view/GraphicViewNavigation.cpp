#include "GraphicView.h"

#include "Constants.h"
#include "Entry.h"
#include "FileCollector.h"
#include "Menu.h"
#include "MenuItem.h"
#include "Message.h"
#include "PopUpMenu.h"
#include "TranslationUtils.h"

namespace {

const char kDirectoryType[] = "application/x-vnd.Be-directory";

} // namespace

status_t
GraphicView::NextImage()
{
	entry_ref ref;
	status_t status = fCollector->GetNextRef(&ref);
	if (status != B_OK)
		return status;
	ShowImage(ref);
	_PrefetchNeighbours(true);
	return B_OK;
}

status_t
GraphicView::PreviousImage()
{
	entry_ref ref;
	status_t status = fCollector->GetPrevRef(&ref);
	if (status != B_OK)
		return status;
	ShowImage(ref);
	_PrefetchNeighbours(false);
	return B_OK;
}

// The next image in the direction of travel, then the one just left, are decoded ahead. Each
// is read with a step and the step back, which leaves the collector where it was.
void
GraphicView::_PrefetchNeighbours(bool forward)
{
	entry_ref neighbours[2];
	int32 count = 0;
	for (bool ahead : {forward, !forward}) {
		entry_ref& ref = neighbours[count];
		entry_ref back;
		if (ahead ? fCollector->GetNextRef(&ref) == B_OK : fCollector->GetPrevRef(&ref) == B_OK) {
			if (ahead)
				fCollector->GetPrevRef(&back);
			else
				fCollector->GetNextRef(&back);
			count++;
		}
	}
	// Drawn at the view's present size and mode, each is decoded at the size shown now.
	BTranslationUtils::PrefetchBitmaps(neighbours, count, _DrawnAt());
}

status_t
GraphicView::FirstImage()
{
	fCollector->ResetPosition();
	return NextImage();
}

status_t
GraphicView::LastImage()
{
	fCollector->ResetPosition();
	return PreviousImage();
}

status_t
GraphicView::ChangeDirectory(int32 direction)
{
	entry_ref current = fCollector->GetDirectory();
	BEntry entry(&current, false);
	BEntry parent;
	status_t status = entry.GetParent(&parent);
	if (status != B_OK)
		return status;
	entry_ref parentRef;
	status = parent.GetRef(&parentRef);
	if (status != B_OK)
		return status;

	FileCollector siblings(parentRef, kDirectoryType);
	// Sibling folders follow the order marked in the menu, which a sort command from another
	// sender does not change.
	uint32 sortCode = SORT_BY_NAME;
	if (BMenuItem* sortItem = fPopUpMenu->FindItem(kSortBy)) {
		BMenu* submenu = sortItem->Submenu();
		BMenuItem* marked = submenu != nullptr ? submenu->FindMarked() : nullptr;
		if (marked != nullptr && marked->Message() != nullptr)
			sortCode = marked->Message()->what;
	}
	siblings.SortBy(sortCode, false);
	siblings.SetPosition(current);

	entry_ref target;
	status = direction < 0 ? siblings.GetPrevRef(&target) : siblings.GetNextRef(&target);
	if (status != B_OK)
		return status;
	Reset(target);
	return B_OK;
}

status_t
GraphicView::ParentDirectory()
{
	entry_ref current = fCollector->GetDirectory();
	BEntry entry(&current, false);
	BEntry parent;
	status_t status = entry.GetParent(&parent);
	if (status != B_OK)
		return status;
	entry_ref parentRef;
	status = parent.GetRef(&parentRef);
	if (status != B_OK)
		return status;
	Reset(parentRef);
	return B_OK;
}

status_t
GraphicView::ChildDirectory()
{
	FileCollector children(fCollector->GetDirectory(), kDirectoryType);
	entry_ref child;
	if (children.GetNextRef(&child) != B_OK)
		return B_ERROR;
	Reset(child);
	return B_OK;
}

status_t
GraphicView::ShowNextDirectory()
{
	status_t status = ChangeDirectory(1);
	if (status != B_OK)
		return status;
	return NextImage();
}

status_t
GraphicView::ShowPreviousDirectory()
{
	status_t status = ChangeDirectory(-1);
	if (status != B_OK)
		return status;
	return PreviousImage();
}

status_t
GraphicView::ShowParentDirectory()
{
	status_t status = ParentDirectory();
	if (status != B_OK)
		return status;
	return NextImage();
}

status_t
GraphicView::ShowChildDirectory()
{
	status_t status = ChildDirectory();
	if (status != B_OK)
		return status;
	return NextImage();
}
