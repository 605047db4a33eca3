#include "Games/GameLoader.h"
#include "Core/Config.h"
#include "Core/Logger.h"
#include "Core/XmlFile.h"

GameLoader::GameLoader(const std::string& xmlFile)
  : m_xmlFile(xmlFile)
{
  Util::Config::Node root("xml");
  Util::Config::XmlSource source;
  if (Util::Config::LoadXmlFile(root, xmlFile, source))
  {
    m_problem = source.Describe();
    if (source.missing)
    {
      m_state = DefinitionsState::Missing;
      // The first thing a new user meets: say what the file is and how to provide it.
      LogError("Game and ROM set definitions could not be loaded: '%s' does not exist. Kestrel comes without a "
               "Games.xml; put one there or name another with -game-xml-file=<file> (the setting GameXMLFile). ROMs "
               "will not be detected.",
               xmlFile.c_str());
    }
    else
    {
      m_state = DefinitionsState::Unreadable;
      LogError("Game and ROM set definitions could not be loaded from '%s', %s. ROMs will not be detected.",
               xmlFile.c_str(), m_problem.c_str());
    }
    return;
  }
  m_source = &source;
  LoadDefinitions(root);
  m_source = nullptr;
  m_state = m_games.empty() ? DefinitionsState::NoGames : DefinitionsState::Loaded;
}
