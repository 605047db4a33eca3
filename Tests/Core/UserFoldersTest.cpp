// The user's download folder, the default ROM folder of a first start.

#include "Core/DataPath.h"
#include "Core/UserFolders.h"
#include "Support/Files.h"
#include "Support/ScopedEnv.h"
#include "Support/TempDir.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>

namespace
{
}

// Each case is the text of a user-dirs.dirs file parsed against the home /home/ann; an empty
// expected string means no usable download folder.
TEST(UserFoldersTest, DownloadLineOfUserDirs)
{
  struct Case
  {
    const char* text;
    const char* expected;
  };
  // Rows check that the last of duplicate lines wins and that leading blanks, CRLF and a trailing
  // slash are dropped. Escaped quotes are unescaped. Relative, unquoted, unclosed and commented
  // values are rejected, as is the home folder itself.
  const Case cases[] = {
    { "XDG_DOWNLOAD_DIR=\"$HOME/Downloads\"\n", "/home/ann/Downloads" },
    { "# comment\nXDG_DESKTOP_DIR=\"$HOME/Desktop\"\nXDG_DOWNLOAD_DIR=\"$HOME/Téléchargements\"\n", "/home/ann/Téléchargements" },
    { "XDG_DOWNLOAD_DIR=\"/data/get/\"", "/data/get" },
    { "XDG_DOWNLOAD_DIR=\"$HOME/with \\\"quote\\\"\"\n", "/home/ann/with \"quote\"" },
    { "XDG_DOWNLOAD_DIR=\"$HOME/a\"\nXDG_DOWNLOAD_DIR=\"$HOME/b\"\n", "/home/ann/b" },
    { "  XDG_DOWNLOAD_DIR=\"$HOME/x\"\r\n", "/home/ann/x" },
    // The home folder itself means the desktop has no download folder.
    { "XDG_DOWNLOAD_DIR=\"$HOME/\"\n", "" },
    { "XDG_DOWNLOAD_DIR=\"$HOME\"\n", "" },
    { "XDG_DOWNLOAD_DIR=\"relative\"\n", "" },
    { "XDG_DOWNLOAD_DIR=\"$HOME/unclosed\n", "" },
    { "XDG_DOWNLOAD_DIR=$HOME/bare\n", "" },
    { "# XDG_DOWNLOAD_DIR=\"$HOME/x\"\n", "" },
    { "", "" },
  };
  for (const Case& c : cases)
    EXPECT_EQ(ParseXdgDownloadDir(c.text, "/home/ann"), c.expected) << c.text;
}

TEST(UserFoldersTest, DefaultRomFolderIsTheDownloadFolder)
{
  CTempDir dir;
  const std::string home = dir.Path().string();
  // ScopedEnv restores each variable when the test ends; nullptr unsets XDG_CONFIG_HOME, so the
  // lookup falls back to $HOME/.config.
  ScopedEnv homeVariable("HOME", home.c_str());
  ScopedEnv configVariable("XDG_CONFIG_HOME", nullptr);
  // With no user-dirs.dirs at all, the default is $HOME/Downloads.
  EXPECT_EQ(DefaultRomFolder(), home + "/Downloads") << "without user-dirs.dirs";

  std::filesystem::create_directories(dir.Path() / ".config");
  WriteWholeFile((dir.Path() / ".config/user-dirs.dirs").string(), "XDG_DOWNLOAD_DIR=\"$HOME/Fetched\"\n");
  EXPECT_EQ(DefaultRomFolder(), home + "/Fetched");

  // XDG_CONFIG_HOME moves the file.
  std::filesystem::create_directories(dir.Path() / "cfg");
  WriteWholeFile((dir.Path() / "cfg/user-dirs.dirs").string(), "XDG_DOWNLOAD_DIR=\"/srv/roms\"\n");
  const std::string config = (dir.Path() / "cfg").string();
  // Now the file under cfg is read instead, although .config still holds one.
  ScopedEnv moved("XDG_CONFIG_HOME", config.c_str());
  EXPECT_EQ(DefaultRomFolder(), "/srv/roms");
  EXPECT_EQ(DefaultRomFolder().find(':'), std::string::npos);
}
