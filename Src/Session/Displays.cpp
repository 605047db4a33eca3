/*
 * Lists the host's displays, caches the list for two seconds, logs it whenever it changes, and
 * maps the configured display number to a platform display index. FindExclusiveArcadeMode searches
 * a display's fullscreen modes for one that rounds to 57 or 58 Hz, preferring the size set by
 * SetExclusiveSearchWindowSize and then the desktop size. QueryMonitorVrrRanges reads each
 * connected output's EDID from a folder of outputs through ParseEdidRange, and ClassifyVrrRange
 * matches one of those ranges to the chosen display and tells whether a rate fits it. The display
 * list and its log state are shared statics guarded by s_displaysMutex. GetWindowDrawableSize
 * gives a window's drawable size in pixels on scaled desktops.
 */
#include "Session/Displays.h"

#include "Core/Config.h"
#include "Core/Logger.h"
#include "OSD/PlatformWindow.h"
#include "Session/SaveSlots.h"
#include "Session/SessionLoop.h"

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <mutex>

namespace
{
  // Guards the cached list, its build time and the last logged text while EnumerateDisplays
  // rebuilds them.
  std::mutex s_displaysMutex;
  std::vector<DisplayInfo> s_displays;
  // Time of the last rebuild, in the nanoseconds of PlatformTicksNs.
  uint64_t s_builtAt = 0;
  // Fingerprint of the last logged list, so an unchanged list is not logged again.
  std::string s_loggedText;
  // Mode size that the first pass of FindExclusiveArcadeMode looks for.
  unsigned s_searchWidth = 0, s_searchHeight = 0;

  // Adds 0.5 and truncates, which rounds positive rates to the nearest whole number: 57.52 gives
  // 58, and 57.49 gives 57.
  int RoundRate(float hz) { return int(hz + 0.5f); }
  int RoundHalfAway(double value) { return int(std::lround(value)); }
}

void SetExclusiveSearchWindowSize(unsigned width, unsigned height)
{
  s_searchWidth = width;
  s_searchHeight = height;
}

