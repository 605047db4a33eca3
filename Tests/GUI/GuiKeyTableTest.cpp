// The Controls page and the axis calibration table drawn headless over the scripted input
// system of kinputs: double-clicks, the editor's buttons, captures driven pass by pass,
// and the axis rows with their stores.

#include "GUI/HeadlessImGui.h"
#include "ScriptInputSystem.h"

#include "Core/DefaultSettings.h"
#include "GUI/GuiAxisTable.h"
#include "GUI/GuiKeyTable.h"
#include "Inputs/Inputs.h"

#include <gtest/gtest.h>
#include <imgui_internal.h>

#include <functional>
#include <map>
#include <string>

using Util::Config::Node;

namespace
{

  // Returns the key's value read as a string, or "<absent>" when the key is missing or holds no
  // value, so a missing key can be compared like any stored text.
  std::string Text(const Node& tree, const std::string& key)
  {
    const Node* node = tree.Find(key);
    return node && node->HasValue() ? node->ReadAs<std::string>() : std::string("<absent>");
  }

  // Every test starts from the default settings, bound to a scripted input system. Each poll of
  // that system goes through the hook below, which counts it in polls, so a test can check whether
  // a capture polled at all and can script what happens on a given poll.
  class KeyTableTest : public ::testing::Test
  {
  protected:
    void SetUp() override
    {
      config = BuildDefaultSettings();
      system = std::make_shared<CScriptInputSystem>(-1, 1);
      inputs = std::make_shared<CInputs>(system);
      inputs->Initialize();
      inputs->LoadFromConfig(config);
      // The hook returns the script's answer for the current poll count, or true while no script
      // is set.
      system->SetPollHook([this] {
        ++polls;
        return script ? script(polls) : true;
      });
    }

    // Linear search by id; returns nullptr when no input matches, so the ids passed here must
    // exist among the loaded inputs before a result is dereferenced.
    std::shared_ptr<CInput> Input(const char* id)
    {
      for (const auto& input : inputs->inputs)
        if (std::string(input->id) == id)
          return input;
      return nullptr;
    }

    // The rows of the given inputs in a table of their own at the top of the page.
    void DrawRows(const std::vector<std::shared_ptr<CInput>>& rows)
    {
      // GuiDrawInputRows adds rows to a table it does not open itself, so a three-column table is
      // begun around it.
      imgui.Frame([&] {
        if (ImGui::BeginTable("KeyTable", 3))
        {
          GuiDrawInputRows(config, editor, rows);
          ImGui::EndTable();
        }
      });
    }

    // Drawing the editor with true as its last argument on the first frame is what makes the "Key
    // Binding" popup appear; the assertion checks it did.
    void Open(const char* id)
    {
      editor.input = Input(id);
      imgui.Frame([&] {
        GuiKeyBindingEditor(config, editor, true);
      });
      ASSERT_TRUE(CHeadlessImGui::PopupOpen("Key Binding"));
    }

    // After Open, each frame draws the editor with false, so it does not open the popup again.
    void EditorFrame()
    {
      imgui.Frame([&] { GuiKeyBindingEditor(config, editor, false); });
    }

    // A click on an editor button (English label).
    void Press(const char* label)
    {
      // The activation is taken up by the frame drawn next, so the button's effect is visible once
      // Press returns.
      CHeadlessImGui::Activate(CHeadlessImGui::Id(CHeadlessImGui::WindowId("Key Binding"), label));
      EditorFrame();
    }

    // Key down at the given poll of the capture, up three polls later.
    void TypeKeyDuringCapture(const char* key, int atPoll = 3)
    {
      // With the default atPoll of 3, the key goes down on poll 3 and up on poll 6. The script
      // returns false from poll 200 on.
      const int index = CScriptInputSystem::KeyTableIndex(key);
      script = [this, index, atPoll](int poll) {
        if (poll == atPoll)
          system->QueueKey(0, index, true);
        if (poll == atPoll + 3)
          system->QueueKey(0, index, false);
        return poll < 200;
      };
    }

