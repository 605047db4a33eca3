// The controller sections at the end of the Common page: input system, force feedback and
// the brake trigger check, the detected controller and its model, the binding preset with
// its confirmation modal, and view cycling.

#include "GUI/GuiCommonPage.h"

#include "Core/ControlPresets.h"
#include "GUI/GuiBindingRules.h"
#include "GUI/GuiSettingsWidgets.h"
#include "GUI/GuiState.h"
#include "GUI/GuiTextDraw.h"
#include "GUI/GuiTexts.h"
#include "GUI/GuiWidgets.h"
#include "Inputs/PlatformInput.h"

#include <imgui.h>

#include <cstdio>

// Filled by DetectControllerFamily and read by ControllerModel and ApplyPresetModal.
ControllerDetectionResult ControllerDetection;

namespace
{
  struct KeyLabel
  {
    const char* key;
    const char* label;
  };

  const KeyLabel kFamilies[] = {
    {"auto", "自动检测"},
    {"xbox360", "Xbox 360 手柄"},
    {"xboxone", "Xbox One 手柄"},
    {"xboxseries", "Xbox Series 手柄"},
    {"ps3", "PS3 手柄（DualShock 3）"},
    {"ps4", "PS4 手柄（DualShock 4）"},
    {"ps5", "PS5 手柄（DualSense）"},
    {"8bitdo", "8BitDo 手柄"},
    {"generic", "其他 PC 手柄"},
  };
  // Must equal the number of rows in kFamilies; it sizes the label array.
  constexpr int kFamilyCount = 9;

  const KeyLabel kPresets[] = {
    {"standard", "标准布局（Xbox / PS）"},
    {"keyboard", "仅键盘"},
    {"custom", "自定义（保持不变）"},
  };

  const KeyLabel kInputSystems[] = {
    {"sdl", "SDL"},
    {"sdlgamepad", "SDL 游戏手柄"},
  };

  // The detected family as the first combo item names it.
  const char* DetectedFamilyLabel(const std::string& family)
  {
    // Has no "auto" or "generic" row; any family not listed gets the generic label.
    static const KeyLabel kDetected[] = {
      {"xbox360", "Xbox 360 手柄"}, {"xboxone", "Xbox One 手柄"},
      {"xboxseries", "Xbox Series 手柄"}, {"ps3", "PS3 手柄"},
      {"ps4", "PS4 手柄"}, {"ps5", "PS5 手柄"}, {"8bitdo", "8BitDo 手柄"},
    };
    for (const KeyLabel& row : kDetected)
      if (family == row.key)
        return row.label;
    return "其他 PC 手柄";
  }

  void HelpMarkerAlways(const char* help)
  {
    GuiHelpMarkerSign();
    // Unlike the Common page's helper, no AllowWhenDisabled flag, so disabled items show no
    // tooltip.
    if (ImGui::IsItemHovered())
      GuiTooltip(TranslateUi(help));
  }

  int PresetRow(const Util::Config::Node& config)
  {
    const std::string preset = config["ControlPreset"].ReadAsOr<std::string>("standard");
    // Any other stored text, including unknown values, shows as the standard preset.
    return preset == "keyboard" ? 1 : preset == "custom" ? 2 : 0;
  }

  void InputSystemRow(Util::Config::Node& config, std::shared_ptr<CInputs>& keyPageInputs)
  {
    ImGui::SeparatorText(TranslateUi("控制器"));
    const char* systems[2] = {TranslateUi(kInputSystems[0].label), TranslateUi(kInputSystems[1].label)};
    // Anything other than "sdlgamepad" reads as SDL; a change resets keyPageInputs so the Controls
    // tab builds its inputs again with the new system.
    int system = config["InputSystem"].ReadAs<std::string>() == "sdlgamepad" ? 1 : 0;
    if (GuiCombo(TranslateUi("输入系统##InputSystem"), &system, systems, 2))
    {
      config.StoreAt<std::string>("InputSystem", kInputSystems[system].key);
      keyPageInputs.reset();
    }
    const std::string help = std::string(TranslateUi("SDL 游戏手柄：标准映射，推荐；Xbox 手柄请选它（左右扳机分开）。")) + "\n" +
                             TranslateUi("SDL：通用读取，适用于键盘、鼠标和非标准设备。") + "\n" +
                             TranslateUi("按键绑定在“按键”页；更换输入系统会使原有绑定失效。");
    GuiHelpMarkerSign();
    if (ImGui::IsItemHovered())
      GuiTooltip(help.c_str());
    TranslatedHintText("Xbox 手柄：请选 SDL 游戏手柄。");
  }

