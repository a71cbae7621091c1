/*
 * Builds a menu item that starts disabled and ignores later enabling and marking.
 */
#include "SeparatorItem.h"

BSeparatorItem::BSeparatorItem()
	:
	BMenuItem(static_cast<const char*>(nullptr), nullptr)
{
	// The base version is named because this class's own SetEnabled does nothing.
	BMenuItem::SetEnabled(false);
}

BSeparatorItem::~BSeparatorItem() = default;

void
BSeparatorItem::SetEnabled(bool)
{
}

void
BSeparatorItem::SetMarked(bool)
{
}
