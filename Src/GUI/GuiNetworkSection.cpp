/*
 * Draws the net board's settings and writes every change straight into the given config node in
 * the same frame: two checkboxes, then a port and an address for each direction, then a button
 * that applies a loopback link. The address rows keep a file-level edit buffer for each direction,
 * so partial typing survives from frame to frame, while a value changed elsewhere in the tree
 * still reaches the field.
 */
#include "GUI/GuiNetworkSection.h"

#include "GUI/GuiCommonRules.h"
#include "GUI/GuiSettingsWidgets.h"
#include "GUI/GuiTextDraw.h"
#include "GUI/GuiTexts.h"
#include "GUI/GuiWidgets.h"

#include <imgui.h>

namespace
{
  // Each address field edits its own copy; a different address arriving from the tree
  // replaces it.
  struct AddressField
  {
    std::string edit;
    std::string seen;
  };
  AddressField g_addressOut;
  AddressField g_addressIn;

  // The buffer is overwritten only when the stored address differs from the last one seen, so an
  // unchanged tree leaves typing alone. A missing key, or a node without a value, reads as empty.
  // An edit is stored at once and marked as seen, so the next frame does not take it for an
  // outside change.
  void AddressRow(Util::Config::Node& config, const char* label, const char* key, AddressField& field)
  {
    const Util::Config::Node* node = config.Find(key);
    const std::string address = node && node->HasValue() ? node->ReadAs<std::string>() : std::string();
    if (address != field.seen)
    {
      field.seen = address;
      field.edit = address;
    }
    if (GuiInputTextGrowing(TranslateUi(label), field.edit))
    {
      field.seen = field.edit;
      config.StoreAt<std::string>(key, field.edit);
    }
  }

  // The unsigned port is read as int for InputInt, with steps of 1 and 100. Only a changed value
  // is stored, and it passes through ClampNetworkPort first.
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
  AddressRow(config, "本地地址##AddressIn", "AddressIn", g_addressIn);
  GuiHelpMarker("本机接收上一台机台连接的地址。留空时：对端地址是回环地址则监听回环地址，否则监听所有网络接口。");
  PortField(config, "对端端口##PortOut", "PortOut");
  AddressRow(config, "对端地址##AddressOut", "AddressOut", g_addressOut);

  if (AnimatedButton("本机回环连接"))
    ApplyLoopbackLink(config);
  ImGui::SameLine();
  TranslatedHintText("在一台机器上运行 Daytona 2 时，两个端口需要设为相同的值。");
}
