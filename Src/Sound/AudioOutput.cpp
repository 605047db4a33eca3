/*
 * Plays the game's sound through an SDL stream fed from a ring buffer. On the game thread,
 * AudioOutputSubmitFrame mixes each frame's four source channels into 1, 2, 4 or 6 output channels
 * and writes them into the ring. SDL's stream callback drains the ring, makes up any shortfall
 * with silence, and asks for more through the feed callback. Every use of the ring outside the
 * callback happens under the stream's lock, which SDL holds during the callback. If no device
 * opens, output restarts on SDL's dummy driver so samples are still consumed at the real rate.
 */
#include "Sound/AudioOutput.h"

#include "Core/Config.h"
#include "Core/DataPath.h"
#include "Core/Logger.h"
#include "OSD/AudioBackendQuiet.h"
#include "Sound/AudioMixer.h"
#include "Sound/AudioOutputDevice.h"
#include "Sound/AudioRecorder.h"
#include "Sound/AudioRing.h"

#include <SDL3/SDL.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>

namespace
{
  constexpr int kSampleRate = 44100;
  constexpr double kLogicRate = 57.52416014726185;
  // Equals kSampleRate / kLogicRate; the nominal count of 767 is this rounded up and sizes the
  // ring's frame unit.
  constexpr double kExactSamplesPerFrame = 766.6343999999999;
  constexpr uint32_t kNominalSamplesPerFrame = 767;
  // Turns source magnitudes into the peak readings: a source value of 32768 reads as 1.0.
  constexpr float kPeakScale = 1.0f / 32768.0f;

  struct OutputState
  {
    // The tree last passed to AudioOutputOpen, only pointed to.
    const Util::Config::Node* config = nullptr;
    AudioMixSettings mix;
    AudioLfeFilter lfe;
    SDL_AudioStream* stream = nullptr;
    bool open = false;
    // False while muted; the callback thread reads it, hence atomic.
    std::atomic<bool> enabled{ true };
    // Interleaved samples still to fade in; set by unmuting on the main thread.
    std::atomic<uint32_t> fade{ kAudioFadeSamples };
    // sampleFrameBytes is one sample across every channel (channels*4 bytes); frameBytes is 767 of
    // those.
    uint32_t sampleFrameBytes = 0;
    uint32_t frameBytes = 0;
    // The fraction of a sample carried from one frame to the next.
    double accumulator = 0.0;
    CAudioRing ring;
    // The largest source magnitudes since the last AudioOutputGetStatus, which resets them.
    std::atomic<float> peakLeft{ 0.0f };
    std::atomic<float> peakRight{ 0.0f };

    // Set by TSLR_AUDIO_LEVEL; gathers peaks over about one second of samples and then logs one
    // line.
    bool levelLog = false;
    uint32_t levelSamples = 0;
    float levelSource = 0, levelFront = 0, levelRear = 0, levelMix = 0;

    AudioFeedCallback feed = nullptr;
    void* feedContext = nullptr;

    // Read only when AudioOutputOpen runs, where it caps the channel count.
    int gameAudioType = AudioTypeStereo;
    std::string recordingName = "Audio";
    std::string recordingPath;
    AudioRecorder recorder;
  };

  OutputState s_out;

  bool SdlQueryFormat(SDL_AudioDeviceID device, SDL_AudioSpec* spec, int* sampleFrames)
  {
    return SDL_GetAudioDeviceFormat(device, spec, sampleFrames);
  }

  SDL_AudioStream* SdlOpenStream(SDL_AudioDeviceID device, const SDL_AudioSpec* spec)
  {
    return SDL_OpenAudioDeviceStream(device, spec, nullptr, nullptr);
  }

  const AudioOutputDeviceHooks kSdlHooks = { SdlQueryFormat, SdlOpenStream };
  // Replaceable through AudioOutputSetDeviceHooks; null restores the SDL hooks.
  const AudioOutputDeviceHooks* s_hooks = &kSdlHooks;

