#include "GUI/GuiNetworkSection.h"

#include "GUI/GuiCommonRules.h"
#include "GUI/GuiSettingsWidgets.h"
#include "GUI/GuiTextDraw.h"
#include "GUI/GuiTexts.h"
#include "GUI/GuiWidgets.h"

#include <imgui.h>

namespace
{
  // The field edits its own copy; a different address arriving from the tree replaces it.
  std::string g_addressEdit;
  std::string g_addressSeen;

  void PortField(Util::Config::Node& config, const char* label, const char* key)
  {
    int port = static_cast<int>(config[key].ReadAs<unsigned>());
    ImGui::SetNextItemWidth(ImGui::GetContentRegionAvail().x * 0.62f);
    if (ImGui::InputInt(TranslateUi(label), &port, 1, 100))
      config.StoreAt<unsigned>(key, ClampNetworkPort(port));
  }
}

void GuiNetworkSection(Util::Config::Node& config)
{
  GuiConfigCheckbox(config, "启用网络板##Network", "Network");
  ImGui::SameLine();
  GuiConfigCheckbox(config, "模拟网络板##SimulateNet", "SimulateNet");

  PortField(config, "本地端口##PortIn", "PortIn");
  PortField(config, "对端端口##PortOut", "PortOut");

  const std::string address = config["AddressOut"].ReadAs<std::string>();
  if (address != g_addressSeen)
  {
    g_addressSeen = address;
    g_addressEdit = address;
  }
  if (GuiInputTextGrowing(TranslateUi("对端地址##AddressOut"), g_addressEdit))
  {
    g_addressSeen = g_addressEdit;
    config.StoreAt<std::string>("AddressOut", g_addressEdit);
  }

  if (AnimatedButton("本机回环连接"))
    ApplyLoopbackLink(config);
  ImGui::SameLine();
  TranslatedHintText("在一台机器上运行 Daytona 2 时，两个端口需要设为相同的值。");
}
