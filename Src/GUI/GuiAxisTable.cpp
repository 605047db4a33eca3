/*
 * Draws the axis calibration table for one joystick, chosen from a combo that always lists at
 * least four entries. The table has a row for each axis the device reports, or for every axis when
 * no device details exist, and also for any axis that already has keys. Each row rereads its
 * values from the config every frame, edits a copy, and writes the copy back only when it differs
 * or Reset was pressed. Any write makes the shared input object reload from the config, so the
 * live readings follow the new calibration. Column widths are measured from the translated texts;
 * when the space is too narrow, the table switches from stretched columns to fixed widths with
 * horizontal scrolling.
 */
#include "GUI/GuiAxisTable.h"

#include "GUI/GuiAxisRules.h"
#include "GUI/GuiKeyTable.h"
#include "GUI/GuiSettingsWidgets.h"
#include "GUI/GuiTextDraw.h"
#include "GUI/GuiTexts.h"
#include "GUI/GuiWidgets.h"
#include "Inputs/InputSystem.h"
#include "Inputs/Inputs.h"

#include <imgui.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

// Reset to 0 each frame when it falls outside the current number of entries.
int axisCalibJoystick = 0;

namespace
{
  // The order must follow the mode numbers AxisModeOf returns, because the combo index is the
  // mode.
  const char* const kModeKeys[4] = {"居中双向（方向盘/摇杆 Off=0）", "全行程踏板（正常 -32768->32767）",
                                    "全行程踏板（反向 +32767->-32768）", "自定义 Min/Off/Max"};
  // Refilled every frame, so a change of language shows at once.
  const char* g_modeLabels[4] = {};

  struct ColumnWidths
  {
    float widths[5] = {};
    float total = 0.0f;
  };

  // Each width is the larger of a content estimate and the header text, plus cell padding on both
  // sides and 10 extra.
  ColumnWidths MeasureColumns(float rawField, float buttons)
  {
    const ImGuiStyle& style = ImGui::GetStyle();
    const char* headers[5] = {TranslateUi("轴 / 实时值"), TranslateUi("静止 / 行程模式"), TranslateUi("死区 (%)"),
                              TranslateUi("饱和 (%)"), TranslateUi("范围（Min / Off / Max）")};
    float longestMode = 0.0f;
    for (const char* label : g_modeLabels)
      longestMode = std::max(longestMode, ImGui::CalcTextSize(label).x);
    // The range column uses the same sum DrawAxisRow subtracts before it splits a cell into three
    // raw fields.
    const float content[5] = {
      ImGui::CalcTextSize("-32768").x + ImGui::CalcTextSize("RX").x + 56.0f,
      longestMode + ImGui::GetFrameHeight(),
      ImGui::CalcTextSize("100%").x + 54.0f,
      ImGui::CalcTextSize("200%").x + 54.0f,
      3.0f * rawField + buttons + 4.0f * style.ItemSpacing.x,
    };
    ColumnWidths result;
    for (int i = 0; i < 5; ++i)
    {
      result.widths[i] = std::max(content[i], ImGui::CalcTextSize(headers[i]).x) + 2.0f * style.CellPadding.x + 10.0f;
      result.total += result.widths[i];
    }
    return result;
  }

  // Hovering a combo or slider of the table shows the hand.
  void HandCursor()
  {
    if (ImGui::IsItemHovered())
      ImGui::SetMouseCursor(ImGuiMouseCursor_Hand);
  }

  void RawField(const char* id, int& value, float width, const char* tooltip)
  {
    ImGui::SetNextItemWidth(width);
    // A step of 0 hides the +/- buttons. Typed values are clamped only after an edit.
    if (ImGui::InputInt(id, &value, 0, 0))
      value = ClampRawAxisValue(value);
    if (ImGui::IsItemHovered())
      GuiTooltip(TranslateUi(tooltip));
  }