  // The settings are declared with their defaults, but a caller may hand over a bare tree;
  // a value that does not convert counts as missing.
  template <typename T>
  T ReadSetting(const Util::Config::Node& config, const char* key, const T& fallback)
  {
    const Util::Config::Node* node = config.Find(key);
    if (!node || !node->HasValue())
      return fallback;
    try
    {
      return node->ReadAs<T>();
    }
    catch (const std::exception&)
    {
      return fallback;
    }
  }

  bool EnvironmentSet(const char* name) { return getenv(name) != nullptr; }

  // An integer environment switch: its value when set, else the fallback.
  bool EnvironmentSwitch(const char* name, bool fallback)
  {
    const char* value = getenv(name);
    // strtol with base 0 accepts decimal, 0x hex and leading-0 octal; text that is not a number
    // reads as 0, which is off.
    return value ? strtol(value, nullptr, 0) != 0 : fallback;
  }

  void AudioLogSink(bool error, const char* text)
  {
    if (error)
      LogError("%s", text);
    else
      LogInfo("%s", text);
  }

  void RaisePeak(std::atomic<float>& peak, float value)
  {
    // Raises the peak only while the new value is larger; a failed exchange reloads current, so a
    // larger value stored by another thread ends the loop.
    float current = peak.load(std::memory_order_relaxed);
    while (value > current && !peak.compare_exchange_weak(current, value, std::memory_order_relaxed))
    {
    }
  }

  const char* DeviceName(SDL_AudioDeviceID device)
  {
    const char* name = SDL_GetAudioDeviceName(device);
    return name && *name ? name : "default";
  }

  // Step 10 of opening: what the device offers decides whether the mix folds down.
  void ChooseChannelsForDevice(SDL_AudioDeviceID device, bool keepChannels)
  {
    SDL_AudioSpec spec{};
    int sampleFrames = 0;
    const int current = s_out.mix.channels;
    if (!s_hooks->queryFormat(device, &spec, &sampleFrames) || spec.channels <= 0)
    {
      LogInfo("Audio: unable to query the output device format; mixing %d channel(s).", current);
      return;
    }
    // Folds only to a layout the mixer makes: 3 device channels give 2 and 5 give 4. keepChannels
    // (recording, or TSLR_FORCE_MULTICHANNEL) keeps the full mix whatever the device offers.
    if (spec.channels < current && !keepChannels)
    {
      const int folded = spec.channels >= 4 ? 4 : spec.channels >= 2 ? 2 : 1;
      LogInfo("Audio: device '%s' has %d channel(s) (%d Hz); folding the %d-channel mix down to %d.",
              DeviceName(device), spec.channels, spec.freq, current, folded);
      s_out.mix.channels = folded;
      return;
    }
    const char* suffix = "";
    if (current == 6)
      suffix = s_out.mix.upmix ? " (5.1 Surround Upmixer ON)" : " (5.1 Discrete)";
    LogInfo("Audio: device '%s' has %d channel(s) (%d Hz); mixing %d channel(s)%s.", DeviceName(device), spec.channels,
            spec.freq, current, suffix);
  }

  // The first playback device whose name is exactly the given one, else the default.
  SDL_AudioDeviceID FindDevice(const std::string& name)
  {
    // An empty device list also ends in the default; the caller searches only when a name is
    // configured.
    SDL_AudioDeviceID found = SDL_AUDIO_DEVICE_DEFAULT_PLAYBACK;
    int count = 0;
    SDL_AudioDeviceID* devices = SDL_GetAudioPlaybackDevices(&count);
    for (int i = 0; devices && i < count; i++)
    {
      const char* deviceName = SDL_GetAudioDeviceName(devices[i]);
      if (deviceName && SDL_strcmp(deviceName, name.c_str()) == 0)
      {
        found = devices[i];
        break;
      }
    }
    SDL_free(devices);
    if (found == SDL_AUDIO_DEVICE_DEFAULT_PLAYBACK)
      LogError("Audio device '%s' not found. Falling back to system default.", name.c_str());
    return found;
  }

  // Bytes into the device's stream, and into the recorder only when the stream took them.
  void PutAndRecord(SDL_AudioStream* stream, const uint8_t* bytes, uint32_t count, bool recording)
  {
    // The recorder takes count/4 floats, so it stays in step with exactly what the stream
    // accepted.
    if (count && SDL_PutAudioStreamData(stream, bytes, static_cast<int>(count)) && recording)
      s_out.recorder.PushSamples(reinterpret_cast<const float*>(bytes), count / sizeof(float));
  }