  void ControllerModel(Util::Config::Node& config)
  {
    // Probes only while the summary is stale, not on every frame.
    if (!ControllerSummaryFresh)
      DetectControllerFamily();
    const ControllerDetectionResult& detected = ControllerDetection;
    const bool known = !detected.deviceName.empty();

    const std::string family = config["ControllerFamily"].ReadAsOr<std::string>("auto");
    int row = 0;
    // The last match wins; an unknown stored family leaves row 0 (auto).
    for (int i = 0; i < kFamilyCount; ++i)
      if (family == kFamilies[i].key)
        row = i;
    const char* labels[kFamilyCount];
    for (int i = 0; i < kFamilyCount; ++i)
      labels[i] = TranslateUi(kFamilies[i].label);
    thread_local char autoLabel[128];
    if (known && !detected.family.empty() && detected.family != "generic")
    {
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
      std::snprintf(autoLabel, sizeof(autoLabel), TranslateUi("自动检测（%s）"),
                    TranslateUi(DetectedFamilyLabel(detected.family)));
#pragma GCC diagnostic pop
      labels[0] = autoLabel;
    }
    if (GuiCombo(TranslateUi("手柄型号##ControllerFamily"), &row, labels, kFamilyCount))
      config.StoreAt<std::string>("ControllerFamily", kFamilies[row].key);
    if (detected.family == "8bitdo")
      GuiHelpMarker("L2/R2 是按键型扳机：可用于刹车或油门，但只有开关，没有模拟量。");

    if (known)
    {
      GuiWarningF("检测到：%s（建议输入系统：%s）", detected.deviceName.c_str(),
                  detected.suggestedInputSystem.c_str());
      if (detected.family == "8bitdo" && !detected.isGamepad)
        TranslatedWarningText("SDL 不认识这个手柄，它的按键编号可能与预设不符。请选择 SDL 游戏手柄以外的输入系统，或在输入设置中逐个重新绑定。");
    }
    else
      TranslatedWarningText("没有检测到手柄。请确认已连接，然后点下面的“重新检测”。");
    if (ImGui::SmallButton(TranslateUi("重新检测")))
      DetectControllerFamily();
    GuiHandCursorIfHovered();
    HelpMarkerAlways("分辨率改变时自动重新检测，也可以手动刷新。");
  }

  void BindingPreset(Util::Config::Node& config)
  {
    int row = PresetRow(config);
    const char* labels[3] = {TranslateUi(kPresets[0].label), TranslateUi(kPresets[1].label), TranslateUi(kPresets[2].label)};
    if (GuiCombo(TranslateUi("绑定预设##ControlPreset"), &row, labels, 3))
      config.StoreAt<std::string>("ControlPreset", kPresets[row].key);
    // Only opens the modal; ApplyPresetModal writes the tables, later in the same frame.
    if (AnimatedButton("应用推荐绑定"))
      ImGui::OpenPopup("ApplyPreset");
    GuiHelpMarker("这会覆盖“按键”页上已有的绑定。");
  }

  void ViewCycling(Util::Config::Node& config)
  {
    ImGui::SeparatorText(TranslateUi("视角循环"));
    GuiConfigCheckbox(config, "一个按键循环切换视角##VRCycle", "VRCycle");
    GuiHelpMarker("用一个键循环切换四个视角；只影响有四个视角的游戏（Daytona 2、Scud Race、Le Mans 24）。");
    if (!config["VRCycle"].ReadAsOr<bool>(false))
      return;
    static const char* const kViews[] = {"VR1（红）", "VR2（蓝）", "VR3（黄）", "VR4（绿）"};
    const char* views[4];
    TranslateLabels(kViews, 4, views);
    // Unset means 2, the third view.
    int view = config["VRDefaultView"].ReadAsOr<int>(2);
    if (GuiCombo(TranslateUi("起始视角##VRDefaultView"), &view, views, 4))
      config.StoreAt<int>("VRDefaultView", view);
    HelpMarkerAlways("游戏开始时的视角；Daytona 2 的第三人称追尾视角是 VR3（黄）。");
  }

