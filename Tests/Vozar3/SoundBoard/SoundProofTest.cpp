// The sound board proven from outside, without game ROMs: a main-board program of our own
// sends command bytes to the sound port, a sound program of our own plays a score from the
// sample ROM, kboard --audio plays the game through the host audio output, and a script
// measures the recording against numbers of its own (proof/sound_proof.py).

#include "Support/Command.h"
#include "Support/Files.h"
#include "Support/TempDir.h"
#include "Support/ZipFixture.h"
#include "Vozar3/Board/StateBlocks.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace
{
  // Wraps text in single quotes for the shell, and each embedded quote becomes '\'' (close,
  // escaped quote, reopen); for example it's becomes 'it'\''s', so paths and titles with spaces or
  // quotes reach the command as one word.
  std::string Quote(const std::string& text)
  {
    std::string quoted = "'";
    for (char c : text)
      quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return quoted + "'";
  }

  std::vector<uint8_t> Bytes(const std::string& path)
  {
    const std::string text = ReadWholeFile(path);
    return std::vector<uint8_t>(text.begin(), text.end());
  }

  const std::string kProofScript = std::string(KESTREL_SOURCE_DIR) + "/Tests/Vozar3/SoundBoard/proof/sound_proof.py";

  // Fields filled from kboard's audio status line; channels, run counts and recording keep their
  // zero or empty defaults when the line is missing or does not parse.
  struct AudioRun
  {
    CommandResult command;
    int channels = 0;
    unsigned underruns = 0, overruns = 0;
    std::string recording;
  };

  std::vector<float> FloatData(const std::string& wavPath)
  {
    const std::vector<uint8_t> bytes = ReadWholeFileBytes(wavPath);
    // Treats the first 68 bytes as a header and reads the rest as raw 4-byte floats; a trailing
    // partial float is dropped and a file of 68 bytes or fewer gives no samples, e.g. 80 bytes
    // give 3 samples.
    std::vector<float> samples(bytes.size() > 68 ? (bytes.size() - 68) / 4 : 0);
    if (!samples.empty())
      std::memcpy(samples.data(), bytes.data() + 68, samples.size() * 4);
    return samples;
  }
}

class SoundProofTest : public ::testing::Test
{
protected:
  // Each test is skipped before its body when the cross-built sound programs or python3 are
  // missing; otherwise the default game is built into the temporary directory.
  void SetUp() override
  {
    const std::string script = KESTREL_SOUND_SCRIPT, commands = KESTREL_SOUND_COMMANDS;
    if (script.empty() || !std::filesystem::exists(script) || commands.empty() || !std::filesystem::exists(commands))
      GTEST_SKIP() << "the 68000 or PowerPC cross tools are not installed";
    if (!HaveTool(KESTREL_PYTHON3))
      GTEST_SKIP() << "python3 is not installed";
    MakeGame("");
  }