  // One axis row; true when its keys were stored.
  bool DrawAxisRow(Util::Config::Node& config, const std::string& prefix, int axis, int live, float minField,
                   float buttonsWidth)
  {
    // Kept unchanged so the end of the row can tell whether anything was edited.
    const AxisCalibration shown = ReadAxisCalibration(config, prefix);
    AxisCalibration values = shown;
    // Picking the custom entry (3) makes ApplyAxisMode return false, so nothing changes until a
    // raw field is edited.
    int mode = AxisModeOf(values);
    bool reset = false;

    ImGui::TableNextRow();
    ImGui::TableSetColumnIndex(0);
    ImGui::AlignTextToFramePadding();
    // Single-letter names are padded to two characters so the bars after them line up.
    ImGui::Text("%-2s", AxisName(axis));
    ImGui::SameLine();
    const std::string reading = std::to_string(live);
    ImGui::ProgressBar(AxisReadingFraction(live), ImVec2(-1.0f, ImGui::GetFrameHeight()), reading.c_str());

    ImGui::TableSetColumnIndex(1);
    ImGui::SetNextItemWidth(-1.0f);
    if (ImGui::Combo("##AxisMode", &mode, g_modeLabels, 4))
      ApplyAxisMode(values, mode);
    HandCursor();

    ImGui::TableSetColumnIndex(2);
    int deadZone = static_cast<int>(values.deadZone);
    ImGui::SetNextItemWidth(-1.0f);
    if (ImGui::SliderInt("##DeadZone", &deadZone, 0, 99, "%d%%"))
    {
      values.deadZone = static_cast<unsigned>(std::clamp(deadZone, 0, 99));
    }
    HandCursor();

    ImGui::TableSetColumnIndex(3);
    int saturation = static_cast<int>(values.saturation);
    ImGui::SetNextItemWidth(-1.0f);
    if (ImGui::SliderInt("##Saturation", &saturation, 1, 200, "%d%%"))
    {
      values.saturation = static_cast<unsigned>(std::clamp(saturation, 1, 200));
    }
    HandCursor();

    ImGui::TableSetColumnIndex(4);
    const ImGuiStyle& style = ImGui::GetStyle();
    const float cell = ImGui::GetContentRegionAvail().x;
    // For example, a 500-wide cell with 150 for the buttons and a spacing of 8 gives
    // floor((500-150-32)/3) = 106. The width never drops below minField.
    const float field = std::max(minField, std::floor((cell - buttonsWidth - 4.0f * style.ItemSpacing.x) / 3.0f));
    RawField("##MinVal", values.minVal, field, "最小原始值 (MinVal)");
    ImGui::SameLine();
    RawField("##OffVal", values.offVal, field, "中心/静止值 (OffVal)：踏板用 -32768，方向盘用 0");
    ImGui::SameLine();
    RawField("##MaxVal", values.maxVal, field, "最大原始值 (MaxVal)");
    ImGui::SameLine();
    if (ImGui::SmallButton(TranslateUi("设 Off=当前")))
    {
      // Takes the raw live reading without checking it against Min or Max.
      values.offVal = live;
    }
    GuiHandCursorIfHovered();
    if (ImGui::IsItemHovered())
      GuiTooltip(TranslateUi("把该轴的中心/静止值 (OffVal) 设为当前的实时读数"));
    ImGui::SameLine();
    if (ImGui::SmallButton(TranslateUi("重置")))
    {
      ResetAxisCalibration(values);
      // Makes a Reset store explicit keys even when the values already equal the defaults. The
      // axis then has keys, so AxisHasAnyKey keeps the row visible.
      reset = true;
    }
    GuiHandCursorIfHovered();

    const bool changed = values.minVal != shown.minVal || values.offVal != shown.offVal || values.maxVal != shown.maxVal ||
                         values.deadZone != shown.deadZone || values.saturation != shown.saturation;
    if (!reset && !changed)
      return false;
    StoreAxisCalibration(config, prefix, values);
    return true;
  }
}

void GuiAxisCalibration(Util::Config::Node& config, std::shared_ptr<CInputs>& keyPageInputs, PlatformWindow& settingsWindow)
{
  // Forwards to the pointer overload.
  GuiAxisCalibration(config, keyPageInputs, &settingsWindow);
}

