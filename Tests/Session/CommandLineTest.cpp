// The parser as Kestrel runs it, through kcmdline: what each argument stores, the errors
// and the request flags.

#include "Support/Command.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace
{
  // kcmdline prints these two log keys before anything else, even with no arguments, so every
  // expected output starts with them.
  const std::string kDefaults = "LogOutput=Data/Kestrel.log\nLogLevel=info\n";
  // The request flags kcmdline prints last, all zero here; kErrorFlags differs only in error=1.
  const std::string kNoFlags = "FLAGS error=0 showHelp=0 openGui=0 printGames=0 printGLInfo=0 configInputs=0 printInputs=0\n";
  const std::string kErrorFlags = "FLAGS error=1 showHelp=0 openGui=0 printGames=0 printGLInfo=0 configInputs=0 printInputs=0\n";

  std::string CommandFor(const std::vector<std::string>& args)
  {
    // Each argument is quoted for the shell, so a value with a space or '=' reaches kcmdline as
    // one argument, as in "-load-state=a b.st".
    std::string command = ShellQuoted(std::string(KESTREL_BIN_DIR) + "/kcmdline");
    for (const std::string& arg : args)
      command += " " + ShellQuoted(arg);
    return command;
  }

  // Standard output alone, and the exit status.
  CommandResult Parse(const std::vector<std::string>& args)
  {
    // The braces group the command so the redirection applies to all of it. Standard error is
    // discarded, leaving RunCommand with standard output and the exit status.
    return RunCommand("{ " + CommandFor(args) + " 2>/dev/null; }");
  }

  // Standard error alone.
  std::string Errors(const std::vector<std::string>& args)
  {
    // Redirections apply left to right. 2>&1 first points standard error at the captured stream,
    // then >/dev/null sends standard output away, so only the error messages are captured.
    return RunCommand("{ " + CommandFor(args) + " 2>&1 >/dev/null; }").output;
  }

  // One parse: its arguments and the key lines expected between the log keys and the flags line.
  struct StoreCase
  {
    std::vector<std::string> args;
    std::string keys;  // the lines after the two log keys
  };

  class StoresTest : public ::testing::TestWithParam<StoreCase>
  {
  };
}

TEST_P(StoresTest, StoresWhatTheOptionSays)
{
  const StoreCase& test = GetParam();
  const CommandResult result = Parse(test.args);
  EXPECT_EQ(result.exitCode, 0);
  // The whole output is compared, so a case fails on an extra or misplaced key or a raised flag,
  // not only on a wrong value.
  EXPECT_EQ(result.output, kDefaults + test.keys + kNoFlags);
}

// Each -name=value option stores the text after its first '=' unchanged under its key. A space, a
// leading minus or a further '=' stays part of the value, as the last case a=b shows.
INSTANTIATE_TEST_SUITE_P(
  ValuedOptions, StoresTest,
  ::testing::Values(
    StoreCase{ { "-game-xml-file=g.xml" }, "GameXMLFile=g.xml\n" },
    StoreCase{ { "-load-state=a b.st" }, "InitStateFile=a b.st\n" },
    StoreCase{ { "-benchmark-seconds=5" }, "BenchmarkSeconds=5\n" },
    StoreCase{ { "-ppc-frequency=66" }, "PowerPCFrequency=66\n" },
    StoreCase{ { "-ppc-mode=0" }, "PowerPCMode=0\n" },
    StoreCase{ { "-crosshairs=3" }, "Crosshairs=3\n" },
    StoreCase{ { "-crosshair-style=bmp" }, "CrosshairStyle=bmp\n" },
    StoreCase{ { "-vert-shader=v.glsl" }, "VertexShader=v.glsl\n" },
    StoreCase{ { "-frag-shader=f.glsl" }, "FragmentShader=f.glsl\n" },
    StoreCase{ { "-sound-volume=80" }, "SoundVolume=80\n" },
    StoreCase{ { "-music-volume=120" }, "MusicVolume=120\n" },
    StoreCase{ { "-balance=-20" }, "Balance=-20\n" },
    StoreCase{ { "-channels=2" }, "NbSoundChannels=2\n" },
    StoreCase{ { "-soundfreq=48000" }, "SoundFreq=48000\n" },
    StoreCase{ { "-refresh-rate=59.94" }, "RefreshRate=59.94\n" },
    StoreCase{ { "-exclusive-refresh-rate=60" }, "ExclusiveRefreshRate=60\n" },
    StoreCase{ { "-display=2" }, "DisplayNumber=2\n" },
    StoreCase{ { "-input-system=sdl" }, "InputSystem=sdl\n" },
    StoreCase{ { "-preset=keyboard" }, "ControlPresetCLI=keyboard\n" },
    StoreCase{ { "-vulkan-device=llvmpipe" }, "VulkanDevice=llvmpipe\n" },
    StoreCase{ { "-audio-device=Speakers" }, "AudioDevice=Speakers\n" },
    StoreCase{ { "-record-wav-format=flac" }, "RecordWavFormat=flac\n" },
    StoreCase{ { "-outputs=net" }, "Outputs=net\n" },
    StoreCase{ { "-game-xml-file=a=b" }, "GameXMLFile=a=b\n" }));

