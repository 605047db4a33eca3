#pragma once
// The machine figures of the statistics readout as Linux tells them: /proc, cpufreq and
// powercap. Each reader takes its file so that it can be pointed elsewhere.

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

// The first "model name" of /proc/cpuinfo, blanks trimmed; empty when there is none.
std::string ReadCpuName(const std::filesystem::path& cpuinfo);
// A kernel CPU list such as "0-3,8,10-11"; false (and empty) when it cannot be read or parsed.
bool ReadCpuList(const std::filesystem::path& file, std::vector<int>& cpus);
bool ParseCpuList(const std::string& text, std::vector<int>& cpus);
// A cpufreq value (kHz) as MHz rounded to nearest; 0 when unreadable.
uint32_t ReadCpufreqMhz(const std::filesystem::path& file);

// Idle and total jiffies from /proc/stat: the "cpu" line, or the sum of the listed "cpuN"
// lines. Idle counts iowait; total is user + nice + system + idle + iowait + irq + softirq +
// steal (guest time is already inside user).
bool ReadCpuTimes(const std::filesystem::path& stat, const std::vector<int>& cpus, uint64_t& idle, uint64_t& total);
// Load between two samples, 0..100 rounded; false when the total did not move.
bool CpuLoadPercent(uint64_t previousIdle, uint64_t previousTotal, uint64_t idle, uint64_t total, int& percent);

// The logical processors with the highest nominal clock; none when no clock is known.
std::vector<int> FastestCpus(const std::vector<uint32_t>& nominalMhz);

// A powercap energy counter in microjoules.
bool ReadEnergyMicrojoules(const std::filesystem::path& file, uint64_t& microjoules);
// Watts between two energy readings taken elapsedSeconds apart; the counter wraps at range
// (when range is 0 a decrease gives no figure). False when no figure can be given.
bool EnergyToWatts(uint64_t previous, uint64_t current, uint64_t range, double elapsedSeconds, double& watts);

// The resident set of /proc/self/statm (its second field) in bytes.
bool ReadResidentBytes(const std::filesystem::path& statm, uint64_t pageSize, uint64_t& bytes);
