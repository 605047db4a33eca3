#include "GUI/GuiKeyTable.h"

#include "GUI/GuiBindingRules.h"
#include "GUI/GuiSettingsWidgets.h"
#include "GUI/GuiTextDraw.h"
#include "GUI/GuiTexts.h"
#include "GUI/GuiWidgets.h"
#include "GUI/RomLibrary.h"
#include "Core/Logger.h"
#include "Games/GameLoader.h"
#include "Inputs/Inputs.h"
#include "Inputs/PlatformInput.h"
#include "Inputs/PlatformMice.h"
#include "Inputs/SDLInputSystem.h"
#include "OSD/PlatformWindow.h"

#include <imgui.h>

#include <algorithm>
#include <exception>
#include <map>
#include <string>

namespace
{
  constexpr const char* kEditorPopup = "Key Binding";

  std::string InputSystemText(const Util::Config::Node& config)
  {
    const Util::Config::Node* node = config.Find("InputSystem");
    return node && node->HasValue() ? node->ReadAs<std::string>() : std::string();
  }

  // The capture blocks this thread until the player gives an input or presses Escape; the
  // pointer is set free for it, as the game session would have grabbed it.
  void RunCapture(Util::Config::Node& config, BindingEditorState& state)
  {
    const std::shared_ptr<CInputSystem> system = state.input->GetInputSystem();
    if (system)
      system->UngrabMouse();
    // A quit (a signal, the session's end) taken by the capture's polling cancels it and
    // still ends the visit.
    if (state.input->Configure(true, "KEY_ESCAPE") == CInput::CaptureResult::Cancelled &&
        PlatformGetMouseState().quitRequested)
      PlatformPostQuit();
    if (system)
      system->GrabMouse();
    // Also after a cancel, so that "Rebind" then Escape leaves the input unbound.
    state.input->WriteToConfig(config);
    state.captureFrames = 0;
    state.capturing = false;
  }
}

std::shared_ptr<CInputs> GuiEnsureInputSystem(Util::Config::Node& config, PlatformWindow* settingsWindow)
{
  std::string name = InputSystemText(config);
  if (name != "sdl" && name != "sdlgamepad")
  {
    LogInfo("Input: '%s' is not available in the SDL3 build; using 'sdlgamepad'.", name.c_str());
    name = "sdlgamepad";
  }
  std::shared_ptr<CInputs> inputs;
  try
  {
    auto system = std::make_shared<CSDLInputSystem>(&config, name == "sdlgamepad");
    inputs = std::make_shared<CInputs>(system);
  }
  catch (const std::exception& error)
  {
    LogError("Input: the input system '%s' could not be created (%s).", name.c_str(), error.what());
    return nullptr;
  }
  // Without devices the page still lists and edits the bindings.
  (void)inputs->Initialize();
  inputs->LoadFromConfig(config);
  int x = 0, y = 0, width = 0, height = 0;
  if (settingsWindow)
  {
    PlatformWindow::GetPosition(settingsWindow, x, y);
    PlatformWindow::GetSizeInPixels(settingsWindow, width, height);
  }
  if (const std::shared_ptr<CInputSystem> system = inputs->GetInputSystem())
    system->SetDisplayGeom(x, y, static_cast<unsigned>(std::max(0, width)), static_cast<unsigned>(std::max(0, height)));
  return inputs;
}

std::shared_ptr<CInputs> GuiEnsureInputSystem(Util::Config::Node& config, PlatformWindow& settingsWindow)
{
  return GuiEnsureInputSystem(config, &settingsWindow);
}

namespace
{
  // A cell's text wrapped at the cell's right edge; a mapping breaks after its commas.
  void WrappedCell(const char* text)
  {
    ImGui::PushTextWrapPos(0.0f);
    ImGui::TextUnformatted(text);
    ImGui::PopTextWrapPos();
  }
}