  // The game "ksound" in ksound.zip, its sample ROM made by the proof script with options.
  void MakeGame(const std::string& options)
  {
    const std::string script = KESTREL_SOUND_SCRIPT, commands = KESTREL_SOUND_COMMANDS;
    // The proof script's make step writes samples.bin, and its exit code must be zero before the
    // ROM set is packed.
    const CommandResult made =
      RunCommand(Quote(KESTREL_PYTHON3) + " " + Quote(kProofScript) + " make " + Quote(m_dir.File("samples.bin")) + " " + options);
    ASSERT_EQ(0, made.exitCode) << made.output;

    const std::vector<uint8_t> crom = Bytes(commands), program = Bytes(script), samples = Bytes(m_dir.File("samples.bin"));
    // The banked_crom region is filled by a zero block of 0x1000 bytes.
    const std::vector<uint8_t> banked(0x1000, 0);
    // The zip entry names must match the file names given in Games.xml's regions below.
    ASSERT_TRUE(WriteZip(m_dir.File("ksound.zip"), { { "commands.bin", crom },
                                                      { "banked.bin", banked },
                                                      { "script.bin", program },
                                                      { "samples.bin", samples } }));
    // Builds one region element whose stride is also its chunk_size, with the CRC computed from
    // the same bytes that went into the zip so the two agree.
    auto region = [](const char* name, int stride, const char* file, const std::vector<uint8_t>& data) {
      return std::string("<region name=\"") + name + "\" stride=\"" + std::to_string(stride) + "\" chunk_size=\"" +
             std::to_string(stride) + "\"><file name=\"" + file + "\" offset=\"0\" crc32=\"" + Hex32(Crc32Of(data)) +
             "\"/></region>";
    };
    WriteWholeFile(m_dir.File("Games.xml"),
                   "<?xml version=\"1.0\"?>\n<games>\n<game name=\"ksound\"><identity><title>Kestrel sound check</title>"
                   "<manufacturer>Kestrel</manufacturer><year>2026</year></identity><hardware><stepping>2.1</stepping>"
                   "<audio>QuadFrontRear</audio></hardware><roms>" +
                     region("crom", 4, "commands.bin", crom) + region("banked_crom", 4, "banked.bin", banked) +
                     region("sound_program", 2, "script.bin", program) +
                     region("sound_samples", 2, "samples.bin", samples) + "</roms></game>\n</games>\n");
    // Recordings land beside the executable: a copy of kboard of the test's own.
    std::filesystem::copy_file(std::string(KESTREL_BIN_DIR) + "/kboard", m_dir.File("kboard"),
                               std::filesystem::copy_options::overwrite_existing);
    // Gives the owner read, write and execute on the copy so ./kboard can be started from the test
    // directory.
    std::filesystem::permissions(m_dir.File("kboard"), std::filesystem::perms::owner_all);
  }

  // Runs from the test directory so Games.xml, ksound.zip, state files and Data/Recordings resolve
  // there; the dummy SDL driver is the default so no real device is needed.
  CommandResult Kboard(const std::string& arguments, const std::string& environment = "SDL_AUDIO_DRIVER=dummy") const
  {
    return RunCommand("cd " + Quote(m_dir.Path().string()) + " && env " + environment + " ./kboard Games.xml ksound.zip " +
                      arguments);
  }

  AudioRun PlayAudio(const std::string& arguments, const std::string& environment) const
  {
    AudioRun run;
    run.command = Kboard("--audio " + arguments, environment);
    const size_t at = run.command.output.find("kboard: audio channels=");
    if (at == std::string::npos)
      return run;
    // Cuts the status line up to its newline; with no newline, npos - at is large and substr takes
    // the rest of the output.
    const std::string line = run.command.output.substr(at, run.command.output.find('\n', at) - at);
    int consumed = 0;
    // %n stores how many characters were read up to recording= and does not count in sscanf's
    // return of 3; the path is then taken as the rest of the line, so a path with spaces stays
    // whole, e.g. recording=/x/Kestrel sound check.wav gives /x/Kestrel sound check.wav.
    if (sscanf(line.c_str(), "kboard: audio channels=%d underruns=%u overruns=%u recording=%n", &run.channels,
               &run.underruns, &run.overruns, &consumed) == 3 &&
        consumed > 0)
      run.recording = line.substr(size_t(consumed));
    return run;
  }

  CommandResult Measure(const std::string& recording, const std::string& options) const
  {
    // The script's check step measures a recording against its own numbers; a zero exit code is
    // the pass.
    return RunCommand(Quote(KESTREL_PYTHON3) + " " + Quote(kProofScript) + " check " + Quote(recording) + " " + options);
  }

  // Holds the ROM set, Games.xml, the kboard copy, states and recordings for one test.
  CTempDir m_dir;
};

