// audio-play measured from outside: a copy of it runs in a temporary folder (recordings go
// beside the executable) on SDL's dummy or disk driver, and its recordings are checked with an
// independent Python model of the mix, sox, flac and metaflac.

#include "Support/Command.h"
#include "Support/Files.h"
#include "Support/TempDir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

namespace
{
  // Samples the device may still drop at the end: its last request can be larger than what
  // is left, which takes the under-run path.
  constexpr long kTail = 2048;
  // Passed to the Python model as --cushion, and used by the FLAC test to count how many leading
  // sample frames of the recording it compares.
  constexpr long kCushion = 9204; // 40 % latency, any channel count

  // Filled by Play from the program's single summary line; when that line is missing, every count
  // stays zero and the recording path stays empty.
  struct PlayResult
  {
    CommandResult command;
    int channels = 0;
    long samples = 0;
    unsigned underruns = 0, overruns = 0;
    std::string recording;
  };

  // The date part of a recording's name: _YYYY-MM-DDWww_hh-mm-ss_
  bool IsDatePart(const std::string& text)
  {
    // Each '#' must be a digit and each 'w' may be any character, because the three weekday
    // letters are checked as a whole at the end; every other character must match exactly, which
    // makes the length exactly 24.
    static const std::string pattern = "_####-##-##www_##-##-##_";
    static const char* const weekdays[] = { "Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat" };
    if (text.size() != pattern.size())
      return false;
    for (size_t i = 0; i < pattern.size(); i++)
    {
      if (pattern[i] == '#' && !isdigit(static_cast<unsigned char>(text[i])))
        return false;
      if (pattern[i] != '#' && pattern[i] != 'w' && pattern[i] != text[i])
        return false;
    }
    // Offset 11 is where the three 'w' places start, so in "_2026-12-13Sun_16-30-05_" this
    // compares "Sun" with the seven English abbreviations.
    return std::find(std::begin(weekdays), std::end(weekdays), text.substr(11, 3)) != std::end(weekdays);
  }

  // <prefix><date part><ending>, with the prefix made only of `prefixChars` when it is given.
  bool IsRecordingName(const std::string& name, const std::string& prefix, const std::string& ending)
  {
    // The same 24 bytes as the pattern that IsDatePart checks.
    const size_t dateBytes = 24;
    // rfind with start position 0 can only match at the front, so this is a cheap "starts with"
    // test; the length check keeps the substr arithmetic below from underflowing.
    if (name.size() < prefix.size() + dateBytes + ending.size() || name.rfind(prefix, 0) != 0)
      return false;
    // The date part is taken from just before the ending, so any text between the prefix and the
    // date is allowed; "audio-play_2026-12-13Sun_16-30-05_4ch.wav" passes with prefix "audio-play"
    // and ending "4ch.wav".
    return IsDatePart(name.substr(name.size() - ending.size() - dateBytes, dateBytes)) &&
           name.substr(name.size() - ending.size()) == ending;
  }

  // Wraps text in single quotes for the shell and turns each embedded quote into '\'' , so O'Neil
  // becomes 'O'\''Neil' and stays one argument.
  std::string Quote(const std::string& text)
  {
    std::string quoted = "'";
    for (char c : text)
      quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return quoted + "'";
  }

  class AudioPlayTest : public ::testing::Test
  {
  protected:
    // The copy runs from the temporary folder so that its recordings land there and not beside the
    // build's executable; owner_all lets the copied file be executed.
    void SetUp() override
    {
      std::filesystem::copy_file(std::string(KESTREL_BIN_DIR) + "/audio-play", dir.File("audio-play"));
      std::filesystem::permissions(dir.File("audio-play"), std::filesystem::perms::owner_all);
    }

