#ifndef _SEPARATOR_ITEM_H
#define _SEPARATOR_ITEM_H

#include "MenuItem.h"

// A line between groups of items; it can't be chosen or marked.
class BSeparatorItem : public BMenuItem {
public:
	BSeparatorItem();
	virtual ~BSeparatorItem();

	void SetEnabled(bool enabled) override;
	void SetMarked(bool marked) override;
};

#endif