    // The prompt frames and the capture frame.
    void RunCapture()
    {
      // Needs a capture started by Rebind or Add. The first two frames only draw the prompt and
      // count captureFrames up to 2 without polling; the third frame polls, takes the scripted
      // input and ends the capture.
      ASSERT_TRUE(editor.capturing);
      EditorFrame();
      EditorFrame();
      EXPECT_EQ(polls, 0) << "the capture waits until the prompt was drawn on three frames";
      EXPECT_EQ(editor.captureFrames, 2);
      EditorFrame();
      EXPECT_GT(polls, 0);
      EXPECT_FALSE(editor.capturing);
      EXPECT_EQ(editor.captureFrames, 0);
    }

    CHeadlessImGui imgui;
    Node config{"Global"};
    std::shared_ptr<CScriptInputSystem> system;
    std::shared_ptr<CInputs> inputs;
    BindingEditorState editor;
    int polls = 0;
    std::function<bool(int)> script;
  };
}

TEST_F(KeyTableTest, ADoubleClickOpensTheEditorAndASingleClickDoesNot)
{
  const std::vector<std::shared_ptr<CInput>> rows = {Input("Coin1"), Input("Start1")};
  // Starts one frame with the table drawn; the mouse is moved and clicked in the frames after it.
  DrawRows(rows);
  const ImGuiStyle& style = ImGui::GetStyle();
  const float rowHeight = ImGui::GetTextLineHeight() + 2.0f * style.CellPadding.y;
  // The middle of the second row.
  const float y = style.WindowPadding.y + 1.5f * rowHeight;
  CHeadlessImGui::MouseTo(200.0f, y);
  DrawRows(rows);
  CHeadlessImGui::MouseButton(true);
  DrawRows(rows);
  CHeadlessImGui::MouseButton(false);
  DrawRows(rows);
  // Idle frames keep this single click apart from the pair of clicks that follows.
  for (int i = 0; i < 30; ++i)
    DrawRows(rows);
  EXPECT_EQ(editor.input, nullptr);
  EXPECT_FALSE(CHeadlessImGui::PopupOpen("Key Binding"));

  // Two press-and-release pairs on successive frames make the double-click; one more frame then
  // lets the row open the editor for Start1.
  for (int click = 0; click < 2; ++click)
  {
    CHeadlessImGui::MouseButton(true);
    DrawRows(rows);
    CHeadlessImGui::MouseButton(false);
    DrawRows(rows);
  }
  DrawRows(rows);
  ASSERT_NE(editor.input, nullptr);
  EXPECT_STREQ(editor.input->id, "Start1");
  EXPECT_TRUE(CHeadlessImGui::PopupOpen("Key Binding"));
  EXPECT_FALSE(editor.capturing);
}

TEST_F(KeyTableTest, RebindCapturesTheNextKeyAndStoresIt)
{
  Open("Coin1");
  TypeKeyDuringCapture("Q");
  Press("Rebind");
  // Rebind clears the binding to NONE as soon as it is pressed, before any key is captured.
  EXPECT_STREQ(Input("Coin1")->mapping, "NONE");
  RunCapture();
  EXPECT_STREQ(Input("Coin1")->mapping, "KEY_Q");
  EXPECT_EQ(Text(config, "InputCoin1"), "KEY_Q");
  EXPECT_TRUE(CHeadlessImGui::PopupOpen("Key Binding"));
}

TEST_F(KeyTableTest, EscapeCancelsTheCaptureAndRebindLeavesNone)
{
  Open("Coin1");
  TypeKeyDuringCapture("ESCAPE");
  Press("Rebind");
  RunCapture();
  EXPECT_STREQ(Input("Coin1")->mapping, "NONE");
  EXPECT_EQ(Text(config, "InputCoin1"), "NONE");

  config.StoreAt<std::string>("InputStart1", "KEY_1");
  inputs->LoadFromConfig(config);
  Open("Start1");
  // RunCapture expects no polls before its capture frame, and the earlier capture already counted
  // some.
  polls = 0;
  TypeKeyDuringCapture("ESCAPE");
  // Add keeps the existing binding, so an Escape here leaves KEY_1, whereas Rebind above had
  // already cleared Coin1 to NONE.
  Press("Add");
  RunCapture();
  EXPECT_STREQ(Input("Start1")->mapping, "KEY_1");
  EXPECT_EQ(Text(config, "InputStart1"), "KEY_1");
}

