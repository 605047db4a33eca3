#pragma once
// The preview pane above the game list: the hovered or selected game's cover, title,
// version and year, and its description.

#include <imgui.h>

#include <string>

struct RomListEntry;

// Draws the pane as a child region of the given size; a null row shows the hint.
void GuiGamePreview(const RomListEntry* row, float width, float height);

// The line under the title: "version  -  year", either alone, or empty when neither is known.
std::string PreviewVersionLine(const std::string& versionText, const std::string& year);
// A cover's size in the pane: the full height, unless that makes it wider than 48 % of the
// pane, then 48 % wide and no taller than the pane.
ImVec2 PreviewCoverSize(float coverWidth, float coverHeight, float availableWidth, float availableHeight);
