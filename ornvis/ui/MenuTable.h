#pragma once
// The main and tray menus of every language, as data: the toolkit builds its menus from these.
#include <string>
#include <vector>

// One item: a command (id and text), a separator (id 0, no text, no children) or a submenu (children).
struct MenuItemSpec {
  int id = 0;
  std::string text;
  std::vector<MenuItemSpec> children;
  bool IsSeparator() const { return id == 0 && text.empty() && children.empty(); }
  bool IsPopup() const { return !children.empty(); }
};
using MenuSpec = std::vector<MenuItemSpec>;

// The menu resource of that id (143, 144, 157, 161, 163 main menus; 129, 156, 158, 162, 164 tray menus);
// empty for any other id.
MenuSpec LoadMenuSpec(int menuId);
