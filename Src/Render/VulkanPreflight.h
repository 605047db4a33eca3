#pragma once
// The start-up check that the machine can run the Vulkan renderer at all, the device
// list of the settings page, and the fatal-error report (log file and dialog).

#include <cstdint>
#include <string>
#include <vector>

struct VkApplicationInfo;

struct VulkanPreflightReport
{
  bool ok = false;
  // ok: the most capable usable device. Failure: the device that came closest.
  std::string deviceName;
  uint32_t apiVersion = 0;
  uint32_t apiMajor = 0;
  uint32_t apiMinor = 0;
  std::vector<std::string> deviceNames;  // ok only
  std::string reason;                    // failure only
  // Failure only: the first CPU device left out because TSLR_ALLOW_SOFTWARE_VULKAN is not 1
  // (empty when there was none), so that the report can name the switch.
  std::string softwareDevice;
};

VulkanPreflightReport RunVulkanPreflight();
void ReportVulkanRequirementFailure(const VulkanPreflightReport& report);
// Logs the text, then shows it in an error box where someone can answer one; elsewhere
// (no display, no window manager, TSLR_NO_DIALOG=1) the text goes to the terminal instead.
void ReportFatal(const std::string& title, const std::string& text);
// The sentence that names TSLR_ALLOW_SOFTWARE_VULKAN=1 for a machine with a software device.
std::string SoftwareVulkanHint(const std::string& device);
void AppendFatalToLog(const std::string& text);
const std::vector<std::string>& GetPreflightDeviceNames();
std::vector<std::string> ListVulkanDevices();

// The type scores of the check: discrete 1000, integrated 100, virtual 50, others 10.
int PreflightTypeScore(int deviceType);
// Whether a device of this type and name takes part at all (CPU devices only with
// TSLR_ALLOW_SOFTWARE_VULKAN=1; never a "Microsoft Direct3D12" layer).
bool PreflightAcceptsDevice(int deviceType, const char* name);

// What the check learns of one physical device.
struct PreflightDevice
{
  std::string name;
  int type = 0;              // VkPhysicalDeviceType
  uint32_t apiVersion = 0;
  bool hasDynamicRenderingExtension = false;
  bool hasSynchronization2Extension = false;
  bool dynamicRendering = false;   // the feature, as the device reports it
  bool synchronization2 = false;
  bool hasGraphicsQueue = false;
};

// The check's ranking over devices in enumeration order (steps 8 to 10); it does not
// touch the process-wide name list.
VulkanPreflightReport EvaluatePreflightDevices(const std::vector<PreflightDevice>& devices);

// Sets VK_LOADER_LAYERS_DISABLE for one instance creation and restores it after, so that
// implicit layers cannot break the start-up check or the presenter's instance.
class CLayersDisabled
{
public:
  CLayersDisabled();
  ~CLayersDisabled();
  CLayersDisabled(const CLayersDisabled&) = delete;
  CLayersDisabled& operator=(const CLayersDisabled&) = delete;

private:
  bool m_had = false;
  std::string m_previous;
};

// The program's name and version as every Vulkan instance of Kestrel announces them.
VkApplicationInfo KestrelApplicationInfo(uint32_t apiVersion);