    // Runs the copy from inside the temporary folder with the given environment, then reads the
    // summary line the program prints.
    PlayResult Play(const std::string& arguments, const std::string& environment = "SDL_AUDIO_DRIVER=dummy")
    {
      PlayResult result;
      // The device plays in real time: a faster one would leave a loaded machine's producer
      // behind and under-run in the middle of the run.
      result.command = RunCommand("cd " + Quote(dir.Path().string()) + " && env " + environment + " ./audio-play " +
                                  arguments);
      // Everything the program printed is searched, so log lines before the summary do not matter;
      // without the line the result keeps its defaults.
      const size_t at = result.command.output.find("audio-play: channels=");
      if (at == std::string::npos)
        return result;
      // When no newline follows, find returns npos and substr simply takes the rest of the output.
      const std::string line = result.command.output.substr(at, result.command.output.find('\n', at) - at);
      int consumed = 0;
      // %n stores how many characters were read but is not counted in sscanf's result, so 4 means
      // all four numbers were read and consumed then marks where the recording path starts; the
      // path runs to the end of the line, so spaces in it survive.
      if (sscanf(line.c_str(), "audio-play: channels=%d samples=%ld underruns=%u overruns=%u recording=%n",
                 &result.channels, &result.samples, &result.underruns, &result.overruns, &consumed) == 4 &&
          consumed > 0)
        result.recording = line.substr(static_cast<size_t>(consumed));
      return result;
    }

    // The independent model's verdict on a float WAV.
    // The model is slow in Python: the matrix cases check the first `limit` sample frames.
    void CheckWithModel(const PlayResult& played, const std::string& options, long limit = 0)
    {
      // A missing path means the run never opened a recording, and the program's output is shown
      // to explain why.
      ASSERT_FALSE(played.recording.empty()) << played.command.output;
      // The last kTail samples may be lost to the device's final request, so they are never
      // judged; with 46000 samples and a limit of 5000 this checks min(5000, 43952) = 5000 frames.
      const long samples = limit ? std::min(limit, played.samples - kTail) : played.samples - kTail;
      const CommandResult check =
        RunCommand(Quote(KESTREL_PYTHON3) + " " + Quote(std::string(KESTREL_SOURCE_DIR) + "/Tests/Sound/Output/check_recording.py") + " " +
                   Quote(played.recording) + " --channels " + std::to_string(played.channels) + " --samples " +
                   std::to_string(samples) + " --cushion " + std::to_string(kCushion) + " " + options);
      // The model's exit code is the verdict, and its own output explains a mismatch.
      EXPECT_EQ(check.exitCode, 0) << check.output;
    }

    // Created per test; Play changes into it, and dir.File names paths inside it.
    CTempDir dir;
  };

  const char* const kTones = "--tone FL:440:10000 --tone FR:1000:7000 --tone RL:300:5000 --tone RR:60:20000";
  const char* const kToneOptions =
    "--tone FL:440:10000 --tone FR:1000:7000 --tone RL:300:5000 --tone RR:60:20000";

  std::vector<float> FloatData(const std::string& wavPath)
  {
    const std::vector<uint8_t> bytes = ReadWholeFileBytes(wavPath);
    // The float recording's samples start after a 68-byte header; a file no longer than the header
    // yields no samples, and a trailing partial float is dropped.
    std::vector<float> samples(bytes.size() > 68 ? (bytes.size() - 68) / 4 : 0);
    if (!samples.empty())
      std::memcpy(samples.data(), bytes.data() + 68, samples.size() * 4);
    return samples;
  }
}

