/*
 * Helpers that centre the settings window's modals every frame and name them so that their ImGui
 * id does not change with the language.
 */
#include "GUI/GuiPopups.h"

#include "GUI/GuiTexts.h"

#include <string_view>

void GuiCentreNextPopup(const ImVec2& size)
{
  const ImGuiIO& io = ImGui::GetIO();
  ImGui::SetNextWindowPos(ImVec2(io.DisplaySize.x * 0.5f, io.DisplaySize.y * 0.5f), ImGuiCond_Always, ImVec2(0.5f, 0.5f));
  if (size.x > 0.0f)
    ImGui::SetNextWindowSize(size);
}

std::string GuiPopupName(const char* title)
{
  const std::string_view original(title);
  const std::string_view shown(TranslateUi(title));
  const size_t hidden = original.find("##");
  std::string name(shown.substr(0, shown.find("##")));
  name += "###";
  // For "Title##id" the name is the translated title up to its "##", then "###id"; without "##"
  // the whole untranslated title is the id.
  name += hidden == std::string_view::npos ? original : original.substr(hidden + 2);
  return name;
}

void GuiOpenModal(const char* title)
{
  ImGui::OpenPopup(GuiPopupName(title).c_str());
}

bool GuiBeginCentredModal(const char* title, ImGuiWindowFlags flags)
{
  GuiCentreNextPopup();
  return ImGui::BeginPopupModal(GuiPopupName(title).c_str(), nullptr, flags);
}
