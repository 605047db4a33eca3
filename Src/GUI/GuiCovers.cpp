/*
 * Loads box-art covers for the settings window through one process-wide CCoverCache rooted at the
 * assets Boxarts folder, and holds the table of short game descriptions. LoadCoverTexture wraps
 * the Vulkan host's upload and release calls in callbacks and passes ImGui's frame number to Load,
 * which stamps each entry with a use counter and the frame that showed it. Load creates an entry
 * on the first request and calls Attempt, which checks the file, decodes it and uploads it. When
 * an upload returns no texture, EvictOne frees the least recently shown texture that is not in
 * this frame, and the upload is repeated. FreeCoverTextures gives everything back, and
 * CountBoxarts logs the folder once per process.
 */
#include "GUI/GuiCovers.h"

#include "Core/DataPath.h"
#include "Core/Logger.h"
#include "GUI/GuiImageDecode.h"
#include "GUI/GuiWindow.h"

#include <cstring>
#include <utility>
#include <vector>

namespace
{
  // Maps a set name to its description text. Several sets share one text pointer.
  struct DescriptionEntry
  {
    const char* set;
    const char* text;
  };

  constexpr const char* kBass = "Arcade bass fishing with a rod controller. Cast, pick a lure and fight each fish to the boat before "
                                "time runs out; the Deluxe version adds more lakes and lures.";
  constexpr const char* kDaytona = "Sega's stock-car racing sequel. Battle on the Edge adds four cars, three courses and rival racers; "
                                   "Power Edition retunes the handling and adds the Challenge course.";
  constexpr const char* kTruck = "A two-player co-operative action game. One player steers the magical truck and the other pedals as "
                                 "the pair cross a series of fantasy stages.";
  constexpr const char* kSpikeout = "A 3D beat 'em up for up to four players, built around combos and guarding. Final Edition revises "
                                    "the moves and adds stages and characters.";

  // GameDescription searches this table in order and returns the first match, so an earlier row
  // shadows any later row with the same set name.
  const DescriptionEntry kDescriptions[] = {
    {"bassdx", kBass},
    {"getbass", kBass},
    {"daytona2", kDaytona},
    {"dayto2pe", kDaytona},
    {"dirtdvls", "Off-road racing with buggies and trucks. Courses are built around jumps, water and shortcuts, and linked "
                 "cabinets support four-player races."},
    {"eca", "A driving game with a difference: race an ambulance through traffic, pick up patients and get them to hospital "
            "before the timer expires."},
    {"fvipers2", "The sequel to Fighting Vipers, a 3D fighter with an armour system that lets fighters lose damaged parts "
                 "mid-match, plus a roster of new challengers."},
    {"harley", "Motorcycle racing through a free-roaming Los Angeles. Choose a Harley-Davidson, pass checkpoints and earn extra "
               "time by weaving through traffic."},
    {"lamachin", "A light-gun shooter in which one or two players fight through a machine-overrun Los Angeles with mounted "
                 "machine guns and a dodge pedal."},
    {"lemans24", "Endurance racing on the Le Mans circuit. Drive sports prototypes through day, night and changing weather in a "
                 "condensed 24-hour race."},
    {"lostwsg", "A light-gun shooter based on The Lost World: Jurassic Park. Two players cross Isla Sorna, fighting dinosaurs "
                "with a shotgun and a lock-on weapon."},
    {"magtruck", kTruck},
    {"mgtrkbad", kTruck},
    {"oceanhun", "An underwater light-gun shooter. Dive through sunken ruins and caverns, fighting giant sea creatures with "
                 "harpoons and special weapons."},
    {"scud", "A GT racing game known outside Japan as Sega Super GT. Four cars compete across three courses, with linked "
             "cabinets for multiplayer."},
    {"skichamp", "A winter sports racer. Race down a snow-covered mountain, pulling tricks and dodging obstacles on the way to "
                 "the finish."},
    {"spikeout", kSpikeout},
    {"spikeofe", kSpikeout},
    {"srally2", "The sequel to Sega Rally Championship, with more cars, courses and surface types. Linked cabinets support "
                "multiplayer rally racing."},
    {"swtrilgy", "A rail shooter covering the original Star Wars trilogy. Fly an X-wing, a speeder bike and the Millennium "
                 "Falcon through the key battles."},
    {"vf3", "The third Virtua Fighter game and the first on Vozar 3. It introduced sidestep evades and uneven ground; Team "
            "Battle adds tag matches."},
    {"von2", "A fast 3D mecha fighter. Pilot Virtuaroids with twin-stick controls, boosting, dashing and firing around enclosed "
             "arenas."},
    {"vs2", "Sega's arcade football series, played fast and exaggerated. National teams pass, shoot and tackle through short "
            "matches; later revisions update the teams."},
  };

