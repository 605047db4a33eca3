// The recorder on its own: format names, file names, the WAV and FLAC files it writes (checked
// with flac, metaflac and sox), dropped samples and write failures.

#include "Sound/Output/AudioRecorder.h"

#include "Support/Command.h"
#include "Support/FileSizeLimit.h"
#include "Support/Files.h"
#include "Support/TempDir.h"

#include <gtest/gtest.h>

#include <cmath>
#include <fcntl.h>
#include <filesystem>
#include <cstring>
#include <mutex>
#include <numbers>
#include <random>
#include <string>
#include <vector>

namespace
{
  // Guards the collected log lines, since the recorder may log from a thread other than the
  // test's.
  std::mutex s_logMutex;
  std::vector<std::string> s_lines;

  // Matches the recorder's log callback; each line is kept with "E " for errors or "I " for
  // information, so tests can match both kind and text.
  void KeepLine(bool error, const char* text)
  {
    std::lock_guard<std::mutex> lock(s_logMutex);
    s_lines.push_back(std::string(error ? "E " : "I ") + text);
  }

  // Matches any line that starts with the given text, so a test can check a message without its
  // variable ending.
  bool Logged(const std::string& start)
  {
    std::lock_guard<std::mutex> lock(s_logMutex);
    for (const std::string& line : s_lines)
      if (line.rfind(start, 0) == 0)
        return true;
    return false;
  }

  uint32_t Get32(const std::vector<uint8_t>& b, size_t at)
  {
    // Reads a little-endian 32-bit value; the top byte is widened to uint32_t first so shifting it
    // by 24 does not reach the sign bit of int.
    return b[at] | b[at + 1] << 8 | b[at + 2] << 16 | uint32_t(b[at + 3]) << 24;
  }
  uint16_t Get16(const std::vector<uint8_t>& b, size_t at) { return static_cast<uint16_t>(b[at] | b[at + 1] << 8); }

  // Interleaved test signal: a tone per channel plus some noise, in -1..1.
  std::vector<float> Signal(unsigned frames, unsigned channels, float noiseLevel = 0.0f)
  {
    // The fixed seed makes every run produce the same noise, so files and expected values repeat
    // exactly.
    std::mt19937 random(99);
    std::uniform_real_distribution<float> noise(-1.0f, 1.0f);
    std::vector<float> samples(size_t(frames) * channels);
    for (unsigned k = 0; k < frames; k++)
      for (unsigned c = 0; c < channels; c++)
        samples[size_t(k) * channels + c] =
          static_cast<float>(0.4 * std::sin(2 * std::numbers::pi * (220.0 * (c + 1)) * k / 44100.0)) +
          noiseLevel * noise(random);
    return samples;
  }

  // Pushes in device-sized pieces, as the device thread does.
  void PushAll(AudioRecorder& recorder, const std::vector<float>& samples, size_t piece)
  {
    // The last piece is shorter when the size is not a multiple of the piece: 40000 samples in
    // pieces of 1764 give 22 full pieces and one of 1192.
    for (size_t at = 0; at < samples.size(); at += piece)
      recorder.PushSamples(samples.data() + at, std::min(piece, samples.size() - at));
  }

  // The 16-bit samples of a WAV file that flac decoded, after its header.
  std::vector<int32_t> DecodeFlac(const CTempDir& dir, const std::string& flacPath, unsigned bits)
  {
    // The same decoded.raw is overwritten on each call.
    const std::string raw = dir.File("decoded.raw");
    CommandResult result = RunCommand("flac -s -d -f --force-raw-format --endian=little --sign=signed -o '" + raw +
                                      "' '" + flacPath + "'");
    EXPECT_EQ(result.exitCode, 0) << result.output;
    const std::vector<uint8_t> bytes = ReadWholeFileBytes(raw);
    const unsigned width = bits / 8;
    std::vector<int32_t> samples(bytes.size() / width);
    for (size_t i = 0; i < samples.size(); i++)
    {
      int32_t v = 0;
      for (unsigned b = 0; b < width; b++)
        v |= int32_t(bytes[i * width + b]) << (8 * b);
      // Sign-extends from `bits`: for 24 bits the bytes FF FF FF give 0x00FFFFFF, shifted left by
      // 8 to 0xFFFFFF00 and back right to -1.
      const int shift = 32 - int(bits);
      samples[i] = static_cast<int32_t>(static_cast<uint32_t>(v) << shift) >> shift;
    }
    return samples;
  }

