// The names Games.xml may use at each level of a game. Anything else is most likely a
// slip of the pen (crc23 for crc32, <rom> for <roms>) that would otherwise be dropped
// without a word, so it is reported with where it is and what was expected there.

#include "Games/GameLoader.h"
#include "Games/TextJoin.h"
#include "Core/Config.h"
#include "Core/Logger.h"
#include "Core/XmlFile.h"

#include <string>
#include <vector>

namespace
{
  using Util::Config::Node;

  struct Vocabulary
  {
    const char* name;  // nullptr: any name (the elements inside <patches>)
    std::vector<Vocabulary> children;  // none: the node holds only its text
  };

  Vocabulary Leaf(const char* name) { return Vocabulary{ name, {} }; }

  const Vocabulary& GameVocabulary()
  {
    static const Vocabulary kGame{ "game",
      {
        Leaf("name"),
        Leaf("parent"),
        Vocabulary{ "identity", { Leaf("title"), Leaf("version"), Leaf("manufacturer"), Leaf("year") } },
        Vocabulary{ "hardware",
          {
            Leaf("stepping"),
            Leaf("mpeg_board"),
            Leaf("audio"),
            Leaf("encryption_key"),
            Leaf("netboard"),
            Vocabulary{ "inputs", { Vocabulary{ "input", { Leaf("type") } } } },
            Leaf("drive_board"),
          } },
        Vocabulary{ "roms",
          {
            Vocabulary{ "region",
              {
                Leaf("name"),
                Leaf("stride"),
                Leaf("chunk_size"),
                Leaf("byte_swap"),
                Leaf("byte_layout"),
                Leaf("required"),
                Leaf("merge"),
                Vocabulary{ "file", { Leaf("name"), Leaf("offset"), Leaf("crc32") } },
              } },
            Vocabulary{ "patches",
              { Vocabulary{ nullptr, { Leaf("region"), Leaf("bits"), Leaf("offset"), Leaf("value") } } } },
          } },
      } };
    return kGame;
  }

  std::string ExpectedNames(const Vocabulary& vocabulary)
  {
    std::vector<std::string> names;
    for (const Vocabulary& child : vocabulary.children)
      names.push_back(child.name != nullptr ? child.name : "any element");
    return JoinAsChoices(names);
  }

  struct UnknownName
  {
    const Node* node;
    std::string where;
    std::string expected;
  };

  const Vocabulary* Find(const Vocabulary& vocabulary, const std::string& key)
  {
    for (const Vocabulary& child : vocabulary.children)
    {
      if (child.name == nullptr || key == child.name)
        return &child;
    }
    return nullptr;
  }

  // In document order, so that the warnings follow the file's lines.
  void CollectUnknown(std::vector<UnknownName>& unknown, const Node& node, const Vocabulary& vocabulary,
    const std::string& game, bool isGame)
  {
    const std::string where = isGame ? "game '" + game + "'" : "<" + node.Key() + "> of game '" + game + "'";
    const std::string expected = vocabulary.children.empty() ? "nothing: <" + node.Key() + "> holds only its value"
                                                             : ExpectedNames(vocabulary);
    for (const Node& child : node)
    {
      if (const Vocabulary* known = Find(vocabulary, child.Key()))
        CollectUnknown(unknown, child, *known, game, false);
      else
        unknown.push_back({ &child, where, expected });
    }
  }
}

void GameLoader::WarnUnknownName(const Node& node, const std::string& where, const std::string& expected) const
{
  const bool attribute = m_source != nullptr && m_source->IsAttribute(&node);
  const std::string what = attribute ? "attribute '" + node.Key() + "'" : "element <" + node.Key() + ">";
  LogWarning("%s: unknown %s in %s (expected %s); it is ignored.", Where(&node).c_str(), what.c_str(), where.c_str(),
    expected.c_str());
}

void GameLoader::WarnUnknownNames(const Node& gameNode, const std::string& game) const
{
  std::vector<UnknownName> unknown;
  CollectUnknown(unknown, gameNode, GameVocabulary(), game, true);
  for (const UnknownName& name : unknown)
    WarnUnknownName(*name.node, name.where, name.expected);
}