  void AudioOutputFeedSilence(SDL_AudioStream* stream, uint32_t bytes)
  {
    static const uint8_t kZeros[4096] = {};
    const bool recording = s_out.recorder.IsActive();
    // Whole sample frames per chunk (4096 bytes are not a whole number of 6-channel frames),
    // so that a chunk the recorder cannot take whole never splits a frame.
    const uint32_t frameBytes = std::max<uint32_t>(s_out.sampleFrameBytes, sizeof(float));
    // Example: 6 channels make 24-byte frames, so each chunk is 4096 - 4096 % 24 = 4080 bytes.
    const uint32_t largest = sizeof(kZeros) - sizeof(kZeros) % frameBytes;
    while (bytes > 0)
    {
      const uint32_t chunk = std::min<uint32_t>(bytes, largest);
      PutAndRecord(stream, kZeros, chunk, recording);
      bytes -= chunk;
    }
  }

  // Called by SDL with the stream's lock held.
  void SDLCALL AudioStreamCallback(void*, SDL_AudioStream* stream, int requested, int)
  {
    if (requested <= 0)
      return;
    // Rounds the request up to whole sample frames: 1000 bytes at 4 channels (16-byte frames) asks
    // the ring for 1008.
    const uint32_t frame = std::max<uint32_t>(s_out.sampleFrameBytes, sizeof(float));
    const uint32_t wanted = (static_cast<uint32_t>(requested) + frame - 1) / frame * frame;
    const AudioRingSpans spans = s_out.ring.Allocated() ? s_out.ring.Read(wanted) : AudioRingSpans();
    // When muted, the ring is still drained by the same amount and silence goes out in its place,
    // so the buffer level keeps moving as it does while playing.
    if (s_out.enabled.load(std::memory_order_relaxed))
    {
      const bool recording = s_out.recorder.IsActive();
      PutAndRecord(stream, spans.first, spans.firstBytes, recording);
      PutAndRecord(stream, spans.second, spans.secondBytes, recording);
    }
    else
      AudioOutputFeedSilence(stream, spans.Total());
    // What the ring cannot give, the device would fill with silence of its own that the
    // recording would lack, putting it early from then on: the silence is given, and
    // recorded, here instead.
    if (spans.Total() < wanted)
      AudioOutputFeedSilence(stream, wanted - spans.Total());
    // The feed callback runs here on SDL's thread with the stream lock held, and only when the
    // ring reports it wants feeding.
    if (s_out.feed && s_out.ring.Allocated() && s_out.ring.WantsFeed())
      s_out.feed(s_out.feedContext);
  }

  void ClearLevelLog()
  {
    s_out.levelSamples = 0;
    s_out.levelSource = s_out.levelFront = s_out.levelRear = s_out.levelMix = 0;
  }

  // Registered with atexit by the first AudioOutputOpen.
  void CloseAtExit()
  {
    if (s_out.open)
      AudioOutputClose();
    s_out.recorder.Close();
  }

  // The file name uses recordingName and the final channel count, so this runs after the stream is
  // open; a failed Open leaves recordingPath empty.
  void OpenRecording(const Util::Config::Node& config)
  {
    std::string formatText = ReadSetting<std::string>(config, "RecordWavFormat", "wav_float32");
    if (const char* overrideFormat = getenv("TSLR_RECORD_WAV_FORMAT"))
      formatText = overrideFormat;
    const AudioRecordFormat format = ParseRecordFormat(formatText);
    const char* extension = AudioRecordFormatIsFlac(format) ? ".flac" : ".wav";
    const std::string path = DataPath(DataFolder::SoundRecordings) +
                             AudioRecorderMakeFileName(s_out.recordingName, s_out.mix.channels, extension);
    if (s_out.recorder.Open(path, kSampleRate, static_cast<unsigned>(s_out.mix.channels), format, AudioLogSink))
      s_out.recordingPath = path;
  }
}

