// The start-up check: one throw-away Vulkan 1.3 instance with implicit layers kept out,
// every physical device looked at, and the best usable one or the reason none fits.

#include "Render/VulkanPreflight.h"

#include "Core/DataPath.h"
#include "Core/Logger.h"
#include "Core/TextUtil.h"
#include "OSD/DesktopDialogs.h"
#include "Render/VulkanChoices.h"

#include <SDL3/SDL.h>
#include <volk.h>
#include <execinfo.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>

namespace
{
  // Filled only by a preflight that passed, so after a failure GetPreflightDeviceNames returns
  // whatever an earlier success left, or an empty list.
  std::vector<std::string> g_preflightNames;

  double MsSince(std::chrono::steady_clock::time_point start)
  {
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
  }

  void PrintLine(const std::string& line)
  {
    std::fprintf(stderr, "%s\n", line.c_str());
    std::fflush(stderr);
  }

  // Decodes the packed version with the same shifts as the rest of the file: 0x403000 gives major
  // 1 and minor 3, and the default 0 gives 0.0 for failures that name no device.
  VulkanPreflightReport Failure(std::string reason, std::string device = {}, uint32_t apiVersion = 0)
  {
    VulkanPreflightReport report;
    report.ok = false;
    report.reason = std::move(reason);
    report.deviceName = std::move(device);
    report.apiVersion = apiVersion;
    report.apiMajor = (apiVersion >> 22) & 0x7F;
    report.apiMinor = (apiVersion >> 12) & 0x3FF;
    return report;
  }

  // Captures at most 16 frames and joins them with newlines, with none after the last. When
  // backtrace_symbols returns null, each frame prints as "?", and free on that null does nothing.
  std::string StackTraceText()
  {
    void* frames[16];
    const int count = backtrace(frames, 16);
    char** symbols = backtrace_symbols(frames, count);
    std::string text;
    for (int i = 0; i < count; ++i)
    {
      text += Util::FormatText("%2d# %s", i, symbols ? symbols[i] : "?");
      if (i + 1 < count)
        text += "\n";
    }
    std::free(symbols);
    return text;
  }
}

// Only the order matters: a discrete GPU (1000) beats an integrated one (100), which beats a
// virtual one (50). Any other type, CPU included, scores 10.
int PreflightTypeScore(int deviceType)
{
  switch (deviceType)
  {
  case VK_PHYSICAL_DEVICE_TYPE_DISCRETE_GPU: return 1000;
  case VK_PHYSICAL_DEVICE_TYPE_INTEGRATED_GPU: return 100;
  case VK_PHYSICAL_DEVICE_TYPE_VIRTUAL_GPU: return 50;
  default: return 10;
  }
}

// Compatibility layers are always refused. CPU devices pass only when software Vulkan is allowed;
// every other type passes.
bool PreflightAcceptsDevice(int deviceType, const char* name)
{
  if (IsDirect3D12Layer(name))
    return false;
  return deviceType != VK_PHYSICAL_DEVICE_TYPE_CPU || SoftwareVulkanAllowed();
}

