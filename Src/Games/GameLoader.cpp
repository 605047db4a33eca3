#include "Games/GameLoader.h"

GameLoader::GameLoader(const std::string& xmlFile)
  : m_xmlFile(xmlFile)
{
}