TEST_F(SoundProofTest, QuadRecordingHoldsEveryScene)
{
  const std::string capture = m_dir.File("capture.raw");
  // The disk driver writes what the device was handed to capture.raw, so the game's own recording
  // can be compared with the device's input.
  const AudioRun run = PlayAudio("--frames 300 --set RecordWav=1",
                                 "SDL_AUDIO_DRIVER=disk SDL_AUDIO_DISK_OUTPUT_FILE=" + Quote(capture));
  ASSERT_EQ(0, run.command.exitCode) << run.command.output;
  EXPECT_EQ(4, run.channels);
  EXPECT_EQ(0u, run.overruns);
  const std::string folder = m_dir.Path().string() + "/Data/Recordings/Sound/";
  // rfind with position 0 only matches at the start, so this checks that the recording path begins
  // with the recordings folder.
  ASSERT_EQ(0u, run.recording.rfind(folder, 0)) << run.command.output;
  EXPECT_NE(std::string::npos, run.recording.find("Kestrel sound check")) << run.recording;
  // One under-run is tolerated; more make the timing measurement meaningless, so the test skips
  // rather than fails.
  if (run.underruns > 1)
    GTEST_SKIP() << "the device ran dry before the end (a machine too slow for real time, or a sanitizer build): "
                    "the score's timing cannot be measured";

  const CommandResult measured = Measure(run.recording, "--channels 4");
  EXPECT_EQ(0, measured.exitCode) << measured.output;

  // What the device was given is what was recorded: both lined up at the first sound.
  const std::vector<float> recorded = FloatData(run.recording);
  const std::vector<uint8_t> raw = ReadWholeFileBytes(capture);
  // The disk capture has no header: all of it is read as 4-byte floats, any trailing partial float
  // dropped.
  std::vector<float> captured(raw.size() / 4);
  std::memcpy(captured.data(), raw.data(), captured.size() * 4);
  auto firstSound = [](const std::vector<float>& samples) {
    size_t i = 0;
    while (i < samples.size() && samples[i] == 0.0f)
      i++;
    // Rounds the first nonzero index down to a multiple of 4 so both streams start on a whole
    // frame of four interleaved channels, e.g. index 10 gives 8.
    return i - i % 4;
  };
  const size_t r = firstSound(recorded), c = firstSound(captured);
  // An all-silent stream yields an index at or past its end and stops the test here.
  ASSERT_LT(r, recorded.size());
  ASSERT_LT(c, captured.size());
  // Only the overlap of the two streams after their first sound is compared.
  const size_t common = std::min(recorded.size() - r, captured.size() - c);
  EXPECT_GT(common, size_t(250) * 766 * 4 - r);
  // ASSERT stops at the first differing sample so one mismatch does not flood the output.
  for (size_t i = 0; i < common; i++)
    ASSERT_EQ(recorded[r + i], captured[c + i]) << "sample " << i;
}

TEST_F(SoundProofTest, SurroundFlacRecordingHoldsTheChannelMatrix)
{
  if (!HaveTool("flac"))
    GTEST_SKIP() << "flac is not installed";
  const AudioRun run =
    PlayAudio("--frames 110 --set RecordWav=1 --set NbSoundChannels=6 --set RecordWavFormat=flac_pcm24",
              "SDL_AUDIO_DRIVER=dummy");
  ASSERT_EQ(0, run.command.exitCode) << run.command.output;
  EXPECT_EQ(6, run.channels);
  ASSERT_FALSE(run.recording.empty()) << run.command.output;
  if (run.underruns > 1)
    GTEST_SKIP() << "the device ran dry before the end: the score's timing cannot be measured";
  // flac -t checks the file's integrity before it is decoded to a WAV for measuring.
  const CommandResult tested = RunCommand("flac -t " + Quote(run.recording));
  ASSERT_EQ(0, tested.exitCode) << tested.output;
  const std::string decoded = m_dir.File("decoded.wav");
  const CommandResult decode = RunCommand("flac -d -s -o " + Quote(decoded) + " " + Quote(run.recording));
  ASSERT_EQ(0, decode.exitCode) << decode.output;
  const CommandResult measured = Measure(decoded, "--channels 6 --upto 210");
  EXPECT_EQ(0, measured.exitCode) << measured.output;
}