  void ApplyPresetModal(Util::Config::Node& config, std::shared_ptr<CInputs>& keyPageInputs)
  {
    // Called every frame; returns at once unless BindingPreset opened the popup.
    if (!ImGui::BeginPopupModal("ApplyPreset", nullptr, ImGuiWindowFlags_AlwaysAutoResize))
      return;
    TranslatedText("把手柄和键盘绑定重置为所选预设？");
    TranslatedHintText("这会覆盖你在“按键”页上做的所有修改。");
    if (AnimatedButton("应用", ImVec2(120, 0)))
    {
      // Reads the row again so unknown stored text is written back as "standard".
      const std::string preset = kPresets[PresetRow(config)].key;
      config.StoreAt<std::string>("ControlPreset", preset);
      // With the family on auto and a detected suggestion, the suggested input system replaces the
      // stored one before the tables are applied; unset falls back to "sdlgamepad".
      std::string system = config["InputSystem"].ReadAsOr<std::string>("sdlgamepad");
      if (config["ControllerFamily"].ReadAsOr<std::string>("auto") == "auto" &&
          !ControllerDetection.suggestedInputSystem.empty())
        system = ControllerDetection.suggestedInputSystem;
      config.StoreAt<std::string>("InputSystem", system);
      ApplyControlPresetTables(config, preset, system);
      // The new tables invalidate the Controls tab's inputs, so they are built again.
      keyPageInputs.reset();
      ImGui::CloseCurrentPopup();
    }
    ImGui::SameLine();
    if (AnimatedButton("取消", ImVec2(120, 0)))
      ImGui::CloseCurrentPopup();
    ImGui::EndPopup();
  }
}

void DetectControllerFamily()
{
  GamepadFamilyProbe probe = ProbeGamepadFamily();
  ControllerDetection.deviceName = std::move(probe.deviceName);
  ControllerDetection.family = std::move(probe.family);
  ControllerDetection.suggestedInputSystem = std::move(probe.inputSystem);
  ControllerDetection.isGamepad = probe.isGamepad;
  // Marks the summary fresh so ControllerModel does not probe again until the flag is cleared
  // elsewhere.
  ControllerSummaryFresh = true;
}

void GuiBrakeBindingRow(Util::Config::Node& config)
{
  const BrakeBindingCheck check = CheckBrakeBinding(config);
  // Nothing is drawn while the brake binding matches the input system.
  if (!check.mismatch)
    return;
  TranslatedWarningText("刹车绑定到的扳机轴与当前输入系统不匹配，刹车将没有反应。");
  if (AnimatedButton("修正扳机绑定##FixTrigger"))
    config.StoreAt<std::string>("InputBrake", check.repair);
  GuiHelpMarkerSign();
  if (ImGui::IsItemHovered())
    TranslatedTooltip("当前为 %s，应为 %s（实际是 %s）。\n也可以点“应用推荐绑定”，按当前输入系统重新配对。", config["InputSystem"].ReadAsOr<std::string>("sdlgamepad").c_str(),
                      check.expected, config["InputBrake"].ReadAsOr<std::string>("").c_str());
}

void GuiControllerSections(Util::Config::Node& config, std::shared_ptr<CInputs>& keyPageInputs)
{
  InputSystemRow(config, keyPageInputs);
  GuiConfigCheckbox(config, "力反馈##ForceFeedback", "ForceFeedback");
  GuiBrakeBindingRow(config);
  ControllerModel(config);
  BindingPreset(config);
  ViewCycling(config);
  // Must come after BindingPreset, which may open this popup in the same frame.
  ApplyPresetModal(config, keyPageInputs);
}
