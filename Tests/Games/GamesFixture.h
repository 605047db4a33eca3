#pragma once
// A temporary folder holding a Games.xml written for the test, with the log captured.

#include "Games/GameLoader.h"
#include "Support/Files.h"
#include "Support/LogCapture.h"
#include "Support/TempDir.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

class GamesFixture : public ::testing::Test
{
protected:
  std::string XmlPath() const { return m_dir.File("Games.xml"); }

  // The loader of a Games.xml holding just these lines inside <games>.
  GameLoader& LoadGames(const std::string& games)
  {
    return LoadDocument("<?xml version=\"1.0\"?>\n<games>\n" + games + "\n</games>\n");
  }

  GameLoader& LoadDocument(const std::string& document)
  {
    WriteWholeFile(XmlPath(), document);
    m_loader = std::make_unique<GameLoader>(XmlPath());
    return *m_loader;
  }

  // A definitions message as logged: the file path, a colon and the text.
  std::string Msg(const std::string& text) const { return XmlPath() + ": " + text; }

  CTempDir m_dir;
  CLogCapture m_log;
  std::unique_ptr<GameLoader> m_loader;
};
