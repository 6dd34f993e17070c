#pragma once
// wxWidgets menus from the menu tables. Commands that carry a check mark (languages, modes, picture in
// picture, broadcast services) are check items.
#include "ornvis/ui/MenuTable.h"

class wxMenu;
class wxMenuBar;

wxMenuBar* BuildMenuBar(const MenuSpec& spec);
// The first submenu of a tray menu table, as a popup menu.
wxMenu* BuildPopupMenu(const MenuSpec& spec);
