/*
 * Turns the program's arguments into a config node of settings and a few request flags, and prints
 * the help text. ParseProgramArguments hands each argument to ParseArgument, which tries, in
 * order: ROM set names, "name=value" valued options stored as strings, exact switches stored as
 * booleans, valued options given without a value, and then ParseSpecialOption for help,
 * resolution, window position, refresh-rate mode, integer options and print requests. A bad
 * argument logs an error and sets settings.error, but parsing goes on, so every mistake is
 * reported in one run. PrintUsage reads BuildDefaultSettings, so the defaults it shows follow the
 * settings this build starts from.
 */
#include "Session/CommandLine.h"

#include "Core/DefaultSettings.h"
#include "Core/Logger.h"
#include "Core/StartupPaths.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <memory>
#include <string_view>

namespace
{
  // An option written "name=value" whose whole value is stored unchecked, as a string, under key.
  struct ValuedOption
  {
    const char* option;
    const char* key;
  };

  // Searched linearly by exact name. A name from this table given without "=" is refused as
  // needing an argument rather than reported as unknown.
  constexpr ValuedOption kValuedOptions[] = {
    { "-game-xml-file", "GameXMLFile" },
    { "-load-state", "InitStateFile" },
    { "-benchmark-seconds", "BenchmarkSeconds" },
    { "-ppc-frequency", "PowerPCFrequency" },
    { "-ppc-mode", "PowerPCMode" },
    { "-crosshairs", "Crosshairs" },
    { "-crosshair-style", "CrosshairStyle" },
    { "-vert-shader", "VertexShader" },
    { "-frag-shader", "FragmentShader" },
    { "-sound-volume", "SoundVolume" },
    { "-music-volume", "MusicVolume" },
    { "-balance", "Balance" },
    { "-channels", "NbSoundChannels" },
    { "-soundfreq", "SoundFreq" },
    { "-refresh-rate", "RefreshRate" },
    { "-exclusive-refresh-rate", "ExclusiveRefreshRate" },
    { "-display", "DisplayNumber" },
    { "-input-system", "InputSystem" },
    { "-preset", "ControlPresetCLI" },
    { "-vulkan-device", "VulkanDevice" },
    { "-audio-device", "AudioDevice" },
    { "-record-wav-format", "RecordWavFormat" },
    { "-outputs", "Outputs" },
    { "-log-output", "LogOutput" },
    { "-log-level", "LogLevel" },
  };

  // An option written alone that stores the fixed boolean value under key.
  struct Switch
  {
    const char* option;
    const char* key;
    bool value;
  };

  // Several options share one key with opposite values: -window and -fullscreen both set
  // FullScreen, and -legacy3d clears Div3OEngine rather than setting a key of its own.
  constexpr Switch kSwitches[] = {
    { "-threads", "MultiThreaded", true },
    { "-no-threads", "MultiThreaded", false },
    { "-gpu-multi-threaded", "GPUMultiThreaded", true },
    { "-no-gpu-thread", "GPUMultiThreaded", false },
    { "-async-sound", "AsyncSoundBoardThread", true },
    { "-sync-sound", "AsyncSoundBoardThread", false },
    { "-window", "FullScreen", false },
    { "-fullscreen", "FullScreen", true },
    { "-borderless", "BorderlessWindow", true },
    { "-exclusive-fullscreen", "ExclusiveFullscreen", true },
    { "-show-console", "ShowConsole", true },
    { "-no-wide-screen", "WideScreen", false },
    { "-wide-screen", "WideScreen", true },
    { "-stretch", "Stretch", true },
    { "-no-stretch", "Stretch", false },
    { "-wide-bg", "WideBackground", true },
    { "-no-wide-bg", "WideBackground", false },
    { "-no-multi-texture", "MultiTexture", false },
    { "-multi-texture", "MultiTexture", true },
    { "-throttle", "Throttle", true },
    { "-no-throttle", "Throttle", false },
    { "-benchmark", "Benchmark", true },
    { "-no-benchmark", "Benchmark", false },
    { "-vsync", "VSync", true },
    { "-no-vsync", "VSync", false },
    { "-show-fps", "ShowFrameRate", true },
    { "-no-fps", "ShowFrameRate", false },
    { "-div3o", "Div3OEngine", true },
    { "-quad-rendering", "QuadRendering", true },
    { "-legacy3d", "Div3OEngine", false },
    { "-vulkan3d", "Vulkan3DEngine", true },
    { "-vk-validation", "VkValidation", true },
    { "-no-flip-stereo", "FlipStereo", false },
    { "-flip-stereo", "FlipStereo", true },
    { "-sound", "EmulateSound", true },
    { "-no-sound", "EmulateSound", false },
    { "-dsb", "EmulateDSB", true },
    { "-no-dsb", "EmulateDSB", false },
    { "-upmix-51", "SurroundUpmix51", true },
    { "-no-upmix-51", "SurroundUpmix51", false },
    { "-record-wav", "RecordWav", true },
    { "-no-record-wav", "RecordWav", false },
    { "-legacy-scsp", "LegacySoundDSP", true },
    { "-new-scsp", "LegacySoundDSP", false },
    { "-no-white-flash", "NoWhiteFlash", true },
    { "-white-flash", "NoWhiteFlash", false },
    { "-net", "Network", true },
    { "-no-net", "Network", false },
    { "-simulate-netboard", "SimulateNet", true },
    { "-emulate-netboard", "SimulateNet", false },
    { "-no-force-feedback", "ForceFeedback", false },
    { "-force-feedback", "ForceFeedback", true },
    { "-dump-memory", "DumpMemory", true },
    { "-dump-textures", "DumpTextures", true },
  };

