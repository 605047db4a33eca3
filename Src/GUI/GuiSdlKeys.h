#pragma once
// SDL's keys as Dear ImGui's, one table for the settings window and the in-game panel.

#include <SDL3/SDL_keycode.h>
#include <SDL3/SDL_scancode.h>
#include <imgui.h>

// Letters and digits follow the keyboard layout (the key code), as ImGui wants its keys
// translated so that Ctrl+Z is the key the player reads as Z; every other key is taken by
// its place on the keyboard (the scancode). ImGuiKey_None for a key ImGui has no name for.
ImGuiKey GuiImGuiKeyOf(SDL_Keycode key, SDL_Scancode scancode);

// The held modifier keys, left and right apart.
struct GuiModifierKeys
{
  bool held[8] = {};  // left/right Ctrl, Shift, Alt, Super
};

// When the scancode is a modifier key: records it and hands ImGui the modifiers now held.
void GuiFeedModifier(ImGuiIO& io, GuiModifierKeys& keys, SDL_Scancode scancode, bool down);
