#pragma once
// A logger that keeps every formatted line for the test to inspect, and a scope that
// installs one and puts the previous logger back afterwards.

#include "Core/Logger.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

class CCapturingLogger : public CLogger
{
public:
  void WriteDebug(const char* format, va_list args) override { Keep("D", debugs, format, args); }
  void WriteInfo(const char* format, va_list args) override { Keep("I", infos, format, args); }
  void WriteError(const char* format, va_list args) override { Keep("E", errors, format, args); }

  // Every line in the order written, behind its level and a space: "D ", "I " or "E ".
  std::vector<std::string> lines;
  // The same lines by level, without the prefix.
  std::vector<std::string> debugs;
  std::vector<std::string> infos;
  std::vector<std::string> errors;

  // True when a line of the level ("D", "I" or "E") is exactly text.
  bool Has(const std::string& level, const std::string& text) const
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    return std::find(lines.begin(), lines.end(), level + " " + text) != lines.end();
  }
  bool HasDebug(const std::string& text) const { return Has("D", text); }
  bool HasInfo(const std::string& text) const { return Has("I", text); }
  bool HasError(const std::string& text) const { return Has("E", text); }

  // How many lines, level prefix included, contain text anywhere.
  // Safe while other threads still log (a link's receiver, the board's workers).
  int CountLogged(const std::string& text) const
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    return static_cast<int>(std::count_if(lines.begin(), lines.end(),
                                           [&](const std::string& line) { return line.find(text) != std::string::npos; }));
  }
  bool Logged(const std::string& text) const { return CountLogged(text) > 0; }

  void Clear()
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    lines.clear();
    debugs.clear();
    infos.clear();
    errors.clear();
  }

private:
  // A logger may pass the same list on to others (CMultiLogger), so this one formats
  // from copies and leaves args unread.
  static std::string Format(const char* format, va_list args)
  {
    va_list measure;
    va_copy(measure, args);
    const int size = std::vsnprintf(nullptr, 0, format, measure);
    va_end(measure);
    if (size <= 0)
      return std::string();
    std::string text(static_cast<size_t>(size), '\0');
    va_list copy;
    va_copy(copy, args);
    std::vsnprintf(text.data(), text.size() + 1, format, copy);
    va_end(copy);
    return text;
  }

  void Keep(const char* level, std::vector<std::string>& byLevel, const char* format, va_list args)
  {
    std::string text = Format(format, args);
    // Lines may come from the board's worker threads.
    std::lock_guard<std::mutex> lock(m_mutex);
    lines.push_back(std::string(level) + " " + text);
    byLevel.push_back(std::move(text));
  }

  mutable std::mutex m_mutex;
};

// While it lives, every log line goes to its logger (reached through ->).
class CLogCapture
{
public:
  CLogCapture() : m_previous(GetLogger()), m_logger(std::make_shared<CCapturingLogger>()) { InstallLogger(m_logger); }
  ~CLogCapture() { InstallLogger(m_previous); }
  CLogCapture(const CLogCapture&) = delete;
  CLogCapture& operator=(const CLogCapture&) = delete;

  CCapturingLogger& operator*() const { return *m_logger; }
  CCapturingLogger* operator->() const { return m_logger.get(); }

private:
  std::shared_ptr<CLogger> m_previous;
  std::shared_ptr<CCapturingLogger> m_logger;
};