TEST(CommandLineTest, LogOptionsReplaceTheirDefaultsInPlace)
{
  // -log-level comes first on the command line, yet LogOutput still prints first. The defaults'
  // keys are overwritten where they stand rather than appended.
  const CommandResult result = Parse({ "-log-level=error", "-log-output=stdout,x.log" });
  EXPECT_EQ(result.output, "LogOutput=stdout,x.log\nLogLevel=error\n" + kNoFlags);
}

// Each switch stores 1 or 0 under its key. Paired switches share a key, and -legacy3d writes
// Div3OEngine=0, the same key that -div3o sets to 1.
INSTANTIATE_TEST_SUITE_P(
  Switches, StoresTest,
  ::testing::Values(
    StoreCase{ { "-threads" }, "MultiThreaded=1\n" }, StoreCase{ { "-no-threads" }, "MultiThreaded=0\n" },
    StoreCase{ { "-gpu-multi-threaded" }, "GPUMultiThreaded=1\n" }, StoreCase{ { "-no-gpu-thread" }, "GPUMultiThreaded=0\n" },
    StoreCase{ { "-async-sound" }, "AsyncSoundBoardThread=1\n" }, StoreCase{ { "-sync-sound" }, "AsyncSoundBoardThread=0\n" },
    StoreCase{ { "-window" }, "FullScreen=0\n" }, StoreCase{ { "-fullscreen" }, "FullScreen=1\n" },
    StoreCase{ { "-borderless" }, "BorderlessWindow=1\n" }, StoreCase{ { "-exclusive-fullscreen" }, "ExclusiveFullscreen=1\n" },
    StoreCase{ { "-show-console" }, "ShowConsole=1\n" }, StoreCase{ { "-no-wide-screen" }, "WideScreen=0\n" },
    StoreCase{ { "-wide-screen" }, "WideScreen=1\n" }, StoreCase{ { "-stretch" }, "Stretch=1\n" },
    StoreCase{ { "-no-stretch" }, "Stretch=0\n" }, StoreCase{ { "-wide-bg" }, "WideBackground=1\n" },
    StoreCase{ { "-no-wide-bg" }, "WideBackground=0\n" }, StoreCase{ { "-no-multi-texture" }, "MultiTexture=0\n" },
    StoreCase{ { "-multi-texture" }, "MultiTexture=1\n" }, StoreCase{ { "-throttle" }, "Throttle=1\n" },
    StoreCase{ { "-no-throttle" }, "Throttle=0\n" }, StoreCase{ { "-benchmark" }, "Benchmark=1\n" },
    StoreCase{ { "-no-benchmark" }, "Benchmark=0\n" }, StoreCase{ { "-vsync" }, "VSync=1\n" },
    StoreCase{ { "-no-vsync" }, "VSync=0\n" }, StoreCase{ { "-show-fps" }, "ShowFrameRate=1\n" },
    StoreCase{ { "-no-fps" }, "ShowFrameRate=0\n" }, StoreCase{ { "-div3o" }, "Div3OEngine=1\n" },
    StoreCase{ { "-quad-rendering" }, "QuadRendering=1\n" }, StoreCase{ { "-legacy3d" }, "Div3OEngine=0\n" },
    StoreCase{ { "-vulkan3d" }, "Vulkan3DEngine=1\n" }, StoreCase{ { "-vk-validation" }, "VkValidation=1\n" },
    StoreCase{ { "-no-flip-stereo" }, "FlipStereo=0\n" }, StoreCase{ { "-flip-stereo" }, "FlipStereo=1\n" },
    StoreCase{ { "-sound" }, "EmulateSound=1\n" }, StoreCase{ { "-no-sound" }, "EmulateSound=0\n" },
    StoreCase{ { "-dsb" }, "EmulateDSB=1\n" }, StoreCase{ { "-no-dsb" }, "EmulateDSB=0\n" },
    StoreCase{ { "-upmix-51" }, "SurroundUpmix51=1\n" }, StoreCase{ { "-no-upmix-51" }, "SurroundUpmix51=0\n" },
    StoreCase{ { "-record-wav" }, "RecordWav=1\n" }, StoreCase{ { "-no-record-wav" }, "RecordWav=0\n" },
    StoreCase{ { "-legacy-scsp" }, "LegacySoundDSP=1\n" }, StoreCase{ { "-new-scsp" }, "LegacySoundDSP=0\n" },
    StoreCase{ { "-no-white-flash" }, "NoWhiteFlash=1\n" }, StoreCase{ { "-white-flash" }, "NoWhiteFlash=0\n" },
    StoreCase{ { "-net" }, "Network=1\n" }, StoreCase{ { "-no-net" }, "Network=0\n" },
    StoreCase{ { "-simulate-netboard" }, "SimulateNet=1\n" }, StoreCase{ { "-emulate-netboard" }, "SimulateNet=0\n" },
    StoreCase{ { "-no-force-feedback" }, "ForceFeedback=0\n" }, StoreCase{ { "-force-feedback" }, "ForceFeedback=1\n" },
    StoreCase{ { "-dump-memory" }, "DumpMemory=1\n" }, StoreCase{ { "-dump-textures" }, "DumpTextures=1\n" }));

