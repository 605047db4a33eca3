#include "GUI/GuiPopups.h"

#include "GUI/GuiTexts.h"

void GuiCentreNextPopup(const ImVec2& size)
{
  const ImGuiIO& io = ImGui::GetIO();
  ImGui::SetNextWindowPos(ImVec2(io.DisplaySize.x * 0.5f, io.DisplaySize.y * 0.5f), ImGuiCond_Always, ImVec2(0.5f, 0.5f));
  if (size.x > 0.0f)
    ImGui::SetNextWindowSize(size);
}

void GuiOpenModal(const char* title)
{
  ImGui::OpenPopup(TranslateUi(title));
}

bool GuiBeginCentredModal(const char* title, ImGuiWindowFlags flags)
{
  GuiCentreNextPopup();
  return ImGui::BeginPopupModal(TranslateUi(title), nullptr, flags);
}