TEST_F(AudioPlayTest, QuadRecordingEqualsTheTonesAfterTheCushion)
{
  // Sixty frames of four tones on four source channels, with recording on and the dummy driver.
  const PlayResult played = Play(std::string("--frames 60 --set RecordWav=1 ") + kTones);
  ASSERT_EQ(played.command.exitCode, 0) << played.command.output;
  EXPECT_EQ(played.channels, 4);
  // The sample count must fall above 766 and at most 767 per frame over the 60 frames.
  EXPECT_GT(played.samples, 60 * 766);
  EXPECT_LT(played.samples, 60 * 767 + 1);
  // At least one under-run is expected, from the end of the run when the device asks for more than
  // is left.
  EXPECT_GE(played.underruns, 1u);
  EXPECT_EQ(played.overruns, 0u);
  EXPECT_NE(played.command.output.find("[Info]  Audio: buffer 400 ms (40% of maximum)."), std::string::npos);
  EXPECT_NE(played.command.output.find("[Info]  Audio Recorder: recording 4-channel WAV 32-bit IEEE Float (44100 Hz, "
                                       "mask=0x33) to '" + played.recording + "'."),
            std::string::npos)
    << played.command.output;
  EXPECT_NE(played.command.output.find("[Info]  Audio Recorder: closed '" + played.recording + "'"), std::string::npos);

  // Absolute, in the recordings folder beside the executable, dated.
  const std::string folder = dir.Path().string() + "/Data/Recordings/Sound/";
  // The reported path must start with the recordings folder inside the temporary folder, which
  // shows it is absolute and placed beside the copied executable.
  ASSERT_EQ(played.recording.rfind(folder, 0), 0u) << played.recording;
  EXPECT_TRUE(IsRecordingName(played.recording.substr(folder.size()), "audio-play", "4ch.wav")) << played.recording;
  CheckWithModel(played, kToneOptions);

  // Only when sox is installed; the model check above runs regardless.
  if (HaveTool("sox"))
  {
    const CommandResult info = RunCommand("sox --i " + Quote(played.recording));
    EXPECT_NE(info.output.find("Channels       : 4"), std::string::npos) << info.output;
    EXPECT_NE(info.output.find("Sample Rate    : 44100"), std::string::npos) << info.output;
    // sox's own measure of the loudest sample: the 20000 tone on the rear right.
    const CommandResult stat = RunCommand("sox " + Quote(played.recording) + " -n remix 4 stat");
    const size_t at = stat.output.find("Maximum amplitude:");
    ASSERT_NE(at, std::string::npos) << stat.output;
    // The 18 skipped characters are the length of "Maximum amplitude:", and the expected peak is
    // 20000 / 32768, about 0.610.
    EXPECT_NEAR(std::strtod(stat.output.c_str() + at + 18, nullptr), 20000.0 / 32768.0, 1e-3);
  }
}

namespace
{
  // SDL's disk driver writes what the device was given: after the silence the device plays
  // before the stream starts, the recording must equal it sample for sample to the end.
  void ExpectRecordingEqualsCapture(const std::vector<float>& recorded, const std::vector<float>& captured, long samples)
  {
    // Finds the first non-zero sample and rounds its index down to a whole four-channel frame, so
    // index 4099 gives 4096; an all-zero buffer gives its size, which the asserts below reject.
    auto firstSound = [](const std::vector<float>& data) {
      size_t i = 0;
      while (i < data.size() && data[i] == 0.0f)
        i++;
      return i - i % 4;
    };
    const size_t r = firstSound(recorded), c = firstSound(captured);
    ASSERT_LT(r, recorded.size());
    ASSERT_LT(c, captured.size());
    // The device plays silence before the stream starts, so the capture's sound can start at or
    // after the recording's, never before.
    EXPECT_GE(c, r);
    const size_t common = std::min(recorded.size() - r, captured.size() - c);
    // The matched stretch must cover nearly every played sample: all but the tail, in four-channel
    // samples, less the recording's leading silence.
    EXPECT_GT(common, static_cast<size_t>(samples - kTail) * 4 - r);
    // Exact float equality is required, because the disk driver writes the very samples the device
    // was given.
    for (size_t i = 0; i < common; i++)
      ASSERT_EQ(recorded[r + i], captured[c + i]) << "sample frame " << i / 4 << " after the first sound";
  }

  std::vector<float> RawFloats(const std::string& path)
  {
    const std::vector<uint8_t> raw = ReadWholeFileBytes(path);
    // The disk driver's capture has no header, so the whole file is taken as floats and trailing
    // bytes short of a float are dropped.
    std::vector<float> samples(raw.size() / 4);
    std::memcpy(samples.data(), raw.data(), samples.size() * 4);
    return samples;
  }
}

