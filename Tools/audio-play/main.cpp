// audio-play: opens the host audio output with the default settings (and overrides), plays
// sine tones on the four source channels for some frames, paced by the output's fullness as
// the board's sound thread is, and reports channels, samples, run counts and the recording.

#include "Core/Config.h"
#include "Core/DefaultSettings.h"
#include "Core/Logger.h"
#include "Core/Thread.h"
#include "Sound/Output/AudioOutput.h"
#include "Sound/Output/AudioOutputDevice.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <numbers>
#include <string>
#include <utility>
#include <vector>

namespace
{
  struct Tone
  {
    // Index into the four buffers and sums; ParseTone only sets values 0 to 3.
    int source; // 0 FL, 1 FR, 2 RL, 3 RR
    double hz;
    double amplitude;
  };

  // Exit code 2 marks a command-line error, distinct from 1 for an output that would not open.
  int Usage()
  {
    fprintf(stderr, "Usage: audio-play [--frames N] [--audio-type T] [--flip] [--name TEXT] [--set KEY=VALUE]... "
                    "[--tone SRC:HZ:AMP]... [--stall FRAME:MS]...\n  SRC is FL, FR, RL or RR; AMP in 16-bit scale (full scale 32768); a stall stops "
                    "producing for MS milliseconds before FRAME (forcing under-runs)\n");
    return 2;
  }

  bool ParseLong(const std::string& text, long& value)
  {
    char* end = nullptr;
    value = strtol(text.c_str(), &end, 10);
    // The whole text must be consumed in base 10: "12x" and an empty string are rejected.
    return !text.empty() && *end == 0;
  }

  bool ParseDouble(const std::string& text, double& value)
  {
    char* end = nullptr;
    value = strtod(text.c_str(), &end);
    // Also rejects inf and nan, which strtod would otherwise accept.
    return !text.empty() && *end == 0 && std::isfinite(value);
  }

  // Needs two colons; for example FL:440:8000 gives source 0, 440 Hz and amplitude 8000, while
  // FL:1:2:3 fails because 2:3 is not a number.
  bool ParseTone(const std::string& text, Tone& tone)
  {
    const size_t first = text.find(':');
    const size_t second = first == std::string::npos ? first : text.find(':', first + 1);
    if (second == std::string::npos)
      return false;
    static const char* const kSources[] = { "FL", "FR", "RL", "RR" };
    const std::string source = text.substr(0, first);
    tone.source = -1;
    for (int i = 0; i < 4; i++)
      if (source == kSources[i])
        tone.source = i;
    return tone.source >= 0 && ParseDouble(text.substr(first + 1, second - first - 1), tone.hz) &&
           ParseDouble(text.substr(second + 1), tone.amplitude);
  }

  // Settings given on the command line are text, as from the settings file: the tree
  // converts them to each key's declared type.
  bool ApplySetting(Util::Config::Node& root, const std::string& assignment)
  {
    const size_t equals = assignment.find('=');
    if (equals == std::string::npos || equals == 0)
      return false;
    // The key is the text before the first '=' and the value everything after, so the value may
    // itself contain '='; an empty key was rejected above.
    root.StoreAt<std::string>(assignment.substr(0, equals), assignment.substr(equals + 1));
    return true;
  }
}

