#ifndef _VIEW_H
#define _VIEW_H

#include <vector>

#include "Handler.h"
#include "InterfaceDefs.h"
#include "Point.h"
#include "Rect.h"
#include "String.h"
#include "SupportDefs.h"

class BBitmap;
class BMessage;
class BWindow;

// A rectangle of a window that draws itself and takes input. Its hooks run in the window's
// thread. The frame is in the parent's coordinates (the window's, for a top view).
class BView : public BHandler {
public:
	BView(BRect frame, const char* name, uint32 resizingMode, uint32 flags);
	virtual ~BView();

	BView(const BView&) = delete;
	BView& operator=(const BView&) = delete;

	virtual void AttachedToWindow();
	virtual void DetachedFromWindow();
	// The platform has filled updateRect with the view colour already.
	virtual void Draw(BRect updateRect);
	virtual void FrameResized(float newWidth, float newHeight);
	virtual void FrameMoved(BPoint newPosition);
	virtual void KeyDown(const char* bytes, int32 numBytes);
	virtual void KeyUp(const char* bytes, int32 numBytes);
	// where is in the view's coordinates.
	virtual void MouseDown(BPoint where);
	virtual void MouseUp(BPoint where);
	virtual void Pulse();
	virtual void MessageReceived(BMessage* message);

	BWindow* Window() const { return fWindow; }
	BView* Parent() const { return fParent; }

	void AddChild(BView* child);
	bool RemoveChild(BView* child);
	bool RemoveSelf();
	int32 CountChildren() const { return int32(fChildren.size()); }
	BView* ChildAt(int32 index) const;
	BView* FindView(const char* name) const;

	BRect Frame() const { return fFrame; }
	// (0, 0, Frame().Width(), Frame().Height()); views are never scrolled.
	BRect Bounds() const;
	uint32 ResizingMode() const { return fResizingMode; }
	uint32 Flags() const { return fFlags; }
	void SetFlags(uint32 flags) { fFlags = flags; }
	void MoveTo(BPoint where);
	void ResizeTo(float width, float height);

	void MakeFocus(bool focus = true);
	bool IsFocus() const;

	// Asks for one Draw of the area (the whole view by default) at the next update; several
	// calls before it are drawn together.
	void Invalidate();
	void Invalidate(BRect rect);

	BPoint ConvertToScreen(BPoint point) const;
	BRect ConvertToScreen(BRect rect) const;
	BPoint ConvertFromScreen(BPoint point) const;
	BPoint ConvertToWindow(BPoint point) const;

	void SetViewColor(rgb_color color) { fViewColor = color; }
	rgb_color ViewColor() const { return fViewColor; }

	// The whole bitmap scaled into destination (view coordinates, fractions kept) with a good
	// filter, composited over what is below. Draws while the view is in a shown window.
	void DrawBitmap(const BBitmap* bitmap, BRect destination);
	void DrawBitmap(const BBitmap* bitmap, BPoint where);
	void FillRect(BRect rect, rgb_color color);

	// Platform use.
	void _Attach(BWindow* window, BView* parent);
	void _Detach();
	void _ParentResized(float dx, float dy, std::vector<BView*>* resized);
	BView* _ViewAt(BPoint point);
	void _CollectPulseViews(std::vector<BView*>* views);
	void _DrawTree(BRect windowArea);

private:
	void _ResizeBy(float dx, float dy, std::vector<BView*>* resized);
	BPoint _WindowOrigin() const;

	BRect fFrame;
	uint32 fResizingMode;
	uint32 fFlags;
	rgb_color fViewColor = kDefaultViewColor;
	BWindow* fWindow = nullptr;
	BView* fParent = nullptr;
	std::vector<BView*> fChildren;
};

#endif
