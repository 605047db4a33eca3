#include "Games/GameLoader.h"
#include "Core/Config.h"
#include "Core/Logger.h"
#include "Core/TextUtil.h"
#include "Core/XmlFile.h"

#include <vector>

namespace
{
  // Games.xml is written by hand and by XML formatters, which put an element's text on a line
  // of its own. Every value is taken without the white space around it, once and before any
  // check, so that a value reads the same wherever it is written and however it is laid out.
  // Only here: other XML files keep their texts as written (a music file's path may hold any
  // character a file name may).
  void TrimValues(Util::Config::Node& root)
  {
    std::vector<Util::Config::Node*> pending{ &root };
    while (!pending.empty())
    {
      Util::Config::Node* node = pending.back();
      pending.pop_back();
      if (node->HasValue())
      {
        const std::string text = node->ReadAs<std::string>();
        const std::string trimmed = Util::StripSpaces(text);
        if (trimmed.size() != text.size())
          node->Store(trimmed);
      }
      for (Util::Config::Node& child : *node)
        pending.push_back(&child);
    }
  }
}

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
  TrimValues(root);
  m_source = &source;
  LoadDefinitions(root);
  m_source = nullptr;
  m_state = m_games.empty() ? DefinitionsState::NoGames : DefinitionsState::Loaded;
}
