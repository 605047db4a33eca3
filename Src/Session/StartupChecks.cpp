/*
 * Runs the Vulkan preflight and reports a failed one, and passes start-up fatal errors on to
 * ReportFatal.
 */
#include "Session/StartupChecks.h"

#include "Render/VulkanPreflight.h"

bool RunStartupVulkanCheck()
{
  const VulkanPreflightReport report = RunVulkanPreflight();
  if (report.ok)
    return true;
  ReportVulkanRequirementFailure(report);
  return false;
}

void ReportStartupFatal(const std::string& title, const std::string& text)
{
  ReportFatal(title, text);
}