  // Set by the first CountBoxarts call, so the folder report runs at most once per process.
  bool g_counted = false;

  std::filesystem::path BoxartFolder()
  {
    return std::filesystem::path(DataPath(DataFolder::Assets)) / "Boxarts";
  }

  // A function-local static that is built on first use from the Boxarts folder and kept for the
  // life of the process. Every cover call in this file goes through it.
  CCoverCache& ProcessCovers()
  {
    static CCoverCache cache(BoxartFolder());
    return cache;
  }
}

CoverTexture CCoverCache::Load(const std::string& key, const Uploader& upload, const Releaser& release, uint64_t frame)
{
  // When the caller passes 0, each call gets a fresh internal frame number. shownFrame then never
  // matches across calls, so no earlier cover is shielded from EvictOne.
  if (frame == 0)
    frame = ++m_frames;
  auto found = m_entries.find(key);
  const bool first = found == m_entries.end();
  if (first)
    // Remembered before the attempt, so a missing or broken cover costs one try.
    found = m_entries.emplace(key, Entry()).first;
  Entry& entry = found->second;
  // lastShown is a call counter, not a frame number. Covers shown in the same frame still have a
  // strict order, which EvictOne relies on to pick the least recently shown.
  entry.lastShown = ++m_uses;
  entry.shownFrame = frame;
  // Only a new entry, or one waiting for room whose retry frame has come, is attempted. An entry
  // that failed because the file was missing or could not be decoded keeps an empty cover until
  // ReleaseAll forgets it. Example: a failed upload at frame 100 sets retryFrame 130, so calls in
  // frames 101 to 129 just return the empty cover.
  if (first || (entry.awaitingRoom && frame >= entry.retryFrame))
    Attempt(key, entry, upload, release, frame);
  return entry.cover;
}

void CCoverCache::Attempt(const std::string& key, Entry& entry, const Uploader& upload, const Releaser& release,
                          uint64_t frame)
{
  // Captured before it is cleared, so the failure is logged only on the first failed upload and
  // the success note only after a retry.
  const bool retry = entry.awaitingRoom;
  entry.awaitingRoom = false;
  const std::filesystem::path path = CoverPath(key);
  std::error_code error;
  // The error_code overload does not throw. A missing folder, an unreadable path or a directory
  // named like the cover all end here as not found.
  if (!std::filesystem::is_regular_file(path, error))
  {
    LogInfo("Boxart: '%s' not found ('%s').", key.c_str(), path.string().c_str());
    return;
  }
  std::vector<uint8_t> pixels;
  int width = 0, height = 0;
  // Decoding caps the width at kCoverMaxWidth, so width and height below are the reduced size that
  // is uploaded and reported.
  if (!DecodeImageFile(path, kCoverMaxWidth, pixels, width, height))
  {
    LogError("Boxart: '%s' could not be decoded ('%s') by either the PNG decoder or the bundled libwebp decoder; the file is "
             "probably not a WebP picture.",
             key.c_str(), path.string().c_str());
    return;
  }
  // With no host there is no uploader. The entry keeps an empty texture and is not marked as
  // awaiting room, so it is never retried.
  if (!upload)
    return;
  CoverUploadResult uploaded = upload(pixels.data(), width, height);
  // Each pass frees one other cover's texture. The loop ends on a successful upload, when there is
  // no releaser, or when EvictOne finds nothing it may free. EvictOne erases only other keys, so
  // the entry reference held here stays valid in the std::map.
  while (uploaded.textureId == ImTextureID() && release && EvictOne(key, release, frame))
    uploaded = upload(pixels.data(), width, height);
  if (uploaded.textureId == ImTextureID())
  {
    // Room may come back (covers shown later, save cards freed): tried again later.
    entry.awaitingRoom = true;
    // Example: with kRetryFrames at 30, a failure at frame 200 lets Load try again from frame 230
    // on.
    entry.retryFrame = frame + kRetryFrames;
    if (!retry)
      LogError("GUI: cover '%s' could not be uploaded: %s", key.c_str(), uploaded.error.c_str());
    return;
  }
  entry.cover.texture = uploaded.textureId;
  entry.cover.width = width;
  entry.cover.height = height;
  if (retry)
    LogInfo("GUI: cover '%s' uploaded on a later try.", key.c_str());
}