  class AudioRecorderFileTest : public ::testing::Test
  {
  protected:
    void SetUp() override
    {
      // Clears the lines left by earlier tests, so Logged sees only what this test produced.
      std::lock_guard<std::mutex> lock(s_logMutex);
      s_lines.clear();
    }
    CTempDir dir;
  };
}

TEST(AudioRecorderNamesTest, ParseRecordFormat)
{
  struct Case
  {
    const char* text;
    AudioRecordFormat format;
  };
  // Matching is exact and case-sensitive: upper case, an empty string, a trailing space or a bare
  // "24" all fall back to WavFloat32.
  const Case cases[] = {
    { "wav_float32", AudioRecordFormat::WavFloat32 }, { "wav_pcm16", AudioRecordFormat::WavPcm16 },
    { "pcm16", AudioRecordFormat::WavPcm16 },         { "16", AudioRecordFormat::WavPcm16 },
    { "flac_pcm24", AudioRecordFormat::FlacPcm24 },   { "flac24", AudioRecordFormat::FlacPcm24 },
    { "flac", AudioRecordFormat::FlacPcm24 },         { "flac_pcm16", AudioRecordFormat::FlacPcm16 },
    { "flac16", AudioRecordFormat::FlacPcm16 },       { "FLAC", AudioRecordFormat::WavFloat32 },
    { "WAV", AudioRecordFormat::WavFloat32 },         { "", AudioRecordFormat::WavFloat32 },
    { "flac ", AudioRecordFormat::WavFloat32 },       { "24", AudioRecordFormat::WavFloat32 },
  };
  for (const Case& c : cases)
    EXPECT_EQ(ParseRecordFormat(c.text), c.format) << "'" << c.text << "'";
  EXPECT_STREQ(AudioRecordFormatName(AudioRecordFormat::WavFloat32), "WAV 32-bit IEEE Float");
  EXPECT_STREQ(AudioRecordFormatName(AudioRecordFormat::WavPcm16), "WAV 16-bit PCM");
  EXPECT_STREQ(AudioRecordFormatName(AudioRecordFormat::FlacPcm24), "FLAC 24-bit PCM");
  EXPECT_STREQ(AudioRecordFormatName(AudioRecordFormat::FlacPcm16), "FLAC 16-bit PCM");
}

TEST(AudioRecorderNamesTest, SanitizeRecordingName)
{
  struct Case
  {
    const char* in;
    const char* out;
  };
  // From these cases: a colon turns into "-" and gains a space before it unless one is already
  // there, forbidden signs become '_', control characters vanish, trailing dots and spaces go, an
  // empty result becomes "Audio" and UTF-8 text stays.
  const Case cases[] = {
    { "Game: Sub/Title.", "Game - Sub_Title" },
    { "Race", "Race" },
    { "", "Audio" },
    { " . .", "Audio" },
    { ":x", "-x" },
    { "a :b", "a -b" },
    { "a\"b*c/d<e>f?g\\h|i", "a_b_c_d_e_f_g_h_i" },
    { "tab\there\nnow", "tabherenow" },
    { "Trail...  ", "Trail" },
    { "Café Racer", "Café Racer" },
  };
  for (const Case& c : cases)
    EXPECT_EQ(SanitizeRecordingName(c.in), c.out) << "'" << c.in << "'";
}

TEST(AudioRecorderNamesTest, FileNamesAreDatedAndWhole)
{
  std::tm sunday{};
  sunday.tm_year = 2026 - 1900;
  // tm_mon counts from 0, so 11 is December; the weekday comes from tm_wday and is not computed
  // from the date.
  sunday.tm_mon = 11;
  sunday.tm_mday = 13;
  sunday.tm_wday = 0;
  sunday.tm_hour = 16;
  sunday.tm_min = 30;
  sunday.tm_sec = 5;
  EXPECT_EQ(AudioRecorderMakeFileName("Race", 4, ".flac", sunday), "Race_2026-12-13Sun_16-30-05_4ch.flac");
  EXPECT_EQ(AudioRecorderMakeFileName("Game: Sub/Title.", 6, nullptr, sunday),
            "Game - Sub_Title_2026-12-13Sun_16-30-05_6ch.wav");

  // A long name keeps its date, channels and extension and stays within 255 bytes; a cut never
  // splits a character.
  std::string longName = "a", expectedStart = "a";
  // One byte plus 200 two-byte characters makes 401 bytes of name.
  for (int i = 0; i < 200; i++)
    longName += "\xC3\xA9";
  for (int i = 0; i < 111; i++)
    expectedStart += "\xC3\xA9";
  const std::string suffix = "_2026-12-13Sun_16-30-05_2ch.wav";
  const std::string name = AudioRecorderMakeFileName(longName, 2, ".wav", sunday);
  // With the 31-byte suffix, 111 characters give 1 + 222 + 31 = 254 bytes; a 112th would reach 256
  // and half of it would split the character, so the name stops at 254.
  EXPECT_EQ(name, expectedStart + suffix);
  EXPECT_EQ(name.size(), 254u);

  // Without a time the current one is used; only the length is compared, since every field of the
  // date part has a fixed width.
  const std::string now = AudioRecorderMakeFileName("x", 1, ".wav");
  EXPECT_EQ(now.size(), std::string("x_2026-12-13Sun_16-30-05_1ch.wav").size()) << now;
}

