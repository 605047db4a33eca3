/*
 * Turns a set's plain legacy save states into containers. PlanLegacyImport scans the folders and
 * picks one source for each target name. ImportLegacySavesWith converts each planned source
 * through the bridge and skips targets that are already newer than their source. It reads
 * listedSet and both folders from the shared ManageSaves state, writes its status there, and lists
 * the cards again after any conversion.
 */
#include "GUI/GuiLegacyImport.h"

#include "Core/Logger.h"
#include "GUI/GuiSaveFiles.h"
#include "GUI/GuiSaveManager.h"

#include <chrono>
#include <cstdio>
#include <cstring>
#include <ctime>

namespace Bridge = OSD::HostCore::Bridge;

namespace
{
  // Zero-fills the fixed array first, so the text always ends in a terminator; longer text is cut,
  // e.g. 70 characters into a 64-byte field keep 63.
  template <size_t N>
  void SetField(char (&field)[N], const std::string& text)
  {
    std::memset(field, 0, N);
    std::memcpy(field, text.data(), std::min(text.size(), N - 1));
  }
}

std::map<std::string, LegacyImportSource> PlanLegacyImport(const std::string& set,
                                                           const std::vector<std::filesystem::path>& folders)
{
  std::map<std::string, LegacyImportSource> plan;
  const std::string prefix = set + ".st";
  for (const std::filesystem::path& folder : folders)
  {
    std::error_code error;
    std::filesystem::directory_iterator it(folder, error);
    if (error)
      continue;
    for (const std::filesystem::directory_entry& entry : it)
    {
      std::error_code typeError;
      if (!entry.is_regular_file(typeError))
        continue;
      const std::string name = Bridge::PathToUtf8(entry.path().filename());
      if (!name.starts_with(prefix))
        continue;
      // Only the part after ".st" carries over: for set "x", a file "x.st3" is planned as
      // "x.zst3".
      const std::string target = set + ".zst" + name.substr(prefix.size());
      LegacyImportSource source;
      source.path = entry.path();
      std::error_code timeError;
      source.time = entry.last_write_time(timeError);
      source.timeKnown = !timeError;
      auto [slot, added] = plan.try_emplace(target, source);
      // A file whose time is unknown never displaces another.
      if (!added && source.timeKnown && (!slot->second.timeKnown || source.time > slot->second.time))
        slot->second = source;
    }
  }
  return plan;
}

std::string LegacyImportSavedText(std::filesystem::file_time_type time)
{
  const auto system = std::chrono::file_clock::to_sys(time);
  const std::time_t stamp = std::chrono::system_clock::to_time_t(std::chrono::time_point_cast<std::chrono::system_clock::duration>(system));
  std::tm utc{};
  // gmtime_r fails when the time has no broken-down form, and the empty result leaves the meta's
  // saved field all zeros.
  if (!gmtime_r(&stamp, &utc))
    return std::string();
  char text[64];
  std::snprintf(text, sizeof(text), "%04d-%02d-%02dT%02d:%02d:%02dZ", utc.tm_year + 1900, utc.tm_mon + 1, utc.tm_mday,
                utc.tm_hour, utc.tm_min, utc.tm_sec);
  return text;
}

int ImportLegacySavesWith(const Bridge::Result<Bridge::ApiPtr>& api)
{
  if (!api)
  {
    ManageSaves.status = api.Error().Message;
    return 0;
  }
  const std::string& set = ManageSaves.listedSet;
  // The set name becomes part of every path below.
  if (!IsPlainSetName(set))
  {
    ManageSaves.status = InvalidSetNameText(set);
    return 0;
  }
  // The saves folder comes first, so on equal times its file beats the legacy folder's.
  const std::map<std::string, LegacyImportSource> plan = PlanLegacyImport(set, {ManageSaves.savesFolder, ManageSaves.legacyFolder});
  int converted = 0;
  for (const auto& [target, source] : plan)
  {
    Bridge::HostSaveMeta meta{};
    meta.StructSize = sizeof(Bridge::HostSaveMeta);
    SetField(meta.game, set);
    SetField(meta.title, target);
    SetField(meta.version, "0.9.9.8");
    if (source.timeKnown)
      SetField(meta.saved, LegacyImportSavedText(source.time));

    const std::filesystem::path destination = ManageSaves.savesFolder / target;
    std::error_code destinationError;
    // A missing destination sets the error, so it is converted; a source with an unknown time is
    // always converted.
    const std::filesystem::file_time_type destinationTime = std::filesystem::last_write_time(destination, destinationError);
    // An up-to-date container of the same name stays.
    if (source.timeKnown && !destinationError && destinationTime >= source.time)
      continue;
    const Bridge::Result<void> result = Bridge::ConvertStToVkState(api.Value(), source.path, destination, meta);
    // Each failure overwrites status, so only the last message stays, and the loop goes on with
    // the other targets.
    if (result)
      ++converted;
    else
      ManageSaves.status = result.Error().Message;
  }
  // Nothing is listed again when every target was up to date or failed.
  if (converted > 0)
    ListSaveCardsWith(api);
  return converted;
}

void ImportLegacySaves()
{
  ImportLegacySavesWith(Bridge::Get());
}