TEST_F(KeyTableTest, AddReplacesNoneAndAppendsToABinding)
{
  const struct
  {
    const char* before;
    const char* after;
  } cases[] = {{"NONE", "KEY_Q"}, {"KEY_A", "KEY_A,KEY_Q"}, {"KEY_A,JOY1_BUTTON2", "KEY_A,JOY1_BUTTON2,KEY_Q"}};
  for (const auto& c : cases)
  {
    config.StoreAt<std::string>("InputStart1", c.before);
    inputs->LoadFromConfig(config);
    Open("Start1");
    polls = 0;
    TypeKeyDuringCapture("Q");
    Press("Add");
    RunCapture();
    EXPECT_STREQ(Input("Start1")->mapping, c.after) << c.before;
    EXPECT_EQ(Text(config, "InputStart1"), c.after) << c.before;
    // Done closes the editor so that the next case can open it again with Open.
    Press("Done");
  }
}

TEST_F(KeyTableTest, ClearDefaultAndDone)
{
  config.StoreAt<std::string>("InputCoin1", "KEY_Z");
  inputs->LoadFromConfig(config);
  Open("Coin1");
  Press("Clear");
  EXPECT_EQ(Text(config, "InputCoin1"), "NONE");
  Press("Default");
  EXPECT_EQ(Text(config, "InputCoin1"), Text(BuildDefaultSettings(), "InputCoin1"));
  EXPECT_STREQ(Input("Coin1")->mapping, Text(BuildDefaultSettings(), "InputCoin1").c_str());
  Press("Done");
  EXPECT_EQ(editor.input, nullptr);
  EXPECT_FALSE(editor.capturing);
  EditorFrame();
  EXPECT_FALSE(CHeadlessImGui::PopupOpen("Key Binding"));
  // Clear, Default and Done never start a capture, so the input system was never polled.
  EXPECT_EQ(polls, 0);
}

TEST_F(KeyTableTest, TheButtonsWaitWhileTheCaptureIsPending)
{
  Open("Coin1");
  // Where "Default" is while it can be hovered.
  ImGuiWindow* modal = ImGui::FindWindowByName("Key Binding");
  const ImGuiID target = CHeadlessImGui::Id(modal->ID, "Default");
  ImVec2 at(-1.0f, -1.0f);
  // The scan steps down the modal 2 pixels at a time and stops at the first y where "Default" is
  // hovered, which leaves the mouse there for the clicks below.
  for (float y = modal->Pos.y; y < modal->Pos.y + modal->Size.y && at.y < 0.0f; y += 2.0f)
  {
    CHeadlessImGui::MouseTo(modal->Pos.x + modal->WindowPadding.x + 20.0f, y);
    EditorFrame();
    if (GImGui->HoveredId == target)
      at = ImVec2(modal->Pos.x + modal->WindowPadding.x + 20.0f, y);
  }
  ASSERT_GE(at.y, 0.0f);

  TypeKeyDuringCapture("W");
  Press("Rebind");
  // A click on "Default" during the first two prompt frames does nothing.
  CHeadlessImGui::MouseButton(true);
  EditorFrame();
  CHeadlessImGui::MouseButton(false);
  EditorFrame();
  EXPECT_STREQ(Input("Coin1")->mapping, "NONE");
  EXPECT_EQ(polls, 0);
  // The third prompt frame runs the capture, and the script presses W on poll 3.
  EditorFrame();
  EXPECT_STREQ(Input("Coin1")->mapping, "KEY_W");
  // Idle again, the same click resets the binding.
  CHeadlessImGui::MouseButton(true);
  EditorFrame();
  CHeadlessImGui::MouseButton(false);
  EditorFrame();
  EXPECT_STREQ(Input("Coin1")->mapping, Text(BuildDefaultSettings(), "InputCoin1").c_str());
}