// Each accepted device runs through the checks in order, and the first check it fails records its
// reason and skips the rest. Of the devices that pass every check, the highest type score wins,
// and on a tie the first one listed stays. When none passes, the report carries the single most
// relevant recorded failure.
VulkanPreflightReport EvaluatePreflightDevices(const std::vector<PreflightDevice>& devices)
{
  std::vector<std::string> names;
  int bestScore = -1;
  const PreflightDevice* best = nullptr;
  bool haveFailure = false;
  int32_t failureRank = 0;
  VulkanPreflightReport failure;

  // The category counts in steps of 1,000,000 and a minor version in steps of 4096, so within one
  // major version the category decides and the version only breaks ties. For example, a 1.2 device
  // missing features (3, 7202496) outranks a 1.3 device below the version floor (1, 5206592). On
  // an equal rank the first recorded failure stays, because the comparison is strict.
  auto record = [&](const PreflightDevice& device, int category, std::string reason) {
    const int32_t rank = static_cast<int32_t>(static_cast<uint32_t>(category) * 1000000u + device.apiVersion);
    if (!haveFailure || rank > failureRank)
    {
      haveFailure = true;
      failureRank = rank;
      failure = Failure(std::move(reason), device.name, device.apiVersion);
    }
  };

  // Remembers the first CPU device that was refused, so that the failure report can suggest the
  // override. A compatibility layer never fills it, and neither does a CPU device once software
  // Vulkan is allowed, because that device is then accepted.
  std::string softwareDevice;
  for (const PreflightDevice& device : devices)
  {
    if (!PreflightAcceptsDevice(device.type, device.name.c_str()))
    {
      if (device.type == VK_PHYSICAL_DEVICE_TYPE_CPU && !IsDirect3D12Layer(device.name.c_str()) && softwareDevice.empty())
        softwareDevice = device.name;
      continue;
    }
    names.push_back(device.name);
    const uint32_t major = (device.apiVersion >> 22) & 0x7F;
    const uint32_t minor = (device.apiVersion >> 12) & 0x3FF;
    // 0x402000 decodes to 1.2, so anything older cannot qualify even with extensions.
    if (device.apiVersion < 0x402000)
    {
      record(device, 1,
             Util::FormatText("'%s' reports Vulkan %u.%u; this build needs Vulkan 1.3, or Vulkan 1.2 with the dynamic rendering and "
                  "synchronization2 extensions.",
                  device.name.c_str(), major, minor));
      continue;
    }
    // A 1.2 device needs both extensions; a device at 1.3 or later skips this check.
    if (device.apiVersion < 0x403000 && (!device.hasDynamicRenderingExtension || !device.hasSynchronization2Extension))
    {
      std::string missing = !device.hasDynamicRenderingExtension
                              ? (!device.hasSynchronization2Extension ? "VK_KHR_dynamic_rendering and VK_KHR_synchronization2"
                                                                      : "VK_KHR_dynamic_rendering")
                              : "VK_KHR_synchronization2";
      record(device, 1,
             Util::FormatText("'%s' reports Vulkan %u.%u without %s; this build needs Vulkan 1.3, or Vulkan 1.2 with both extensions.",
                  device.name.c_str(), major, minor, missing.c_str()));
      continue;
    }
    // Having the extension or the core version is not enough: the feature bit itself must be
    // reported, and a missing bit ranks as category 3, the most relevant failure.
    if (!device.dynamicRendering || !device.synchronization2)
    {
      std::string missing = !device.dynamicRendering ? (!device.synchronization2 ? "dynamicRendering and synchronization2" : "dynamicRendering")
                                                     : "synchronization2";
      record(device, 3, Util::FormatText("'%s' reports Vulkan %u.%u but does not expose %s.", device.name.c_str(), major, minor, missing.c_str()));
      continue;
    }
    if (!device.hasGraphicsQueue)
    {
      record(device, 2, Util::FormatText("'%s' has no graphics queue family.", device.name.c_str()));
      continue;
    }
    const int score = PreflightTypeScore(device.type);
    if (score > bestScore)
    {
      bestScore = score;
      best = &device;
    }
  }

  // deviceNames holds every accepted device, not just the winner. It is filled only on success.
  if (best)
  {
    VulkanPreflightReport report;
    report.ok = true;
    report.deviceName = best->name;
    report.apiVersion = best->apiVersion;
    report.apiMajor = (best->apiVersion >> 22) & 0x7F;
    report.apiMinor = (best->apiVersion >> 12) & 0x3FF;
    report.deviceNames = std::move(names);
    return report;
  }
  // Reached with no recorded failure only when every device was refused by PreflightAcceptsDevice,
  // or when the list was empty.
  if (!haveFailure)
    failure = Failure("Only software rasterisers or compatibility layers were found; a real graphics device with Vulkan 1.3 is required.");
  // The software hint is attached only to failures; a successful report never carries it.
  failure.softwareDevice = softwareDevice;
  return failure;
}

// The API version is the caller's, so the preflight asks for 1.3 while ListVulkanDevices asks for
// 1.0.
VkApplicationInfo KestrelApplicationInfo(uint32_t apiVersion)
{
  VkApplicationInfo app {};
  app.sType = VK_STRUCTURE_TYPE_APPLICATION_INFO;
  app.pApplicationName = "Kestrel";
  app.applicationVersion = 0x3000;
  app.pEngineName = "Kestrel";
  app.engineVersion = 0x3000;
  app.apiVersion = apiVersion;
  return app;
}