TEST_F(AudioPlayTest, DiskDriverCapturesWhatWasRecorded)
{
  const std::string capture = dir.File("capture.raw");
  // The disk driver writes everything handed to the device into capture.raw, which the test then
  // compares with the recording.
  const PlayResult played = Play(std::string("--frames 40 --set RecordWav=1 ") + kTones,
                                 "SDL_AUDIO_DRIVER=disk SDL_AUDIO_DISK_OUTPUT_FILE=" + Quote(capture));
  ASSERT_EQ(played.command.exitCode, 0) << played.command.output;
  ExpectRecordingEqualsCapture(FloatData(played.recording), RawFloats(capture), played.samples);
}

TEST_F(AudioPlayTest, DiskDriverRecordingStaysInStepThroughForcedUnderruns)
{
  // The producer stalls twice for longer than the ring holds: the device under-runs in
  // the middle of the sound, and every later sample must still line up.
  const std::string capture = dir.File("capture.raw");
  const PlayResult played = Play(std::string("--frames 60 --set RecordWav=1 --stall 20:500 --stall 40:500 ") + kTones,
                                 "SDL_AUDIO_DRIVER=disk SDL_AUDIO_DISK_OUTPUT_FILE=" + Quote(capture));
  ASSERT_EQ(played.command.exitCode, 0) << played.command.output;
  // Two stalls plus the under-run at the end of the run give at least three.
  EXPECT_GE(played.underruns, 3u);
  ExpectRecordingEqualsCapture(FloatData(played.recording), RawFloats(capture), played.samples);
}

TEST_F(AudioPlayTest, Flac16DecodesToTheFloatRecordingRounded)
{
  // Both tools are needed, so the test is skipped rather than failed on a machine without them.
  if (!HaveTool("flac") || !HaveTool("metaflac"))
    GTEST_SKIP() << "flac is not installed";
  // A float WAV run serves as the reference; both runs must produce the same samples for the
  // comparison below to hold.
  const PlayResult wav = Play(std::string("--frames 40 --set RecordWav=1 ") + kTones);
  ASSERT_EQ(wav.command.exitCode, 0) << wav.command.output;
  const PlayResult flac =
    Play(std::string("--frames 40 --set RecordWav=1 --set RecordWavFormat=flac_pcm16 ") + kTones);
  ASSERT_EQ(flac.command.exitCode, 0) << flac.command.output;
  // The FLAC format changes the file ending, while the 4-channel part of the name stays.
  ASSERT_NE(flac.recording.find("_4ch.flac"), std::string::npos) << flac.recording;
  EXPECT_NE(flac.command.output.find("4-channel FLAC 16-bit PCM (44100 Hz, mask=0x33)"), std::string::npos);

  const CommandResult test = RunCommand("flac -t -s " + Quote(flac.recording));
  EXPECT_EQ(test.exitCode, 0) << test.output;
  const CommandResult info = RunCommand("metaflac --list " + Quote(flac.recording));
  EXPECT_NE(info.output.find("channels: 4"), std::string::npos) << info.output;
  EXPECT_NE(info.output.find("sample_rate: 44100 Hz"), std::string::npos);
  EXPECT_NE(info.output.find("WAVEFORMATEXTENSIBLE_CHANNEL_MASK=0x0033"), std::string::npos);

  const std::string raw = dir.File("decoded.raw");
  // Decoding to raw signed little-endian data removes any header, so the bytes are plain 16-bit
  // samples.
  const CommandResult decode = RunCommand("flac -s -d -f --force-raw-format --endian=little --sign=signed -o " +
                                          Quote(raw) + " " + Quote(flac.recording));
  ASSERT_EQ(decode.exitCode, 0) << decode.output;
  const std::vector<uint8_t> bytes = ReadWholeFileBytes(raw);
  const std::vector<float> reference = FloatData(wav.recording);
  // The cushion frames plus the played frames less the tail, four samples per frame.
  const size_t compared = static_cast<size_t>(kCushion + wav.samples - kTail) * 4;
  ASSERT_GE(bytes.size() / 2, compared);
  ASSERT_GE(reference.size(), compared);
  for (size_t i = 0; i < compared; i++)
  {
    // Rebuilds each little-endian 16-bit sample; the cast to int16_t restores its sign.
    const auto decoded = static_cast<int16_t>(bytes[2 * i] | bytes[2 * i + 1] << 8);
    // Each decoded value must equal the reference float scaled by 32767 and rounded, so 0.5 gives
    // 16384.
    ASSERT_EQ(decoded, std::lround(static_cast<double>(reference[i]) * 32767)) << i;
  }
}