  // The single-precision value of the board's true refresh rate.
  constexpr float kTrueRefreshRate = 57.524158f;

  // Compares only the part before '=', so "-log-level=debug" is looked up as "-log-level". Returns
  // null when no entry matches.
  const ValuedOption* FindValuedOption(std::string_view name)
  {
    for (const ValuedOption& option : kValuedOptions)
    {
      if (name == option.option)
        return &option;
    }
    return nullptr;
  }

  // Compares the whole argument, so "-vsync=1" is not a switch and falls through to the later
  // checks.
  const Switch* FindSwitch(std::string_view name)
  {
    for (const Switch& entry : kSwitches)
    {
      if (name == entry.option)
        return &entry;
    }
    return nullptr;
  }

  size_t CountParts(std::string_view arg)
  {
    // Number of '='-separated pieces: "-res=496,384" gives 2, "-a=b=c" gives 3, and "-gui" gives
    // 1.
    return static_cast<size_t>(std::count(arg.begin(), arg.end(), '=')) + 1;
  }

  // A whole decimal integer within [minimum, maximum]: digits after an optional minus sign,
  // nothing before or after them (as "-res" reads its sizes), so that "3x" or a value that
  // would wrap is refused, not misread.
  bool ReadWholeInteger(std::string_view text, long long minimum, long long maximum, long long& value)
  {
    const bool negative = !text.empty() && text.front() == '-';
    if (negative)
      text.remove_prefix(1);
    // Up to 18 digits keep magnitude below 10^18, well inside long long, so the loop cannot
    // overflow. Range limits are applied only afterwards.
    if (text.empty() || text.size() > 18)
      return false;
    long long magnitude = 0;
    for (char c : text)
    {
      if (c < '0' || c > '9')
        return false;
      magnitude = magnitude * 10 + (c - '0');
    }
    value = negative ? -magnitude : magnitude;
    // With range 0 to 6, "-5" reads as -5 and fails here, and "7" fails too. value is written even
    // when false is returned.
    return value >= minimum && value <= maximum;
  }

  // The value after "option=" of an argument with exactly one "=".
  bool OptionValue(std::string_view arg, std::string_view option, std::string_view& value)
  {
    // A second '=' or nothing after the name fails here. "-res" alone gives one part and is
    // refused.
    if (CountParts(arg) != 2 || arg.size() <= option.size() || arg[option.size()] != '=')
      return false;
    value = arg.substr(option.size() + 1);
    return true;
  }

  // Bounds that let a read value be cast to int without wrapping.
  constexpr long long kIntMin = std::numeric_limits<int>::min();
  constexpr long long kIntMax = std::numeric_limits<int>::max();

  // A size is 1 to 16384 written in plain decimal digits, nothing else.
  bool ReadSize(std::string_view text, unsigned& value)
  {
    if (text.empty() || text.size() > 5)
      return false;
    value = 0;
    for (char c : text)
    {
      if (c < '0' || c > '9')
        return false;
      value = value * 10 + static_cast<unsigned>(c - '0');
    }
    return value >= 1 && value <= 16384;
  }