// Builds a report for every device, queries features only for accepted ones, then lets
// EvaluatePreflightDevices choose. The instance is destroyed before returning on every path after
// its creation.
VulkanPreflightReport RunVulkanPreflight()
{
  const auto start = std::chrono::steady_clock::now();
  if (volkInitialize() != VK_SUCCESS)
    return Failure("The Vulkan loader (vulkan-1.dll / libvulkan) could not be loaded.");

  const VkApplicationInfo app = KestrelApplicationInfo(0x403000);
  VkInstanceCreateInfo info {};
  info.sType = VK_STRUCTURE_TYPE_INSTANCE_CREATE_INFO;
  info.pApplicationInfo = &app;
  VkInstance instance = VK_NULL_HANDLE;
  VkResult result;
  {
    CLayersDisabled disabled;
    result = vkCreateInstance(&info, nullptr, &instance);
  }
  if (result != VK_SUCCESS)
    return Failure(Util::FormatText("vkCreateInstance failed for a Vulkan 1.3 instance (VkResult %d).", static_cast<int>(result)));
  PrintLine(Util::FormatText("Kestrel: vkCreateInstance done (%.0f ms).", MsSince(start)));

  // Entry points are fetched from this instance, so a null pointer means the loader lacks the
  // function. That case is caught inside the lambda below, which still lets the instance be
  // destroyed afterwards.
  auto load = [&](const char* name) { return vkGetInstanceProcAddr(instance, name); };
  auto destroyInstance = reinterpret_cast<PFN_vkDestroyInstance>(load("vkDestroyInstance"));
  auto enumerateDevices = reinterpret_cast<PFN_vkEnumeratePhysicalDevices>(load("vkEnumeratePhysicalDevices"));
  auto getProperties = reinterpret_cast<PFN_vkGetPhysicalDeviceProperties>(load("vkGetPhysicalDeviceProperties"));
  auto getFeatures2 = reinterpret_cast<PFN_vkGetPhysicalDeviceFeatures2>(load("vkGetPhysicalDeviceFeatures2"));
  auto getQueueFamilies = reinterpret_cast<PFN_vkGetPhysicalDeviceQueueFamilyProperties>(load("vkGetPhysicalDeviceQueueFamilyProperties"));
  auto enumerateExtensions = reinterpret_cast<PFN_vkEnumerateDeviceExtensionProperties>(load("vkEnumerateDeviceExtensionProperties"));

  // The immediately invoked lambda turns each early return into a report while keeping the shared
  // cleanup after it.
  VulkanPreflightReport report = [&]() -> VulkanPreflightReport {
    if (!destroyInstance || !enumerateDevices || !getProperties || !getFeatures2 || !getQueueFamilies || !enumerateExtensions)
      return Failure("The Vulkan loader did not provide the entry points needed by the Vulkan 1.3 preflight check.");
    uint32_t count = 0;
    if (enumerateDevices(instance, &count, nullptr) != VK_SUCCESS || count == 0)
      return Failure("No Vulkan physical device is present.");
    std::vector<VkPhysicalDevice> handles(count);
    const VkResult listed = enumerateDevices(instance, &count, handles.data());
    // VK_INCOMPLETE still delivers a usable list; count is then the number actually written, hence
    // the resize.
    if (listed != VK_SUCCESS && listed != VK_INCOMPLETE)
      return Failure("The list of Vulkan physical devices could not be read.");
    handles.resize(count);
    PrintLine(Util::FormatText("Kestrel: %u physical device(s) enumerated (%.0f ms).", count, MsSince(start)));

    std::vector<PreflightDevice> devices;
    for (VkPhysicalDevice handle : handles)
    {
      VkPhysicalDeviceProperties properties {};
      getProperties(handle, &properties);
      PreflightDevice device;
      device.name = properties.deviceName;
      device.type = properties.deviceType;
      device.apiVersion = properties.apiVersion;
      // Refused devices skip every query but are still pushed with their default flags, so the
      // evaluation can still name a refused CPU device in its hint.
      if (PreflightAcceptsDevice(device.type, device.name.c_str()))
      {
        uint32_t extensionCount = 0;
        enumerateExtensions(handle, nullptr, &extensionCount, nullptr);
        std::vector<VkExtensionProperties> extensions(extensionCount);
        if (extensionCount)
          enumerateExtensions(handle, nullptr, &extensionCount, extensions.data());
        extensions.resize(extensionCount);
        for (const VkExtensionProperties& extension : extensions)
        {
          device.hasDynamicRenderingExtension |= std::strcmp(extension.extensionName, "VK_KHR_dynamic_rendering") == 0;
          device.hasSynchronization2Extension |= std::strcmp(extension.extensionName, "VK_KHR_synchronization2") == 0;
        }
        // A device at 1.3 or later reports the features through the core 1.3 struct. A 1.2 device
        // is queried through the extension structs, and only when both extensions exist. Otherwise
        // both flags keep their defaults, and the evaluation rejects the device on version or
        // extensions first.
        if (device.apiVersion >= 0x403000)
        {
          VkPhysicalDeviceVulkan13Features features13 {};
          features13.sType = VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_VULKAN_1_3_FEATURES;
          VkPhysicalDeviceFeatures2 features {};
          features.sType = VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_FEATURES_2;
          features.pNext = &features13;
          getFeatures2(handle, &features);
          device.dynamicRendering = features13.dynamicRendering;
          device.synchronization2 = features13.synchronization2;
        }
        else if (device.apiVersion >= 0x402000 && device.hasDynamicRenderingExtension && device.hasSynchronization2Extension)
        {
          VkPhysicalDeviceDynamicRenderingFeaturesKHR dynamic {};
          dynamic.sType = VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_DYNAMIC_RENDERING_FEATURES_KHR;
          VkPhysicalDeviceSynchronization2FeaturesKHR sync2 {};
          sync2.sType = VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_SYNCHRONIZATION_2_FEATURES_KHR;
          dynamic.pNext = &sync2;
          VkPhysicalDeviceFeatures2 features {};
          features.sType = VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_FEATURES_2;
          features.pNext = &dynamic;
          getFeatures2(handle, &features);
          device.dynamicRendering = dynamic.dynamicRendering;
          device.synchronization2 = sync2.synchronization2;
        }
        uint32_t familyCount = 0;
        getQueueFamilies(handle, &familyCount, nullptr);
        std::vector<VkQueueFamilyProperties> families(familyCount);
        if (familyCount)
          getQueueFamilies(handle, &familyCount, families.data());
        // A device counts as able to draw when any single queue family has the graphics bit.
        for (uint32_t f = 0; f < familyCount; ++f)
          device.hasGraphicsQueue |= (families[f].queueFlags & VK_QUEUE_GRAPHICS_BIT) != 0;
      }
      devices.push_back(std::move(device));
    }
    return EvaluatePreflightDevices(devices);
  }();

  // Only a successful check fills the device names, which GetPreflightDeviceNames later returns.
  if (report.ok)
  {
    g_preflightNames = report.deviceNames;
    PrintLine(Util::FormatText("Kestrel: Vulkan 1.3 preflight passed: %s (Vulkan %u.%u).", report.deviceName.c_str(), report.apiMajor, report.apiMinor));
  }
  if (destroyInstance)
    destroyInstance(instance, nullptr);
  return report;
}

