/*
 * Draws the rows of one settings group from each setting's value range. GuiSettingsSection walks a
 * page's children and keeps those of the group that the current renderer choice shows. DrawRow
 * picks a checkbox, slider, combo or input by the range's type tag and limits. Combos write the
 * chosen allowed value back into the range's edit value.
 */
#include "GUI/GuiRows.h"

#include "Core/ValueRange.h"
#include "GUI/GuiSettingKeys.h"
#include "GUI/GuiSettingsWidgets.h"
#include "GUI/GuiTextDraw.h"
#include "GUI/GuiTexts.h"
#include "GUI/GuiWidgets.h"

#include <imgui.h>

#include <cfloat>
#include <cstdio>
#include <vector>

namespace
{
  template <typename T>
  constexpr ImGuiDataType DataTypeOf()
  {
    // Every other type, not only float, is handed to ImGui as a float.
    if constexpr (std::is_same_v<T, unsigned>)
      return ImGuiDataType_U32;
    else if constexpr (std::is_same_v<T, int>)
      return ImGuiDataType_S32;
    else
      return ImGuiDataType_Float;
  }

  std::string OptionText(int value) { return std::to_string(value); }
  std::string OptionText(unsigned value) { return std::to_string(value); }
  std::string OptionText(float value)
  {
    char text[64];
    // Prints six decimals, so 0.5 shows as 0.500000.
    std::snprintf(text, sizeof(text), "%f", static_cast<double>(value));
    return text;
  }
  std::string OptionText(const std::string& value) { return value; }

  // The combo over the allowed values; the edit value always becomes the shown option, so
  // a value that is not allowed turns into the first one.
  template <typename T>
  void AllowedValuesCombo(const std::string& key, const std::string& label, Util::ValueRange& range)
  {
    const size_t count = range.allowedValues.size();
    std::vector<std::string> texts;
    texts.reserve(count);
    int selected = 0;
    const T& current = std::get<T>(range.editValue);
    for (size_t i = 0; i < count; ++i)
    {
      const T& allowed = std::get<T>(range.allowedValues[i]);
      texts.push_back(OptionText(allowed));
      if (allowed == current)
        selected = static_cast<int>(i);
    }
    std::vector<const char*> options(count);
    // Named labels, when the key has them, replace the printed values and must cover all count
    // options.
    const char* const* labels = SettingOptionLabels(key, count);
    for (size_t i = 0; i < count; ++i)
      options[i] = labels ? TranslateUi(labels[i]) : texts[i].c_str();
    GuiCombo(label.c_str(), &selected, options.data(), static_cast<int>(count));
    range.editValue = std::get<T>(range.allowedValues[static_cast<size_t>(selected)]);
  }

  template <typename T>
  void NumberWidget(const std::string& key, const std::string& label, Util::ValueRange& range)
  {
    T* value = &std::get<T>(range.editValue);
    // Distinct limits win over an allowed list; a range with neither gets a plain input field.
    if (range.HasDistinctLimits())
    {
      T minimum = std::get<T>(range.minimum);
      T maximum = std::get<T>(range.maximum);
      ImGui::SliderScalar(label.c_str(), DataTypeOf<T>(), value, &minimum, &maximum);
    }
    else if (!range.allowedValues.empty())
      AllowedValuesCombo<T>(key, label, range);
    else
      ImGui::InputScalar(label.c_str(), DataTypeOf<T>(), value);
  }

  bool IsComboRow(const Util::ValueRange& range, int tag)
  {
    return tag != Util::RangeTagBool && !range.HasDistinctLimits() && !range.allowedValues.empty();
  }

  void DrawRow(const std::string& key, Util::ValueRange& range)
  {
    const int tag = Util::RangeTag(range.minimum);
    if (Util::RangeTag(range.editValue) != tag)
      return; // the group was not loaded into the edit values

    const std::string label = SettingLabel(key);
    const size_t split = label.find("##");
    const std::string visible = label.substr(0, split);
    // For "Speed##x" the widget's hidden label is "##x"; a label without "##" is hidden under "##"
    // followed by the key.
    const std::string hidden = split == std::string::npos ? "##" + key : label.substr(split);

    const float available = ImGui::GetContentRegionAvail().x;
    const float widgetWidth = available * 0.55f;
    bool fits = true;
    // The widget takes 55% of the row, and the label fits when the rest, less the inner spacing,
    // is at least as wide. With 400 available the widget is 220 wide, and with 4 of spacing the
    // label may be up to 176 wide.
    if (tag != Util::RangeTagBool)
      fits = available - widgetWidth - ImGui::GetStyle().ItemInnerSpacing.x >= ImGui::CalcTextSize(visible.c_str()).x;
    const std::string& widgetLabel = (tag == Util::RangeTagBool || fits) ? label : hidden;

    if (!IsComboRow(range, tag))
    {
      // A label that does not fit is wrapped on its own line above a full-width widget that
      // carries only the hidden label.
      if (!fits)
      {
        ImGui::TextWrapped("%s", visible.c_str());
        ImGui::SetNextItemWidth(-FLT_MIN);
      }
      else if (tag != Util::RangeTagBool)
        ImGui::SetNextItemWidth(widgetWidth);
    }

    switch (tag)
    {
    case Util::RangeTagBool: AnimatedCheckbox(label.c_str(), &std::get<bool>(range.editValue)); break;
    // Combo rows get the full label and no width from above; other number rows get the label
    // chosen by the fit test.
    case Util::RangeTagUnsigned: NumberWidget<unsigned>(key, IsComboRow(range, tag) ? label : widgetLabel, range); break;
    case Util::RangeTagInt: NumberWidget<int>(key, IsComboRow(range, tag) ? label : widgetLabel, range); break;
    case Util::RangeTagFloat: NumberWidget<float>(key, IsComboRow(range, tag) ? label : widgetLabel, range); break;
    case Util::RangeTagText:
      if (!range.allowedValues.empty())
        AllowedValuesCombo<std::string>(key, label, range);
      else
        GuiInputTextGrowing(widgetLabel.c_str(), std::get<std::string>(range.editValue));
      break;
    default: break;
    }

    if (const char* help = SettingHelpText(key))
      GuiHelpMarker(help);
    if (key == "PowerPCFrequency")
      TranslatedHintText("0 = 自动，取自主板。Step 1.0 为 66 MHz，1.5 为 100 MHz，2.x 为 166 MHz。Daytona 2 是 2.1，因此保持 0 即为 166 MHz。");
  }
}

void GuiSettingsSection(Util::Config::Node& page, const std::string& group)
{
  // Renderer scope is judged from the page's own Vulkan3DEngine value (default false) and
  // Div3OEngine value (default true).
  const bool vulkan = page["Vulkan3DEngine"].ReadAsOr<bool>(false);
  const bool div3o = page["Div3OEngine"].ReadAsOr<bool>(true);
  for (Util::Config::Node& child : page)
  {
    // Rows follow the page's child order; children without a value, or whose range is missing or
    // of another group, draw nothing.
    if (child.Missing() || !child.HasValue())
      continue;
    const std::shared_ptr<Util::ValueRange>& range = child.GetValue()->Range();
    if (!range || range->group != group)
      continue;
    const std::string& key = child.Key();
    // Keys marked as having no row, and keys scoped to a renderer that is not chosen, are skipped.
    if (SettingKeyHasNoRow(key) || !RendererScopeShows(SettingRendererScope(key), vulkan, div3o))
      continue;
    DrawRow(key, *range);
  }
}