// Options that store something other than one key taken as given. -vrr-1x stores mode 0, and 2x,
// 3x, 4x and 8x store 3 to 6 in turn, the numbers -refresh-rate-mode takes directly. -res and
// -window-pos each split into two keys: -res accepts 1 and 16384 (the error cases reject 0 and
// 16385), and -window-pos accepts both ends of a 32-bit int. -true-hz stores a fixed rate. A
// repeated key keeps its first place but takes the later value.
INSTANTIATE_TEST_SUITE_P(
  SpecialForms, StoresTest,
  ::testing::Values(
    StoreCase{ { "-vrr-1x" }, "RefreshRateMode=0\n" }, StoreCase{ { "-vrr-2x" }, "RefreshRateMode=3\n" },
    StoreCase{ { "-vrr-3x" }, "RefreshRateMode=4\n" }, StoreCase{ { "-vrr-4x" }, "RefreshRateMode=5\n" },
    StoreCase{ { "-vrr-8x" }, "RefreshRateMode=6\n" },
    StoreCase{ { "-refresh-rate-mode=0" }, "RefreshRateMode=0\n" },
    StoreCase{ { "-refresh-rate-mode=6" }, "RefreshRateMode=6\n" },
    StoreCase{ { "-res=640,480" }, "XResolution=640\nYResolution=480\n" },
    StoreCase{ { "-res=1,16384" }, "XResolution=1\nYResolution=16384\n" },
    StoreCase{ { "-window-pos=10,0" }, "WindowXPosition=10\nWindowYPosition=0\n" },
    StoreCase{ { "-window-pos=-1920,-5" }, "WindowXPosition=-1920\nWindowYPosition=-5\n" },
    StoreCase{ { "-window-pos=2147483647,-2147483648" }, "WindowXPosition=2147483647\nWindowYPosition=-2147483648\n" },
    // Kept as given; the merge over the defaults checks them (with a warning), as the file's.
    StoreCase{ { "-ss=-7" }, "Supersampling=-7\n" },
    StoreCase{ { "-ss=12" }, "Supersampling=12\n" }, StoreCase{ { "-ss=0" }, "Supersampling=0\n" },
    StoreCase{ { "-ss=3" }, "Supersampling=3\n" },
    StoreCase{ { "-crtcolors=9" }, "CRTcolors=9\n" }, StoreCase{ { "-crtcolors=2" }, "CRTcolors=2\n" },
    StoreCase{ { "-upscalemode=-2" }, "UpscaleMode=-2\n" }, StoreCase{ { "-upscalemode=7" }, "UpscaleMode=7\n" },
    StoreCase{ { "-true-hz" }, "RefreshRate=57.5242\n" },
    // A later option overwrites an earlier one in its place.
    StoreCase{ { "-wide-screen", "-no-wide-screen" }, "WideScreen=0\n" },
    StoreCase{ { "-sound-volume=10", "-threads", "-sound-volume=20" }, "SoundVolume=20\nMultiThreaded=1\n" },
    StoreCase{ { "-refresh-rate=60", "-true-hz" }, "RefreshRate=57.5242\n" }));

