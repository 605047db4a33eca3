/*
 * Builds the installed logger from the LogLevel and LogOutput settings. The result is one
 * multi-logger that joins a console error logger, then one file logger for any named files and
 * console streams, then a system logger when syslog is named.
 */
#include "Core/Config.h"
#include "Core/Logger.h"
#include "Core/TextUtil.h"

#include <map>
#include <set>
#include <sstream>

namespace
{
  std::string ReadTextSetting(const Util::Config::Node& settings, const char* key, const char* fallback)
  {
    const Util::Config::Node* node = settings.Find(key);
    return node ? node->ReadAsOr<std::string>(fallback) : std::string(fallback);
  }
}

LogSeverityResult ReadLogSeverity(const Util::Config::Node& settings)
{
  static const std::map<std::string, LogSeverity> levels = {
    { "debug", LogSeverity::Debug },
    { "info", LogSeverity::Info },
    { "error", LogSeverity::Error },
    { "all", LogSeverity::All },
  };
  // Case is ignored, so "Debug" and "DEBUG" both find Debug.
  std::string level = Util::LowerCaseCopy(ReadTextSetting(settings, "LogLevel", "info"));
  auto it = levels.find(level);
  if (it != levels.end())
    return { false, it->second };
  // An unknown level is logged through whichever logger is installed now, and
  // BuildLoggerFromConfig then returns null.
  LogError("Invalid log level: %s", level.c_str());
  return { true, LogSeverity::Info };
}

std::shared_ptr<CLogger> BuildLoggerFromConfig(const Util::Config::Node& settings)
{
  LogSeverityResult severity = ReadLogSeverity(settings);
  if (severity.failed)
    return nullptr;

  std::vector<std::shared_ptr<CLogger>> loggers{ std::make_shared<CConsoleErrorLogger>() };

  std::set<std::string> specialOutputs;
  // A set, so a name given twice is opened once, and the names reach the file logger in sorted
  // order.
  std::set<std::string> fileNames;
  std::istringstream outputs(ReadTextSetting(settings, "LogOutput", ""));
  for (const std::string& piece : SplitStreamText(outputs, ','))
  {
    // Keywords match without regard to case, but a file name keeps its own case.
    std::string key = Util::StripSpaces(Util::LowerCaseCopy(piece));
    if (key == "stdout" || key == "stderr" || key == "syslog")
      specialOutputs.insert(key);
    else if (!key.empty())
      fileNames.insert(Util::StripSpaces(piece));
  }

  std::vector<FILE*> consoleStreams;
  if (specialOutputs.count("stdout"))
    consoleStreams.push_back(stdout);
  if (specialOutputs.count("stderr"))
    consoleStreams.push_back(stderr);
  // Naming only stdout or stderr still makes a file logger, which writes lines at the severity
  // threshold.
  if (!fileNames.empty() || !consoleStreams.empty())
    loggers.push_back(std::make_shared<CFileLogger>(severity.severity,
                                                    std::vector<std::string>(fileNames.begin(), fileNames.end()),
                                                    consoleStreams));
  if (specialOutputs.count("syslog"))
    loggers.push_back(std::make_shared<CSystemLogger>(severity.severity));
  return std::make_shared<CMultiLogger>(std::move(loggers));
}
