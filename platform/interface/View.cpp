/*
 * Keeps a tree of views within a window, each frame being relative to its parent. AddChild and
 * RemoveChild link the tree, and when there is a window, _Attach and _Detach carry the change
 * through the whole subtree. Invalidate turns a view's area into window coordinates and reports it
 * to the window; _DrawTree does the painting, setting the canvas origin for each drawing view
 * before its Draw. A view deletes the children it still has when it is destroyed, while a removed
 * child belongs to the caller.
 */
#include "View.h"

#include <algorithm>
#include <cstring>

#include "Bitmap.h"
#include "Canvas.h"
#include "Display.h"
#include "Window.h"
#include "WindowUpdater.h"

BView::BView(BRect frame, const char* name, uint32 resizingMode, uint32 flags)
	:
	BHandler(name),
	fFrame(frame),
	fResizingMode(resizingMode),
	fFlags(flags)
{
}

BView::~BView()
{
	// Done while the children are still linked, so the whole subtree leaves the window before
	// anything is deleted. The derived part of this object is already gone, so its own
	// DetachedFromWindow override is not called here.
	if (fWindow != nullptr || fParent != nullptr)
		RemoveSelf();
	while (!fChildren.empty()) {
		BView* child = fChildren.back();
		// Unlinked before the delete, so that the child's destructor finds no parent and does not
		// call back into this list.
		fChildren.pop_back();
		child->fParent = nullptr;
		delete child;
	}
}

void
BView::AttachedToWindow()
{
}

void
BView::DetachedFromWindow()
{
}

void
BView::Draw(BRect)
{
}

void
BView::FrameResized(float, float)
{
}

void
BView::FrameMoved(BPoint)
{
}

void
BView::KeyDown(const char*, int32)
{
}

void
BView::KeyUp(const char*, int32)
{
}

void
BView::MouseDown(BPoint)
{
}

void
BView::MouseUp(BPoint)
{
}

void
BView::Pulse()
{
}

void
BView::MessageReceived(BMessage* message)
{
	BHandler::MessageReceived(message);
}

void
BView::AddChild(BView* child)
{
	// A child that already has a parent or a window is refused without a report, and its ownership
	// does not change.
	if (child == nullptr || child == this || child->fParent != nullptr || child->fWindow != nullptr)
		return;
	fChildren.push_back(child);
	child->fParent = this;
	if (fWindow != nullptr) {
		child->_Attach(fWindow, this);
		child->Invalidate();
	}
}

bool
BView::RemoveChild(BView* child)
{
	auto found = std::find(fChildren.begin(), fChildren.end(), child);
	if (found == fChildren.end())
		return false;
	// Must come before the unlinking: without its window the child could no longer report the area
	// it leaves behind.
	if (fWindow != nullptr)
		child->Invalidate();
	fChildren.erase(found);
	if (child->fWindow != nullptr)
		child->_Detach();
	child->fParent = nullptr;
	return true;
}

bool
BView::RemoveSelf()
{
	if (fParent != nullptr)
		return fParent->RemoveChild(this);
	if (fWindow != nullptr)
		return fWindow->RemoveChild(this);
	return false;
}

BView*
BView::ChildAt(int32 index) const
{
	if (index < 0 || index >= CountChildren())
		return nullptr;
	return fChildren[size_t(index)];
}

BView*
BView::FindView(const char* name) const
{
	if (name != nullptr && strcmp(Name(), name) == 0)
		return const_cast<BView*>(this);
	for (BView* child : fChildren) {
		if (BView* found = child->FindView(name))
			return found;
	}
	return nullptr;
}

BRect
BView::Bounds() const
{
	return BRect(0, 0, fFrame.Width(), fFrame.Height());
}

void
BView::MoveTo(BPoint where)
{
	if (where == fFrame.LeftTop())
		return;
	// Called on both sides of the move, so that the old place and the new one are both repainted.
	Invalidate();
	fFrame.OffsetTo(where);
	Invalidate();
	if ((fFlags & B_FRAME_EVENTS) != 0)
		FrameMoved(where);
}