void AudioOutputSetDeviceHooks(const AudioOutputDeviceHooks* hooks)
{
  s_hooks = hooks ? hooks : &kSdlHooks;
}

const std::string& AudioOutputRecordingPath()
{
  return s_out.recordingPath;
}

AudioRecorder& AudioOutputRecorder()
{
  return s_out.recorder;
}

namespace
{
  // A machine without a sound card or sound server still runs the game: SDL's dummy output
  // consumes the samples at the real rate, so pacing, recordings and the statistics work as
  // with a device. The audio sub-system is restarted on that driver (every earlier start of
  // it is ended first, or the running driver would stay).
  bool StartSilentAudioDriver()
  {
    while (SDL_WasInit(SDL_INIT_AUDIO))
      SDL_QuitSubSystem(SDL_INIT_AUDIO);
    // The hint is reset once the start is done, so a later regular start uses the normal driver
    // choice again.
    SDL_SetHintWithPriority(SDL_HINT_AUDIO_DRIVER, "dummy", SDL_HINT_OVERRIDE);
    const bool started = SDL_InitSubSystem(SDL_INIT_AUDIO);
    SDL_ResetHint(SDL_HINT_AUDIO_DRIVER);
    return started;
  }
}

int AudioOutputOpen(const Util::Config::Node& config)
{
  // The exit hook is registered once per process, however often the output is reopened.
  static std::once_flag exitHook;
  std::call_once(exitHook, [] { std::atexit(CloseAtExit); });

  s_out.config = &config;
  s_out.recordingPath.clear();
  s_out.levelLog = EnvironmentSet("TSLR_AUDIO_LEVEL");
  if (!s_out.enabled.load())
    LogInfo("Audio: output was still muted from the previous session; re-enabling.");
  s_out.enabled = true;
  s_out.peakLeft = 0.0f;
  s_out.peakRight = 0.0f;

  // Why the output runs on the silent driver; empty while it does not.
  std::string silentReason;
  PlatformQuietAudioBackend();
  if (!SDL_InitSubSystem(SDL_INIT_AUDIO))
  {
    // The SDL error text is kept as the reason before the dummy driver's start can replace it.
    silentReason = *SDL_GetError() ? SDL_GetError() : "the audio sub-system did not start";
    if (!StartSilentAudioDriver())
      return LogError("Unable to initialize SDL audio sub-system: %s\n", silentReason.c_str());
  }

  // Any channel count other than 1, 2, 4 or 6 becomes 4.
  int channels = ReadSetting<int>(config, "NbSoundChannels", 4);
  if (channels != 1 && channels != 2 && channels != 4 && channels != 6)
    channels = 4;

  s_out.mix.upmix = EnvironmentSwitch("TSLR_SURROUND_UPMIX", ReadSetting<bool>(config, "SurroundUpmix51", true));
  s_out.lfe.Design(120.0, kSampleRate);

  const bool recording = EnvironmentSwitch("TSLR_RECORD_WAV", ReadSetting<bool>(config, "RecordWav", false));
  const bool keepChannels = recording || EnvironmentSet("TSLR_FORCE_MULTICHANNEL");

  const int audioType = s_out.gameAudioType;
  // Mono games mix to 1 channel; stereo games drop to 2, except 6 channels with the upmixer on.
  if (audioType == AudioTypeMono)
    channels = 1;
  else if ((audioType == AudioTypeStereo || audioType == AudioTypeStereoReversed) && channels > 2 &&
           !(channels == 6 && s_out.mix.upmix))
    channels = 2;
  s_out.mix.channels = channels;
  s_out.mix.audioType = audioType;

  AudioBalanceGains(ReadSetting<float>(config, "BalanceLeftRight", 0.0f),
                    ReadSetting<float>(config, "BalanceFrontRear", 0.0f), s_out.mix.gains);

  const std::string deviceName = ReadSetting<std::string>(config, "AudioDevice", "");
  SDL_AudioDeviceID device = SDL_AUDIO_DEVICE_DEFAULT_PLAYBACK;
  if (!deviceName.empty())
    device = FindDevice(deviceName);
  ChooseChannelsForDevice(device, keepChannels);

  SDL_AudioStream* stream = nullptr;
  // Each refusal steps down once: a named device to the default, 6 channels to 4, 3 or more to 2,
  // then once to the dummy driver at the original count; after that the open fails. Example: a
  // default device that refuses everything goes 6, 4, 2, then the dummy driver at 6 folded to what
  // it offers.
  for (;;)
  {
    SDL_AudioSpec spec{ SDL_AUDIO_F32, s_out.mix.channels, kSampleRate };
    stream = s_hooks->openStream(device, &spec);
    if (stream)
      break;
    const std::string error = SDL_GetError();
    if (device != SDL_AUDIO_DEVICE_DEFAULT_PLAYBACK)
    {
      LogError("Unable to open audio device '%s' (%s). Falling back to system default.", deviceName.c_str(),
               error.c_str());
      device = SDL_AUDIO_DEVICE_DEFAULT_PLAYBACK;
      ChooseChannelsForDevice(device, keepChannels);
    }
    else if (s_out.mix.channels == 6)
    {
      LogInfo("Audio: 6-channel (5.1) stream refused (%s); retrying at 4 channels (4.0 Quad).", error.c_str());
      s_out.mix.channels = 4;
    }
    else if (s_out.mix.channels >= 3)
    {
      LogInfo("Audio: %d-channel stream refused (%s); retrying at 2 channels.", s_out.mix.channels, error.c_str());
      s_out.mix.channels = 2;
    }
    else if (silentReason.empty() && StartSilentAudioDriver())
    {
      // Setting the reason here makes the dummy driver a one-time attempt.
      silentReason = error.empty() ? "the default device refused every layout" : error;
      s_out.mix.channels = channels;
      ChooseChannelsForDevice(device, keepChannels);
    }
    else if (s_out.mix.channels == 2)
      return LogError("Unable to open 44.1KHz 2-channel audio with SDL: %s\n", error.c_str());
    else
      return LogError("Unable to open 44.1KHz channel audio with SDL: %s\n", error.c_str());
  }

  if (!silentReason.empty())
    LogWarning("Audio: no audio device could be opened (%s); the game runs without sound.", silentReason.c_str());
  if (device != SDL_AUDIO_DEVICE_DEFAULT_PLAYBACK)
    LogInfo("Audio: using output device '%s'.", deviceName.c_str());
  SDL_SetAudioStreamGetCallback(stream, AudioStreamCallback, nullptr);
  s_out.stream = stream;
  s_out.open = true;
  s_out.fade = kAudioFadeSamples;
  const uint32_t outChannels = static_cast<uint32_t>(s_out.mix.channels);
  s_out.sampleFrameBytes = outChannels * sizeof(float);
  // frameBytes is also the unit that AudioOutputGetStatus turns into milliseconds.
  s_out.frameBytes = kNominalSamplesPerFrame * s_out.sampleFrameBytes;
  s_out.accumulator = 0.0;
  LogInfo("Audio: %d samples per frame nominal (%.4f exact) at logic %.5f Hz.", int(kNominalSamplesPerFrame),
          kExactSamplesPerFrame, kLogicRate);

  if (config.Find("RefreshRate") || config.Find("SoundFreq"))
    LogInfo("Audio: RefreshRate/SoundFreq no longer affect sample generation; the fixed 57.524 Hz logic clock does.");

  // AudioLatency is a percentage of one second, clamped to 5..100: 40 gives 17640 samples, logged
  // as 400 ms.
  const unsigned percent = static_cast<unsigned>(std::clamp(ReadSetting<int>(config, "AudioLatency", 40), 5, 100));
  const unsigned latencySamples = percent * kSampleRate / 100;
  LogInfo("Audio: buffer %u ms (%u%% of maximum).", static_cast<unsigned>(latencySamples / 44.1), percent);
  const uint32_t latencyBytes = latencySamples * s_out.sampleFrameBytes;
  if (!s_out.ring.Allocate(latencyBytes, s_out.frameBytes, s_out.sampleFrameBytes))
    return LogError("Insufficient memory for audio latency buffer (need %1.1f MB).",
                    std::max(latencyBytes, 3 * s_out.frameBytes) / 1048576.0);

  if (recording)
    OpenRecording(config);

  // The device starts pulling only after the ring and the recorder are ready, so the first
  // callback finds the ring allocated.
  SDL_ResumeAudioStreamDevice(stream);
  return 0;
}

