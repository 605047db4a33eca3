// The settings window and the in-game panel hand ImGui the same key for every SDL key, and
// letters and digits follow the keyboard layout in both.

#include "GUI/GuiPanelInput.h"
#include "GUI/GuiPlatform.h"
#include "GUI/HeadlessImGui.h"
#include "Inputs/PlatformInput.h"

#include <SDL3/SDL.h>
#include <gtest/gtest.h>

#include <set>
#include <string>

namespace
{
  using KeySet = std::set<int>;

  // One key press to feed through both paths: the physical scancode, the keycode a given layout
  // produces for it, the ImGui key both paths must report, and a label for failure messages.
  struct KeyCase
  {
    SDL_Scancode scancode;
    // The keycode is what the layout gives for that position, so the expected key follows it and
    // not the scancode: the AZERTY row {SDL_SCANCODE_Q, 'a'} must come out as ImGuiKey_A.
    SDL_Keycode key;
    ImGuiKey expected;
    const char* what;
  };

  // Keys the two used to map apart: letters and digits by the layout (French AZERTY,
  // German QWERTZ) and keys the panel did not hear at all.
  const KeyCase kCases[] = {
    {SDL_SCANCODE_Q, 'a', ImGuiKey_A, "AZERTY A"},
    {SDL_SCANCODE_A, 'q', ImGuiKey_Q, "AZERTY Q"},
    {SDL_SCANCODE_W, 'z', ImGuiKey_Z, "AZERTY Z"},
    {SDL_SCANCODE_Z, 'w', ImGuiKey_W, "AZERTY W"},
    {SDL_SCANCODE_SEMICOLON, 'm', ImGuiKey_M, "AZERTY M"},
    {SDL_SCANCODE_Z, 'y', ImGuiKey_Y, "QWERTZ Y"},
    {SDL_SCANCODE_Y, 'z', ImGuiKey_Z, "QWERTZ Z"},
    {SDL_SCANCODE_C, 'c', ImGuiKey_C, "C"},
    {SDL_SCANCODE_0, '0', ImGuiKey_0, "0"},
    {SDL_SCANCODE_F5, SDLK_F5, ImGuiKey_F5, "F5"},
    {SDL_SCANCODE_KP_ENTER, SDLK_KP_ENTER, ImGuiKey_KeypadEnter, "keypad Enter"},
    {SDL_SCANCODE_KP_PLUS, SDLK_KP_PLUS, ImGuiKey_KeypadAdd, "keypad +"},
    {SDL_SCANCODE_EQUALS, SDLK_EQUALS, ImGuiKey_Equal, "="},
    {SDL_SCANCODE_SLASH, SDLK_SLASH, ImGuiKey_Slash, "/"},
    {SDL_SCANCODE_LCTRL, SDLK_LCTRL, ImGuiKey_LeftCtrl, "left Ctrl"},
    {SDL_SCANCODE_RGUI, SDLK_RGUI, ImGuiKey_RightSuper, "right Super"},
  };

  // Each helper presses one key, reads the named ImGui keys down after a frame, then releases it
  // and checks that nothing stays down, so every call starts from an empty key state.
  class GuiSdlKeysTest : public ::testing::Test
  {
  protected:
    // The named keys (and modifiers) down after one frame.
    KeySet Down()
    {
      // The frame runs before IsKeyDown is read so that the key events just fed have been applied
      // to the IO state.
      m_gui.Frame([] {});
      KeySet down;
      // Scans the whole named-key range with the end exclusive, so modifiers and keypad keys are
      // seen as well as letters.
      for (int key = ImGuiKey_NamedKey_BEGIN; key < ImGuiKey_NamedKey_END; ++key)
        if (ImGui::IsKeyDown(static_cast<ImGuiKey>(key)))
          down.insert(key);
      return down;
    }

    // Settings-window path: the key goes in as a PlatformEvent through GuiPlatformProcessEvent,
    // first as a key-down and then as a key-up.
    KeySet ThroughWindow(SDL_Scancode scancode, SDL_Keycode key)
    {
      PlatformEvent event;
      event.scancode = static_cast<uint16_t>(scancode);
      event.keyCode = key;
      event.kind = PlatformEventKeyDown;
      GuiPlatformProcessEvent(event);
      const KeySet down = Down();
      // The same event is reused with only its kind changed, so the release names exactly the key
      // that was pressed.
      event.kind = PlatformEventKeyUp;
      GuiPlatformProcessEvent(event);
      // A key left down would show up in the next call's set and fail an unrelated case, so the
      // release is checked here.
      EXPECT_TRUE(Down().empty()) << "the window left a key down";
      return down;
    }

    // In-game panel path: raw SDL key events go through PanelFeedEvents, with the panel's state
    // kept in m_panel across calls.
    KeySet ThroughPanel(SDL_Scancode scancode, SDL_Keycode key)
    {
      SDL_Event event{};
      event.type = SDL_EVENT_KEY_DOWN;
      event.key.scancode = scancode;
      event.key.key = key;
      event.key.down = true;
      PanelFeedEvents(ImGui::GetIO(), {event}, 0, true, m_panel);
      const KeySet down = Down();
      event.type = SDL_EVENT_KEY_UP;
      event.key.down = false;
      PanelFeedEvents(ImGui::GetIO(), {event}, 0, true, m_panel);
      EXPECT_TRUE(Down().empty()) << "the panel left a key down";
      return down;
    }

    // Joins ImGui key names with spaces in ascending key order, since std::set is ordered;
    // comparing these strings gives readable failure messages instead of raw numbers.
    static std::string Names(const KeySet& keys)
    {
      std::string names;
      for (int key : keys)
        names += std::string(ImGui::GetKeyName(static_cast<ImGuiKey>(key))) + " ";
      return names;
    }

    CHeadlessImGui m_gui;
    PanelInputState m_panel;
  };
}

// Every scancode is fed with the keycode SDL reports for it under the current keymap with no
// modifiers, and both paths must give the same set of keys.
TEST_F(GuiSdlKeysTest, WindowAndPanelMapEveryKeyAlike)
{
  int named = 0;
  for (int code = 0; code < SDL_SCANCODE_COUNT; ++code)
  {
    const SDL_Scancode scancode = static_cast<SDL_Scancode>(code);
    const SDL_Keycode key = SDL_GetKeyFromScancode(scancode, SDL_KMOD_NONE, false);
    const KeySet window = ThroughWindow(scancode, key);
    const KeySet panel = ThroughPanel(scancode, key);
    EXPECT_EQ(Names(window), Names(panel)) << "scancode " << code << " (" << SDL_GetScancodeName(scancode) << ")";
    named += window.empty() ? 0 : 1;
  }
  // Equal sets alone would pass if both paths ignored every key, so at least 100 scancodes must
  // also produce some named key.
  EXPECT_GE(named, 100) << "most keys have an ImGui name";
}

// The loop above only sees the current keymap, so kCases supplies keycodes from other layouts;
// each path must hold the expected key and both must agree.
TEST_F(GuiSdlKeysTest, KeysThatDifferedMapToTheirImGuiKey)
{
  for (const KeyCase& c : kCases)
  {
    const KeySet window = ThroughWindow(c.scancode, c.key);
    const KeySet panel = ThroughPanel(c.scancode, c.key);
    EXPECT_TRUE(window.count(c.expected)) << c.what << " in the window: " << Names(window);
    EXPECT_TRUE(panel.count(c.expected)) << c.what << " in the panel: " << Names(panel);
    EXPECT_EQ(Names(window), Names(panel)) << c.what;
  }
}
