#pragma once
// The small widgets every settings page uses: the combo whose label moves above it when
// space is short, the "(?)" help marker, the checkbox bound to a boolean key, and a text
// field whose buffer grows with the text.

#include "Core/Config.h"

#include <imgui.h>

#include <string>

// True while the in-game panel draws the shared sections; help markers stay hidden then.
extern bool GuiInGamePanelMode;

// Sets GuiInGamePanelMode for one section and puts the old value back.
class GuiPanelModeScope
{
public:
  explicit GuiPanelModeScope(bool inGame) : m_previous(GuiInGamePanelMode) { GuiInGamePanelMode = inGame; }
  ~GuiPanelModeScope() { GuiInGamePanelMode = m_previous; }
  GuiPanelModeScope(const GuiPanelModeScope&) = delete;
  GuiPanelModeScope& operator=(const GuiPanelModeScope&) = delete;

private:
  bool m_previous;
};

bool GuiCombo(const char* label, int* index, const char* const* options, int count);
// The widest a combo row drawn since the last reset wanted to be (its full preview and its
// label beside it), from the left edge of its window's contents. A combo short of room
// shrinks or puts its label above; the in-game panel sizes itself from this instead.
void GuiResetWantedRowWidth();
float GuiWantedRowWidth();
// The "(?)" sign on the line of the item before it, or under it when the line has no room
// left; never wrapped. IsItemHovered then refers to the sign.
void GuiHelpMarkerSign();
// help is untranslated.
void GuiHelpMarker(const char* help);
// The same marker, shown also in the in-game panel, its help through TranslatedTooltip.
void GuiPacingHelpMarker(const char* help);
bool GuiConfigCheckbox(Util::Config::Node& node, const char* label, const char* key);
// An input field over a text of any length; true when the text changed this frame.
bool GuiInputTextGrowing(const char* label, std::string& text, int flags = 0);
// Hint and warning lines formatted from a translated format.
void GuiHintF(const char* format, ...) IM_FMTARGS(1);
void GuiWarningF(const char* format, ...) IM_FMTARGS(1);