TEST(AudioRecorderNamesTest, ChannelMasks)
{
  EXPECT_EQ(AudioChannelMask(1), 0x04u);
  EXPECT_EQ(AudioChannelMask(2), 0x03u);
  EXPECT_EQ(AudioChannelMask(4), 0x33u);
  EXPECT_EQ(AudioChannelMask(6), 0x3Fu);
  // Three channels have no mask, and the recorder returns 0 for them.
  EXPECT_EQ(AudioChannelMask(3), 0u);
}

TEST_F(AudioRecorderFileTest, FloatWavHoldsThePushedSamples)
{
  const std::string path = dir.File("float.wav");
  const std::vector<float> samples = Signal(10000, 4);
  {
    AudioRecorder recorder;
    ASSERT_TRUE(recorder.Open(path, 44100, 4, AudioRecordFormat::WavFloat32, KeepLine));
    EXPECT_TRUE(Logged("I Audio Recorder: recording 4-channel WAV 32-bit IEEE Float (44100 Hz, mask=0x33) to '" + path +
                       "'."));
    // Pieces of 1764 samples, so the last push is shorter than the rest.
    PushAll(recorder, samples, 1764);
    recorder.Close();
  }
  // 10000 four-channel float frames are 160000 data bytes; with the 68-byte header that is 160068
  // bytes, which is 0.15 when divided by 1048576.
  EXPECT_TRUE(Logged("I Audio Recorder: closed '" + path + "' (0.15 MB written, 10000 frame(s), 0 dropped sample(s))."));
  const std::vector<uint8_t> file = ReadWholeFileBytes(path);
  ASSERT_EQ(file.size(), 68 + samples.size() * 4);
  EXPECT_EQ(std::memcmp(file.data(), "RIFF", 4), 0);
  // The RIFF size counts everything after its own eight bytes.
  EXPECT_EQ(Get32(file, 4), file.size() - 8);
  EXPECT_EQ(std::memcmp(file.data() + 8, "WAVEfmt ", 8), 0);
  EXPECT_EQ(Get32(file, 16), 40u);
  EXPECT_EQ(Get16(file, 20), 0xFFFE);
  EXPECT_EQ(Get16(file, 22), 4);
  EXPECT_EQ(Get32(file, 24), 44100u);
  // The byte rate is four channels × four bytes per sample × 44100 frames per second; the block
  // alignment that follows is 16.
  EXPECT_EQ(Get32(file, 28), 44100u * 16);
  EXPECT_EQ(Get16(file, 32), 16);
  EXPECT_EQ(Get16(file, 34), 32);
  EXPECT_EQ(Get16(file, 36), 22);
  EXPECT_EQ(Get16(file, 38), 32);
  EXPECT_EQ(Get32(file, 40), 0x33u);
  const uint8_t floatGuid[16] = { 3, 0, 0, 0, 0, 0, 0x10, 0, 0x80, 0, 0, 0xAA, 0, 0x38, 0x9B, 0x71 };
  EXPECT_EQ(std::memcmp(file.data() + 44, floatGuid, 16), 0);
  EXPECT_EQ(std::memcmp(file.data() + 60, "data", 4), 0);
  EXPECT_EQ(Get32(file, 64), samples.size() * 4);
  EXPECT_EQ(std::memcmp(file.data() + 68, samples.data(), samples.size() * 4), 0);

  if (HaveTool("sox"))
  {
    CommandResult info = RunCommand("sox --i '" + path + "'");
    EXPECT_NE(info.output.find("Channels       : 4"), std::string::npos) << info.output;
    EXPECT_NE(info.output.find("10000 samples"), std::string::npos) << info.output;
    EXPECT_NE(info.output.find("32-bit Floating Point PCM"), std::string::npos) << info.output;
  }
}