const std::vector<DisplayInfo>& EnumerateDisplays()
{
  std::lock_guard<std::mutex> lock(s_displaysMutex);
  const uint64_t now = PlatformTicksNs();
  // A non-empty list younger than two seconds is returned without asking the platform again.
  if (!s_displays.empty() && now - s_builtAt < 2'000'000'000ull)
    return s_displays;
  const int count = PlatformDisplayCount();
  // When the platform reports no displays, the cached list, possibly empty, is returned unchanged.
  if (count <= 0)
    return s_displays;
  std::vector<DisplayInfo> list;
  for (int i = 0; i < count; ++i)
  {
    PlatformDisplay display;
    // A display whose information cannot be read is skipped and takes no number, so numbers stay
    // consecutive from 1.
    if (!PlatformGetDisplayInfo(i, display))
      continue;
    DisplayInfo info;
    info.index = i;
    // An unnamed display is called "Display N", with N as its platform index plus one.
    info.name = display.name && *display.name ? display.name : "Display " + std::to_string(i + 1);
    // No second numbering exists here: displays are numbered by their position.
    info.windowsNumber = int(list.size()) + 1;
    info.deviceName = info.name;
    info.isPrimary = display.isPrimary;
    info.boundsWidth = display.width;
    info.boundsHeight = display.height;
    PlatformDisplayMode desktop;
    // When the desktop mode cannot be read, the mode size, rate and density keep their DisplayInfo
    // defaults.
    if (PlatformGetDesktopDisplayMode(display.id, desktop))
    {
      info.modeWidth = desktop.width;
      info.modeHeight = desktop.height;
      info.refreshHz = RoundRate(desktop.refreshHz);
      info.pixelDensity = desktop.pixelDensity > 0.0f ? desktop.pixelDensity : 1.0f;
    }
    // A quiet probe: it reports only whether some mode rounds to 57 or 58 Hz, and logs nothing.
    info.hasArcadeMode = FindExclusiveArcadeMode(57.5242f, i, nullptr, true);
    list.push_back(info);
  }
  std::sort(list.begin(), list.end(), [](const DisplayInfo& a, const DisplayInfo& b) { return a.windowsNumber < b.windowsNumber; });

  // Joins every shown field into one string, so any change in any display triggers a new log.
  std::string text;
  for (const DisplayInfo& d : list)
    text += std::to_string(d.windowsNumber) + d.name + std::to_string(d.boundsWidth) + "x" + std::to_string(d.boundsHeight) +
            std::to_string(d.modeWidth) + "x" + std::to_string(d.modeHeight) + std::to_string(d.pixelDensity) +
            std::to_string(d.refreshHz) + (d.isPrimary ? "P" : "") + (d.hasArcadeMode ? "A" : "") + ";";
  if (text != s_loggedText)
  {
    s_loggedText = text;
    for (const DisplayInfo& d : list)
    {
      const char* primary = d.isPrimary ? "  [primary]" : "";
      const char* arcade = d.hasArcadeMode ? "  [57/58 Hz mode available]" : "";
      // Bounds that differ from the mode are logged alongside it. A scaled desktop logs its pixel
      // size instead: bounds of 1280x720 at density 2 log "2x: 2560x1440".
      if (d.modeWidth > 0 && (d.modeWidth != d.boundsWidth || d.modeHeight != d.boundsHeight))
        LogInfo("Display %d: %s  %dx%d @%d Hz  (Windows space %dx%d)%s%s", d.windowsNumber, d.name.c_str(), d.modeWidth,
                d.modeHeight, d.refreshHz, d.boundsWidth, d.boundsHeight, primary, arcade);
      else if (d.pixelDensity > 1.0f)
        LogInfo("Display %d: %s  %dx%d @%d Hz  (%.0fx: %dx%d pixels)%s%s", d.windowsNumber, d.name.c_str(), d.boundsWidth,
                d.boundsHeight, d.refreshHz, double(d.pixelDensity), RoundHalfAway(d.boundsWidth * double(d.pixelDensity)),
                RoundHalfAway(d.boundsHeight * double(d.pixelDensity)), primary, arcade);
      else
        LogInfo("Display %d: %s  %dx%d @%d Hz%s%s", d.windowsNumber, d.name.c_str(), d.boundsWidth, d.boundsHeight, d.refreshHz,
                primary, arcade);
    }
  }
  s_displays = std::move(list);
  s_builtAt = now;
  return s_displays;
}

int GetConfiguredDisplay(const Util::Config::Node& config)
{
  // DisplayNumber is the 1-based windowsNumber. Zero, a negative value, or a number no display has
  // gives index 0.
  const int number = config["DisplayNumber"].ReadAsOr<int>(0);
  if (number <= 0)
    return 0;
  for (const DisplayInfo& display : EnumerateDisplays())
    if (display.windowsNumber == number)
      return display.index;
  return 0;
}

bool FindExclusiveArcadeMode(float rateHz, int displayIndex, PlatformDisplayMode* out, bool quiet)
{
  const uint32_t id = PlatformDisplayIdAt(displayIndex);
  const int count = PlatformFullscreenModeCount(id);
  if (count <= 0)
  {
    if (!quiet)
      LogInfo("Exclusive fullscreen: no display modes reported.");
    return false;
  }
  // The wanted rate in thousandths: 57.5242 Hz gives 57524.
  const int target = int(rateHz * 1000.0f + 0.5f);
  PlatformDisplayMode desktop;
  const bool haveDesktop = PlatformGetDesktopDisplayMode(id, desktop);
  std::string rates;
  // Pass 1 looks only at modes of the search size, pass 2 only at the desktop size, and pass 3 at
  // any size. The first pass that finds a candidate wins.
  for (int pass = 1; pass <= 3; ++pass)
  {
    int bestScore = -1;
    PlatformDisplayMode best;
    for (int i = 0; i < count; ++i)
    {
      PlatformDisplayMode mode;
      if (!PlatformGetFullscreenMode(id, i, mode))
        continue;
      if (pass == 1)
      {
        if (unsigned(mode.width) != s_searchWidth || unsigned(mode.height) != s_searchHeight)
          continue;
        // Rates seen at the search size are collected only for the failure message.
        rates += (rates.empty() ? "" : ", ") + std::to_string(RoundRate(mode.refreshHz));
      }
      else if (pass == 2 && (!haveDesktop || mode.width != desktop.width || mode.height != desktop.height))
        continue;
      const int rounded = RoundRate(mode.refreshHz);
      if (rounded != 57 && rounded != 58)
        continue;
      // Only whole rates are compared. Against 57524, 58 Hz scores 476 and 57 Hz scores 524, so 58
      // Hz wins. On equal scores the first mode listed is kept.
      const int score = std::abs(rounded * 1000 - target);
      if (bestScore < 0 || score < bestScore)
      {
        bestScore = score;
        best = mode;
      }
    }
    if (bestScore >= 0)
    {
      if (out)
        *out = best;
      return true;
    }
  }
  if (!quiet)
    LogInfo("Exclusive fullscreen: no 57/58 Hz display mode at %ux%u on display %d (rates there: %s).", s_searchWidth,
            s_searchHeight, displayIndex, rates.empty() ? "none" : rates.c_str());
  return false;
}

int HighestDisplayRefreshRate(int displayIndex)
{
  const uint32_t id = PlatformDisplayIdAt(displayIndex);
  int highest = 0;
  for (int i = 0, n = PlatformFullscreenModeCount(id); i < n; ++i)
  {
    PlatformDisplayMode mode;
    // Modes at 1 Hz or less are ignored. Rates are rounded half away from zero.
    if (PlatformGetFullscreenMode(id, i, mode) && mode.refreshHz > 1.0f)
      highest = std::max(highest, RoundHalfAway(mode.refreshHz));
  }
  PlatformDisplayMode desktop;
  // The desktop rate is used only when no fullscreen mode gave a rate. 0 means no rate is known.
  if (highest <= 0 && PlatformGetDesktopDisplayMode(id, desktop) && desktop.refreshHz > 1.0f)
    highest = RoundHalfAway(desktop.refreshHz);
  return highest;
}

bool ParseEdidRange(const std::vector<uint8_t>& edid, MonitorVrrRange& range)
{
  // Reads the four 18-byte descriptors of the EDID base block. Descriptor type 0xFD gives the
  // range limits, and type 0xFC gives the monitor name, cut at a newline and stripped of trailing
  // spaces.
  if (edid.size() < 128)
    return false;
  bool hasRange = false;
  std::string name;
  for (size_t offset : { 54u, 72u, 90u, 108u })
  {
    const uint8_t* d = edid.data() + offset;
    if (d[0] != 0 || d[1] != 0 || d[2] != 0)
      continue;
    if (d[3] == 0xFD)
    {
      const uint8_t flags = d[4];
      // Flag bits add 255 to the limits: a minimum byte of 10 with both low bits set gives 265 Hz,
      // and bit 1 alone raises only the maximum.
      range.minHz = d[5] + ((flags & 3) == 3 ? 255 : 0);
      range.maxHz = d[6] + ((flags & 2) ? 255 : 0);
      hasRange = true;
    }
    else if (d[3] == 0xFC)
    {
      name.clear();
      for (int i = 5; i <= 17 && d[i] != '\n' && d[i] != 0; ++i)
        name.push_back(char(d[i]));
      while (!name.empty() && name.back() == ' ')
        name.pop_back();
    }
  }
  if (!hasRange)
    return false;
  range.name = name.empty() ? "Display" : name;
  // Only extension blocks whose first byte is 2 are scanned. Their data blocks run from byte 4 up
  // to the offset given in byte 2, capped at 127.
  for (size_t block = 128; block + 128 <= edid.size(); block += 128)
  {
    const uint8_t* b = edid.data() + block;
    if (b[0] != 2)
      continue;
    const size_t end = b[2] < 4 ? 127 : std::min<size_t>(b[2], 127);
    for (size_t at = 4; at < end;)
    {
      const uint8_t header = b[at];
      const unsigned tag = header >> 5, length = header & 0x1F;
      // An empty header or a block running past the data ends the scan of this extension.
      if (header == 0 || length == 0 || block + at + length >= edid.size())
        break;
      if (tag == 3 && (length & 0x18) && b[at + 1] == 0x1A && b[at + 2] == 0x00 && b[at + 3] == 0x00)
      {
        range.vrrMinHz = length >= 6 ? b[at + 6] : 0;
        range.vrrMaxHz = length >= 7 ? b[at + 7] : 0;
        // The first block whose minimum is nonzero and whose maximum is not below it marks the
        // range as declaring VRR and ends the parse.
        if (range.vrrMinHz != 0 && range.vrrMaxHz >= range.vrrMinHz)
        {
          range.declaresVrr = true;
          return true;
        }
      }
      at += 1 + length;
    }
  }
  // True once a range descriptor was found, even when no VRR block is present.
  return true;
}

std::vector<MonitorVrrRange> QueryMonitorVrrRanges(const std::string& drmFolder)
{
  namespace fs = std::filesystem;
  std::vector<MonitorVrrRange> ranges;
  std::error_code error;
  std::vector<fs::path> outputs;
  // A missing folder leaves the list empty instead of throwing, because error receives the
  // failure. Paths are sorted so monitors are read and logged in a stable order.
  for (const auto& entry : fs::directory_iterator(drmFolder, error))
    outputs.push_back(entry.path());
  std::sort(outputs.begin(), outputs.end());
  for (const fs::path& output : outputs)
  {
    std::vector<uint8_t> status;
    // An output is skipped only when its status file was read and does not begin with "connected".
    // An unreadable status does not skip it.
    if (ReadWholeFile((output / "status").string(), status) &&
        std::string(status.begin(), status.end()).rfind("connected", 0) != 0)
      continue;
    std::vector<uint8_t> edid;
    if (!ReadWholeFile((output / "edid").string(), edid) || edid.size() < 128)
      continue;
    MonitorVrrRange range;
    if (ParseEdidRange(edid, range))
      ranges.push_back(range);
  }
  if (ranges.empty())
    LogInfo("Display EDID: none could be read.");
  else
  {
    std::string text;
    for (const MonitorVrrRange& r : ranges)
    {
      if (!text.empty())
        text += "; ";
      text += r.name + " " + std::to_string(r.minHz) + "-" + std::to_string(r.maxHz) + " Hz";
      if (r.declaresVrr)
        text += " (declares VRR " + std::to_string(r.vrrMinHz) + "-" + std::to_string(r.vrrMaxHz) + " Hz)";
    }
    LogInfo("Display EDID: %s.", text.c_str());
  }
  return ranges;
}

// Returns 0 when unknown, 1 when rateHz fits the monitor's range or its declared VRR range, and 2
// when it fits neither. A lone range with a lone display is paired directly. Otherwise the
// configured display's name and a range's name must match after TrimLower.
int ClassifyVrrRange(const std::vector<MonitorVrrRange>& ranges, float rateHz, const std::vector<DisplayInfo>& displays,
                     int configuredDisplay)
{
  if (ranges.empty())
    return 0;
  const MonitorVrrRange* range = nullptr;
  if (ranges.size() == 1 && displays.size() == 1)
    range = &ranges.front();
  else
  {
    auto display = std::find_if(displays.begin(), displays.end(), [&](const DisplayInfo& d) { return d.index == configuredDisplay; });
    if (display == displays.end())
      return 0;
    const std::string wanted = TrimLower(display->name);
    if (wanted.empty())
      return 0;
    for (const MonitorVrrRange& r : ranges)
      if (TrimLower(r.name) == wanted)
      {
        range = &r;
        break;
      }
    if (!range)
      return 0;
  }
  const bool hasRange = range->minHz >= 1 && range->maxHz >= 1;
  const bool hasVrr = range->declaresVrr && range->vrrMinHz >= 1 && range->vrrMaxHz >= 1;
  // For a range of 48 to 144 Hz, a rate of 57.52 returns 1 at once. For a range of 60 to 75 Hz
  // with no VRR declared, it returns 2.
  if (hasRange && rateHz >= float(range->minHz) && rateHz <= float(range->maxHz))
    return 1;
  if (!hasVrr)
    return hasRange ? 2 : 0;
  return rateHz >= float(range->vrrMinHz) && rateHz <= float(range->vrrMaxHz) ? 1 : 2;
}

void GetWindowDrawableSize(PlatformWindow* window, int* width, int* height)
{
  int pw = 0, ph = 0, w = 0, h = 0;
  // Reads both the pixel size and the logical size, because some platforms report the pixel size
  // without scaling.
  PlatformWindow::GetSizeInPixels(window, pw, ph);
  PlatformWindow::GetSize(window, w, h);
  PlatformDisplayMode desktop;
  if (PlatformGetDesktopDisplayMode(PlatformWindow::DisplayId(window), desktop) && desktop.pixelDensity > 1.0f && w > 0 && h > 0)
  {
    // On a scaled desktop the expected pixel size is the logical size times the density, so 1280
    // at 1.5 gives 1920. It replaces both reported dimensions when either reported one is smaller.
    const int ew = RoundHalfAway(w * double(desktop.pixelDensity)), eh = RoundHalfAway(h * double(desktop.pixelDensity));
    if (ew > pw || eh > ph)
    {
      pw = ew;
      ph = eh;
    }
  }
  // A pixel size below 16 in either dimension is treated as unusable, and the logical size is used
  // instead.
  if (pw < 16 || ph < 16)
  {
    pw = w;
    ph = h;
  }
  // Either output pointer may be null; only the non-null ones are written.
  if (width)
    *width = pw;
  if (height)
    *height = ph;
}
