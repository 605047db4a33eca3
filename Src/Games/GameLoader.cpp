#include "Games/GameLoader.h"
#include "Core/Config.h"
#include "Core/Logger.h"
#include "Core/XmlFile.h"

GameLoader::GameLoader(const std::string& xmlFile)
  : m_xmlFile(xmlFile)
{
  Util::Config::Node root("xml");
  if (Util::Config::LoadXmlFile(root, xmlFile))
  {
    LogError("Game and ROM set definitions could not be loaded! ROMs will not be detected.");
    return;
  }
  LoadDefinitions(root);
}