void GuiDrawInputRows(Util::Config::Node& config, BindingEditorState& state, std::vector<std::shared_ptr<CInput>> inputs)
{
  bool openNow = false;
  for (const std::shared_ptr<CInput>& input : inputs)
  {
    // A long group name or mapping takes more lines rather than running under the next
    // column: the outer cells come first, so the row's selectable gets the row's height.
    ImGui::TableNextRow();
    ImGui::TableSetColumnIndex(0);
    WrappedCell(TranslateInputName(input->GetInputGroup()));
    float height = ImGui::GetItemRectSize().y;
    ImGui::TableSetColumnIndex(2);
    WrappedCell(input->mapping);
    height = std::max(height, ImGui::GetItemRectSize().y);
    ImGui::TableSetColumnIndex(1);
    const char* name = TranslateInputName(input->label);
    height = std::max(height, ImGui::CalcTextSize(name, nullptr, false, ImGui::GetContentRegionAvail().x).y);
    const ImVec2 at = ImGui::GetCursorPos();
    const std::string id = std::string("##") + input->id;
    if (ImGui::Selectable(id.c_str(), false,
                          ImGuiSelectableFlags_SpanAllColumns | ImGuiSelectableFlags_AllowDoubleClick |
                            ImGuiSelectableFlags_AllowOverlap,
                          ImVec2(0.0f, height)) &&
        ImGui::IsMouseDoubleClicked(ImGuiMouseButton_Left))
    {
      state.input = input;
      openNow = true;
    }
    ImGui::SetCursorPos(at);
    WrappedCell(name);
  }
  GuiKeyBindingEditor(config, state, openNow);
}

void GuiKeyBindingEditor(Util::Config::Node& config, BindingEditorState& state, bool openNow)
{
  if (openNow)
    ImGui::OpenPopup(kEditorPopup);
  if (!ImGui::BeginPopupModal(kEditorPopup, nullptr, ImGuiWindowFlags_AlwaysAutoResize))
    return;
  if (!state.input)
  {
    // Released from elsewhere (a game start): nothing left to edit.
    ImGui::CloseCurrentPopup();
    ImGui::EndPopup();
    return;
  }
  CInput& input = *state.input;

  if (ImGui::BeginTable("ShortcutTable", 2, ImGuiTableFlags_Borders | ImGuiTableFlags_RowBg))
  {
    TranslatedColumn("动作", ImGuiTableColumnFlags_None, 0.0f);
    TranslatedColumn("按键", ImGuiTableColumnFlags_None, 0.0f);
    ImGui::TableHeadersRow();
    const std::string mapping = input.mapping;
    size_t start = 0;
    for (;;)
    {
      const size_t comma = mapping.find(',', start);
      const std::string piece = mapping.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
      ImGui::TableNextRow();
      ImGui::TableSetColumnIndex(0);
      ImGui::TextUnformatted(input.label);
      ImGui::TableSetColumnIndex(1);
      ImGui::TextUnformatted(piece.c_str());
      if (comma == std::string::npos)
        break;
      start = comma + 1;
    }
    ImGui::EndTable();
  }

  ImGui::Separator();
  if (state.capturing)
  {
    ImGui::TextWrapped("%s", TranslateUi("请按一个键。Esc 取消。"));
    ++state.captureFrames;
  }
  else
    ImGui::NewLine();
  ImGui::Separator();

  bool startCapture = false;
  bool done = false;
  const ImVec2 buttonSize(120.0f, 0.0f);
  ImGui::BeginDisabled(state.capturing);
  if (AnimatedButton("重新绑定", buttonSize))
  {
    input.ClearMapping();
    startCapture = true;
  }
  if (AnimatedButton("添加", buttonSize))
    startCapture = true;
  if (AnimatedButton("清除", buttonSize))
  {
    input.ClearMapping();
    input.WriteToConfig(config);
  }
  if (AnimatedButton("默认", buttonSize))
  {
    ResetInputToDefault(state.input);
    input.WriteToConfig(config);
  }
  if (std::string(input.id) == "GearShiftN" && AnimatedButton("H 档自动空档", ImVec2(150.0f, 0.0f)))
  {
    const std::string neutral = GuiGearShiftBindings(config);
    if (!neutral.empty())
    {
      input.SetMapping(neutral.c_str());
      input.WriteToConfig(config);
    }
  }
  if (AnimatedButton("完成", buttonSize))
  {
    ImGui::CloseCurrentPopup();
    done = true;
  }
  ImGui::EndDisabled();

  // The prompt is on screen for three frames before the capture holds the window still.
  if (state.capturing && state.captureFrames > 2)
    RunCapture(config, state);
  ImGui::EndPopup();

  if (startCapture)
  {
    state.capturing = true;
    state.captureFrames = 0;
  }
  if (done)
    ReleasePreview(state);
}

