/*
 * Builds CReal3D settings from a config node: GPUMultiThreaded and DumpTextures are each false
 * when missing or unreadable, and dumpFolder stays empty, which means the Assets folder.
 */
#include "Vozar3/Real3D/Real3D.h"

#include "Core/Config.h"

namespace
{
  bool ReadFlag(const Util::Config::Node& config, const char* key)
  {
    const Util::Config::Node* node = config.Find(key);
    return node ? node->ReadAsOr<bool>(false) : false;
  }

  CReal3D::Settings SettingsFrom(const Util::Config::Node& config)
  {
    CReal3D::Settings settings;
    settings.gpuMultiThreaded = ReadFlag(config, "GPUMultiThreaded");
    settings.dumpTextures = ReadFlag(config, "DumpTextures");
    return settings;
  }
}

CReal3D::CReal3D(const Util::Config::Node& config)
  : CReal3D(SettingsFrom(config))
{
}
