#pragma once
// The controls of the main window: kind, id and place in the client area, as the dialog template has them.
#include <vector>

enum class ControlKind { ComboBox, Button, BitmapButton, Slider, Edit, ReadOnlyEdit, CheckBox, Label };

struct ControlTemplate {
  int id;
  ControlKind kind;
  int x, y, width, height;
  const char* text;  // until the language texts are set
};

// In creation (tab) order.
const std::vector<ControlTemplate>& MainWindowControls();
// The client size the template is laid out for.
inline constexpr int kMainClientWidth = 650;
inline constexpr int kMainClientHeight = 230;