  // Called only after IsOptionForm has matched "-res", so the first four characters are always
  // "-res". "-res=496,384" gives 496 by 384. "-res=496" has no comma and fails. "-res=1,2,3" fails
  // because "2,3" is not a size.
  bool ParseResolution(std::string_view arg, unsigned& width, unsigned& height)
  {
    if (CountParts(arg) != 2)
      return false;
    std::string_view rest = arg.substr(std::strlen("-res"));
    if (rest.empty() || rest.front() != '=')
      return false;
    rest.remove_prefix(1);
    const size_t comma = rest.find(',');
    if (comma == std::string_view::npos)
      return false;
    return ReadSize(rest.substr(0, comma), width) && ReadSize(rest.substr(comma + 1), height);
  }

  // Options of the form name=integer. The value is kept as given: the merge over the
  // defaults checks it against the key's range or allowed values, as it checks the file's,
  // and says so when it changes it.
  struct IntegerOption
  {
    const char* option;
    const char* key;
    // The message logged when the value is missing or not a whole int.
    const char* error;
  };

  constexpr IntegerOption kIntegerOptions[] = {
    { "-ss", "Supersampling", "'-ss' requires an integer argument (e.g., '-ss=2')." },
    { "-crtcolors", "CRTcolors", "'-crtcolors' requires an integer argument (e.g., '-crtcolors=1')." },
    { "-upscalemode", "UpscaleMode", "'-upscalemode' requires an integer argument (e.g., '-upscalemode=1')." },
  };

  // True when the argument is the option alone or the option followed by '='.
  bool IsOptionForm(std::string_view arg, std::string_view option)
  {
    if (arg == option)
      return true;
    // "-ss=2" matches "-ss", but "-ssx" does not, so a longer option sharing a prefix is not
    // captured.
    return arg.size() > option.size() && arg.substr(0, option.size()) == option && arg[option.size()] == '=';
  }

  // The special options; false when the argument is none of them.
  bool ParseSpecialOption(CommandLineSettings& settings, const std::string& arg)
  {
    Util::Config::Node& config = settings.config;
    if (arg == "-?" || arg == "-h" || arg == "-help" || arg == "--help")
    {
      settings.showHelp = true;
      return true;
    }
    if (arg == "-gui")
    {
      settings.openGui = true;
      return true;
    }
    // Shortcuts that store the same RefreshRateMode numbers that -refresh-rate-mode accepts:
    // -vrr-1x stores 0, and -vrr-2x through -vrr-8x store 3 to 6.
    static constexpr std::pair<const char*, int> kVrrModes[] = {
      { "-vrr-1x", 0 }, { "-vrr-2x", 3 }, { "-vrr-3x", 4 }, { "-vrr-4x", 5 }, { "-vrr-8x", 6 },
    };
    for (const auto& [option, mode] : kVrrModes)
    {
      if (arg == option)
      {
        config.StoreAt("RefreshRateMode", mode);
        return true;
      }
    }
    if (IsOptionForm(arg, "-refresh-rate-mode"))
    {
      std::string_view text;
      long long mode = 0;
      // Only a single whole number from 0 to 6 is stored. A bare "-refresh-rate-mode" or "=7" logs
      // the range and marks an error.
      if (OptionValue(arg, "-refresh-rate-mode", text) && ReadWholeInteger(text, 0, 6, mode))
        config.StoreAt("RefreshRateMode", static_cast<int>(mode));
      else
      {
        LogError("'-refresh-rate-mode' takes 0-6 (0=arcade, 1=auto, 2=fixed, 3..6 = 2x/3x/4x/8x).");
        settings.error = true;
      }
      return true;
    }
    if (arg == "-print-games")
    {
      settings.printGames = true;
      return true;
    }
    if (IsOptionForm(arg, "-res"))
    {
      unsigned width = 0;
      unsigned height = 0;
      if (ParseResolution(arg, width, height))
      {
        // The resolution is stored as text, while the window position below is stored as int.
        config.StoreAt("XResolution", std::to_string(width));
        config.StoreAt("YResolution", std::to_string(height));
      }
      else
      {
        LogError("'-res' requires both a width and height (e.g., '-res=496,384').");
        settings.error = true;
      }
      return true;
    }
    if (IsOptionForm(arg, "-window-pos"))
    {
      std::string_view text;
      long long x = 0;
      long long y = 0;
      const bool valued = OptionValue(arg, "-window-pos", text);
      // The comma is searched for only when the argument carried exactly one value. Negative
      // numbers are accepted, so "-window-pos=-1920,0" places the window at x -1920.
      const size_t comma = valued ? text.find(',') : std::string_view::npos;
      if (comma != std::string_view::npos && ReadWholeInteger(text.substr(0, comma), kIntMin, kIntMax, x) &&
          ReadWholeInteger(text.substr(comma + 1), kIntMin, kIntMax, y))
      {
        config.StoreAt("WindowXPosition", static_cast<int>(x));
        config.StoreAt("WindowYPosition", static_cast<int>(y));
      }
      else
      {
        LogError("'-window-pos' requires both an X and Y position (e.g., '-window-pos=10,0').");
        settings.error = true;
      }
      return true;
    }
    // The first matching entry handles the argument. Any int is taken here, and the range is
    // checked later, as the struct's comment says.
    for (const IntegerOption& option : kIntegerOptions)
    {
      if (!IsOptionForm(arg, option.option))
        continue;
      std::string_view text;
      long long value = 0;
      if (OptionValue(arg, option.option, text) && ReadWholeInteger(text, kIntMin, kIntMax, value))
        config.StoreAt(option.key, static_cast<int>(value));
      else
      {
        LogError("%s", option.error);
        settings.error = true;
      }
      return true;
    }
    if (arg == "-true-hz")
    {
      // Stored as a float, whereas "-refresh-rate=<hz>" from the valued table stores the value as
      // a string.
      config.StoreAt("RefreshRate", kTrueRefreshRate);
      return true;
    }
    if (arg == "-print-gl-info")
    {
      settings.printGLInfo = true;
      return true;
    }
    if (arg == "-config-inputs")
    {
      settings.configInputs = true;
      return true;
    }
    if (arg == "-print-inputs")
    {
      settings.printInputs = true;
      return true;
    }
    return false;
  }

