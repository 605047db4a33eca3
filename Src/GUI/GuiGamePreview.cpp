/*
 * Draws the preview pane as a child region, with the cover or a placeholder on the left and a
 * group holding the title, version line and description to its right. PreviewVersionLine and
 * PreviewCoverSize are pure helpers. FillPane paints the themed inset before the child begins,
 * because non-classic themes open the child with no background. Every path that calls BeginChild
 * also calls EndChild.
 */
#include "GUI/GuiGamePreview.h"

#include "GUI/GuiCovers.h"
#include "GUI/GuiTextDraw.h"
#include "GUI/GuiTexts.h"
#include "GUI/GuiTheme.h"
#include "GUI/RomLibrary.h"

#include <algorithm>

std::string PreviewVersionLine(const std::string& versionText, const std::string& year)
{
  // When either part is empty, plain concatenation gives the other alone, or an empty line: "1.2"
  // with no year gives "1.2".
  if (year.empty() || versionText.empty())
    return versionText + year;
  return versionText + "  -  " + year;
}

ImVec2 PreviewCoverSize(float coverWidth, float coverHeight, float availableWidth, float availableHeight)
{
  // Clamping the height to at least 1 keeps a zero-height cover from dividing by zero.
  const float aspect = coverWidth / std::max(coverHeight, 1.0f);
  float height = availableHeight;
  float width = height * aspect;
  // Example: a 400x300 cover in a 500x250 area has aspect 1.33 and is 333 wide, over the widest of
  // 240, so it becomes 240x180.
  const float widest = 0.48f * availableWidth;
  if (width > widest)
  {
    width = widest;
    height = std::min(width / std::max(aspect, 1e-6f), availableHeight);
  }
  return ImVec2(width, height);
}

namespace
{
  void DrawPlaceholder(float width, float height)
  {
    const ImVec2 min = ImGui::GetCursorScreenPos();
    const ImVec2 max(min.x + width, min.y + height);
    ImDrawList* drawList = ImGui::GetWindowDrawList();
    drawList->AddRect(min, max, ImGui::GetColorU32(ImGuiCol_Border), 0.0f, 0, 1.0f);
    const char* text = TranslateUi("无封面");
    const ImVec2 size = ImGui::CalcTextSize(text);
    drawList->AddText(ImVec2(min.x + 0.5f * (width - size.x), min.y + 0.5f * (height - size.y)),
                      ImGui::GetColorU32(ImGuiCol_TextDisabled), text);
    // The draw list does not move the cursor, so Dummy reserves the placeholder's space for
    // SameLine.
    ImGui::Dummy(ImVec2(width, height));
  }

  void FillPane(const ImVec2& min, const ImVec2& size)
  {
    // A pane under half a pixel on either side is not painted.
    if (size.x <= 0.5f || size.y <= 0.5f)
      return;
    const float* c = CurrentThemePalette.InsetFill;
    // Capping the rounding at half the shorter side keeps the corners from overlapping on a thin
    // pane.
    const float rounding = std::min(ImGui::GetStyle().ChildRounding, 0.5f * std::min(size.x, size.y));
    ImGui::GetWindowDrawList()->AddRectFilled(min, ImVec2(min.x + size.x, min.y + size.y),
                                              ImGui::GetColorU32(ImVec4(c[0], c[1], c[2], c[3])), rounding);
  }
}

void GuiGamePreview(const RomListEntry* row, float width, float height)
{
  const bool classic = GuiThemeIsClassic();
  const ImGuiWindowFlags windowFlags =
    ImGuiWindowFlags_NoScrollbar | ImGuiWindowFlags_NoScrollWithMouse | (classic ? 0 : ImGuiWindowFlags_NoBackground);
  const ImGuiChildFlags childFlags = classic ? ImGuiChildFlags_Borders : ImGuiChildFlags_AlwaysUseWindowPadding;
  // The fill goes at the cursor before BeginChild, which is where the child will sit.
  if (!classic)
    FillPane(ImGui::GetCursorScreenPos(), ImVec2(width, height));
  if (!ImGui::BeginChild("GamePreview", ImVec2(width, height), childFlags, windowFlags))
  {
    // ImGui expects EndChild even when BeginChild returns false.
    ImGui::EndChild();
    return;
  }
  if (!row)
  {
    TranslatedHintText("将鼠标悬停在游戏上或点击选中，这里会显示封面和简介。");
    ImGui::EndChild();
    return;
  }

  const ImVec2 avail = ImGui::GetContentRegionAvail();
  const CoverTexture cover = LoadCoverTexture(RomListSetKey(*row));
  if (cover.texture != ImTextureID())
  {
    const ImVec2 size = PreviewCoverSize(static_cast<float>(cover.width), static_cast<float>(cover.height), avail.x, avail.y);
    ImGui::Image(ImTextureRef(cover.texture), size, ImVec2(0, 0), ImVec2(1, 1));
  }
  else
    DrawPlaceholder(0.32f * avail.x, avail.y);

  ImGui::SameLine();
  ImGui::BeginGroup();
  // A wrap position of 0 wraps at the right edge of the window.
  ImGui::PushTextWrapPos(0.0f);
  ImGui::TextUnformatted(TranslateGameTitle(row->Title.c_str()));
  const std::string version = PreviewVersionLine(TranslateVersionText(row->VersionText), row->Year);
  if (!version.empty())
    ImGui::TextColored(ImGui::GetStyleColorVec4(ImGuiCol_TextDisabled), "%s", version.c_str());
  ImGui::PopTextWrapPos();
  // Only supported rows look up a description, so an unsupported row reaches the missing-files
  // hint.
  const char* description = row->Supported ? GameDescription(RomListSetKey(*row)) : nullptr;
  if (description)
  {
    ImGui::Spacing();
    ImGui::Separator();
    ImGui::Spacing();
    ImGui::PushTextWrapPos(0.0f);
    ImGui::TextUnformatted(description);
    ImGui::PopTextWrapPos();
  }
  else if (row->Supported)
    TranslatedHintText("这个游戏暂时没有简介。");
  else
    TranslatedHintText("在此压缩包中无法识别出 Vozar 3 游戏 - 可能缺少文件。");
  ImGui::EndGroup();
  ImGui::EndChild();
}