TEST_F(AudioPlayTest, MixesByChannelCountAndAudioType)
{
  struct Case
  {
    const char* arguments;
    int channels;
    const char* modelOptions;
  };
  // Each case gives the program's settings, the channel count the run must report, and the model
  // options that describe the expected mix.
  const Case cases[] = {
    { "--set NbSoundChannels=6", 6, "--type 3" },
    { "--set NbSoundChannels=6 --set SurroundUpmix51=false", 6, "--type 3 --upmix 0" },
    { "--set NbSoundChannels=2 --audio-type 2", 2, "--type 2" },
    { "--set NbSoundChannels=4 --audio-type 2 --flip", 2, "--type 2 --flip" },
    { "--set NbSoundChannels=4 --audio-type 7 --flip", 4, "--type 7 --flip" },
    { "--set NbSoundChannels=4 --audio-type 6", 4, "--type 6" },
    { "--set NbSoundChannels=4 --set BalanceLeftRight=-40 --set BalanceFrontRear=100", 4,
      "--type 3 --balance -40 100" },
  };
  for (const Case& c : cases)
  {
    SCOPED_TRACE(c.arguments);
    // Each case starts from a Data folder that does not exist yet.
    std::filesystem::remove_all(dir.Path() / "Data");
    // Only 20 frames per case, since the model is checked on at most 5000 sample frames anyway.
    const PlayResult played = Play(std::string("--frames 20 --set RecordWav=1 ") + c.arguments + " " + kTones);
    ASSERT_EQ(played.command.exitCode, 0) << played.command.output;
    EXPECT_EQ(played.channels, c.channels);
    // One under-run: the end of the run, after everything was played.
    EXPECT_EQ(played.underruns, 1u);
    CheckWithModel(played, std::string(c.modelOptions) + " " + kToneOptions, 5000);
  }
}

TEST_F(AudioPlayTest, MonoGameSoftClips)
{
  // Four full-strength tones that all fold into one channel, far past full scale when summed.
  const char* loud = "--tone FL:200:60000 --tone FR:200:60000 --tone RL:200:60000 --tone RR:200:60000";
  const PlayResult played = Play(std::string("--frames 30 --set RecordWav=1 --audio-type 0 ") + loud);
  ASSERT_EQ(played.command.exitCode, 0) << played.command.output;
  EXPECT_EQ(played.channels, 1);
  // Besides the model's verdict, the peak below must show the soft clip bends loud samples without
  // reaching 1.0.
  CheckWithModel(played, std::string("--type 0 ") + loud, 5000);
  // Bent, never at full scale.
  float peak = 0;
  for (float sample : FloatData(played.recording))
    peak = std::max(peak, std::fabs(sample));
  EXPECT_GT(peak, 0.9f);
  EXPECT_LT(peak, 1.0f);
}

TEST_F(AudioPlayTest, RecordingNamesAreSanitisedAndWhole)
{
  // The name contains a colon, a slash and a trailing dot, all of which the recording's file name
  // must not keep.
  const PlayResult played = Play("--frames 5 --set RecordWav=1 --name 'Game: Sub/Title.'");
  ASSERT_EQ(played.command.exitCode, 0) << played.command.output;
  const std::string name = std::filesystem::path(played.recording).filename().string();
  // The colon becomes " -", the slash and the trailing dot become underscores, and the date
  // follows.
  EXPECT_EQ(name.rfind("Game - Sub_Title_", 0), 0u) << name;
  EXPECT_TRUE(std::filesystem::exists(played.recording));

  // A 300-character name is longer than a file name may be, so it has to be cut.
  const std::string longName(300, 'L');
  const PlayResult longPlayed = Play("--frames 5 --set RecordWav=1 --set RecordWavFormat=flac --name " + longName);
  ASSERT_EQ(longPlayed.command.exitCode, 0) << longPlayed.command.output;
  const std::string longFile = std::filesystem::path(longPlayed.recording).filename().string();
  // File names are limited to 255 bytes.
  EXPECT_LE(longFile.size(), 255u);
  EXPECT_TRUE(IsRecordingName(longFile, "LLLLLLLLLL", "4ch.flac")) << longFile;
  // Only the 32 bytes after the kept L's differ: the 24-byte date part plus "4ch.flac".
  EXPECT_EQ(longFile.find_first_not_of('L'), longFile.size() - 32) << longFile;
  EXPECT_TRUE(std::filesystem::exists(longPlayed.recording));
}