void GuiKeyTablePage(Util::Config::Node& config, GameLoader* loader, int selectedRow, PlatformWindow* window,
                     std::shared_ptr<CInputs>& keyPageInputs, BindingEditorState& bindingEditor)
{
  if (!keyPageInputs)
    keyPageInputs = GuiEnsureInputSystem(config, window);
  if (!keyPageInputs)
  {
    TranslatedText("此输入系统初始化失败；请选择其他输入系统后重新打开本页。");
    return;
  }
  // The lines under the table wrap with the page's width and the language: the table leaves
  // them the height they took in the last frame (two rows at first), so none is cut off.
  ImGuiStorage* storage = ImGui::GetStateStorage();
  const ImGuiID footerId = ImGui::GetID("##KeyTableFooter");
  const float footer = storage->GetFloat(footerId, 2.1f * ImGui::GetFrameHeightWithSpacing());
  const float height = std::max(3.0f * ImGui::GetFrameHeightWithSpacing(), ImGui::GetContentRegionAvail().y - footer);
  const ImGuiTableFlags flags = ImGuiTableFlags_RowBg | ImGuiTableFlags_Borders | ImGuiTableFlags_ScrollY;
  if (ImGui::BeginTable("KeyTable", 3, flags, ImVec2(0.0f, height)))
  {
    // The mappings are the longest texts: their column gets the larger share.
    TranslatedColumn("分组", ImGuiTableColumnFlags_WidthStretch, 1.0f);
    TranslatedColumn("动作", ImGuiTableColumnFlags_WidthStretch, 1.0f);
    TranslatedColumn("按键", ImGuiTableColumnFlags_WidthStretch, 1.5f);
    ImGui::TableHeadersRow();
    static const std::map<std::string, Game> kNoGames;
    const Game game = GameForRomListRow(loader ? loader->GetGames() : kNoGames, selectedRow);
    GuiDrawInputRows(config, bindingEditor, keyPageInputs->GetGameInputs(game));
    ImGui::EndTable();
  }
  const float footerTop = ImGui::GetCursorPosY();
  if (ImGui::SmallButton(TranslateUi("H 档松开时自动回空档（取自 1-4 档）")))
  {
    const std::string neutral = GuiGearShiftBindings(config);
    if (!neutral.empty())
    {
      config.StoreAt("InputGearShiftN", neutral);
      keyPageInputs->LoadFromConfig(config);
    }
  }
  GuiHandCursorIfHovered();
  GuiHelpMarker("根据当前绑定到 1-4 档的按键生成 !JOY1_BUTTONx+... 表达式并赋给空档，松开任何 H 档位都会自动回到空档。");
  // Beside the button while it fits there; squeezed into the rest of a narrow line it
  // would stand one word a line.
  const char* doubleClickHint = "双击一行即可修改。左侧选中游戏时，只列出该游戏的绑定。";
  ImGui::SameLine(0.0f, 12.0f);
  if (ImGui::GetContentRegionAvail().x < ImGui::CalcTextSize(TranslateUi(doubleClickHint)).x)
    ImGui::NewLine();
  TranslatedHintText(doubleClickHint);
  TranslatedHintText("手柄按键编号：1=A/叉 2=B/圈 3=X/方 4=Y/三角 5=LB 6=RB 7=Back/Select 8=Start");
  storage->SetFloat(footerId, ImGui::GetCursorPosY() - footerTop);
}