void AudioOutputClose()
{
  if (!s_out.open)
    return;
  s_out.open = false;
  LogInfo("Audio: %u buffer under-run(s), %u over-run(s).", s_out.ring.Underruns(), s_out.ring.Overruns());
  if (s_out.stream)
    SDL_DestroyAudioStream(s_out.stream);
  s_out.stream = nullptr;
  s_out.recorder.Close();
  s_out.lfe.Clear();
  s_out.ring.Free();
  // The next session starts unmuted.
  s_out.enabled = true;
  ClearLevelLog();
  s_out.peakLeft = 0.0f;
  s_out.peakRight = 0.0f;
}

void AudioOutputSetGameAudioType(int audioType)
{
  s_out.gameAudioType = audioType;
}

void AudioOutputSetRecordingName(const std::string& name)
{
  s_out.recordingName = name;
}

void AudioOutputSetEnabled(bool enabled)
{
  // A repeated call with the same state does nothing, so the fade restarts only on a real unmute.
  if (s_out.enabled.load() == enabled)
    return;
  LogInfo("Audio: output %s.", enabled ? "unmuted" : "muted");
  if (enabled && s_out.open && s_out.stream)
  {
    // The device drained the ring while muted; once dry, the under-run rule would replay
    // its newest bytes, the sound from before the pause, at full level and with the
    // latency grown by as much. Resume from the silence cushion instead.
    // The stream's queue is left alone: it holds only the silence fed while muted, and
    // the recorder has recorded it.
    SDL_LockAudioStream(s_out.stream);
    s_out.ring.Discard();
    SDL_UnlockAudioStream(s_out.stream);
  }
  if (enabled)
    s_out.fade = kAudioFadeSamples;
  s_out.enabled = enabled;
}

