/*
 * Loads XML files into config Node trees through LoadXmlFile and checks the tree's shape, its
 * values, the logged errors and the line of each node. In the cases shown, LoadXmlFile returns
 * false on success and true on failure, and it leaves the root keyed "xml" with its earlier
 * children gone. Attributes become child nodes ahead of child elements, and an element's leading
 * text becomes its value. An XmlSource passed in records the line of each node and the reason for
 * a failure.
 */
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
  // The root starts with another key and a stale child, so the test can see both replaced.
  Node root("old");
  root.StoreAt("Stale", 1);
  CLogCapture log;
  // False means the load succeeded.
  ASSERT_FALSE(Util::Config::LoadXmlFile(root, path));
  EXPECT_TRUE(log->errors.empty());
  EXPECT_EQ("xml", root.Key());
  EXPECT_EQ(std::vector<std::string>{ "games" }, ChildKeys(root));
  const Node& games = root.Require("games");
  EXPECT_EQ((std::vector<std::string>{ "game", "game" }), ChildKeys(games));
  // With two game children, the path resolves to the last one.
  EXPECT_EQ("daytona2", root.Lookup("games/game/name").ReadAs<std::string>()) << "a path reaches the last game";

  const Node& first = *games.FirstChild();
  // Attributes come first in file order, then child elements; the attribute name and the element
  // name both stay.
  EXPECT_EQ((std::vector<std::string>{ "name", "offset", "title", "name" }), ChildKeys(first));
  EXPECT_EQ("scud", first.FirstChild()->ReadAs<std::string>());
  EXPECT_EQ("element", first.Require("name").ReadAs<std::string>()) << "the element, linked later, wins the lookup";
  EXPECT_EQ(16384u, first.Require("offset").ReadAs<unsigned>());
  // Inner blanks of element text are kept as written.
  EXPECT_EQ("  abc  ", first.Require("title").ReadAs<std::string>());
  EXPECT_EQ("", games.ReadAs<std::string>()) << "no leading text: the empty text";

  const Node& second = *first.NextSibling();
  // &amp; is decoded, the comment is skipped, and the text after the first child element is
  // dropped.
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
    std::string error;  // after the path
  };
  const Case cases[] = {
    { "missing.xml", nullptr, ": the file does not exist." },
    { "broken.xml", "<games><game></games>",
      ", line 1: a closing tag does not match the element opened in <game> (expected </game>)." },
    { "empty.xml", "", ": the file holds no element (expected at least one, such as <games>)." },
    { "cut.xml", "<games>\n  <game name=\"scud\">\n    <title>Scud",
      ", line 3: text that is not inside an element, or that runs to the end of the file (expected a tag)." },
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
    // Errors that carry a line number are parse failures; the others are read failures, and each
    // kind gets its own log prefix.
    const std::string verb = c.error[0] == ',' ? "Failed to parse " : "Could not read ";
    EXPECT_EQ(std::vector<std::string>{ verb + path + c.error }, log->errors);
    EXPECT_EQ("xml", root.Key());
    EXPECT_FALSE(root.HasChildren());
  }
}

TEST(XmlFileTest, TheSourceKnowsEachNodesLine)
{
  CTempDir dir;
  const std::string path = dir.File("Games.xml");
  WriteWholeFile(path, "<games>\n  <game name=\"scud\"\n        year=\"1996\">\n    <title>Scud</title>\n  </game>\n</games>\n");
  Node root("xml");
  Util::Config::XmlSource source;
  CLogCapture log;
  ASSERT_FALSE(Util::Config::LoadXmlFile(root, path, source));
  EXPECT_TRUE(log->errors.empty());
  EXPECT_EQ(source.LineOf(root.Find("games")), 1);
  EXPECT_EQ(source.LineOf(root.Find("games/game")), 2);
  EXPECT_EQ(source.LineOf(root.Find("games/game/name")), 2);
  // The year attribute sits on the tag's continuation line, so its line is 3, not the tag's 2.
  EXPECT_EQ(source.LineOf(root.Find("games/game/year")), 3);
  EXPECT_EQ(source.LineOf(root.Find("games/game/title")), 4);
  EXPECT_EQ(source.LineOf(&root), 0) << "the root is not from the file";

  Util::Config::XmlSource failed;
  // Given an XmlSource, a failed load logs nothing; the reason is read from missing and Describe
  // instead.
  EXPECT_TRUE(Util::Config::LoadXmlFile(root, dir.File("gone.xml"), failed));
  EXPECT_TRUE(log->errors.empty()) << "the caller reports the failure";
  EXPECT_TRUE(failed.missing);
  EXPECT_EQ(failed.Describe(), "the file does not exist");
}