  // Checks run in a fixed order. A ROM name, a valued option or a switch is settled before any
  // special option is tried, so a special option must not share a name with a table entry.
  void ParseArgument(CommandLineSettings& settings, const std::string& arg)
  {
    // Anything not starting with '-' is a ROM set, including an empty string, which is what a null
    // argv entry becomes.
    if (arg.empty() || arg.front() != '-')
    {
      settings.roms.push_back(arg);
      return;
    }
    // Splits at the first '=' only. The rest, even if it holds further '=' signs, is the value.
    const size_t equals = arg.find('=');
    if (equals != std::string::npos)
    {
      const std::string name = arg.substr(0, equals);
      const std::string value = arg.substr(equals + 1);
      // Applies to every "name=" form, not just valued options: "-res=" is reported as a blank
      // argument to '-res'.
      if (value.empty())
      {
        LogError("Argument to '%s' cannot be blank.", name.c_str());
        settings.error = true;
        return;
      }
      if (const ValuedOption* option = FindValuedOption(name))
      {
        settings.config.StoreAt(option->key, value);
        return;
      }
    }
    if (const Switch* entry = FindSwitch(arg))
    {
      settings.config.StoreAt(entry->key, entry->value);
      return;
    }
    // A valued option given bare, such as "-log-level", is an error. A bare integer or -res option
    // instead reaches ParseSpecialOption and logs its own message.
    if (FindValuedOption(arg))
    {
      LogError("'%s' requires an argument.", arg.c_str());
      settings.error = true;
      return;
    }
    if (ParseSpecialOption(settings, arg))
      return;
    // Not ignored: the run ends with 1 once every argument has been read.
    LogError("Unknown option %s; `kestrel -help` lists the options.", arg.c_str());
    settings.error = true;
  }
}

// Seeds LogOutput and LogLevel before any argument is read, so these keys exist even when the
// command line never names them.
CommandLineSettings::CommandLineSettings() : config("CommandLine")
{
  config.StoreAt("LogOutput", DefaultLogOutput);
  config.StoreAt("LogLevel", std::string("info"));
}

// Leaves openGui, error, roms and config as they are; only the print and configure requests are
// dropped.
void CommandLineSettings::ClearOneShotRequests()
{
  showHelp = false;
  printGames = false;
  printGLInfo = false;
  configInputs = false;
  printInputs = false;
}