// Drops whatever the ring and SDL's stream hold, under the lock so the callback never reads
// half-reset, then restarts the LFE filter and the fade-in.
void AudioOutputResetBuffer()
{
  if (!s_out.open)
    return;
  SDL_LockAudioStream(s_out.stream);
  s_out.ring.Reset();
  SDL_ClearAudioStream(s_out.stream);
  SDL_UnlockAudioStream(s_out.stream);
  s_out.lfe.Clear();
  s_out.fade = kAudioFadeSamples;
}

// Example: the first frame gives 766 and keeps 0.6344; the second adds to 767.2688 and gives 767.
// Over many frames the count averages 766.6344.
int AudioOutputSamplesThisFrame()
{
  s_out.accumulator += kExactSamplesPerFrame;
  const int n = static_cast<int>(s_out.accumulator);
  s_out.accumulator -= n;
  return n;
}

bool AudioOutputSubmitFrame(unsigned count, const float* frontLeft, const float* frontRight, const float* rearLeft,
                            const float* rearRight, bool flip)
{
  // Refuses while closed or when any source pointer is null; count is capped so the stack buffer
  // holds the mix.
  if (!s_out.open || !s_out.ring.Allocated() || !frontLeft || !frontRight || !rearLeft || !rearRight)
    return false;
  count = std::min(count, kAudioMaxFrameSamples);
  float mixed[kAudioMaxFrameSamples * kAudioMaxChannels];
  AudioOutputMixFrame(s_out.mix, s_out.lfe, count, frontLeft, frontRight, rearLeft, rearRight, flip, mixed);
  const unsigned channels = static_cast<unsigned>(s_out.mix.channels);
  const unsigned samples = count * channels;

  // AudioApplyFadeIn returns the fade samples still left, which the next frame continues from.
  const uint32_t fade = s_out.fade.load(std::memory_order_relaxed);
  if (fade)
    s_out.fade.store(AudioApplyFadeIn(mixed, samples, fade), std::memory_order_relaxed);

  // Peaks are taken from the sources, not the mix: left is the front and rear left channels, front
  // is both front channels, and so on.
  float left = 0, right = 0, front = 0, rear = 0;
  for (unsigned i = 0; i < count; i++)
  {
    const float fl = std::fabs(frontLeft[i]), fr = std::fabs(frontRight[i]);
    const float rl = std::fabs(rearLeft[i]), rr = std::fabs(rearRight[i]);
    left = std::max({ left, fl, rl });
    right = std::max({ right, fr, rr });
    front = std::max({ front, fl, fr });
    rear = std::max({ rear, rl, rr });
  }
  RaisePeak(s_out.peakLeft, left * kPeakScale);
  RaisePeak(s_out.peakRight, right * kPeakScale);

  // After at least kSampleRate samples (about one second), one line is logged and the maxima start
  // again.
  if (s_out.levelLog)
  {
    for (unsigned i = 0; i < samples; i++)
      s_out.levelMix = std::max(s_out.levelMix, std::fabs(mixed[i]));
    s_out.levelFront = std::max(s_out.levelFront, front);
    s_out.levelRear = std::max(s_out.levelRear, rear);
    s_out.levelSource = std::max({ s_out.levelSource, left, right });
    s_out.levelSamples += count;
    if (s_out.levelSamples >= static_cast<uint32_t>(kSampleRate))
    {
      LogInfo("Audio: source peak %.1f (front %.1f, rear %.1f), mix peak %.4f, %s, under-runs %u.", s_out.levelSource,
              s_out.levelFront, s_out.levelRear, s_out.levelMix, s_out.enabled ? "output on" : "output MUTED",
              s_out.ring.Underruns());
      ClearLevelLog();
    }
  }

  const uint32_t bytes = samples * sizeof(float);
  SDL_LockAudioStream(s_out.stream);
  // The ring's Write result goes back to the caller unchanged.
  const bool full = s_out.ring.Write(mixed, bytes);
  SDL_UnlockAudioStream(s_out.stream);
  return full;
}

