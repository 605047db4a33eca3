#include "Session/StartupChecks.h"

#include "Core/Logger.h"

bool RunStartupVulkanCheck()
{
  return true;
}

void ReportStartupFatal(const std::string& title, const std::string& text)
{
  LogError("%s: %s", title.c_str(), text.c_str());
}