// Opened in append mode for each message and closed at once, so each fatal text lands in the file
// even if the process ends right after. If the file cannot be opened, the text is dropped without
// notice.
void AppendFatalToLog(const std::string& text)
{
  // Into this run's own log, when another copy holds the usual one.
  const std::string path = LogFileInUse(DataPath(DataFolder::Log) + "Kestrel.log");
  FILE* file = std::fopen(path.c_str(), "ab");
  if (!file)
    return;
  std::fwrite(text.data(), 1, text.size(), file);
  std::fclose(file);
}

namespace
{
  // A modal box that nobody can close would hold the program forever (no display, no
  // window manager, or TSLR_NO_DIALOG=1): false, and nothing is shown.
  bool ShowFatalBox(const std::string& title, const std::string& text)
  {
    if (!PlatformDialogCanBeAnswered())
      return false;
    SDL_ShowSimpleMessageBox(SDL_MESSAGEBOX_ERROR, title.c_str(), text.c_str(), nullptr);
    return true;
  }
}

// The log gets the text first, whether or not a box follows. LogError is used only when no box
// could be shown.
void ReportFatal(const std::string& title, const std::string& text)
{
  AppendFatalToLog("[Fatal] " + title + "\n" + text + "\n");
  if (!ShowFatalBox(title, text))
    LogError("%s: %s", title.c_str(), text.c_str());
}

// The hint names the environment variable that the acceptance check reads through
// SoftwareVulkanAllowed.
std::string SoftwareVulkanHint(const std::string& device)
{
  return "This machine offers the software Vulkan device '" + device +
         "'. To run Kestrel on it anyway (slowly), start it with the environment variable TSLR_ALLOW_SOFTWARE_VULKAN=1.";
}

