#pragma once
// "Import legacy .st": the listed set's plain save states, from the saves folder and the
// older build's Saves_Legacy folder, converted into containers beside the others.

#include "Core/HostCoreClient.h"

#include <filesystem>
#include <map>
#include <string>
#include <vector>

struct LegacyImportSource
{
  std::filesystem::path path;
  std::filesystem::file_time_type time{};
  bool timeKnown = false;
};

// Target container name -> the source it is made from: the most recently written of the
// files that map to it; on equal times the first folder's.
std::map<std::string, LegacyImportSource> PlanLegacyImport(const std::string& set,
                                                           const std::vector<std::filesystem::path>& folders);
// "YYYY-MM-DDThh:mm:ssZ" of a file time, empty when it has no calendar form.
std::string LegacyImportSavedText(std::filesystem::file_time_type time);

// The save manager's button: converts through the host-core library and lists the cards
// again when something was converted.
void ImportLegacySaves();
// The same with a given binding; returns the number of containers made.
int ImportLegacySavesWith(const OSD::HostCore::Bridge::Result<OSD::HostCore::Bridge::ApiPtr>& api);