bool CCoverCache::EvictOne(const std::string& keep, const Releaser& release, uint64_t frame)
{
  auto oldest = m_entries.end();
  for (auto it = m_entries.begin(); it != m_entries.end(); ++it)
  {
    const Entry& candidate = it->second;
    // Skips entries that hold no texture, the cover being loaded, and covers shown in this frame,
    // whose textures the current draw list may still reference.
    if (candidate.cover.texture == ImTextureID() || it->first == keep || candidate.shownFrame == frame)
      continue;
    // The smallest lastShown wins. On a tie, the key that comes first in map order is kept.
    if (oldest == m_entries.end() || candidate.lastShown < oldest->second.lastShown)
      oldest = it;
  }
  if (oldest == m_entries.end())
    return false;
  LogInfo("GUI: cover '%s' released to make room for '%s'.", oldest->first.c_str(), keep.c_str());
  release(oldest->second.cover.texture);
  // Forgotten, so that showing it again loads it again.
  m_entries.erase(oldest);
  return true;
}

size_t CCoverCache::TextureCount() const
{
  size_t count = 0;
  for (const auto& [key, entry] : m_entries)
    count += entry.cover.texture != ImTextureID() ? 1 : 0;
  return count;
}

void CCoverCache::ReleaseAll(const Releaser& release)
{
  for (auto& [key, entry] : m_entries)
    if (entry.cover.texture != ImTextureID() && release)
      release(entry.cover.texture);
  m_entries.clear();
}

CoverTexture LoadCoverTexture(const std::string& key)
{
  // Logs the cover folder once, before the first cover is loaded.
  CountBoxarts();
  CSettingsWindowBackend* host = GuiVulkanHost();
  CCoverCache::Uploader upload;
  CCoverCache::Releaser release;
  if (host)
  {
    // The lambdas capture the raw host pointer and are used only during this Load call.
    upload = [host](const uint8_t* rgba, int width, int height) { return host->UploadCover(rgba, width, height); };
    release = [host](ImTextureID texture) { host->ReleaseCover(texture); };
  }
  // ImGui counts frames from 0; the cache's frame 0 means none.
  const uint64_t frame = ImGui::GetCurrentContext() ? static_cast<uint64_t>(ImGui::GetFrameCount()) + 1 : 0;
  return ProcessCovers().Load(key, upload, release, frame);
}

void FreeCoverTextures()
{
  CSettingsWindowBackend* host = GuiVulkanHost();
  // host is checked on every call. Without a host the textures are not handed back, but the
  // entries are still forgotten.
  ProcessCovers().ReleaseAll([host](ImTextureID texture) {
    if (host)
      host->ReleaseCover(texture);
  });
}

bool CountCoverFiles(const std::filesystem::path& folder, size_t& count, std::string& error)
{
  count = 0;
  error.clear();
  std::error_code code;
  // The non-throwing constructor is used. A missing or unreadable folder returns false along with
  // the system's message.
  std::filesystem::directory_iterator it(folder, code);
  if (code)
  {
    error = code.message();
    return false;
  }
  for (const std::filesystem::directory_entry& entry : it)
  {
    std::error_code typeError;
    // Counts only top-level regular files whose extension is exactly ".webp", the same name
    // pattern CoverPath builds. A file ending in ".WEBP" is not counted.
    if (entry.is_regular_file(typeError) && entry.path().extension().string() == ".webp")
      ++count;
  }
  return true;
}

void ReportCoverFolder(const std::filesystem::path& folder)
{
  // Covers are optional: a first start has no folder yet, and making it shows the player
  // where covers go.
  std::error_code missing;
  // Counting is skipped only when exists succeeded and reported no folder, and create_directories
  // then failed. If exists itself fails, missing is set, this condition is false, and
  // CountCoverFiles then logs the read error.
  if (!std::filesystem::exists(folder, missing) && !missing && !std::filesystem::create_directories(folder, missing))
  {
    LogInfo("Boxarts: no folder '%s' (%s); covers will not be shown.", folder.string().c_str(), missing.message().c_str());
    return;
  }
  size_t count = 0;
  std::string error;
  if (!CountCoverFiles(folder, count, error))
    LogError("Boxarts: cannot read '%s' (%s); covers will not be shown.", folder.string().c_str(), error.c_str());
  else
    LogInfo("Boxarts: %zu file(s) in '%s'.", count, folder.string().c_str());
}

void CountBoxarts()
{
  if (g_counted)
    return;
  // Set before reporting, so a later call returns early even when the report logged a failure.
  g_counted = true;
  ReportCoverFolder(BoxartFolder());
}

const char* GameDescription(const std::string& set)
{
  // Exact, case-sensitive comparison against each set name.
  for (const DescriptionEntry& entry : kDescriptions)
    if (set == entry.set)
      return entry.text;
  return nullptr;
}