TEST_F(SoundProofTest, StateSavedLoadedAndSavedAgainKeepsTheSoundBlocks)
{
  // The first run emulates 80 frames and saves; the second emulates none, so its saved state is
  // exactly what was loaded.
  const CommandResult first = Kboard("--frames 80 --save-state first.st");
  ASSERT_EQ(0, first.exitCode) << first.output;
  const CommandResult second = Kboard("--frames 0 --load-state first.st --save-state second.st");
  ASSERT_EQ(0, second.exitCode) << second.output;
  // Per state file, block name to block bytes.
  std::map<std::string, std::string> blocks[2];
  for (int i = 0; i < 2; i++)
    for (const StateBlock& block : ReadBlocks(ReadWholeFile(m_dir.File(i ? "second.st" : "first.st"))))
      blocks[i][block.name] = block.data;
  const std::pair<const char*, size_t> sizes[] = { { "Sound Board", 2 * 1048576 + 1 }, { "SCSP x 2", 10952 } };
  for (const auto& [name, size] : sizes)
  {
    // Each named block must be present once in the first state and have exactly the listed size.
    ASSERT_EQ(1u, blocks[0].count(name)) << name;
    EXPECT_EQ(size, blocks[0][name].size()) << name;
  }
  // The second save must reproduce the loaded sound blocks byte for byte.
  for (const char* name : { "Sound Board", "Sound Board 68K", "SCSP x 2" })
    EXPECT_TRUE(blocks[0][name] == blocks[1][name]) << name;
  // The score had started: the program's command bytes were taken and slots were playing.
  EXPECT_NE(std::string::npos, first.output.find("sb68k pc=60")) << first.output;
  EXPECT_NE(std::string::npos, first.output.find(" midiIn=0 midiW=4 midiR=4")) << first.output;
}

// A machine where no audio output opens still runs the game: silent, with one warning that
// says why, and the frames counted as with a device.
TEST_F(SoundProofTest, AudioOutputThatCannotOpenRunsSilent)
{
  // An unknown driver name makes every open fail, and the run must still end with exit code 0.
  const CommandResult run = Kboard("--audio --frames 5", "SDL_AUDIO_DRIVER=nosuchdriver");
  EXPECT_EQ(0, run.exitCode) << run.output;
  EXPECT_NE(std::string::npos, run.output.find("Warning: Audio: no audio device could be opened (")) << run.output;
  EXPECT_NE(std::string::npos, run.output.find("the game runs without sound.")) << run.output;
  // Only the warning is expected, not kboard's error line for a failed open.
  EXPECT_EQ(std::string::npos, run.output.find("kboard: the audio output could not be opened")) << run.output;
  EXPECT_NE(std::string::npos, run.output.find("kboard: frames=5 ")) << run.output;
}

TEST_F(SoundProofTest, AllSlotsOfBothChipsShowInTheStatusLine)
{
  // Every slot playing and both DSPs running 128 steps while the 68000 idles: the load
  // under which the sound's cost per emulated second is measured.
  MakeGame("--load");
  const CommandResult run = Kboard("--frames 10 --set MultiThreaded=0");
  ASSERT_EQ(0, run.exitCode) << run.output;
  EXPECT_NE(std::string::npos, run.output.find(" scsp0 pend=")) << run.output;
  // The scsp1 line is searched only after the first full slot count, so both chips must report 32
  // slots in that order.
  const size_t first = run.output.find(" slots=32 ");
  ASSERT_NE(std::string::npos, first) << run.output;
  EXPECT_NE(std::string::npos, run.output.find(" scsp1 pend=0 en=0 slots=32 ", first)) << run.output;
}