void GuiAxisCalibration(Util::Config::Node& config, std::shared_ptr<CInputs>& keyPageInputs, PlatformWindow* settingsWindow)
{
  ImGui::SeparatorText(TranslateUi("方向盘和踏板轴死区 / 行程校准"));
  TranslatedHintText("独立踏板默认只使用轴的上半部分（0 到 32767）。把踏板轴设为“全行程踏板（Off=-32768）”，踩下的那一刻起就能覆盖 0-100% 的全部行程。");
  TranslateLabels(kModeKeys, 4, g_modeLabels);

  // Creates the input object if the key page has not, and shares it through the caller's pointer.
  if (!keyPageInputs)
    keyPageInputs = GuiEnsureInputSystem(config, settingsWindow);
  // Without an input system the count stays 0: all eight rows show and every reading is 0.
  const std::shared_ptr<CInputSystem> system = keyPageInputs ? keyPageInputs->GetInputSystem() : nullptr;

  int count = 0;
  if (system)
  {
    system->RefreshJoysticks();
    count = std::max(0, system->GetNumJoysticks());
  }
  // Even with no devices there are four entries, so unconnected joysticks can be preset.
  const int entries = std::max(4, count);
  if (axisCalibJoystick < 0 || axisCalibJoystick >= entries)
    axisCalibJoystick = 0;

  std::vector<std::string> names;
  names.reserve(static_cast<size_t>(entries));
  for (int j = 0; j < entries; ++j)
  {
    const JoyDetails* details = system && j < count ? system->GetJoyDetails(j) : nullptr;
    if (details && details->name[0])
      names.push_back("JOY" + std::to_string(j + 1) + ": " + details->name);
    else
      names.push_back("JOY" + std::to_string(j + 1) + " (" + TranslateUi("未连接，可预设") + ")");
  }
  // These pointers point into names, which must not change until the combo has been drawn.
  std::vector<const char*> items;
  for (const std::string& name : names)
    items.push_back(name.c_str());
  GuiCombo(TranslateUi("控制器##AxisCalibJoy"), &axisCalibJoystick, items.data(), entries);

  const int joystick = axisCalibJoystick;
  const JoyDetails* details = system && joystick < count ? system->GetJoyDetails(joystick) : nullptr;
  bool visible[kAxisCount] = {};
  int visibleRows = 0;
  for (int axis = 0; axis < kAxisCount; ++axis)
  {
    // When the joystick has no details (not connected), all eight axes are visible.
    visible[axis] = !details || details->hasAxis[axis] || AxisHasAnyKey(config, AxisKeyPrefix(joystick, axis));
    visibleRows += visible[axis] ? 1 : 0;
  }

  const ImGuiStyle& style = ImGui::GetStyle();
  // Wide enough for the longest raw value plus one spare digit.
  const float minField = ImGui::CalcTextSize("-327688").x + 2.0f * style.FramePadding.x;
  const float buttonsWidth = ImGui::CalcTextSize(TranslateUi("设 Off=当前")).x + ImGui::CalcTextSize(TranslateUi("重置")).x +
                             4.0f * style.FramePadding.x;
  const ColumnWidths columns = MeasureColumns(minField, buttonsWidth);
  const float available = ImGui::GetContentRegionAvail().x;
  // An available width of 0 or less never turns on scrolling.
  const bool scroll = available > 0.0f && available < columns.total + 8.0f;
  ImGuiTableFlags flags = ImGuiTableFlags_Borders | ImGuiTableFlags_RowBg;
  ImVec2 outer(0.0f, 0.0f);
  if (scroll)
  {
    flags |= ImGuiTableFlags_ScrollX | ImGuiTableFlags_SizingFixedFit;
    const float rowHeight = ImGui::GetFrameHeight() + 2.0f * style.CellPadding.y;
    // Sized for the header, the visible rows and the scrollbar, so only horizontal scrolling
    // appears. max(1, …) keeps the height of at least one row.
    outer.y = static_cast<float>(std::max(1, visibleRows)) * rowHeight + ImGui::GetTextLineHeight() +
              2.0f * style.CellPadding.y + style.ScrollbarSize + 4.0f;
  }
  else
    flags |= ImGuiTableFlags_SizingStretchProp;

  bool tableChanged = false;
  if (ImGui::BeginTable("AxisCalibTable", 5, flags, outer))
  {
    const char* headers[5] = {"轴 / 实时值", "静止 / 行程模式", "死区 (%)", "饱和 (%)", "范围（Min / Off / Max）"};
    for (int i = 0; i < 5; ++i)
      TranslatedColumn(headers[i], scroll ? ImGuiTableColumnFlags_WidthFixed : ImGuiTableColumnFlags_WidthStretch,
                       columns.widths[i]);
    ImGui::TableHeadersRow();
    for (int axis = 0; axis < kAxisCount; ++axis)
    {
      if (!visible[axis])
        continue;
      // Each row reuses the same "##" widget ids, so the axis index keeps them apart.
      ImGui::PushID(axis);
      const int live = system && joystick < count ? system->GetJoyAxisValue(joystick, axis) : 0;
      // DrawAxisRow comes first in the ||, so every row is drawn even after an earlier row
      // changed.
      tableChanged = DrawAxisRow(config, AxisKeyPrefix(joystick, axis), axis, live, minField, buttonsWidth) || tableChanged;
      ImGui::PopID();
    }
    ImGui::EndTable();
  }
  // The input system rereads the calibration, so the readings follow it at once.
  if (tableChanged && keyPageInputs)
    keyPageInputs->LoadFromConfig(config);
}
