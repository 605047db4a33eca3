#include "Core/XmlFile.h"
#include "Support/ConfigKeys.h"
#include "Support/Files.h"
#include "Support/LogCapture.h"
#include "Support/TempDir.h"

#include <gtest/gtest.h>

using Util::Config::Node;

TEST(XmlFileTest, ElementsAndAttributesBecomeNodes)
{
  CTempDir dir;
  std::string path = dir.File("Games.xml");
  WriteWholeFile(path, "<?xml version=\"1.0\"?>\n"
                       "<!-- a comment -->\n"
                       "<games>\n"
                       "  <game name=\"scud\" offset=\"0x4000\">\n"
                       "    <title>  abc  </title>\n"
                       "    <name>element</name>\n"
                       "  </game>\n"
                       "  <game name=\"daytona2\">R&amp;D<!-- c -->tail<rom/></game>\n"
                       "</games>\n");
  Node root("old");
  root.StoreAt("Stale", 1);
  CLogCapture log;
  ASSERT_FALSE(Util::Config::LoadXmlFile(root, path));
  EXPECT_TRUE(log->errors.empty());
  EXPECT_EQ("xml", root.Key());
  EXPECT_EQ(std::vector<std::string>{ "games" }, ChildKeys(root));
  const Node& games = root.Require("games");
  EXPECT_EQ((std::vector<std::string>{ "game", "game" }), ChildKeys(games));
  EXPECT_EQ("daytona2", root.Lookup("games/game/name").ReadAs<std::string>()) << "a path reaches the last game";

  const Node& first = *games.FirstChild();
  EXPECT_EQ((std::vector<std::string>{ "name", "offset", "title", "name" }), ChildKeys(first));
  EXPECT_EQ("scud", first.FirstChild()->ReadAs<std::string>());
  EXPECT_EQ("element", first.Require("name").ReadAs<std::string>()) << "the element, linked later, wins the lookup";
  EXPECT_EQ(16384u, first.Require("offset").ReadAs<unsigned>());
  EXPECT_EQ("  abc  ", first.Require("title").ReadAs<std::string>());
  EXPECT_EQ("", games.ReadAs<std::string>()) << "no leading text: the empty text";

  const Node& second = *first.NextSibling();
  EXPECT_EQ("R&D", second.ReadAs<std::string>()) << "entities decoded, text after a child dropped";
  EXPECT_EQ((std::vector<std::string>{ "name", "rom" }), ChildKeys(second));
}

TEST(XmlFileTest, MissingAndMalformedFilesLeaveAnEmptyRoot)
{
  CTempDir dir;
  struct Case
  {
    std::string file;
    const char* content;
    const char* error;
  };
  const Case cases[] = {
    { "missing.xml", nullptr, "XML_ERROR_FILE_NOT_FOUND" },
    { "broken.xml", "<games><game></games>", "XML_ERROR_MISMATCHED_ELEMENT" },
    { "empty.xml", "", "XML_ERROR_EMPTY_DOCUMENT" },
  };
  for (const Case& c : cases)
  {
    std::string path = dir.File(c.file);
    if (c.content)
      WriteWholeFile(path, c.content);
    Node root("Global");
    root.StoreAt("Stale", 1);
    CLogCapture log;
    EXPECT_TRUE(Util::Config::LoadXmlFile(root, path)) << c.file;
    EXPECT_EQ(std::vector<std::string>{ "Failed to parse " + path + " (" + c.error + ")." }, log->errors);
    EXPECT_EQ("xml", root.Key());
    EXPECT_FALSE(root.HasChildren());
  }
}