// ROM paths print after every setting key, in the order given, and options placed between them do
// not break that order.
TEST(CommandLineTest, RomPathsAreKeptInOrder)
{
  const CommandResult result = Parse({ "first.zip", "-no-sound", "dir/second.zip" });
  EXPECT_EQ(result.exitCode, 0);
  EXPECT_EQ(result.output, kDefaults + "EmulateSound=0\nROM=first.zip\nROM=dir/second.zip\n" + kNoFlags);
}

// Each request alone sets only its own flag, stores no key and is no error, so the exit status
// stays 0.
TEST(CommandLineTest, RequestFlags)
{
  struct Case
  {
    std::string arg;
    std::string flags;
  };
  // Four spellings of help all set showHelp alone.
  const Case cases[] = {
    { "-?", "FLAGS error=0 showHelp=1 openGui=0 printGames=0 printGLInfo=0 configInputs=0 printInputs=0\n" },
    { "-h", "FLAGS error=0 showHelp=1 openGui=0 printGames=0 printGLInfo=0 configInputs=0 printInputs=0\n" },
    { "-help", "FLAGS error=0 showHelp=1 openGui=0 printGames=0 printGLInfo=0 configInputs=0 printInputs=0\n" },
    { "--help", "FLAGS error=0 showHelp=1 openGui=0 printGames=0 printGLInfo=0 configInputs=0 printInputs=0\n" },
    { "-gui", "FLAGS error=0 showHelp=0 openGui=1 printGames=0 printGLInfo=0 configInputs=0 printInputs=0\n" },
    { "-print-games", "FLAGS error=0 showHelp=0 openGui=0 printGames=1 printGLInfo=0 configInputs=0 printInputs=0\n" },
    { "-print-gl-info", "FLAGS error=0 showHelp=0 openGui=0 printGames=0 printGLInfo=1 configInputs=0 printInputs=0\n" },
    { "-config-inputs", "FLAGS error=0 showHelp=0 openGui=0 printGames=0 printGLInfo=0 configInputs=1 printInputs=0\n" },
    { "-print-inputs", "FLAGS error=0 showHelp=0 openGui=0 printGames=0 printGLInfo=0 configInputs=0 printInputs=1\n" },
  };
  // Each case runs kcmdline on its own, so no flag can carry over from one argument to the next.
  for (const Case& test : cases)
  {
    const CommandResult result = Parse({ test.arg });
    EXPECT_EQ(result.exitCode, 0) << test.arg;
    EXPECT_EQ(result.output, kDefaults + test.flags) << test.arg;
  }
}