TEST_F(KeyTableTest, OnlyTheNeutralEditorBuildsTheNeutralBinding)
{
  config.StoreAt<std::string>("InputGearShift1", "KEY_Q,JOY1_BUTTON1");
  config.StoreAt<std::string>("InputGearShift2", "KEY_W,JOY1_BUTTON2");
  config.StoreAt<std::string>("InputGearShift3", "KEY_E,JOY1_BUTTON3");
  config.StoreAt<std::string>("InputGearShift4", "KEY_R,JOY1_BUTTON4");
  config.StoreAt<std::string>("InputGearShiftN", "KEY_T,JOY1_BUTTON1");
  inputs->LoadFromConfig(config);
  Open("GearShift1");
  // In another input's editor, the auto-neutral button leaves both that input and the neutral
  // binding as they were.
  Press("H-shifter auto-neutral");
  EXPECT_STREQ(Input("GearShift1")->mapping, "KEY_Q,JOY1_BUTTON1");
  EXPECT_EQ(Text(config, "InputGearShiftN"), "KEY_T,JOY1_BUTTON1");
  Press("Done");

  Open("GearShiftN");
  Press("H-shifter auto-neutral");
  // The key part KEY_T is kept from the neutral binding. The joystick buttons of gears 1 to 4 (1,
  // 2, 3, 4) are negated and joined with "+", while the neutral binding's own JOY1_BUTTON1 is
  // dropped. The gears' keys Q, W, E and R are not taken over.
  const std::string neutral = "KEY_T,!JOY1_BUTTON1+!JOY1_BUTTON2+!JOY1_BUTTON3+!JOY1_BUTTON4";
  EXPECT_STREQ(Input("GearShiftN")->mapping, neutral.c_str());
  EXPECT_EQ(Text(config, "InputGearShiftN"), neutral);
}

TEST_F(KeyTableTest, AnAxisInputTakesOnlyAWholeAxis)
{
  // Polling and then updating the joystick count makes the new joystick known before the editor
  // opens; those polls are then reset so that RunCapture starts from zero.
  system->QueueJoystickAdd("Wheel", 2, 4, 0, true, false);
  system->Poll();
  system->UpdateJoystickCount();
  polls = 0;
  Open("Steering");
  script = [this](int poll) {
    // A button first, which an axis input does not take, then the wheel turned both ways.
    if (poll == 3)
      system->QueueJoystickButton(0, 0, true);
    if (poll == 5)
      system->QueueJoystickButton(0, 0, false);
    if (poll == 8)
      system->QueueJoystickAxis(0, 0, 32767);
    if (poll == 10)
      system->QueueJoystickAxis(0, 0, -32768);
    if (poll == 12)
      system->QueueJoystickAxis(0, 0, 0);
    return poll < 200;
  };
  // The button press and release are skipped; the capture then stores the whole axis, with no
  // direction, after it has been moved to both ends and back to the centre.
  Press("Rebind");
  RunCapture();
  EXPECT_STREQ(Input("Steering")->mapping, "JOY1_XAXIS");
  EXPECT_EQ(Text(config, "InputSteering"), "JOY1_XAXIS");
}

TEST_F(KeyTableTest, ThePageWithoutInputChangesNothingAndItsNeutralButtonStores)
{
  int selectedRow = -1;
  auto page = [&] {
    imgui.Frame([&] { GuiKeyTablePage(config, nullptr, selectedRow, nullptr, inputs, editor); });
  };
  // A snapshot of every value in the tree, compared after drawing to show that nothing was stored.
  const auto before = TreeValues(config);
  for (int frame = 0; frame < 3; ++frame)
    page();
  EXPECT_EQ(TreeValues(config), before);
  EXPECT_EQ(polls, 0);

  // Gears on keys only: the button changes nothing.
  const ImGuiID button =
    CHeadlessImGui::Id(CHeadlessImGui::WindowId("page"), "Auto-neutral on H-shifter release (from Gears 1-4)");
  CHeadlessImGui::Activate(button);
  page();
  EXPECT_EQ(TreeValues(config), before);

  config.StoreAt<std::string>("InputGearShift2", "KEY_W,!JOY1_BUTTON6");
  // The neutral binding is stored straight into the tree, without reloading the inputs. The button
  // rebuilds it from the gears and replaces JOY1_BUTTON9 with KEY_T,!JOY1_BUTTON6.
  config.StoreAt<std::string>("InputGearShiftN", "JOY1_BUTTON9");
  CHeadlessImGui::Activate(button);
  page();
  EXPECT_EQ(Text(config, "InputGearShiftN"), "KEY_T,!JOY1_BUTTON6");
  EXPECT_STREQ(Input("GearShiftN")->mapping, "KEY_T,!JOY1_BUTTON6") << "the bindings are loaded again";
}