TEST_F(AudioPlayTest, EnvironmentSwitchesRecordingAndItsFormat)
{
  // The environment turns recording on against the setting and picks FLAC 16-bit through its short
  // name.
  const PlayResult played =
    Play("--frames 5 --set RecordWav=0", "SDL_AUDIO_DRIVER=dummy TSLR_RECORD_WAV=1 TSLR_RECORD_WAV_FORMAT=flac16");
  ASSERT_EQ(played.command.exitCode, 0) << played.command.output;
  EXPECT_NE(played.recording.find("_4ch.flac"), std::string::npos) << played.command.output;
  EXPECT_NE(played.command.output.find("FLAC 16-bit PCM"), std::string::npos);

  // Here the environment turns recording off against the setting, so no path is printed.
  const PlayResult off = Play("--frames 5 --set RecordWav=1", "SDL_AUDIO_DRIVER=dummy TSLR_RECORD_WAV=0");
  ASSERT_EQ(off.command.exitCode, 0) << off.command.output;
  EXPECT_TRUE(off.recording.empty());
  // Without recording, the dummy device's two channels fold the mix down.
  EXPECT_EQ(off.channels, 2);
  EXPECT_NE(off.command.output.find("; folding the 4-channel mix down to 2."), std::string::npos) << off.command.output;

  // Even with TSLR_FORCE_MULTICHANNEL=0 in the environment, this run must still report four
  // channels.
  const PlayResult forced = Play("--frames 5", "SDL_AUDIO_DRIVER=dummy TSLR_FORCE_MULTICHANNEL=0");
  EXPECT_EQ(forced.channels, 4) << forced.command.output;
}

TEST_F(AudioPlayTest, BadArgumentsAndAMissingDriver)
{
  struct Case
  {
    const char* arguments;
    int exitCode;
    const char* message;
  };
  // Usage errors exit with code 2, and each case checks only the start of the expected message.
  const Case cases[] = {
    { "--frames -3", 2, "Usage: audio-play" },
    { "--frames", 2, "Usage: audio-play" },
    { "--bogus", 2, "Usage: audio-play" },
    { "--tone XX:100:1", 2, "audio-play: bad tone 'XX:100:1' (expected SRC:HZ:AMP)" },
    { "--tone FL:100", 2, "audio-play: bad tone 'FL:100'" },
    { "--set NoEquals", 2, "audio-play: bad setting 'NoEquals' (expected KEY=VALUE)" },
  };
  for (const Case& c : cases)
  {
    const PlayResult played = Play(c.arguments);
    EXPECT_EQ(played.command.exitCode, c.exitCode) << c.arguments << "\n" << played.command.output;
    EXPECT_NE(played.command.output.find(c.message), std::string::npos) << c.arguments << "\n" << played.command.output;
  }
  // A driver that cannot start leaves the output silent on SDL's dummy driver, with a warning.
  const PlayResult noDriver = Play("--frames 5", "SDL_AUDIO_DRIVER=no-such-driver");
  // A missing driver is not fatal: the program still finishes with exit code 0.
  EXPECT_EQ(noDriver.command.exitCode, 0) << noDriver.command.output;
  EXPECT_NE(noDriver.command.output.find("no audio device could be opened ("), std::string::npos)
    << noDriver.command.output;
  // The failed driver run must leave no Recordings folder behind.
  EXPECT_FALSE(std::filesystem::exists(dir.Path() / "Data" / "Recordings"));
}
