#pragma once
// wxWidgets menus from the menu tables. Commands that carry a check mark (languages, modes, picture in
// picture, broadcast services) are check items.
#include "ornvis/ui/MenuTable.h"

class wxMenu;
class wxMenuBar;

// The toolkit takes menu ids below 0x7FFF only; the commands (32771 and up) are shifted into that range.
inline constexpr int kWxMenuIdOffset = 20000;
constexpr int WxMenuId(int command) { return command - kWxMenuIdOffset; }
constexpr int CommandOfWxMenuId(int wxId) { return wxId + kWxMenuIdOffset; }

wxMenuBar* BuildMenuBar(const MenuSpec& spec);
// The first submenu of a tray menu table, as a popup menu.
wxMenu* BuildPopupMenu(const MenuSpec& spec);
