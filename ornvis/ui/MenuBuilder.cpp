/*
 * Turns menu tables into wxWidgets menus by recursion. Command ids are shifted by WxMenuId on the
 * way in, so an event handler has to shift them back with CommandOfWxMenuId.
 */
#include "ornvis/ui/MenuBuilder.h"

#include <wx/menu.h>

#include "ornvis/ui/CommandIds.h"
#include "ornvis/ui/LanguageTable.h"

namespace {

// wxWidgets lets only a checkable item carry a mark, so a command that is to show one must be
// recognised here before its item is made.
bool IsCheckCommand(int id) {
  switch (id) {
    case ID_MODE_WEBCAM: case ID_MODE_VIDEOCLIP: case ID_MODE_DESKTOP: case ID_MODE_IMAGE:
    case ID_PIP_MODE: case ID_TWITCH: case ID_YOUTUBE: case ID_FACEBOOK: case ID_CUSTOM_SERVER:
      return true;
    default:
      return FindLanguageEntry(id) != nullptr;
  }
}

wxMenu* BuildMenu(const std::vector<MenuItemSpec>& items) {
  auto* menu = new wxMenu;
  for (const MenuItemSpec& item : items) {
    if (item.IsSeparator()) {
      menu->AppendSeparator();
    } else if (item.IsPopup()) {
      // The parent menu takes ownership of the submenu.
      menu->AppendSubMenu(BuildMenu(item.children), wxString::FromUTF8(item.text));
    } else {
      menu->Append(WxMenuId(item.id), wxString::FromUTF8(item.text), wxEmptyString,
                   IsCheckCommand(item.id) ? wxITEM_CHECK : wxITEM_NORMAL);
    }
  }
  return menu;
}

}  // namespace

wxMenuBar* BuildMenuBar(const MenuSpec& spec) {
  auto* bar = new wxMenuBar;
  for (const MenuItemSpec& top : spec) bar->Append(BuildMenu(top.children), wxString::FromUTF8(top.text));
  return bar;
}

wxMenu* BuildPopupMenu(const MenuSpec& spec) {
  // An empty table still gives a menu, never null.
  return spec.empty() ? new wxMenu : BuildMenu(spec.front().children);
}