// A recording runs for as long as the player wants; a program started meanwhile (the
// "Read me" handler, a file dialog's helper) must not hold the file open.
TEST_F(AudioRecorderFileTest, TheRecordingIsOpenedCloseOnExec)
{
  const std::string path = dir.File("held.wav");
  AudioRecorder recorder;
  ASSERT_TRUE(recorder.Open(path, 44100, 2, AudioRecordFormat::WavPcm16, KeepLine));
  // Counts the descriptors whose /proc/self/fd link names the recording; read_symlink with an
  // error code returns an empty path on failure, so such entries are skipped.
  int held = 0;
  for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd"))
  {
    std::error_code ignored;
    if (std::filesystem::read_symlink(entry.path(), ignored) != path)
      continue;
    ++held;
    const int fd = std::stoi(entry.path().filename().string());
    // FD_CLOEXEC means the descriptor is closed in any program the process starts.
    EXPECT_NE(fcntl(fd, F_GETFD) & FD_CLOEXEC, 0) << "descriptor " << fd << " is passed on to programs started";
  }
  // Exactly one descriptor may hold the file.
  EXPECT_EQ(held, 1);
  recorder.Close();
}

TEST_F(AudioRecorderFileTest, Pcm16WavRoundsToNearestEven)
{
  const std::string path = dir.File("pcm.wav");
  // Values past full scale test clamping: 2.0 and -3.0 become 32767 and -32767, and -1.0 also
  // gives -32767 rather than -32768.
  const std::vector<float> samples = { 0.0f, 1.0f, -1.0f, 2.0f, -3.0f, 0.5f, -0.5f, -0.25f };
  AudioRecorder recorder;
  ASSERT_TRUE(recorder.Open(path, 44100, 2, AudioRecordFormat::WavPcm16, KeepLine));
  recorder.PushSamples(samples.data(), samples.size());
  recorder.Close();
  const std::vector<uint8_t> file = ReadWholeFileBytes(path);
  // Eight 16-bit samples add 16 bytes after the same 68-byte header as the float WAV.
  ASSERT_EQ(file.size(), 68u + 16);
  EXPECT_EQ(Get16(file, 32), 4);
  EXPECT_EQ(Get16(file, 34), 16);
  EXPECT_EQ(file[44], 1) << "PCM sub-format";
  // 0.5 × 32767 = 16383.5 rounds to the even 16384, and -0.25 × 32767 = -8191.75 rounds to -8192.
  const int16_t expected[] = { 0, 32767, -32767, 32767, -32767, 16384, -16384, -8192 };
  for (size_t i = 0; i < std::size(expected); i++)
    EXPECT_EQ(static_cast<int16_t>(Get16(file, 68 + 2 * i)), expected[i]) << i;
}

TEST_F(AudioRecorderFileTest, FlacOf5000FramesHoldsTwoFramesAndDecodes)
{
  if (!HaveTool("flac") || !HaveTool("metaflac"))
    GTEST_SKIP() << "flac is not installed";
  const std::string path = dir.File("two.flac");
  const std::vector<float> samples = Signal(5000, 2, 0.01f);
  AudioRecorder recorder;
  ASSERT_TRUE(recorder.Open(path, 44100, 2, AudioRecordFormat::FlacPcm16, KeepLine));
  // Pieces of 1000 samples, so the FLAC blocks of 4096 frames do not line up with the pushes.
  PushAll(recorder, samples, 1000);
  recorder.Close();
  EXPECT_TRUE(Logged("I Audio Recorder: closed '" + path + "' ("));

  CommandResult test = RunCommand("flac -t -s '" + path + "'");
  EXPECT_EQ(test.exitCode, 0) << test.output;
  CommandResult info = RunCommand("metaflac --list '" + path + "'");
  EXPECT_NE(info.output.find("minimum blocksize: 4096 samples"), std::string::npos) << info.output;
  EXPECT_NE(info.output.find("maximum blocksize: 4096 samples"), std::string::npos);
  EXPECT_NE(info.output.find("total samples: 5000"), std::string::npos);
  EXPECT_NE(info.output.find("bits-per-sample: 16"), std::string::npos);
  EXPECT_NE(info.output.find("comment[0]: WAVEFORMATEXTENSIBLE_CHANNEL_MASK=0x0003"), std::string::npos);
  EXPECT_NE(info.output.find("is last: true"), std::string::npos);

  // The frames: 4096 and 904 samples (flac's analysis mode lists each frame).
  CommandResult frames = RunCommand("flac -s -a -f -o '" + dir.File("two.ana") + "' '" + path + "'");
  EXPECT_EQ(frames.exitCode, 0) << frames.output;
  const std::string analysis = ReadWholeFile(dir.File("two.ana"));
  EXPECT_NE(analysis.find("frame=0\toffset="), std::string::npos);
  EXPECT_NE(analysis.find("blocksize=4096"), std::string::npos) << analysis.substr(0, 400);
  EXPECT_NE(analysis.find("blocksize=904"), std::string::npos);
  // No third frame may exist.
  EXPECT_EQ(analysis.find("frame=2\t"), std::string::npos);

  const std::vector<int32_t> decoded = DecodeFlac(dir, path, 16);
  ASSERT_EQ(decoded.size(), samples.size());
  for (size_t i = 0; i < samples.size(); i++)
    ASSERT_EQ(decoded[i], std::lround(static_cast<double>(samples[i]) * 32767)) << i;
}

