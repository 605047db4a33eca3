#pragma once
// The settings window's column split: the game library takes its share of the width, but
// never so much that the settings pane cannot show every tab label whole.

#include <imgui.h>

// The settings pages' tab labels (interface texts, untranslated), in tab order.
extern const char* const kSettingsTabLabels[7];

// The width a tab bar needs to show these labels whole (translated, in the current font
// and style): each tab is its label plus the frame padding on both sides, and tabs sit
// the style's inner item spacing apart.
float GuiTabBarWidth(const char* const* labels, int count);

struct ColumnSplitInput
{
  float width = 0.0f;       // W: the content width of the whole window
  float scale = 1.0f;       // s
  float spacing = 0.0f;     // sp: the gap between the columns
  float inset = 0.0f;       // pad: the panels' inner inset
  float childPadding = 0.0f;  // the settings pane's own window padding (one side)
  float tabsWidth = 0.0f;   // GuiTabBarWidth of the tab labels
  bool narrow = false;
};

// L, the game library's width: 40 % (at least 360 s) in the narrow layout, made smaller
// (down to 30 %) when that lets the settings pane show every tab whole, else the tabs
// scroll; otherwise 52 % less half a gap, made smaller when the settings pane would be too
// narrow for its tabs, but never below 36 % of the width (the tabs then shrink instead).
float GuiLeftColumnWidth(const ColumnSplitInput& in);
