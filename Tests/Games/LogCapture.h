/*
 * Replaces the global logger with one that formats each line and files it under debug, info or
 * errors, and puts the saved logger back when the capture is destroyed. CLogCapture owns the
 * capturing logger through a shared pointer and exposes read access, membership tests, and Clear,
 * which lets a test drop messages from its setup.
 */
#pragma once
// Installs a logger that keeps every line for the test to inspect, and puts the
// previous logger back afterwards.

#include "Core/Logger.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

class CCaptureLogger : public CLogger
{
public:
  void WriteDebug(const char* format, va_list args) override { Add(debug, format, args); }
  void WriteInfo(const char* format, va_list args) override { Add(info, format, args); }
  void WriteError(const char* format, va_list args) override { Add(errors, format, args); }

  std::vector<std::string> debug;
  std::vector<std::string> info;
  std::vector<std::string> errors;

private:
  // vsnprintf cuts a line longer than 4095 characters. Formatting uses a va_copy, so the caller's
  // args stay unconsumed.
  static void Add(std::vector<std::string>& lines, const char* format, va_list args)
  {
    char buffer[4096];
    va_list copy;
    va_copy(copy, args);
    vsnprintf(buffer, sizeof(buffer), format, copy);
    va_end(copy);
    lines.emplace_back(buffer);
  }
};

class CLogCapture
{
public:
  // m_previous is declared before m_logger, so the old logger is saved before the new one is
  // installed.
  CLogCapture() : m_previous(GetLogger()), m_logger(std::make_shared<CCaptureLogger>()) { InstallLogger(m_logger); }
  ~CLogCapture() { InstallLogger(m_previous); }
  // A copy would restore the previous logger a second time when it was destroyed.
  CLogCapture(const CLogCapture&) = delete;
  CLogCapture& operator=(const CLogCapture&) = delete;

  const std::vector<std::string>& Errors() const { return m_logger->errors; }
  const std::vector<std::string>& Info() const { return m_logger->info; }
  bool HasError(const std::string& line) const { return Contains(m_logger->errors, line); }
  bool HasInfo(const std::string& line) const { return Contains(m_logger->info, line); }
  void Clear()
  {
    m_logger->errors.clear();
    m_logger->info.clear();
    m_logger->debug.clear();
  }

private:
  static bool Contains(const std::vector<std::string>& lines, const std::string& line)
  {
    return std::find(lines.begin(), lines.end(), line) != lines.end();
  }
  std::shared_ptr<CLogger> m_previous;
  std::shared_ptr<CCaptureLogger> m_logger;
};