// A failed argument stores nothing. Standard output holds only the default log keys and the error
// flag, the status is 1, and standard error holds exactly one message.
TEST(CommandLineTest, ErrorsAreLoggedSetTheFlagAndExitOne)
{
  struct Case
  {
    std::string arg;
    std::string message;
  };
  // A blank value is reported before the name is looked up, so -nonsense= gets the blank message,
  // not the unknown-option one. A switch given a value (-threads=1) and a bare - count as unknown.
  // -refresh-rate-mode with no value gets its range message, not the missing-argument one.
  const Case cases[] = {
    { "-log-level=", "Error: Argument to '-log-level' cannot be blank.\n" },
    { "-nonsense=", "Error: Argument to '-nonsense' cannot be blank.\n" },
    { "-log-level", "Error: '-log-level' requires an argument.\n" },
    { "-outputs", "Error: '-outputs' requires an argument.\n" },
    { "-threads=1", "Error: Unknown option -threads=1; `kestrel -help` lists the options.\n" },
    { "-bogus", "Error: Unknown option -bogus; `kestrel -help` lists the options.\n" },
    { "-", "Error: Unknown option -; `kestrel -help` lists the options.\n" },
    { "-refresh-rate-mode=7", "Error: '-refresh-rate-mode' takes 0-6 (0=arcade, 1=auto, 2=fixed, 3..6 = 2x/3x/4x/8x).\n" },
    { "-refresh-rate-mode=-1", "Error: '-refresh-rate-mode' takes 0-6 (0=arcade, 1=auto, 2=fixed, 3..6 = 2x/3x/4x/8x).\n" },
    { "-refresh-rate-mode", "Error: '-refresh-rate-mode' takes 0-6 (0=arcade, 1=auto, 2=fixed, 3..6 = 2x/3x/4x/8x).\n" },
    { "-res", "Error: '-res' requires both a width and height (e.g., '-res=496,384').\n" },
    { "-res=640", "Error: '-res' requires both a width and height (e.g., '-res=496,384').\n" },
    { "-res=640,480=1", "Error: '-res' requires both a width and height (e.g., '-res=496,384').\n" },
    { "-res=-1,480", "Error: '-res' requires both a width and height (e.g., '-res=496,384').\n" },
    { "-res=0,480", "Error: '-res' requires both a width and height (e.g., '-res=496,384').\n" },
    { "-res=640,16385", "Error: '-res' requires both a width and height (e.g., '-res=496,384').\n" },
    { "-res=4294967296,1", "Error: '-res' requires both a width and height (e.g., '-res=496,384').\n" },
    { "-res=+640,480", "Error: '-res' requires both a width and height (e.g., '-res=496,384').\n" },
    { "-res=640,480x", "Error: '-res' requires both a width and height (e.g., '-res=496,384').\n" },
    { "-window-pos", "Error: '-window-pos' requires both an X and Y position (e.g., '-window-pos=10,0').\n" },
    { "-window-pos=10", "Error: '-window-pos' requires both an X and Y position (e.g., '-window-pos=10,0').\n" },
    { "-window-pos=1,2=3", "Error: '-window-pos' requires both an X and Y position (e.g., '-window-pos=10,0').\n" },
    { "-ss", "Error: '-ss' requires an integer argument (e.g., '-ss=2').\n" },
    { "-ss=abc", "Error: '-ss' requires an integer argument (e.g., '-ss=2').\n" },
    { "-crtcolors", "Error: '-crtcolors' requires an integer argument (e.g., '-crtcolors=1').\n" },
    { "-upscalemode=x", "Error: '-upscalemode' requires an integer argument (e.g., '-upscalemode=1').\n" },
    // Numbers are read whole and within range, as "-res" reads them: no trailing characters,
    // no value that would wrap around.
    { "-refresh-rate-mode=abc", "Error: '-refresh-rate-mode' takes 0-6 (0=arcade, 1=auto, 2=fixed, 3..6 = 2x/3x/4x/8x).\n" },
    { "-refresh-rate-mode=3x", "Error: '-refresh-rate-mode' takes 0-6 (0=arcade, 1=auto, 2=fixed, 3..6 = 2x/3x/4x/8x).\n" },
    { "-refresh-rate-mode=4294967299", "Error: '-refresh-rate-mode' takes 0-6 (0=arcade, 1=auto, 2=fixed, 3..6 = 2x/3x/4x/8x).\n" },
    { "-refresh-rate-mode= 3", "Error: '-refresh-rate-mode' takes 0-6 (0=arcade, 1=auto, 2=fixed, 3..6 = 2x/3x/4x/8x).\n" },
    { "-refresh-rate-mode=3=3", "Error: '-refresh-rate-mode' takes 0-6 (0=arcade, 1=auto, 2=fixed, 3..6 = 2x/3x/4x/8x).\n" },
    { "-window-pos=99999999999,0", "Error: '-window-pos' requires both an X and Y position (e.g., '-window-pos=10,0').\n" },
    { "-window-pos=0,2147483648", "Error: '-window-pos' requires both an X and Y position (e.g., '-window-pos=10,0').\n" },
    { "-window-pos=10,0abc", "Error: '-window-pos' requires both an X and Y position (e.g., '-window-pos=10,0').\n" },
    { "-window-pos=10x,0", "Error: '-window-pos' requires both an X and Y position (e.g., '-window-pos=10,0').\n" },
    { "-window-pos=10,0,5", "Error: '-window-pos' requires both an X and Y position (e.g., '-window-pos=10,0').\n" },
    { "-window-pos=,0", "Error: '-window-pos' requires both an X and Y position (e.g., '-window-pos=10,0').\n" },
    { "-ss=2x", "Error: '-ss' requires an integer argument (e.g., '-ss=2').\n" },
    { "-ss=-", "Error: '-ss' requires an integer argument (e.g., '-ss=2').\n" },
    { "-ss=99999999999", "Error: '-ss' requires an integer argument (e.g., '-ss=2').\n" },
    { "-crtcolors=1.5", "Error: '-crtcolors' requires an integer argument (e.g., '-crtcolors=1').\n" },
    { "-upscalemode=2 ", "Error: '-upscalemode' requires an integer argument (e.g., '-upscalemode=1').\n" },
  };
  // Each argument is parsed twice, once through Parse and once through Errors, because each of
  // them keeps only one stream.
  for (const Case& test : cases)
  {
    const CommandResult result = Parse({ test.arg });
    // This includes the overflow cases. 4294967299 is 2^32 + 3, which a 32-bit wrap would turn
    // into the valid mode 3, and the -res width 4294967296 would wrap to 0.
    EXPECT_EQ(result.exitCode, 1) << test.arg;
    EXPECT_EQ(result.output, kDefaults + kErrorFlags) << test.arg;
    EXPECT_EQ(Errors({ test.arg }), test.message) << test.arg;
  }
}

// Parsing does not stop at the first error: -no-sound after -bogus is still stored, -gui still
// sets its flag, and both messages print in argument order.
TEST(CommandLineTest, EveryArgumentIsExaminedAfterAnError)
{
  // -log-level has no '=', so it errors as missing its argument, and the next argument, game.zip,
  // is taken as a ROM path rather than as its value.
  const std::vector<std::string> args = { "-bogus", "-no-sound", "-log-level", "game.zip", "-gui" };
  const CommandResult result = Parse(args);
  EXPECT_EQ(result.exitCode, 1);
  EXPECT_EQ(result.output, kDefaults + "EmulateSound=0\nROM=game.zip\n" +
                             "FLAGS error=1 showHelp=0 openGui=1 printGames=0 printGLInfo=0 configInputs=0 printInputs=0\n");
  EXPECT_EQ(Errors(args), "Error: Unknown option -bogus; `kestrel -help` lists the options.\nError: '-log-level' requires an argument.\n");
}
