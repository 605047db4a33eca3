#include "GUI/GuiPathPrompt.h"

#include "GUI/GuiPopups.h"
#include "GUI/GuiSettingsFiles.h"
#include "GUI/GuiSettingsWidgets.h"
#include "GUI/GuiTextDraw.h"
#include "GUI/GuiTexts.h"
#include "GUI/GuiWidgets.h"

#include <imgui.h>

#include <filesystem>

namespace
{
  struct Prompt
  {
    bool pending = false;
    PathPromptKind kind = PathPromptKind::RomFolder;
    std::string text;
    bool focus = false;
    // The existing file the player was told "Save as" replaces; a second OK on the same
    // text goes ahead, as a file dialog's overwrite question would.
    std::string replaceAsked;
    // Why the installed dialog helper could not show its dialog; empty when none is installed.
    std::string helperError;
  };
  Prompt g_prompt;

  const char* const kTitle = "无法打开文件对话框##PathPrompt";

  const char* FieldLabel(PathPromptKind kind)
  {
    switch (kind)
    {
    case PathPromptKind::RomFolder: return "Vozar 3 ROM 目录：";
    case PathPromptKind::SaveSettingsAs: return "保存设置的文件：";
    case PathPromptKind::LoadSettings: return "要载入的设置文件：";
    default: return "背景图片（仅 PNG）：";
    }
  }
}

namespace
{
  // True while the typed "Save as" target is an existing file the player has not yet agreed
  // to replace: the first OK only asks.
  bool AskBeforeReplacing(PathPromptKind kind, const std::string& path, bool asked)
  {
    if (kind != PathPromptKind::SaveSettingsAs || asked)
      return false;
    std::error_code error;
    if (!std::filesystem::exists(path, error))
      return false;
    g_prompt.replaceAsked = path;
    return true;
  }
}

bool GuiPathPromptAfterDialog(PathPromptKind kind, const std::string& initial)
{
  if (!LastFileDialogFailed())
    return false;
  g_prompt.pending = true;
  g_prompt.kind = kind;
  g_prompt.text = initial;
  g_prompt.replaceAsked.clear();
  g_prompt.helperError = LastFileDialogByHelper() ? LastFileDialogError() : std::string();
  return true;
}

bool GuiPathPromptPending()
{
  return g_prompt.pending;
}

std::string GuiPathPromptTitle()
{
  return GuiPopupName(kTitle);
}

void GuiPathPromptOpenPending()
{
  if (!g_prompt.pending)
    return;
  g_prompt.pending = false;
  g_prompt.focus = true;
  ImGui::OpenPopup(GuiPathPromptTitle().c_str());
}

bool GuiPathPromptDraw(PathPromptKind& kind, std::string& path)
{
  const float s = std::max(1.0f, ImGui::GetFontSize() / 18.0f);
  GuiCentreNextPopup(ImVec2(std::min(ImGui::GetIO().DisplaySize.x - 48.0f * s, 620.0f * s), 0.0f));
  if (!ImGui::BeginPopupModal(GuiPathPromptTitle().c_str(), nullptr, 0))
    return false;
  bool confirmed = false;
  ImGui::PushTextWrapPos(0.0f);
  ImGui::TextUnformatted(TranslateUi("文件对话框无法打开，请在下面直接输入路径。"));
  ImGui::PopTextWrapPos();
  // Installing a helper is no answer when the installed one has no display to show on.
  if (g_prompt.helperError.empty())
    TranslatedHintText("安装 zenity 或 xdg-desktop-portal 后即可使用文件对话框。");
  else
    HintText(g_prompt.helperError.c_str());
  ImGui::Spacing();
  ImGui::TextUnformatted(TranslateUi(FieldLabel(g_prompt.kind)));
  if (g_prompt.focus)
  {
    ImGui::SetKeyboardFocusHere();
    g_prompt.focus = false;
  }
  ImGui::SetNextItemWidth(-1.0f);
  const bool entered = GuiInputTextGrowing("##PromptPath", g_prompt.text, ImGuiInputTextFlags_EnterReturnsTrue);
  const bool asking = !g_prompt.replaceAsked.empty() && g_prompt.replaceAsked == g_prompt.text;
  if (asking)
  {
    ImGui::PushTextWrapPos(0.0f);
    ImGui::TextUnformatted(TranslateUi("该文件已存在。再按一次确定将用当前设置替换它。"));
    ImGui::PopTextWrapPos();
  }
  const ImVec2 button(120, 0);
  if ((entered || AnimatedButton("确定", button)) && !g_prompt.text.empty() &&
      !AskBeforeReplacing(g_prompt.kind, g_prompt.text, asking))
  {
    kind = g_prompt.kind;
    path = g_prompt.text;
    confirmed = true;
    ImGui::CloseCurrentPopup();
  }
  ImGui::SameLine();
  if (AnimatedButton("取消", button))
    ImGui::CloseCurrentPopup();
  ImGui::EndPopup();
  return confirmed;
}