// A narrow page wraps the lines under the table into many: the table leaves them their
// height, so the last one is not cut off at the page's bottom edge.
TEST_F(KeyTableTest, TheLinesUnderTheTableFitANarrowPage)
{
  int selectedRow = -1;
  for (float width : {420.0f, 700.0f})
  {
    float lastLineBottom = 0.0f, pageBottom = 0.0f;
    // Three frames let the wrapped lines and the child window settle before the last frame's
    // positions are compared.
    for (int frame = 0; frame < 3; ++frame)
      imgui.Frame([&] {
        ImGui::BeginChild("narrow", ImVec2(width, 480.0f));
        GuiKeyTablePage(config, nullptr, selectedRow, nullptr, inputs, editor);
        lastLineBottom = ImGui::GetItemRectMax().y;
        pageBottom = ImGui::GetCurrentWindow()->InnerClipRect.Max.y;
        ImGui::EndChild();
      });
    EXPECT_LE(lastLineBottom, pageBottom + 0.5f) << width;
  }
}

// Long group names and mappings wrap inside their columns instead of running under the
// next column or out of the table.
TEST_F(KeyTableTest, LongTextsStayInsideTheirColumns)
{
  config.StoreAt<std::string>("InputStart1", "KEY_1,JOY1_BUTTON8,JOY2_BUTTON8,MOUSE_LEFT_BUTTON,KEY_RETURN");
  inputs->LoadFromConfig(config);
  int selectedRow = -1;
  const ImGuiTable* table = nullptr;
  for (int frame = 0; frame < 3; ++frame)
    imgui.Frame([&] {
      ImGui::BeginChild("narrow", ImVec2(520.0f, 600.0f));
      GuiKeyTablePage(config, nullptr, selectedRow, nullptr, inputs, editor);
      // The table's ID is looked up while the child window is current, because the ID is made
      // within that window.
      table = ImGui::TableFindByID(ImGui::GetID("KeyTable"));
      ImGui::EndChild();
    });
  ASSERT_NE(table, nullptr);
  ASSERT_EQ(table->ColumnsCount, 3);
  // ContentMaxXUnfrozen is how far a column's content reached; it must stay within the column's
  // WorkMaxX.
  for (int column = 0; column < 3; ++column)
    EXPECT_LE(table->Columns[column].ContentMaxXUnfrozen, table->Columns[column].WorkMaxX + 0.5f) << column;
}

namespace
{
  // Draws the axis calibration for the joystick chosen in axisCalibJoystick, which is stored with
  // a number one higher: selection 2 writes InputJoy3 keys.
  class AxisTableTest : public KeyTableTest
  {
  protected:
    void Draw()
    {
      imgui.Frame([&] { GuiAxisCalibration(config, inputs, nullptr); });
    }
    // A click on a button of an axis row, in the next frame.
    void PressInRow(int axis, const char* label)
    {
      const ImGuiID table = CHeadlessImGui::Id(CHeadlessImGui::WindowId("page"), "AxisCalibTable");
      // A button's ID is nested as page window, then "AxisCalibTable", then the axis index, then
      // the button's label.
      CHeadlessImGui::Activate(CHeadlessImGui::Id(CHeadlessImGui::Id(table, axis), label));
      Draw();
    }
    void AddPad(const char* name, int axes)
    {
      system->QueueJoystickAdd(name, axes, 8, 0, false, false);
      system->Poll();
      system->UpdateJoystickCount();
    }
    // For example, Prefix(1, "X") + "MinVal" gives "InputJoy1XMinVal".
    static std::string Prefix(int joystick, const char* axis) { return "InputJoy" + std::to_string(joystick) + axis; }
    std::string Row(int joystick, const char* axis)
    {
      std::string row;
      // Joins the five calibration fields with spaces, so a reset row reads "-32768 0 32767 3
      // 100".
      for (const char* field : {"MinVal", "OffVal", "MaxVal", "DeadZone", "Saturation"})
        row += (row.empty() ? "" : " ") + Text(config, Prefix(joystick, axis) + field);
      return row;
    }
    void SetUp() override
    {
      KeyTableTest::SetUp();
      // The selection outlives each test, so it is set back to the first joystick here.
      axisCalibJoystick = 0;
    }
  };
}

TEST_F(AxisTableTest, DrawingWithoutInputStoresNothing)
{
  const auto before = TreeValues(config);
  for (int frame = 0; frame < 3; ++frame)
    Draw();
  EXPECT_EQ(TreeValues(config), before);
  AddPad("Pad", 2);
  for (int frame = 0; frame < 3; ++frame)
    Draw();
  EXPECT_EQ(TreeValues(config), before);
}

