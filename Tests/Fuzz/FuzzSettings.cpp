// The settings file: the INI reader, every typed read of what it read, and the merge of
// the file's sections over the built-in defaults.
#include "Core/Config.h"
#include "Core/DefaultSettings.h"
#include "Core/IniFile.h"
#include "FuzzSupport.h"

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
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
  Fuzz::QuietLogs();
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
  return 0;
}
