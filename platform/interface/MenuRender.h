#ifndef _MENU_RENDER_H
#define _MENU_RENDER_H

#include <vector>

#include "Rect.h"
#include "SupportDefs.h"

typedef struct _cairo cairo_t;
typedef struct _PangoLayout PangoLayout;
typedef struct _PangoFontDescription PangoFontDescription;

class BMenu;

namespace BPrivate {

struct TextLibrary;

// Where the items of one menu go, in the menu window's coordinates. The window spans
// (0, 0) to (width, height) in pixels.
struct MenuGeometry {
	std::vector<BRect> items;
	int32 width = 0;
	int32 height = 0;
};

// The platform's look of a menu: a light grey panel with a thin frame, a check mark column,
// the labels, a line for separators, an arrow for submenus and a darker band under the
// highlighted item. Text is laid out once per Measure; drawing reuses those layouts.
class MenuRender {
public:
	MenuRender();
	~MenuRender();

	MenuRender(const MenuRender&) = delete;
	MenuRender& operator=(const MenuRender&) = delete;

	// Screen pixels per pixel of the look (2 at 192 dpi): sizes, lines and text are drawn at
	// that size in screen pixels. Call before Measure.
	void SetScale(float scale);
	float Scale() const { return fScale; }

	MenuGeometry Measure(const BMenu& menu);
	// Draws the whole menu, or only the item at index when index >= 0.
	void Draw(cairo_t* cairo, const BMenu& menu, const MenuGeometry& geometry,
		int32 highlighted, int32 index = -1);

private:
	void _DrawItem(cairo_t* cairo, const BMenu& menu, const MenuGeometry& geometry,
		int32 index, bool highlighted);

	const TextLibrary* fText;
	PangoFontDescription* fFont = nullptr;
	float fScale = 1;
	const BMenu* fLaidOut = nullptr;
	std::vector<PangoLayout*> fLayouts;
};

} // namespace BPrivate

#endif