TEST_F(AxisTableTest, ADisconnectedJoystickListsEveryAxisAndResetStoresTheDefaults)
{
  axisCalibJoystick = 2;
  for (int axis = 0; axis < 8; ++axis)
    PressInRow(axis, "Reset");
  for (const char* axis : {"X", "Y", "Z", "RX", "RY", "RZ", "S1", "S2"})
    EXPECT_EQ(Row(3, axis), "-32768 0 32767 3 100") << axis;
  EXPECT_EQ(Text(config, "InputJoy1XMinVal"), "<absent>");
}

TEST_F(AxisTableTest, AConnectedPadListsItsOwnAxesAndCalibratedOnes)
{
  AddPad("Two-axis pad", 2);
  config.StoreAt<unsigned>("InputJoy1RZDeadZone", 7);
  // Only X and Y (the pad's own axes) and RZ (which already has a stored dead zone) are listed.
  // The activations for the other axis indices find no button, so nothing is stored for them.
  for (int axis = 0; axis < 8; ++axis)
    PressInRow(axis, "Reset");
  EXPECT_EQ(Row(1, "X"), "-32768 0 32767 3 100");
  EXPECT_EQ(Row(1, "Y"), "-32768 0 32767 3 100");
  EXPECT_EQ(Row(1, "RZ"), "-32768 0 32767 3 100");
  for (const char* axis : {"Z", "RX", "RY", "S1", "S2"})
    EXPECT_EQ(Row(1, axis), "<absent> <absent> <absent> <absent> <absent>") << axis;
}

TEST_F(AxisTableTest, SetOffNowTakesTheLiveReadingAndTheInputSystemRereadsIt)
{
  AddPad("Pedals", 3);
  system->QueueJoystickAxis(0, 1, -32768);
  system->Poll();
  config.StoreAt<unsigned>("InputJoy1YDeadZone", 150);
  Draw();
  EXPECT_EQ(Text(config, "InputJoy1YDeadZone"), "150") << "shown clamped, stored unchanged";
  PressInRow(1, "Set Off=now");
  // Off takes the live reading of -32768. The dead zone shown clamped to 99 is stored along with
  // it, and the input system's joystick settings show the new values.
  EXPECT_EQ(Row(1, "Y"), "-32768 -32768 32767 99 100");
  EXPECT_EQ(system->GetJoySettings(0)->axisOffVals[1], -32768);
  EXPECT_EQ(system->GetJoySettings(0)->deadZones[1], 99u);
  // Already at the reading: nothing changes, nothing more is stored.
  config.StoreAt<int>("InputJoy1XOffVal", 0);
  const auto before = TreeValues(config);
  // X reads 0 and its stored Off is already 0, so nothing is written.
  PressInRow(0, "Set Off=now");
  EXPECT_EQ(TreeValues(config), before);
}

TEST_F(AxisTableTest, ASelectionPastTheListGoesBackToTheFirstJoystick)
{
  AddPad("One", 2);
  AddPad("Two", 2);
  axisCalibJoystick = 5;
  Draw();
  EXPECT_EQ(axisCalibJoystick, 0);
  axisCalibJoystick = 3;
  Draw();
  EXPECT_EQ(axisCalibJoystick, 3) << "four entries while fewer joysticks are connected";
}

TEST_F(AxisTableTest, WithoutAnInputSystemEveryRowShowsAndEditsAreStored)
{
  const ImGuiID table = CHeadlessImGui::Id(CHeadlessImGui::WindowId("page"), "AxisCalibTable");
  // Input objects without an input system, as when it failed to start.
  std::shared_ptr<CInputs> empty = std::make_shared<CInputs>(nullptr);
  // With axisCalibJoystick at 0 the keys are InputJoy1; index 7 is the eighth axis, S2, in the
  // order X, Y, Z, RX, RY, RZ, S1, S2.
  CHeadlessImGui::Activate(CHeadlessImGui::Id(CHeadlessImGui::Id(table, 7), "Reset"));
  imgui.Frame([&] { GuiAxisCalibration(config, empty, nullptr); });
  EXPECT_EQ(Row(1, "S2"), "-32768 0 32767 3 100");
}