void
BView::ResizeTo(float width, float height)
{
	// Negative sizes count as 0: asking for -5 on a view of width 99 gives a dx of -99.
	float dx = std::max(width, 0.0f) - fFrame.Width();
	float dy = std::max(height, 0.0f) - fFrame.Height();
	if (dx == 0 && dy == 0)
		return;
	Invalidate();
	std::vector<BView*> resized;
	_ResizeBy(dx, dy, &resized);
	Invalidate();
	// The hooks run after the whole subtree has its new frames, so none of them sees a
	// half-finished layout.
	for (BView* view : resized) {
		if ((view->Flags() & B_FRAME_EVENTS) != 0)
			view->FrameResized(view->Bounds().Width(), view->Bounds().Height());
	}
}

void
BView::MakeFocus(bool focus)
{
	if (fWindow == nullptr)
		return;
	if (focus)
		fWindow->_SetFocus(this);
	else if (IsFocus())
		fWindow->_SetFocus(nullptr);
}

bool
BView::IsFocus() const
{
	return fWindow != nullptr && fWindow->CurrentFocus() == this;
}

void
BView::Invalidate()
{
	Invalidate(Bounds());
}

void
BView::Invalidate(BRect rect)
{
	if (fWindow == nullptr)
		return;
	BRect area = rect & Bounds();
	if (!area.IsValid())
		return;
	BPoint origin = _WindowOrigin();
	fWindow->_Invalidate(area.OffsetByCopy(origin.x, origin.y));
}

BPoint
BView::ConvertToScreen(BPoint point) const
{
	BPoint screen = ConvertToWindow(point);
	if (fWindow != nullptr)
		screen += fWindow->Frame().LeftTop();
	return screen;
}

BRect
BView::ConvertToScreen(BRect rect) const
{
	return BRect(ConvertToScreen(rect.LeftTop()), ConvertToScreen(rect.RightBottom()));
}

BPoint
BView::ConvertFromScreen(BPoint point) const
{
	BPoint local = point - _WindowOrigin();
	if (fWindow != nullptr)
		local -= fWindow->Frame().LeftTop();
	return local;
}

BPoint
BView::ConvertToWindow(BPoint point) const
{
	return point + _WindowOrigin();
}

// Paints only while the updater has a canvas. At other times the call is dropped, whereas
// DrawBitmap asks for a redraw.
void
BView::FillRect(BRect rect, rgb_color color)
{
	if (fWindow == nullptr || fWindow->_Updater()->CurrentCanvas() == nullptr)
		return;
	fWindow->_Updater()->CurrentCanvas()->FillRect(rect, color);
}

void
BView::DrawBitmap(const BBitmap* bitmap, BRect destination)
{
	if (fWindow == nullptr || bitmap == nullptr)
		return;
	BPrivate::Canvas* canvas = fWindow->_Updater()->CurrentCanvas();
	if (canvas != nullptr) {
		BRect bounds = bitmap->Bounds();
		canvas->DrawBitmap(bitmap, destination);
		// Pixels brought back for this draw were of another size (the file changed since the
		// bitmap was decoded reduced): the view places the picture anew.
		if (bitmap->Bounds() != bounds)
			Invalidate();
		return;
	}
	// Outside Draw: the picture on screen comes from Draw, so ask for one.
	Invalidate(destination);
}

void
BView::DrawBitmap(const BBitmap* bitmap, BPoint where)
{
	if (bitmap == nullptr)
		return;
	DrawBitmap(bitmap, bitmap->Bounds().OffsetToCopy(where));
}

void
BView::_Attach(BWindow* window, BView* parent)
{
	fWindow = window;
	fParent = parent;
	window->AddHandler(this);
	AttachedToWindow();
	// Parents attach before their children; _Detach goes the other way round.
	for (BView* child : fChildren)
		child->_Attach(window, this);
}