// -gui always needs a window. -print-inputs counts as print-only just when no ROM set is named and
// -config-inputs is absent: "-print-inputs game.zip" gives false.
bool CommandLineSettings::OnlyPrints() const
{
  if (openGui)
    return false;
  return showHelp || printGames || printGLInfo || (printInputs && roms.empty() && !configInputs);
}

// Starts at 1 to skip the program name. A null entry is parsed as an empty string. The same
// settings object is returned so the call can be chained.
CommandLineSettings& ParseProgramArguments(CommandLineSettings& settings, int argc, const char* const argv[])
{
  for (int i = 1; i < argc; ++i)
    ParseArgument(settings, argv[i] ? std::string(argv[i]) : std::string());
  return settings;
}

namespace
{
  // A switch's description, marked "[Default]" when the default settings give its key the
  // value the switch stores, so that the mark follows the defaults this build runs with.
  void PrintSwitch(const Util::Config::Node& defaults, const char* line, const char* key, bool value)
  {
    // The fallback is the opposite of value, so a key missing from the defaults never earns the
    // mark. With VSync defaulting to true, "-vsync" is marked and "-no-vsync" is not.
    const bool isDefault = defaults.At(key).ReadAsOr<bool>(!value) == value;
    std::printf("%s%s\n", line, isDefault ? " [Default]" : "");
  }
}

