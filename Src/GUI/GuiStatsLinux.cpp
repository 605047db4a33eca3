/*
 * Parses the Linux text sources of the statistics readout. These are the CPU model name, kernel
 * CPU lists, cpufreq values in kHz, /proc/stat time counters, powercap energy counters and statm
 * page counts. It also turns two samples into a load percentage or watts. Each reader reports
 * failure through its return value. Numbers go through ParseUnsigned, which accepts only decimal
 * digits with whitespace around them.
 */
#include "GUI/GuiStatsLinux.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <sstream>

namespace
{
std::string Trim(const std::string& text)
{
  const size_t first = text.find_first_not_of(" \t\r\n");
  if (first == std::string::npos)
    return std::string();
  const size_t last = text.find_last_not_of(" \t\r\n");
  return text.substr(first, last - first + 1);
}

bool ReadFirstLine(const std::filesystem::path& file, std::string& line)
{
  std::ifstream in(file);
  line.clear();
  // False when the file cannot be opened or has no line; the line is cleared first either way.
  return in && static_cast<bool>(std::getline(in, line));
}

// After trimming only digits are accepted (no sign, inner spaces or hex), and errno rejects values
// beyond 64 bits.
bool ParseUnsigned(const std::string& text, uint64_t& value)
{
  const std::string trimmed = Trim(text);
  if (trimmed.empty() || !std::all_of(trimmed.begin(), trimmed.end(), [](char c) { return c >= '0' && c <= '9'; }))
    return false;
  errno = 0;
  char* end = nullptr;
  value = std::strtoull(trimmed.c_str(), &end, 10);
  return errno == 0 && end && *end == '\0';
}
} // namespace

std::string ReadCpuName(const std::filesystem::path& cpuinfo)
{
  std::ifstream in(cpuinfo);
  std::string line;
  while (std::getline(in, line))
  {
    const size_t colon = line.find(':');
    // The first "model name" line is used; every core repeats it.
    if (colon == std::string::npos || Trim(line.substr(0, colon)) != "model name")
      continue;
    std::string name = Trim(line.substr(colon + 1));
    if (name.size() > 95)
      name.resize(95);
    return name;
  }
  return std::string();
}

// Reads the kernel's list format of comma-separated numbers and inclusive ranges: "0-3,8" gives
// 0,1,2,3,8. Any bad part empties the result and returns false, as an empty text also does.
bool ParseCpuList(const std::string& text, std::vector<int>& cpus)
{
  cpus.clear();
  const std::string trimmed = Trim(text);
  size_t start = 0;
  // A trailing comma leaves an empty last part, which fails to parse and rejects the whole list.
  while (!trimmed.empty() && start <= trimmed.size())
  {
    size_t end = trimmed.find(',', start);
    if (end == std::string::npos)
      end = trimmed.size();
    const std::string part = trimmed.substr(start, end - start);
    const size_t dash = part.find('-');
    uint64_t first = 0;
    uint64_t last = 0;
    const bool ok = dash == std::string::npos
                      ? ParseUnsigned(part, first) && (last = first, true)
                      : ParseUnsigned(part.substr(0, dash), first) && ParseUnsigned(part.substr(dash + 1), last);
    // A range backwards or beyond any machine's processors is a broken file.
    if (!ok || last < first || last > 65535)
    {
      cpus.clear();
      return false;
    }
    for (uint64_t cpu = first; cpu <= last; ++cpu)
      cpus.push_back(static_cast<int>(cpu));
    start = end + 1;
  }
  return !cpus.empty();
}

bool ReadCpuList(const std::filesystem::path& file, std::vector<int>& cpus)
{
  std::string line;
  if (!ReadFirstLine(file, line))
  {
    cpus.clear();
    return false;
  }
  return ParseCpuList(line, cpus);
}

