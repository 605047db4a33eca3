/*
 * Draws the small settings widgets with Dear ImGui. GuiCombo measures its widest option and
 * shrinks the box, or wraps its label above it, when the row is too narrow. It also records in
 * g_wantedRowWidth the widest row any combo wanted since the last reset. The help markers put a
 * "(?)" sign after the previous item and show translated help on hover. GuiConfigCheckbox binds
 * one boolean key of a config node, GuiInputTextGrowing lets ImGui resize a std::string in place,
 * and the hint and warning lines format a translated text wrapped in a dimmed or warning colour.
 */
#include "GUI/GuiSettingsWidgets.h"

#include "GUI/GuiTextDraw.h"
#include "GUI/GuiTexts.h"
#include "GUI/GuiWidgets.h"

#include <imgui.h>

#include <algorithm>
#include <cfloat>
#include <cstdarg>
#include <cstdio>
#include <cstring>

bool GuiInGamePanelMode = false;

namespace
{
  // Only grows between resets, because each GuiCombo takes the maximum with its own wanted width;
  // a caller resets before drawing and reads after.
  float g_wantedRowWidth = 0.0f;
}

void GuiResetWantedRowWidth()
{
  g_wantedRowWidth = 0.0f;
}

float GuiWantedRowWidth()
{
  return g_wantedRowWidth;
}

bool GuiCombo(const char* label, int* index, const char* const* options, int count)
{
  // With no options nothing is drawn, so ImGui::Combo never gets an empty list.
  if (count < 1)
    return false;
  // ImGui's "##" rule: the text before it is shown and the rest is the hidden ID. Without "##",
  // "##label" becomes the ID, so the combo draws no label itself and the label is placed beside or
  // above it here.
  const char* split = std::strstr(label, "##");
  std::string visible = split ? std::string(label, split) : std::string(label);
  std::string id = split ? std::string(split) : std::string("##") + label;

  const ImGuiStyle& style = ImGui::GetStyle();
  // At least 120, or else the widest option plus the arrow button (one frame height) and padding
  // on both sides. Example: frame height 19, padding 4 and widest text 150 give 177.
  float preferred = 120.0f;
  for (int i = 0; i < count; ++i)
    preferred = std::max(preferred, ImGui::GetFrameHeight() + 2 * style.FramePadding.x +
                                      ImGui::CalcTextSize(options[i] ? options[i] : "").x);

  float available = ImGui::GetContentRegionAvail().x;
  float spacing = style.ItemInnerSpacing.x;
  float labelWidth = ImGui::CalcTextSize(visible.c_str()).x;
  g_wantedRowWidth = std::max(g_wantedRowWidth, ImGui::GetCursorPosX() - ImGui::GetCursorStartPos().x + preferred +
                                                   (visible.empty() ? 0.0f : spacing + labelWidth));
  float width = preferred;
  bool labelAbove = false;
  // Example: available 200, label 90, spacing 4 and preferred 177 do not fit (271). That leaves
  // 106 for the box, which is under 120, so the label goes above and the box takes all 200.
  if (!visible.empty() && available < preferred + spacing + labelWidth)
  {
    width = available - spacing - labelWidth;
    if (width < 120.0f)
    {
      ImGui::TextWrapped("%s", visible.c_str());
      labelAbove = true;
      width = available;
    }
  }
  // The width is kept between 1 and the room left, since a zero or negative next-item width would
  // make ImGui choose its own width.
  width = std::max(1.0f, std::min(width, available));
  ImGui::SetNextItemWidth(width);
  bool changed = ImGui::Combo(id.c_str(), index, options, count);
  GuiHandCursorIfHovered();
  if (!labelAbove && !visible.empty())
  {
    ImGui::SameLine();
    ImGui::TextUnformatted(visible.c_str());
  }
  return changed;
}

void GuiHelpMarkerSign()
{
  // Wrapped at the edge, the sign would stand its three characters one above the other
  // (a Chinese line breaks between any two): it goes whole under its item instead.
  const char* sign = TranslateUi("(?)");
  ImGui::SameLine();
  if (ImGui::GetContentRegionAvail().x < ImGui::CalcTextSize(sign).x)
    ImGui::NewLine();
  // A negative wrap position turns wrapping off for the sign.
  ImGui::PushTextWrapPos(-1.0f);
  ImGui::TextDisabled("%s", sign);
  ImGui::PopTextWrapPos();
}

void GuiHelpMarker(const char* help)
{
  if (GuiInGamePanelMode)
    return;
  GuiHelpMarkerSign();
  if (ImGui::IsItemHovered())
    GuiTooltip(TranslateUi(help));
}

void GuiPacingHelpMarker(const char* help)
{
  GuiHelpMarkerSign();
  if (ImGui::IsItemHovered())
    TranslatedTooltip("%s", TranslateUi(help));
}

bool GuiConfigCheckbox(Util::Config::Node& node, const char* label, const char* key)
{
  // The node is written only when the user toggled, so an untouched key is never stored.
  bool value = node[key].ReadAs<bool>();
  if (!AnimatedCheckbox(label, &value))
    return false;
  node.StoreAt<bool>(key, value);
  return true;
}

namespace
{
  int GrowText(ImGuiInputTextCallbackData* data)
  {
    if (data->EventFlag != ImGuiInputTextFlags_CallbackResize)
      return 0;
    auto* text = static_cast<std::string*>(data->UserData);
    // Resizing may move the string's storage, so ImGui is given the new data pointer.
    text->resize(static_cast<size_t>(data->BufTextLen));
    data->Buf = text->data();
    return 0;
  }
}

// The buffer size is capacity + 1 because std::string has room for capacity characters plus its
// terminator.
bool GuiInputTextGrowing(const char* label, std::string& text, int flags)
{
  // The field writes straight into the string, which it asks to grow as the user types.
  return ImGui::InputText(label, text.data(), text.capacity() + 1, flags | ImGuiInputTextFlags_CallbackResize,
                          GrowText, &text);
}

namespace
{
  void FormatLine(bool warning, const char* format, va_list args)
  {
    char buffer[1024];
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
    // The format is translated before formatting, so a translation must keep the same conversions
    // in the same order; output longer than 1023 characters is cut.
    std::vsnprintf(buffer, sizeof(buffer), TranslateUi(format), args);
#pragma GCC diagnostic pop
    ImGui::PushTextWrapPos(ImGui::GetCursorPosX() + ImGui::GetContentRegionAvail().x);
    ImGui::PushStyleColor(ImGuiCol_Text, warning ? GuiWarningColour() : ImGui::GetStyleColorVec4(ImGuiCol_TextDisabled));
    ImGui::TextUnformatted(buffer);
    ImGui::PopStyleColor();
    ImGui::PopTextWrapPos();
  }
}

void GuiHintF(const char* format, ...)
{
  va_list args;
  va_start(args, format);
  FormatLine(false, format, args);
  va_end(args);
}

void GuiWarningF(const char* format, ...)
{
  va_list args;
  va_start(args, format);
  FormatLine(true, format, args);
  va_end(args);
}
