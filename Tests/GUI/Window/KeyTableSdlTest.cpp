// The Controls page and the axis table over the SDL input system with SDL's virtual
// joysticks: the input system the page makes, live readings of a joystick plugged in while
// the table is shown, and a button captured by the binding editor.

#include "GUI/HeadlessImGui.h"
#include "Support/LogCapture.h"
#include "Support/Waits.h"

#include "Core/DefaultSettings.h"
#include "GUI/GuiAxisTable.h"
#include "GUI/GuiKeyTable.h"
#include "Inputs/Inputs.h"
#include "Inputs/SDLInputSystem.h"

#include <SDL3/SDL.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

using Util::Config::Node;

namespace
{
  class KeyTableSdlTest : public ::testing::Test
  {
  protected:
    void SetUp() override
    {
      ASSERT_TRUE(SDL_Init(SDL_INIT_GAMEPAD));
      config = BuildDefaultSettings();
      axisCalibJoystick = 0;
    }
    void TearDown() override
    {
      inputs.reset();
      for (auto& [id, handle] : attached)
      {
        SDL_CloseJoystick(handle);
        SDL_DetachVirtualJoystick(id);
      }
      SDL_Quit();
    }

    SDL_Joystick* Attach(const char* name, int axes, int buttons)
    {
      SDL_VirtualJoystickDesc desc;
      SDL_INIT_INTERFACE(&desc);
      desc.type = SDL_JOYSTICK_TYPE_UNKNOWN;
      desc.naxes = static_cast<Uint16>(axes);
      desc.nbuttons = static_cast<Uint16>(buttons);
      desc.name = name;
      const SDL_JoystickID id = SDL_AttachVirtualJoystick(&desc);
      EXPECT_NE(0u, id) << SDL_GetError();
      SDL_Joystick* handle = SDL_OpenJoystick(id);
      attached.emplace_back(id, handle);
      return handle;
    }

    std::string Text(const std::string& key) const
    {
      const Node* node = config.Find(key);
      return node && node->HasValue() ? node->ReadAs<std::string>() : std::string("<absent>");
    }

    void DrawAxisTable()
    {
      imgui.Frame([&] { GuiAxisCalibration(config, inputs, nullptr); });
    }

    void PressInAxisRow(int axis, const char* label)
    {
      const ImGuiID table = CHeadlessImGui::Id(CHeadlessImGui::WindowId("page"), "AxisCalibTable");
      CHeadlessImGui::Activate(CHeadlessImGui::Id(CHeadlessImGui::Id(table, axis), label));
      DrawAxisTable();
    }

    CHeadlessImGui imgui;
    Node config{"Global"};
    std::shared_ptr<CInputs> inputs;
    std::vector<std::pair<SDL_JoystickID, SDL_Joystick*>> attached;
    CLogCapture log;
  };
}

TEST_F(KeyTableSdlTest, AnUnknownInputSystemFallsBackToTheGamepadLayout)
{
  config.StoreAt<std::string>("InputSystem", "xinput");
  inputs = GuiEnsureInputSystem(config, nullptr);
  ASSERT_NE(inputs, nullptr);
  EXPECT_NE(dynamic_cast<CSDLInputSystem*>(inputs->GetInputSystem().get()), nullptr);
  EXPECT_TRUE(log->HasInfo("Input: 'xinput' is not available in the SDL3 build; using 'sdlgamepad'."));
  EXPECT_EQ(Text("InputSystem"), "xinput") << "the stored key stays";
}

TEST_F(KeyTableSdlTest, TheAxisTableReadsAJoystickPluggedInWhileItIsShown)
{
  DrawAxisTable();
  ASSERT_NE(inputs, nullptr) << "the table made the input objects";
  EXPECT_EQ(inputs->GetInputSystem()->GetNumJoysticks(), 0);

  SDL_Joystick* pedals = Attach("Kestrel Test Pedals", 3, 2);
  SDL_SetJoystickVirtualAxis(pedals, 1, -32768);
  SDL_UpdateJoysticks();
  DrawAxisTable();
  ASSERT_EQ(inputs->GetInputSystem()->GetNumJoysticks(), 1);
  EXPECT_STREQ(inputs->GetInputSystem()->GetJoyDetails(0)->name, "Kestrel Test Pedals");

  PressInAxisRow(1, "Set Off=now");
  EXPECT_EQ(Text("InputJoy1YOffVal"), "-32768");
  EXPECT_EQ(Text("InputJoy1YMinVal"), "-32768");
  EXPECT_EQ(Text("InputJoy1YDeadZone"), "3");
  // The pedals have no RX axis: that row is not listed.
  PressInAxisRow(3, "Reset");
  EXPECT_EQ(Text("InputJoy1RXMinVal"), "<absent>");
  PressInAxisRow(2, "Reset");
  EXPECT_EQ(Text("InputJoy1ZMinVal"), "-32768");
}

TEST_F(KeyTableSdlTest, TheEditorCapturesAJoystickButton)
{
  SDL_Joystick* stick = Attach("Kestrel Test Stick", 2, 4);
  inputs = GuiEnsureInputSystem(config, nullptr);
  ASSERT_NE(inputs, nullptr);
  BindingEditorState editor;
  for (const auto& input : inputs->inputs)
    if (std::string(input->id) == "Start1")
      editor.input = input;
  ASSERT_NE(editor.input, nullptr);
  auto frame = [&](bool open) { imgui.Frame([&] { GuiKeyBindingEditor(config, editor, open); }); };
  frame(true);
  CHeadlessImGui::Activate(CHeadlessImGui::Id(CHeadlessImGui::WindowId("Key Binding"), "Rebind"));
  frame(false);
  frame(false);
  frame(false);
  ASSERT_EQ(editor.captureFrames, 2);
  // The next frame blocks in the capture; the button goes down and up meanwhile, again
  // until the capture has returned, since a press over before a slow machine starts the
  // capture is never seen by it. One held while it starts is ignored by that capture for
  // good: after the tests' event limit a quit cancels it, so that the test fails instead of
  // hanging.
  std::atomic<bool> captured{false};
  std::thread player([&] {
    const auto giveUp = std::chrono::steady_clock::now() + kEventWait;
    for (bool quitSent = false; !captured;)
    {
      std::this_thread::sleep_for(std::chrono::milliseconds(300));
      SDL_SetJoystickVirtualButton(stick, 2, true);
      std::this_thread::sleep_for(std::chrono::milliseconds(200));
      SDL_SetJoystickVirtualButton(stick, 2, false);
      if (!quitSent && std::chrono::steady_clock::now() >= giveUp)
      {
        quitSent = true;
        SDL_Event quit{};
        quit.type = SDL_EVENT_QUIT;
        SDL_PushEvent(&quit);
      }
    }
  });
  frame(false);
  captured = true;
  player.join();
  EXPECT_FALSE(editor.capturing);
  EXPECT_STREQ(editor.input->mapping, "JOY1_BUTTON3");
  EXPECT_EQ(Text("InputStart1"), "JOY1_BUTTON3");
}
