// The settings file: the INI reader, every typed read of what it read, the merge of the
// file's sections over the built-in defaults, and the settings window's Save of the file
// into itself. Two Saves of the same tree write the same bytes, the file read back is the
// tree that was written, and the whole-tree writer's file reads back as the same tree, to the
// host-core library's reader as well (its global settings, whose names it tells apart).
#include "Core/Config.h"
#include "Core/DefaultSettings.h"
#include "Core/IniFile.h"
#include "Core/IniFileEdit.h"
#include "Core/TextUtil.h"
#include "FuzzSupport.h"
#include "IniConfig.h"

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <sstream>

namespace
{
  void ReadEveryLeaf(const Util::Config::Node& node, int depth)
  {
    if (depth > 8)
      return;
    for (const auto& child : node)
    {
      if (child.HasValue())
      {
        (void)child.ReadAsOr<int>(0);
        (void)child.ReadAsOr<unsigned>(0u);
        (void)child.ReadAsOr<float>(0.0f);
        (void)child.ReadAsOr<bool>(false);
        (void)child.ReadAsOr<std::string>(std::string());
      }
      ReadEveryLeaf(child, depth + 1);
    }
  }

  // Every value at its path and every section of the root, sorted; without the values when
  // only the names count.
  void ListTree(const Util::Config::Node& node, const std::string& prefix, bool values, std::vector<std::string>& lines)
  {
    for (const Util::Config::Node& child : node)
    {
      const std::string path = prefix + child.Key();
      if (child.HasValue())
        lines.push_back(values ? path + " = " + child.GetValue()->ConvertTo<std::string>() : path);
      if (prefix.empty() && (child.HasChildren() || child.IsSection()))
        lines.push_back("[" + path + "]");
      ListTree(child, path + "/", values, lines);
    }
  }

  std::vector<std::string> Listing(const Util::Config::Node& root, bool values)
  {
    std::vector<std::string> lines;
    ListTree(root, "", values, lines);
    std::sort(lines.begin(), lines.end());
    lines.erase(std::unique(lines.begin(), lines.end()), lines.end());
    return lines;
  }

  std::string ReadFile(const std::string& path)
  {
    std::ifstream file(path, std::ios::binary);
    std::ostringstream text;
    text << file.rdbuf();
    return text.str();
  }

  [[noreturn]] void Fail(const char* what)
  {
    fprintf(stderr, "fuzz_settings: %s\n", what);
    abort();
  }

  // The settings window's Save as it commits: the file's tree, the edited tree (defaults under
  // the file, one setting changed by the player), its values copied into the file's tree,
  // and that tree saved into the file it came from. Returns the tree written.
  Util::Config::Node SaveLikeTheWindow(const Util::Config::Node& defaults, const std::string& path, int crtColors)
  {
    Util::Config::Node file("Global");
    if (Util::Config::LoadIniFile(file, path))
      Fail("the file the window saved cannot be read");
    Util::Config::Node saved(file);
    const Util::Config::Node fileCopy(file);
    Util::Config::Node edited("Global");
    Util::Config::CombineSections(edited, defaults, fileCopy);
    if (crtColors >= 0)
      edited.StoreAt("CRTcolors", crtColors);
    Util::Config::CopyLeafValues(saved, edited);
    if (!Util::Config::SaveIniChanges(path, saved, "Updated from GUI."))
      Fail("the window's Save failed");
    return saved;
  }
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
  Fuzz::QuietLogs();
  // Every Save says so on the console.
  static const bool quiet = std::freopen("/dev/null", "w", stdout) != nullptr;
  (void)quiet;
  static const Util::Config::Node defaults = BuildDefaultSettings();
  const std::string path = Fuzz::WriteScratch("Kestrel.ini", data, size);
  Util::Config::Node file("Global");
  if (Util::Config::LoadIniFile(file, path))
    return 0;
  ReadEveryLeaf(file, 0);
  Util::Config::Node merged("Global");
  Util::Config::CombineSections(merged, defaults, file);
  Util::Config::Node edited("Global");
  Util::Config::CopyLeafValues(edited, file);

  // The whole-tree writer ("Save as" to a new file) names what the tree holds.
  const std::string copy = Fuzz::WriteScratch("Copy.ini", nullptr, 0);
  if (!Util::Config::ReplaceIniFile(copy, file, "Updated from GUI."))
    Fail("the whole-tree writer failed");
  Util::Config::Node copied("Global");
  if (Util::Config::LoadIniFile(copied, copy))
    Fail("the whole-tree writer's file cannot be read");
  // Every value read from a line has a line that gives it back.
  if (Listing(copied, true) != Listing(file, true))
    Fail("the whole-tree writer's file reads back as another tree");
  // "Save as" of the same tree again finds the file holding it and leaves it as it is.
  const std::string copyBytes = ReadFile(copy);
  // The library reads the global settings of the copy as the program does. Its names ignore
  // letter case and a line beginning with '#' is its comment, so only the names it tells
  // apart are compared.
  const KestrelHostCore::IniConfig::KeyMap global = KestrelHostCore::IniConfig::ParseGlobal(copyBytes);
  KestrelHostCore::IniConfig::KeyMap names;
  bool otherGlobal = false;  // a section the library takes for the global one ("[ GLOBAL ]")
  for (const Util::Config::Node& child : copied)
  {
    names[child.Key()] = names.count(child.Key()) ? "twice" : "once";
    otherGlobal = otherGlobal || ((child.HasChildren() || child.IsSection()) && Util::LowerCaseCopy(child.Key()) == "global");
  }
  for (const Util::Config::Node& child : copied)
  {
    if (otherGlobal || !child.HasValue() || child.Key().front() == '#' || names[child.Key()] != "once")
      continue;
    const auto found = global.find(child.Key());
    if (found == global.end() || found->second != child.GetValue()->ConvertTo<std::string>())
      Fail("the host-core library reads the whole-tree writer's file as another tree");
  }
  if (!Util::Config::ReplaceIniFile(copy, file, "Updated window size."))
    Fail("the second Save as failed");
  if (ReadFile(copy) != copyBytes)
    Fail("a second Save as of the same tree changed the file");

  const int crtColors = size > 0 ? data[size - 1] % 6 : -1;
  const Util::Config::Node first = SaveLikeTheWindow(defaults, path, crtColors);
  const std::string once = ReadFile(path);
  Util::Config::Node reread("Global");
  if (Util::Config::LoadIniFile(reread, path))
    Fail("the saved file cannot be read");
  if (Listing(reread, true) != Listing(first, true))
    Fail("the saved file reads back as another tree");
  const Util::Config::Node second = SaveLikeTheWindow(defaults, path, -1);
  if (ReadFile(path) != once)
    Fail("a second Save of the same tree changed the file");
  if (Listing(second, true) != Listing(first, true))
    Fail("the second Save wrote another tree");
  return 0;
}
