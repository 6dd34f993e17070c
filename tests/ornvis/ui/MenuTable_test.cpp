/*
 * Compares the menus of the languages by structure, not by wording. Shape turns a menu tree into
 * one string of ids, separators and bracketed submenus, and each language's main and tray menu has
 * to give the same string as the English one; Find then looks up the texts of the language
 * commands.
 */
#include "ornvis/ui/MenuTable.h"

#include <gtest/gtest.h>

#include "ornvis/ui/LanguageTable.h"

namespace {

// The menu's command structure: ids and separators in order, submenus by their position.
std::string Shape(const std::vector<MenuItemSpec>& items) {
  std::string shape;
  for (const MenuItemSpec& i : items) {
    if (i.IsSeparator()) shape += "-,";
    else if (i.IsPopup()) shape += "[" + Shape(i.children) + "],";
    else shape += std::to_string(i.id) + ",";
  }
  return shape;
}

// Searches depth first and skips popups themselves, though not their children. The result points
// into items, so the menu must outlive it.
const MenuItemSpec* Find(const std::vector<MenuItemSpec>& items, int id) {
  for (const MenuItemSpec& i : items) {
    if (i.id == id && !i.IsPopup()) return &i;
    if (const MenuItemSpec* found = Find(i.children, id)) return found;
  }
  return nullptr;
}

TEST(MenuTable, EveryLanguageHasTheSameCommandsInTheSamePlaces) {
  const std::string english = Shape(LoadMenuSpec(143));
  EXPECT_EQ(english,
            "[32785,32786,32787,32788,-,32794,],[32778,[32836,32838,32849,32839,-,32837,],-,32779,],"
            "[[32776,32777,32812,32820,32825,-,32797,],32795,-,32796,],");
  const std::string tray = Shape(LoadMenuSpec(129));
  EXPECT_EQ(tray, "[32772,32773,-,32771,],");
  for (const LanguageEntry& e : LanguageTable) {
    MenuSpec main = LoadMenuSpec(e.mainMenu);
    EXPECT_EQ(Shape(main), english) << e.name;
    EXPECT_EQ(Shape(LoadMenuSpec(e.trayMenu)), tray) << e.name;
    // The languages carry their own names in every menu.
    for (const LanguageEntry& l : LanguageTable) EXPECT_EQ(Find(main, l.id)->text, l.name);
  }
  EXPECT_EQ(LoadMenuSpec(143)[0].text, "Modes");
  EXPECT_EQ(LoadMenuSpec(144)[0].text, "Режимы");
  // An unknown menu id gives an empty menu.
  EXPECT_TRUE(LoadMenuSpec(999).empty());
}

}  // namespace