void
BView::_Detach()
{
	if (fWindow == nullptr)
		return;
	for (BView* child : fChildren)
		child->_Detach();
	// Called while fWindow is still set, so the hook can still reach the window.
	DetachedFromWindow();
	fWindow->_ViewRemoved(this);
	fWindow->RemoveHandler(this);
	fWindow = nullptr;
}

void
BView::_ParentResized(float dx, float dy, std::vector<BView*>* resized)
{
	// How far each edge moves, the low four mode bits ruling the horizontal and the next four the
	// vertical. When the parent grows 10 wider, B_FOLLOW_RIGHT shifts the view by 10,
	// B_FOLLOW_LEFT_RIGHT widens it by 10 and B_FOLLOW_H_CENTER shifts it by 5. Other modes leave
	// that axis alone.
	float left = 0, right = 0, top = 0, bottom = 0;
	switch (fResizingMode & 0x0f) {
		case B_FOLLOW_RIGHT:
			left = right = dx;
			break;
		case B_FOLLOW_LEFT_RIGHT:
			right = dx;
			break;
		case B_FOLLOW_H_CENTER:
			left = right = dx / 2;
			break;
		default:
			break;
	}
	switch (fResizingMode & 0xf0) {
		case B_FOLLOW_BOTTOM:
			top = bottom = dy;
			break;
		case B_FOLLOW_TOP_BOTTOM:
			bottom = dy;
			break;
		case B_FOLLOW_V_CENTER:
			top = bottom = dy / 2;
			break;
		default:
			break;
	}
	fFrame.OffsetBy(left, top);
	// The offset has already moved both edges, so only the difference is a change of size. A view
	// that merely shifted needs no recursion, because its children's frames are relative to it.
	if (right != left || bottom != top)
		_ResizeBy(right - left, bottom - top, resized);
}

void
BView::_ResizeBy(float dx, float dy, std::vector<BView*>* resized)
{
	fFrame.right += dx;
	fFrame.bottom += dy;
	resized->push_back(this);
	for (BView* child : fChildren)
		child->_ParentResized(dx, dy, resized);
}

BView*
BView::_ViewAt(BPoint point)
{
	if (!fFrame.Contains(point))
		return nullptr;
	BPoint local = point - fFrame.LeftTop();
	// Last child first, the reverse of the order in _DrawTree, so that the view painted on top
	// gets the point.
	for (auto child = fChildren.rbegin(); child != fChildren.rend(); ++child) {
		if (BView* found = (*child)->_ViewAt(local))
			return found;
	}
	return this;
}

void
BView::_CollectPulseViews(std::vector<BView*>* views)
{
	if ((fFlags & B_PULSE_NEEDED) != 0)
		views->push_back(this);
	for (BView* child : fChildren)
		child->_CollectPulseViews(views);
}

void
BView::_DrawTree(BRect windowArea)
{
	BPoint origin = _WindowOrigin();
	// In window coordinates, and narrowed at each level on the way down, so a child is not painted
	// outside its ancestors.
	BRect visible = Bounds().OffsetByCopy(origin.x, origin.y) & windowArea;
	if (!visible.IsValid())
		return;
	// Without this flag the view gets neither a background nor a Draw call, but its children are
	// still visited.
	if ((fFlags & B_WILL_DRAW) != 0) {
		BPrivate::Canvas* canvas = fWindow->_Updater()->CurrentCanvas();
		canvas->SetOrigin(origin, visible);
		BRect update = visible.OffsetByCopy(-origin.x, -origin.y);
		canvas->FillRect(update, fViewColor);
		Draw(update);
	}
	for (BView* child : fChildren)
		child->_DrawTree(visible);
}

BPoint
BView::_WindowOrigin() const
{
	// A view at (10, 20) in a top view at (5, 5) has its origin at (15, 25) in the window.
	BPoint origin = fFrame.LeftTop();
	if (fParent != nullptr)
		origin += fParent->_WindowOrigin();
	return origin;
}