bool AudioOutputIsBufferFull()
{
  if (!s_out.ring.Allocated() || !s_out.stream)
    return false;
  SDL_LockAudioStream(s_out.stream);
  const bool full = s_out.ring.IsFull();
  SDL_UnlockAudioStream(s_out.stream);
  return full;
}

// Swapped under the stream lock so the callback never pairs a callback with another one's context;
// no callback means no context.
void AudioOutputSetFeedCallback(AudioFeedCallback callback, void* context)
{
  if (s_out.stream)
    SDL_LockAudioStream(s_out.stream);
  s_out.feed = callback;
  s_out.feedContext = callback ? context : nullptr;
  if (s_out.stream)
    SDL_UnlockAudioStream(s_out.stream);
}

void AudioOutputGetRunCounts(unsigned* underruns, unsigned* overruns)
{
  if (underruns)
    *underruns = s_out.ring.Underruns();
  if (overruns)
    *overruns = s_out.ring.Overruns();
}

void AudioOutputGetStatus(AudioOutputStatus* status)
{
  if (!status)
    return;
  *status = AudioOutputStatus();
  status->muted = !s_out.enabled.load();
  status->channels = s_out.mix.channels;
  status->underruns = s_out.ring.Underruns();
  status->overruns = s_out.ring.Overruns();
  // exchange resets the peaks, so each status read reports the peaks since the previous one.
  status->peakLeft = s_out.peakLeft.exchange(0.0f);
  status->peakRight = s_out.peakRight.exchange(0.0f);
  if (!s_out.open || !s_out.ring.Allocated() || s_out.frameBytes == 0)
    return;
  SDL_LockAudioStream(s_out.stream);
  const uint32_t buffered = s_out.ring.Fill();
  const uint32_t capacity = s_out.ring.Capacity();
  SDL_UnlockAudioStream(s_out.stream);
  // Bytes become milliseconds through the logic rate: at 4 channels frameBytes is 767*16 = 12272,
  // about 706 bytes per millisecond.
  const double bytesPerMs = s_out.frameBytes * kLogicRate / 1000.0;
  status->bufferedMs = static_cast<int>(buffered / bytesPerMs + 0.5);
  status->capacityMs = static_cast<int>(capacity / bytesPerMs + 0.5);
  status->valid = true;
}
