/*
 * Measures, draws and runs an alert's dialog. Open() builds it in a fixed order: the constructor
 * makes the text layouts and _Layout() derives the window's size from them, Place() finds its
 * position, and only then is the native window created, drawn and shown. Run() feeds events to
 * HandleEvent(), which sets fResult, and ends once there is a result or fFailed is set. Sizes are
 * in screen pixels, already scaled by fScale. Without the text library the layouts are null, and
 * the alert still works, with its buttons unlabelled.
 */
#include "AlertWindow.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <poll.h>

#include <cairo.h>

#include "Alert.h"
#include "FatalEnd.h"
#include "InterfaceDefs.h"
#include "KeepInside.h"
#include "QuitSignals.h"
#include "TextLibrary.h"
#include "UIScale.h"
#include "Window.h"

namespace BPrivate {

namespace {

// Lengths at scale 1; each goes through ScaledLength() before use.
constexpr int32 kStripeWidth = 52;
constexpr int32 kSignSize = 32;
constexpr int32 kPad = 12;
constexpr int32 kMaxTextWidth = 480;
constexpr int32 kMinWidth = 320;
constexpr int32 kButtonUsualWidth = 76;
constexpr int32 kButtonPadX = 14;
constexpr int32 kButtonPadY = 6;
constexpr int32 kButtonGap = 8;

void
set_rgb(cairo_t* cairo, int r, int g, int b)
{
	cairo_set_source_rgb(cairo, r / 255.0, g / 255.0, b / 255.0);
}

void
rounded_rect(cairo_t* cairo, double x, double y, double w, double h, double r)
{
	// Without a new sub-path, cairo would draw a line from the current point to the first arc. The
	// straight sides need no calls, as cairo joins each arc to the one before.
	cairo_new_sub_path(cairo);
	cairo_arc(cairo, x + w - r, y + r, r, -M_PI / 2, 0);
	cairo_arc(cairo, x + w - r, y + h - r, r, 0, M_PI / 2);
	cairo_arc(cairo, x + r, y + h - r, r, M_PI / 2, M_PI);
	cairo_arc(cairo, x + r, y + r, r, M_PI, 3 * M_PI / 2);
	cairo_close_path(cairo);
}

// A layout's size in pixels; none without the text library.
void
PixelSize(PangoLayout* layout, int* width, int* height)
{
	*width = *height = 0;
	if (layout != nullptr)
		TextLibrary::Get()->layout_get_pixel_size(layout, width, height);
}

void
ShowText(cairo_t* cairo, PangoLayout* layout)
{
	if (layout != nullptr)
		TextLibrary::Get()->ShowLayout(cairo, layout);
}

} // namespace

AlertWindow::AlertWindow(const BAlert& alert, float scale)
	:
	fScale(SaneUIScale(scale))
{
	fButtonCount = alert.CountButtons();
	// The array holds three, as many as BAlert::kMaxButtons.
	for (int32 i = 0; i < fButtonCount; i++)
		fShortcuts[i] = alert.Shortcut(i);
	const TextLibrary* text = TextLibrary::Get();
	if (text != nullptr) {
		PangoFontDescription* font = text->font_description_from_string("Sans 10");
		// Sized for the screen itself, so the text is as sharp as the screen allows.
		text->font_description_set_size(font,
			static_cast<gint>(std::lround(10.0 * fScale * PANGO_SCALE)));

		fText = text->CreateLayout();
		// At scale 1.5 the size set above is 15 * PANGO_SCALE. The wrap width below is in Pango
		// units too, hence its factor.
		if (fText != nullptr) {
			text->layout_set_font_description(fText, font);
			text->layout_set_width(fText, ScaledLength(kMaxTextWidth, fScale) * PANGO_SCALE);
			text->layout_set_wrap(fText, PANGO_WRAP_WORD_CHAR);
			// Plain text, never markup: the text is whatever the caller passed.
			text->layout_set_text(fText, alert.Text(), -1);
		}

		for (int32 i = 0; i < fButtonCount; i++) {
			PangoLayout* label = text->CreateLayout();
			if (label != nullptr) {
				text->layout_set_font_description(label, font);
				text->layout_set_text(label, alert.ButtonLabel(i), -1);
				// Keeps a line break in a label from making the button two lines high.
				text->layout_set_single_paragraph_mode(label, TRUE);
			}
			// A null layout is kept as well, so that fLabels has one entry for each button and
			// shares its indices.
			fLabels.push_back(label);
		}
		text->font_description_free(font);
	} else {
		fLabels.assign(size_t(fButtonCount), nullptr);
	}

	_Layout(alert.ButtonWidth());
}

AlertWindow::~AlertWindow()
{
	if (fWindow != nullptr) {
		// The loop that would send these requests has ended, so the flush makes the window vanish
		// now. The connection must still be alive here.
		fWindow->Hide();
		fWindow.reset();
		if (fConnection != nullptr)
			fConnection->Flush();
	}
	if (const TextLibrary* text = TextLibrary::Get()) {
		for (PangoLayout* label : fLabels) {
			if (label != nullptr)
				text->object_unref(label);
		}
		if (fText != nullptr)
			text->object_unref(fText);
	}
}

// Works from the measured text to the button widths, then to the window's size, and last to the
// button frames, which need the final width.
void
AlertWindow::_Layout(button_width rule)
{
	int textWidth = 0;
	int textHeight = 0;
	PixelSize(fText, &textWidth, &textHeight);
	const int32 padX = ScaledLength(kButtonPadX, fScale);
	const int32 usualWidth = ScaledLength(kButtonUsualWidth, fScale);
	const int32 gap = ScaledLength(kButtonGap, fScale);
	const int32 pad = ScaledLength(kPad, fScale);

	std::vector<int32> widths;
	int32 widest = 0;
	int32 labelHeight = 0;
	for (PangoLayout* label : fLabels) {
		int w = 0;
		int h = 0;
		PixelSize(label, &w, &h);
		widths.push_back(w + 2 * padX);
		widest = std::max(widest, static_cast<int32>(w + 2 * padX));
		labelHeight = std::max(labelHeight, static_cast<int32>(h));
	}
	int32 buttonHeight = labelHeight + 2 * ScaledLength(kButtonPadY, fScale);
	int32 buttonsWidth = 0;
	// Only B_WIDTH_FROM_LABEL allows buttons narrower than the usual width. At scale 1 a label 40
	// wide makes 40 + 2 * 14 = 68, raised to 76; one 60 wide keeps its 88.
	for (int32& w : widths) {
		switch (rule) {
			case B_WIDTH_FROM_LABEL:
				break;
			case B_WIDTH_FROM_WIDEST:
				w = std::max(widest, usualWidth);
				break;
			case B_WIDTH_FIXED:
			case B_WIDTH_AS_USUAL:
			default:
				w = std::max(w, usualWidth);
				break;
		}
		buttonsWidth += w + gap;
	}
	// The loop added a gap after the last button too.
	buttonsWidth -= gap;

	int32 contentLeft = ScaledLength(kStripeWidth, fScale) + pad;
	// Two usual buttons at scale 1 need 64 + (76 + 8 + 76) + 12 = 236, so the minimum of 320
	// decides.
	fWidth = std::max({ScaledLength(kMinWidth, fScale), contentLeft + textWidth + pad,
		contentLeft + buttonsWidth + pad});
	int32 textTop = pad;
	// The edges of a BRect are inclusive, hence the - 1 here and in the button frames.
	fTextFrame = BRect(contentLeft, textTop, contentLeft + textWidth - 1, textTop + textHeight - 1);
	// The taller of text and sign counts, so that a one-line text does not pull the buttons up
	// beside the sign. With a text 16 high at scale 1: 12 + 32 + 12 + 4 = 60.
	int32 buttonTop = textTop + std::max(textHeight, static_cast<int>(ScaledLength(kSignSize, fScale)))
		+ pad + ScaledLength(4, fScale);
	fHeight = buttonTop + buttonHeight + pad;

	// Right-aligned, the default (last) button at the right edge.
	float right = fWidth - pad - 1;
	fButtons.assign(static_cast<size_t>(fButtonCount), BRect());
	// Goes from the last button leftwards. In a window 320 wide, right starts at 307: a button of
	// 76 covers 232 to 307, and the next one ends at 223, leaving 8 pixels between them.
	for (int32 i = fButtonCount - 1; i >= 0; i--) {
		float w = static_cast<float>(widths[static_cast<size_t>(i)]);
		fButtons[static_cast<size_t>(i)]
			= BRect(right - w + 1, buttonTop, right, buttonTop + buttonHeight - 1);
		right -= w + gap;
	}
}

BRect
AlertWindow::Place(int32 width, int32 height, std::optional<BRect> parentFrame, BRect screen)
{
	// An invalid parent frame is treated like none.
	BRect around = parentFrame.has_value() && parentFrame->IsValid() ? *parentFrame : screen;
	// Width() is one less than the number of pixels. On a screen from 0 to 1023 a window 320 wide
	// starts at (1023 + 1 - 320) / 2 = 352; floor() keeps odd differences on whole pixels.
	float left = std::floor(around.left + (around.Width() + 1 - width) / 2);
	float top = std::floor(around.top + (around.Height() + 1 - height) / 2);
	return keep_inside(BRect(left, top, left + width - 1, top + height - 1), screen);
}

std::unique_ptr<AlertWindow>
AlertWindow::Open(DisplayConnection& connection, const BAlert& alert, DisplayWindow* parent,
	std::optional<BRect> parentFrame, BRect screen)
{
	// The constructor is private, which rules out std::make_unique.
	std::unique_ptr<AlertWindow> window(new AlertWindow(alert, connection.UIScale()));
	BRect frame = Place(window->fWidth, window->fHeight, parentFrame, screen);
	WindowParams params;
	params.role = WindowRole::kDialog;
	params.frame = frame;
	params.title = alert.Title();
	params.look = B_MODAL_WINDOW_LOOK;
	params.feel = B_MODAL_APP_WINDOW_FEEL;
	params.flags = B_NOT_RESIZABLE | B_NOT_ZOOMABLE | B_NOT_MINIMIZABLE;
	params.parent = parent != nullptr ? parent->Id() : 0;
	window->fWindow = connection.CreateWindow(params);
	// The destructor copes with a window that was never created and still releases the layouts.
	if (window->fWindow == nullptr)
		return nullptr;
	window->fConnection = &connection;
	window->fFrame = frame;
	// Drawn into the back buffer before Show(), so that the complete picture is ready when the
	// window appears.
	window->_Draw();
	window->fWindow->Show();
	window->fWindow->Present(BRect(0, 0, frame.Width(), frame.Height()));
	connection.Flush();
	return window;
}

BRect
AlertWindow::ButtonFrame(int32 index) const
{
	if (index < 0 || index >= fButtonCount)
		return BRect();
	return fButtons[static_cast<size_t>(index)];
}

int32
AlertWindow::_ButtonAt(BPoint where) const
{
	for (int32 i = 0; i < fButtonCount; i++) {
		const BRect& b = fButtons[static_cast<size_t>(i)];
		// Half-open at the far edges, for positions between pixels: a button from 232 to 307 takes
		// 307.5 but not 308.
		if (where.x >= b.left && where.x < b.right + 1 && where.y >= b.top && where.y < b.bottom + 1)
			return i;
	}
	return -1;
}

// Each round empties the event queue, sends what was drawn, and sleeps until the display or a
// request to end wakes it. An answer already given is returned even if the connection is lost in
// the same round.
int32
AlertWindow::Run(BWindow* caller)
{
	while (!IsDone()) {
		DisplayEvent event;
		// Stops at the answer, so that later events stay queued for the caller's own loop.
		while (!IsDone() && fConnection->NextEvent(&event)) {
			if (!HandleEvent(event) && caller != nullptr)
				caller->_HandleModalEvent(event);
		}
		// A display that is gone gives no more events, however its socket polls.
		if (fConnection->IsLost())
			fFailed = true;
		if (IsDone())
			break;
		// Must come before poll(), or requests still buffered would wait as long as the alert
		// sleeps.
		fConnection->Flush();
		// Events already read from the socket no longer make it readable; poll() would sleep
		// although they are waiting.
		if (fConnection->HasPendingEvents())
			continue;
		// The program being told to end takes the alert away unanswered.
		pollfd fds[3] = {
			{fConnection->EventFd(), POLLIN, 0},
			{BPrivate::FatalEnd::Fd(), POLLIN, 0},
			{BPrivate::QuitSignals::Fd(), POLLIN, 0},
		};
		// There is no timeout. A signal that interrupts the wait just starts another round.
		int result = poll(fds, 3, -1);
		if ((result < 0 && errno != EINTR)
			|| (result > 0 && (fds[0].revents & (POLLERR | POLLHUP | POLLNVAL)) != 0)
			|| (result > 0 && ((fds[1].revents | fds[2].revents) & POLLIN) != 0))
			fFailed = true;
	}
	return fResult;
}

// Keys count whichever window they were sent to, while pointer, close and expose events count only
// for the alert's own window; the rest are left to the caller.
bool
AlertWindow::HandleEvent(const DisplayEvent& event)
{
	bool mine = event.window == fWindow->Id();
	switch (event.type) {
		case DisplayEventType::kKeyDown:
		{
			// A held key from before the alert must not answer it.
			if (event.repeat)
				return true;
			// Only single-byte keys can match. A longer sequence becomes 0, which must be skipped
			// below because 0 also marks a button without a shortcut.
			char key = event.bytes[1] == '\0' ? event.bytes[0] : 0;
			if (key == B_ENTER)
				fResult = fButtonCount - 1;
			else if (key == B_ESCAPE)
				fResult = 0;
			else {
				// Does not stop at a match, so of two buttons with the same shortcut the later one
				// wins.
				for (int32 i = 0; i < fButtonCount; i++) {
					if (key != 0 && fShortcuts[i] == key)
						fResult = i;
				}
			}
			return true;
		}
		case DisplayEventType::kKeyUp:
			return true;
		case DisplayEventType::kMouseDown:
			if (!mine)
				return false;
			_SetPressed(_ButtonAt(event.where));
			return true;
		case DisplayEventType::kMouseUp:
			if (!mine)
				return false;
			// The press and the release must fall on the same button; a press outside the buttons
			// left -1 here.
			if (fPressed >= 0 && _ButtonAt(event.where) == fPressed)
				fResult = fPressed;
			_SetPressed(-1);
			return true;
		case DisplayEventType::kMouseMoved:
			if (!mine)
				return false;
			// Leaving the button drops the press for good: coming back with the mouse button still
			// held does not restore it.
			if (fPressed >= 0 && _ButtonAt(event.where) != fPressed)
				_SetPressed(-1);
			return true;
		case DisplayEventType::kCloseRequested:
			if (!mine)
				return false;
			// Closing the window answers like Escape, with the first button.
			fResult = 0;
			return true;
		case DisplayEventType::kExpose:
			if (!mine)
				return false;
			// The back buffer still holds the picture, so the uncovered part is shown again
			// without drawing.
			fWindow->Present(event.rect);
			return true;
		default:
			return mine;
	}
}

void
AlertWindow::_SetPressed(int32 index)
{
	// Spares a full redraw when the pressed state stays the same.
	if (index == fPressed)
		return;
	fPressed = index;
	_Draw();
	fWindow->Present(BRect(0, 0, fWidth - 1, fHeight - 1));
}

void
AlertWindow::_Draw()
{
	cairo_surface_t* buffer = fWindow->BackBuffer();
	if (buffer == nullptr)
		return;
	cairo_t* cairo = cairo_create(buffer);
	set_rgb(cairo, 216, 216, 216);
	cairo_paint(cairo);
	// The stripe that holds the sign.
	set_rgb(cairo, 190, 190, 190);
	cairo_rectangle(cairo, 0, 0, ScaledLength(kStripeWidth - 12, fScale), fHeight);
	cairo_fill(cairo);
	_DrawSign(cairo);

	set_rgb(cairo, 0, 0, 0);
	cairo_move_to(cairo, fTextFrame.left, fTextFrame.top);
	ShowText(cairo, fText);
	for (int32 i = 0; i < fButtonCount; i++)
		_DrawButton(cairo, i);
	cairo_destroy(cairo);
	// Finishes cairo's pending drawing, so that the buffer is complete when Present() shows it.
	cairo_surface_flush(buffer);
}

void
AlertWindow::_DrawSign(cairo_t* cairo)
{
	// The sign is centred on the stripe's right edge: at scale 1 it spans 24 to 56, clear of the
	// text, which starts at 64.
	double cx = ScaledLength(kStripeWidth - 12, fScale);
	double cy = ScaledLength(kPad, fScale) + ScaledLength(kSignSize, fScale) / 2.0;
	double r = ScaledLength(kSignSize, fScale) / 2.0;
	cairo_save(cairo);
	cairo_arc(cairo, cx, cy, r, 0, 2 * M_PI);
	set_rgb(cairo, 40, 96, 190);
	// Keeps the circle's path, which the outline below strokes.
	cairo_fill_preserve(cairo);
	set_rgb(cairo, 20, 50, 110);
	cairo_set_line_width(cairo, 1.5 * fScale);
	cairo_stroke(cairo);
	// The letter i: a dot and a stem.
	set_rgb(cairo, 255, 255, 255);
	cairo_arc(cairo, cx, cy - r * 0.45, r * 0.14, 0, 2 * M_PI);
	cairo_fill(cairo);
	cairo_rectangle(cairo, cx - r * 0.12, cy - r * 0.18, r * 0.24, r * 0.72);
	cairo_fill(cairo);
	cairo_restore(cairo);
}

void
AlertWindow::_DrawButton(cairo_t* cairo, int32 index)
{
	const BRect& b = fButtons[static_cast<size_t>(index)];
	bool pressed = index == fPressed;
	bool isDefault = index == fButtonCount - 1;
	double line = ScaledLength(isDefault ? 2 : 1, fScale);
	// A stroke lies half on each side of its path. Moving the path in by half a line puts a
	// one-pixel border exactly on the frame's outermost pixels instead of blurring it over two.
	double half = ScaledLength(1, fScale) / 2.0;
	double x = b.left + half;
	double y = b.top + half;
	double w = b.Width() + 1 - 2 * half;
	double h = b.Height() + 1 - 2 * half;
	cairo_save(cairo);
	rounded_rect(cairo, x, y, w, h, 3 * fScale);
	if (pressed)
		set_rgb(cairo, 170, 170, 170);
	else
		set_rgb(cairo, 238, 238, 238);
	cairo_fill_preserve(cairo);
	set_rgb(cairo, 110, 110, 110);
	cairo_set_line_width(cairo, line);
	cairo_stroke(cairo);

	PangoLayout* label = fLabels[static_cast<size_t>(index)];
	int tw = 0;
	int th = 0;
	PixelSize(label, &tw, &th);
	set_rgb(cairo, 0, 0, 0);
	// Rounded down to whole pixels so that the label is not blurred. A label 41 wide in a button
	// of 76 starts 17 pixels in, not 17.5.
	cairo_move_to(cairo, std::floor(b.left + (b.Width() + 1 - tw) / 2),
		std::floor(b.top + (b.Height() + 1 - th) / 2));
	ShowText(cairo, label);
	cairo_restore(cairo);
}

} // namespace BPrivate
