#pragma once
// The settings window's modal popups: each opens centred on the window and keeps there
// while open (the window may be resized under it), titled with its translated title.

#include <imgui.h>

#include <string>

// The name a popup (or a tab) is opened and begun under: the title in the interface language,
// then, hidden, an id that is the same in every language (the title's "##id", else the
// untranslated title), so that a popup stays open and keeps what was typed in it when the
// language changes while it is shown.
std::string GuiPopupName(const char* title);

// Centres the next window on the display; width 0 lets it size itself.
void GuiCentreNextPopup(const ImVec2& size = ImVec2(0.0f, 0.0f));
// Opens the modal of that (untranslated) title.
void GuiOpenModal(const char* title);
// Begins the modal, centred; true while it is open (EndPopup then closes the block).
bool GuiBeginCentredModal(const char* title, ImGuiWindowFlags flags = ImGuiWindowFlags_AlwaysAutoResize);
