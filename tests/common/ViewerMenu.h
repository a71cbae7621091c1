#ifndef _TEST_VIEWER_MENU_H
#define _TEST_VIEWER_MENU_H

#include <memory>

class BMenu;
class BPopUpMenu;
class GraphicView;

// The viewer's own pop-up menu, as its view makes it, for the tests of the menu kit: the view
// is made without a window, on an empty folder, with settings of its own that start empty for
// every menu, so that its marks are the ones a first start shows ("Original Size", "Name").
//
// The first menu of a test program points HOME and XDG_CONFIG_HOME into a temporary folder
// for the rest of the program: make it before the program starts threads of its own.
class ViewerMenu {
public:
	ViewerMenu();
	~ViewerMenu();

	ViewerMenu(const ViewerMenu&) = delete;
	ViewerMenu& operator=(const ViewerMenu&) = delete;

	BPopUpMenu* Menu() const;
	BMenu* Mode() const;
	BMenu* SortBy() const;

private:
	std::unique_ptr<GraphicView> fView;
};

#endif