// Builds a fresh set of defaults on each call. A key missing from them prints 0, or an empty
// string, in its "[Default: ...]" field.
void PrintUsage()
{
  const Util::Config::Node defaults = BuildDefaultSettings();
  const std::string inputSystem = defaults.At("InputSystem").ReadAsOr<std::string>("");
  const std::string outputs = defaults.At("Outputs").ReadAsOr<std::string>("");
  const int width = defaults.At("XResolution").ReadAsOr<int>(0);
  const int height = defaults.At("YResolution").ReadAsOr<int>(0);
  const std::string crosshairStyle = defaults.At("CrosshairStyle").ReadAsOr<std::string>("");
  const int soundVolume = defaults.At("SoundVolume").ReadAsOr<int>(0);
  const int musicVolume = defaults.At("MusicVolume").ReadAsOr<int>(0);
  const float balance = defaults.At("Balance").ReadAsOr<float>(0.0f);
  const int channels = defaults.At("NbSoundChannels").ReadAsOr<int>(0);

  std::puts("Usage: Kestrel <romset> [options]");
  std::puts("ROM set must be a valid ZIP file containing a single game.");
  std::puts("");
  std::puts("General Options:");
  std::puts("  -?, -h, -help, --help   Print this help text");
  std::puts("  -gui                    Open the settings window");
  std::puts("  -print-games            List supported games and quit");
  std::printf("  -game-xml-file=<file>   ROM set definition file [Default: %s]\n", GamesXmlPath.c_str());
  std::printf("  -log-output=<outputs>   Log output destination(s) [Default: %s]\n", LogFilePath.c_str());
  std::puts("  -log-level=<level>      Logging threshold [Default: info]");
  std::puts("");
  std::puts("Core Options:");
  std::puts("  -ppc-frequency=<mhz>    PowerPC frequency (default varies by stepping)");
  std::puts("  -no-threads             Disable multi-threading entirely");
  PrintSwitch(defaults, "  -gpu-multi-threaded     Run graphics rendering in separate thread", "GPUMultiThreaded", true);
  PrintSwitch(defaults, "  -no-gpu-thread          Run graphics rendering in main thread", "GPUMultiThreaded", false);
  std::puts("  -load-state=<file>      Load save state after starting");
  std::puts("");
  std::puts("Video Options:");
  std::printf("  -res=<x>,<y>            Resolution [Default: %d,%d]\n", width, height);
  std::puts("  -ss=<n>                 Supersampling (range 1-8)");
  std::puts("  -window-pos=<x>,<y>     Window position [Default: centered]");
  PrintSwitch(defaults, "  -window                 Windowed mode", "FullScreen", false);
  std::puts("  -borderless             Windowed mode with no border");
  PrintSwitch(defaults, "  -fullscreen             Full screen mode", "FullScreen", true);
  std::puts("  -wide-screen            Expand 3D field of view to screen width");
  std::puts("  -wide-bg                When wide-screen mode is enabled, also expand the 2D");
  std::puts("                          background layer to screen width");
  std::puts("  -stretch                Fit viewport to resolution, ignoring aspect ratio");
  std::puts("  -upscalemode=<n>        2D layer upscaling filter mode (range 0-3)");
  std::puts("  -crtcolors=<n>          CRT color emulation (range 0-5)");
  std::puts("  -no-throttle            Disable frame rate lock");
  std::puts("  -benchmark              Unlock the 57.524 Hz logic pacing and report throughput");
  std::puts("                          (the game runs faster than real time; audio is muted)");
  PrintSwitch(defaults, "  -vsync                  Lock to vertical refresh rate", "VSync", true);
  PrintSwitch(defaults, "  -no-vsync               Do not lock to vertical refresh rate", "VSync", false);
  std::puts("  -true-hz                Use true Vozar 3 refresh rate of 57.524 Hz");
  std::puts("  -show-fps               Display frame rate in window title bar");
  std::puts("  -crosshairs=<n>         Crosshairs configuration for gun games:");
  std::puts("                          0=none [Default], 1=P1 only, 2=P2 only, 3=P1 & P2");
  std::printf("  -crosshair-style=<s>    Crosshair style: vector or bmp. [Default: %s]\n", crosshairStyle.c_str());
  // This build draws with Vulkan only: the options of the two OpenGL engines (-div3o,
  // -quad-rendering, -legacy3d, -multi-texture, -no-multi-texture, -vert-shader,
  // -frag-shader, -print-gl-info) are still accepted but change nothing, so the help
  // leaves them out.
  PrintSwitch(defaults, "  -vulkan3d               Vulkan 1.3 Real3D backend (bindless textures)", "Vulkan3DEngine", true);
  std::puts("  -vulkan-device=<name>   Vulkan device name to render with (see the settings window)");
  std::puts("  -vk-validation          Enable Vulkan validation layers with -vulkan3d");
  std::puts("  -no-white-flash         Disables white flash when games disable 3D rendering");
  std::puts("");
  std::puts("Audio Options:");
  // puts writes '%' as given, while the printf lines below must write "%%" to print a single
  // percent sign.
  std::puts("  -sound-volume=<vol>     Volume of SCSP-generated sound in %, applies only");
  std::printf("                          when Digital Sound Board is present [Default: %d]\n", soundVolume);
  std::printf("  -music-volume=<vol>     Digital Sound Board volume in %% [Default: %d]\n", musicVolume);
  std::printf("  -balance=<bal>          Relative front/rear balance in %% [Default: %g]\n", static_cast<double>(balance));
  std::puts("  -audio-device=<name>    Host audio output device (see the settings window)");
  std::printf("  -channels=<c>           Number of sound channels to use on host [Default: %d]\n", channels);
  std::puts("  -flip-stereo            Swap left and right audio channels");
  std::puts("  -no-sound               Disable sound board emulation (sound effects)");
  std::puts("  -no-dsb                 Disable Digital Sound Board (MPEG music)");
  std::puts("  -new-scsp               New SCSP engine with the corrected DSP [Default]");
  std::puts("  -legacy-scsp            Legacy SCSP engine");
  std::puts("");
  std::puts("Net Options:");
  PrintSwitch(defaults, "  -no-net                 Disable net board", "Network", false);
  PrintSwitch(defaults, "  -net                    Enable net board", "Network", true);
  PrintSwitch(defaults, "  -simulate-netboard      Simulate the net board", "SimulateNet", true);
  PrintSwitch(defaults, "  -emulate-netboard       Emulate the net board (requires -no-threads)", "SimulateNet", false);
  std::puts("");
  std::puts("Input Options:");
  PrintSwitch(defaults, "  -force-feedback         Enable force feedback (SDL haptic devices)", "ForceFeedback", true);
  std::puts("  -config-inputs          Configure keyboards, mice, and game controllers");
  std::puts("  -preset=<s>             Apply a control preset: standard, keyboard or custom");
  std::printf("  -input-system=<s>       Input system [Default: %s]\n", inputSystem.c_str());
  std::puts("  -print-inputs           Prints current input configuration");
  std::puts("");
  std::puts("Output Options:");
  std::printf("  -outputs=<s>            Outputs [Default: %s]\n", outputs.c_str());
  std::puts("");
  std::puts("Debug Options:");
  std::puts("  -dump-memory            Write memory regions to files on exit");
  std::puts("  -dump-textures          Write textures to bitmap image files on exit");
  std::puts("");
  // Pushes the text out at once, even when stdout is buffered.
  std::fflush(stdout);
}