int main(int argc, char** argv)
{
  long frames = 120;
  long audioType = 3;
  bool flip = false;
  std::string name = "audio-play";
  std::vector<std::string> settings;
  std::vector<Tone> tones;
  std::vector<std::pair<long, long>> stalls;
  for (int i = 1; i < argc; i++)
  {
    const std::string arg = argv[i];
    // An option that needs a value but comes last falls through to Usage.
    const bool hasValue = i + 1 < argc;
    if (arg == "--flip")
      flip = true;
    else if (arg == "--frames" && hasValue)
    {
      if (!ParseLong(argv[++i], frames) || frames < 0)
        return Usage();
    }
    else if (arg == "--audio-type" && hasValue)
    {
      if (!ParseLong(argv[++i], audioType))
        return Usage();
    }
    else if (arg == "--name" && hasValue)
      name = argv[++i];
    else if (arg == "--set" && hasValue)
      settings.push_back(argv[++i]);
    else if (arg == "--stall" && hasValue)
    {
      const std::string text = argv[++i];
      const size_t colon = text.find(':');
      long at = 0, ms = 0;
      // Both the frame and the delay must be non-negative whole numbers.
      if (colon == std::string::npos || !ParseLong(text.substr(0, colon), at) || !ParseLong(text.substr(colon + 1), ms) ||
          at < 0 || ms < 0)
        return Usage();
      stalls.emplace_back(at, ms);
    }
    else if (arg == "--tone" && hasValue)
    {
      Tone tone{};
      if (!ParseTone(argv[++i], tone))
      {
        fprintf(stderr, "audio-play: bad tone '%s' (expected SRC:HZ:AMP)\n", argv[i]);
        return 2;
      }
      tones.push_back(tone);
    }
    else
      return Usage();
  }

  Util::Config::Node config = BuildDefaultSettings();
  // Stored before the user's settings so a --set LogOutput=... can override it.
  config.StoreAt<std::string>("LogOutput", "stdout");
  for (const std::string& assignment : settings)
  {
    if (!ApplySetting(config, assignment))
    {
      fprintf(stderr, "audio-play: bad setting '%s' (expected KEY=VALUE)\n", assignment.c_str());
      return 2;
    }
  }
  // The console error logger is installed first so failures while building the configured logger
  // are still reported; it is replaced only if the config yields a logger.
  InstallLogger(std::make_shared<CConsoleErrorLogger>());
  if (auto logger = BuildLoggerFromConfig(config))
    InstallLogger(logger);

  // The game's audio type and recording name are set before the output is opened.
  AudioOutputSetGameAudioType(static_cast<int>(audioType));
  AudioOutputSetRecordingName(name);
  if (AudioOutputOpen(config) != 0)
  {
    fprintf(stderr, "audio-play: the audio output could not be opened\n");
    return 1;
  }

  std::vector<float> buffers[4];
  for (auto& buffer : buffers)
    buffer.resize(1024);
  unsigned long long submitted = 0;
  for (long frame = 0; frame < frames; frame++)
  {
    // Several stalls at the same frame run one after another, adding their delays.
    for (const auto& stall : stalls)
      if (stall.first == frame)
        DelayMs(static_cast<uint32_t>(stall.second));
    // Waits while the output is full, so production is paced by the device draining rather than by
    // a fixed clock.
    while (AudioOutputIsBufferFull())
      DelayMs(1);
    const int n = AudioOutputSamplesThisFrame();
    for (auto& buffer : buffers)
      std::fill(buffer.begin(), buffer.begin() + n, 0.0f);
    for (int k = 0; k < n; k++)
    {
      // t is the running sample index, so each sine's phase continues across frames instead of
      // restarting.
      const double t = static_cast<double>(submitted + static_cast<unsigned long long>(k));
      double sums[4] = {};
      for (const Tone& tone : tones)
        sums[tone.source] += tone.amplitude * std::sin(2.0 * std::numbers::pi * tone.hz * t / 44100.0);
      for (int source = 0; source < 4; source++)
        buffers[source][static_cast<size_t>(k)] = static_cast<float>(sums[source]);
    }
    AudioOutputSubmitFrame(static_cast<unsigned>(n), buffers[0].data(), buffers[1].data(), buffers[2].data(),
                           buffers[3].data(), flip);
    submitted += static_cast<unsigned long long>(n);
  }

  // Let the device play out what is buffered: the first under-run marks the end.
  unsigned underrunsAtEnd = 0;
  // The under-run count at the end of production is the baseline; the next under-run means the
  // buffered audio has played out, and 2000 ms caps the wait.
  AudioOutputGetRunCounts(&underrunsAtEnd, nullptr);
  const uint32_t start = TicksMs();
  for (;;)
  {
    unsigned underruns = 0;
    AudioOutputGetRunCounts(&underruns, nullptr);
    if (underruns > underrunsAtEnd || TicksMs() - start >= 2000)
      break;
    DelayMs(1);
  }

  // Status and the recording path are read while the output is still open.
  AudioOutputStatus status;
  AudioOutputGetStatus(&status);
  const std::string recording = AudioOutputRecordingPath();
  AudioOutputClose();
  unsigned underruns = 0, overruns = 0;
  // The run counts are read after closing so the report holds the final totals.
  AudioOutputGetRunCounts(&underruns, &overruns);
  printf("audio-play: channels=%d samples=%llu underruns=%u overruns=%u recording=%s\n", status.channels, submitted,
         underruns, overruns, recording.c_str());
  return 0;
}