TEST_F(AudioRecorderFileTest, SixChannel24BitFlacDecodesExactly)
{
  if (!HaveTool("flac"))
    GTEST_SKIP() << "flac is not installed";
  const std::string path = dir.File("six.flac");
  std::vector<float> samples = Signal(9000, 6, 0.3f);
  // A silent channel (CONSTANT) beside loud noise (VERBATIM) and clipped values.
  for (size_t k = 0; k < 9000; k++)
  {
    samples[k * 6 + 3] = 0.0f;
    // Channel 5 alternates between values past full scale, which must clamp to +8388607 and
    // -8388607.
    samples[k * 6 + 5] = k % 2 ? 1.7f : -1.2f;
  }
  AudioRecorder recorder;
  ASSERT_TRUE(recorder.Open(path, 44100, 6, AudioRecordFormat::FlacPcm24, KeepLine));
  // Pieces of 26460 samples cover the 54000 samples in two full pushes and one of 1080.
  PushAll(recorder, samples, 4410 * 6);
  recorder.Close();
  CommandResult test = RunCommand("flac -t -s '" + path + "'");
  EXPECT_EQ(test.exitCode, 0) << test.output;
  const std::vector<int32_t> decoded = DecodeFlac(dir, path, 24);
  ASSERT_EQ(decoded.size(), samples.size());
  for (size_t i = 0; i < samples.size(); i++)
  {
    const double clamped = std::clamp(static_cast<double>(samples[i]), -1.0, 1.0);
    // 24-bit full scale is 8388607, and each value must decode to the clamped input scaled by it
    // and rounded.
    ASSERT_EQ(decoded[i], std::lround(clamped * 8388607)) << i;
  }
}

TEST_F(AudioRecorderFileTest, ClosingAnIdleRecorderDoesNothing)
{
  AudioRecorder recorder;
  // Neither Close nor a push with a null pointer on a recorder never opened may log anything or
  // fail.
  recorder.Close();
  recorder.PushSamples(nullptr, 10);
  EXPECT_FALSE(recorder.IsActive());
  std::lock_guard<std::mutex> lock(s_logMutex);
  EXPECT_TRUE(s_lines.empty());
}

TEST_F(AudioRecorderFileTest, UnwritablePathIsAnErrorAndLeavesItIdle)
{
  // The folders do not exist, so opening the file for writing cannot succeed.
  const std::string path = dir.File("missing/folder/x.wav");
  AudioRecorder recorder;
  EXPECT_FALSE(recorder.Open(path, 44100, 2, AudioRecordFormat::WavFloat32, KeepLine));
  EXPECT_TRUE(Logged("E Audio Recorder: unable to open '" + path + "' for writing."));
  EXPECT_FALSE(recorder.IsActive());
}

TEST_F(AudioRecorderFileTest, OpenClosesTheRunningRecording)
{
  AudioRecorder recorder;
  ASSERT_TRUE(recorder.Open(dir.File("a.wav"), 44100, 2, AudioRecordFormat::WavFloat32, KeepLine));
  const std::vector<float> samples = Signal(100, 2);
  recorder.PushSamples(samples.data(), samples.size());
  // The second Open has no log callback; the close of a.wav is still logged through the callback
  // given to the first Open, which shows Open closes the running recording first.
  ASSERT_TRUE(recorder.Open(dir.File("b.wav"), 44100, 2, AudioRecordFormat::WavFloat32, nullptr));
  EXPECT_TRUE(Logged("I Audio Recorder: closed '" + dir.File("a.wav") + "'"));
  recorder.Close();
  // a.wav holds the 100 two-channel frames pushed before, 800 bytes of floats, and b.wav only its
  // header.
  EXPECT_EQ(ReadWholeFileBytes(dir.File("a.wav")).size(), 68u + 800);
  EXPECT_EQ(ReadWholeFileBytes(dir.File("b.wav")).size(), 68u);
}

