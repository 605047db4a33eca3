/*
 * Answers whether one game's setting was chosen: by the command line, by the set's section of the
 * file, or by a global value other than 100.
 */
#include "Session/PerGameOverride.h"

bool HasPerGameOverride(const Util::Config::Node& fileSettings, const std::string& setName,
                        const Util::Config::Node& commandLine, const std::string& key)
{
  if (commandLine.Find(key))
    return true;
  if (const Util::Config::Node* section = fileSettings.Find(setName))
  {
    if (section->Find(key))
      return true;
  }
  const Util::Config::Node* global = fileSettings.Find(key);
  if (!global || !global->HasValue())
    return false;
  return global->ReadAs<int>() != 100;
}