// The reason and the hint go to stderr, the stack trace goes only to the log file, and then the
// full text goes to the log and, when a box can be answered, to a box. The log therefore receives
// two fatal entries for one refusal.
void ReportVulkanRequirementFailure(const VulkanPreflightReport& report)
{
  PrintLine("Kestrel: Vulkan 1.3 requirement not met: " + report.reason);
  if (!report.deviceName.empty())
    PrintLine(Util::FormatText("  most capable device: %s (Vulkan %u.%u)", report.deviceName.c_str(), report.apiMajor, report.apiMinor));
  if (!report.softwareDevice.empty())
    PrintLine("  " + SoftwareVulkanHint(report.softwareDevice));
  // An expected failure: the stack goes to the log for a bug report, not to the terminal.
  AppendFatalToLog("[Fatal] Vulkan 1.3 requirement not met: " + report.reason + "\n" + StackTraceText() + "\n");

  const std::string detail = !report.deviceName.empty()
                               ? Util::FormatText("Detected device: %s (Vulkan %u.%u).", report.deviceName.c_str(), report.apiMajor, report.apiMinor)
                               : std::string("No usable Vulkan device was found.");
  // With an empty reason only the device line is shown, so the body never starts with blank lines.
  std::string body = report.reason.empty() ? detail : report.reason + "\n\n" + detail;
  if (!report.softwareDevice.empty())
    body += "\n\n" + SoftwareVulkanHint(report.softwareDevice);
  const std::string text = std::string(
    "Kestrel requires Vulkan 1.3, or Vulkan 1.2 with the dynamic rendering (VK_KHR_dynamic_rendering) and synchronization2 "
    "(VK_KHR_synchronization2) extensions.\n\n") + body + "\n\n" +
    "Please update the graphics driver.";
  // The terminal has had the reason and the hint above: without a box the text goes to
  // the log alone, so that the refusal is printed once.
  const std::string title = "Kestrel - Vulkan requirements not met";
  AppendFatalToLog("[Fatal] " + title + "\n" + text + "\n");
  ShowFatalBox(title, text);
}

const std::vector<std::string>& GetPreflightDeviceNames()
{
  return g_preflightNames;
}

// Needs only a 1.0 instance and leaves implicit layers enabled, unlike the preflight. It applies
// the same acceptance rule, so compatibility layers are left out, and CPU devices too unless
// software Vulkan is allowed. Any failure along the way returns the names gathered so far, often
// none.
std::vector<std::string> ListVulkanDevices()
{
  std::vector<std::string> names;
  if (volkInitialize() != VK_SUCCESS)
    return names;
  const VkApplicationInfo app = KestrelApplicationInfo(0x400000);
  VkInstanceCreateInfo info {};
  info.sType = VK_STRUCTURE_TYPE_INSTANCE_CREATE_INFO;
  info.pApplicationInfo = &app;
  VkInstance instance = VK_NULL_HANDLE;
  if (vkCreateInstance(&info, nullptr, &instance) != VK_SUCCESS)
    return names;
  auto destroyInstance = reinterpret_cast<PFN_vkDestroyInstance>(vkGetInstanceProcAddr(instance, "vkDestroyInstance"));
  auto enumerateDevices = reinterpret_cast<PFN_vkEnumeratePhysicalDevices>(vkGetInstanceProcAddr(instance, "vkEnumeratePhysicalDevices"));
  auto getProperties = reinterpret_cast<PFN_vkGetPhysicalDeviceProperties>(vkGetInstanceProcAddr(instance, "vkGetPhysicalDeviceProperties"));
  if (enumerateDevices && getProperties)
  {
    uint32_t count = 0;
    if (enumerateDevices(instance, &count, nullptr) == VK_SUCCESS && count)
    {
      std::vector<VkPhysicalDevice> handles(count);
      // Testing for >= VK_SUCCESS also accepts VK_INCOMPLETE and the other positive status codes,
      // keeping the partial list.
      if (enumerateDevices(instance, &count, handles.data()) >= VK_SUCCESS)
      {
        handles.resize(count);
        for (VkPhysicalDevice handle : handles)
        {
          VkPhysicalDeviceProperties properties {};
          getProperties(handle, &properties);
          if (PreflightAcceptsDevice(properties.deviceType, properties.deviceName))
            names.push_back(properties.deviceName);
        }
      }
    }
  }
  if (destroyInstance)
    destroyInstance(instance, nullptr);
  return names;
}

// The previous value is copied into a string because the pointer from getenv may be invalidated by
// the setenv that follows.
CLayersDisabled::CLayersDisabled()
{
  const char* previous = std::getenv("VK_LOADER_LAYERS_DISABLE");
  m_had = previous != nullptr;
  if (m_had)
    m_previous = previous;
  // "*" disables every implicit layer for the loader while this object lives.
  setenv("VK_LOADER_LAYERS_DISABLE", "*", 1);
}

// Puts back the exact earlier state: the old value if there was one, otherwise no variable at all
// rather than an empty one.
CLayersDisabled::~CLayersDisabled()
{
  if (m_had)
    setenv("VK_LOADER_LAYERS_DISABLE", m_previous.c_str(), 1);
  else
    unsetenv("VK_LOADER_LAYERS_DISABLE");
}