uint32_t ReadCpufreqMhz(const std::filesystem::path& file)
{
  std::string line;
  uint64_t khz = 0;
  if (!ReadFirstLine(file, line) || !ParseUnsigned(line, khz) || khz > 1000000000ull)
    return 0;
  // kHz to MHz, rounded: 2399999 kHz gives 2400. Values above 10^9 kHz are refused, so the result
  // fits in 32 bits.
  return static_cast<uint32_t>((khz + 500) / 1000);
}

// Sums idle (the fourth and fifth fields) and the total of up to eight fields over the listed cpuN
// lines. With an empty list it uses the aggregate cpu line only. Lines with fewer than four
// numbers are skipped.
bool ReadCpuTimes(const std::filesystem::path& stat, const std::vector<int>& cpus, uint64_t& idle, uint64_t& total)
{
  idle = total = 0;
  std::ifstream in(stat);
  std::string line;
  bool found = false;
  while (std::getline(in, line))
  {
    if (!line.starts_with("cpu"))
      continue;
    std::istringstream fields(line);
    std::string label;
    fields >> label;
    if (cpus.empty())
    {
      if (label != "cpu")
        continue;
    }
    else
    {
      uint64_t number = 0;
      if (!ParseUnsigned(label.substr(3), number) ||
          std::find(cpus.begin(), cpus.end(), static_cast<int>(number)) == cpus.end())
        continue;
    }
    uint64_t value[8] = {};
    int read = 0;
    while (read < 8 && fields >> value[read])
      ++read;
    if (read < 4)
      continue;
    idle += value[3] + value[4];
    for (int i = 0; i < read; ++i)
      total += value[i];
    found = true;
    if (cpus.empty())
      break;
  }
  return found;
}

bool CpuLoadPercent(uint64_t previousIdle, uint64_t previousTotal, uint64_t idle, uint64_t total, int& percent)
{
  // When no ticks passed or the counters went back, there is no result.
  if (total <= previousTotal)
    return false;
  // Example: 1000 ticks since the previous sample, 250 of them idle, give 75%.
  const double busyShare = 1.0 - static_cast<double>(idle - std::min(idle, previousIdle)) /
                                     static_cast<double>(total - previousTotal);
  percent = static_cast<int>(std::clamp(busyShare, 0.0, 1.0) * 100.0 + 0.5);
  return true;
}

std::vector<int> FastestCpus(const std::vector<uint32_t>& nominalMhz)
{
  std::vector<int> fastest;
  // Returns every CPU sharing the highest nominal frequency, or none when all are zero or unknown.
  const uint32_t top = nominalMhz.empty() ? 0 : *std::max_element(nominalMhz.begin(), nominalMhz.end());
  if (top == 0)
    return fastest;
  for (size_t i = 0; i < nominalMhz.size(); ++i)
    if (nominalMhz[i] == top)
      fastest.push_back(static_cast<int>(i));
  return fastest;
}

bool ReadEnergyMicrojoules(const std::filesystem::path& file, uint64_t& microjoules)
{
  std::string line;
  return ReadFirstLine(file, line) && ParseUnsigned(line, microjoules);
}

// Allows one wrap at the counter's range: previous 990, current 10 and range 1000 give 20 µJ. A
// drop with no range, or with previous beyond the range, is refused.
bool EnergyToWatts(uint64_t previous, uint64_t current, uint64_t range, double elapsedSeconds, double& watts)
{
  if (elapsedSeconds <= 0.0)
    return false;
  uint64_t used = 0;
  if (current >= previous)
    used = current - previous;
  else if (range > 0 && previous <= range)
    used = range - previous + current;
  else
    return false;
  watts = static_cast<double>(used) / 1e6 / elapsedSeconds;
  return true;
}

bool ReadResidentBytes(const std::filesystem::path& statm, uint64_t pageSize, uint64_t& bytes)
{
  std::ifstream in(statm);
  uint64_t size = 0;
  uint64_t resident = 0;
  // The first statm field, total size, is read past; the second is resident pages.
  if (!(in >> size >> resident))
    return false;
  bytes = resident * pageSize;
  return true;
}