TEST_F(AudioRecorderFileTest, OversizedPushKeepsWholeSampleFrames)
{
  // One push larger than the ring: only whole 6-channel frames are taken, the rest is dropped.
  const std::string path = dir.File("big.wav");
  const size_t count = AudioRecorder::kRingSamples + 600;
  std::vector<float> samples(count);
  // Each sample's value names its channel, so any shift of the frame boundary shows up in the
  // check below.
  for (size_t i = 0; i < count; i++)
    samples[i] = static_cast<float>(i % 6) / 8.0f;
  AudioRecorder recorder;
  ASSERT_TRUE(recorder.Open(path, 44100, 6, AudioRecordFormat::WavFloat32, KeepLine));
  recorder.PushSamples(samples.data(), count);
  // The kept part is the ring size rounded down to a whole number of six-channel frames.
  const size_t kept = AudioRecorder::kRingSamples - AudioRecorder::kRingSamples % 6;
  EXPECT_EQ(recorder.DroppedSamples(), count - kept);
  recorder.Close();
  const std::vector<uint8_t> file = ReadWholeFileBytes(path);
  ASSERT_EQ(file.size(), 68 + kept * 4);
  std::vector<float> data(kept);
  std::memcpy(data.data(), file.data() + 68, kept * 4);
  for (size_t i = 0; i < kept; i++)
    ASSERT_EQ(data[i], static_cast<float>(i % 6) / 8.0f) << i;
}

TEST_F(AudioRecorderFileTest, WavStopsAtItsSizeLimit)
{
  const std::string path = dir.File("limit.wav");
  AudioRecorder recorder;
  // Four-channel float frames take 16 bytes, so 1000 bytes hold 62 whole frames (992 bytes) and
  // the half frame is not written.
  recorder.SetWavDataLimit(1000); // 62 whole 4-channel frames: 992 bytes
  ASSERT_TRUE(recorder.Open(path, 44100, 4, AudioRecordFormat::WavFloat32, KeepLine));
  const std::vector<float> samples = Signal(500, 4);
  PushAll(recorder, samples, 400);
  recorder.Close();
  const std::vector<uint8_t> file = ReadWholeFileBytes(path);
  ASSERT_EQ(file.size(), 68u + 992);
  EXPECT_EQ(Get32(file, 64), 992u);
  // The RIFF size is the data plus the 60 bytes of header after the first eight.
  EXPECT_EQ(Get32(file, 4), 992u + 60);
  // 500 frames are 2000 samples, and 62 frames are 248 of them.
  EXPECT_EQ(recorder.DroppedSamples(), 2000u - 248);
  EXPECT_TRUE(Logged("I Audio Recorder: stopped writing '" + path + "' after 992 bytes (the WAV size limit is reached)"));
  EXPECT_TRUE(Logged("I Audio Recorder: closed '" + path + "' (0.00 MB written, 62 frame(s), 1752 dropped sample(s))."));
}

TEST_F(AudioRecorderFileTest, FailedWritesStopTheRecording)
{
  const std::string path = dir.File("full.flac");
  AudioRecorder recorder;
  ASSERT_TRUE(recorder.Open(path, 44100, 2, AudioRecordFormat::FlacPcm24, KeepLine));
  {
    // The limit is held around the pushes and the Close, so the writes done when closing fall
    // under it too.
    CFileSizeLimit limit(20000);
    // One second of stereo with loud noise, which compresses poorly and so passes 20000 bytes.
    const std::vector<float> samples = Signal(44100, 2, 0.5f);
    PushAll(recorder, samples, 8820);
    recorder.Close();
  }
  EXPECT_TRUE(Logged("I Audio Recorder: stopped writing '" + path + "' after "));
  EXPECT_GT(recorder.DroppedSamples(), 0u);
  // The file must not grow past the limit in force while it was written.
  EXPECT_LE(ReadWholeFileBytes(path).size(), 20000u);
}
