// The cover cache (one attempt per set, its log lines, uploads and releases), the count of
// cover files, the description table and the preview pane's sizing rules.

#include "GUI/GuiCovers.h"
#include "GUI/GuiGamePreview.h"
#include "Render/Image/ImageCodecs.h"
#include "Support/Files.h"
#include "Support/LogCapture.h"
#include "Support/ScopedEnv.h"
#include "Support/TempDir.h"

#include <gtest/gtest.h>
#include <webp/encode.h>

#include <cstdlib>
#include <fstream>

namespace fs = std::filesystem;

namespace
{
std::vector<uint8_t> Solid(int w, int h, uint8_t r, uint8_t g, uint8_t b)
{
  std::vector<uint8_t> rgba(static_cast<size_t>(w) * h * 4);
  for (size_t i = 0; i < rgba.size(); i += 4)
  {
    rgba[i] = r;
    rgba[i + 1] = g;
    rgba[i + 2] = b;
    rgba[i + 3] = 255;
  }
  return rgba;
}

void Write(const fs::path& path, const std::vector<uint8_t>& bytes)
{
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

std::vector<uint8_t> Webp(int w, int h)
{
  const std::vector<uint8_t> rgba = Solid(w, h, 30, 120, 220);
  uint8_t* out = nullptr;
  const size_t size = WebPEncodeLosslessRGBA(rgba.data(), w, h, w * 4, &out);
  std::vector<uint8_t> bytes(out, out + size);
  WebPFree(out);
  return bytes;
}

// Uploads handed out as numbered textures, remembered for the checks.
struct FakeHost
{
  struct Upload
  {
    int width = 0;
    int height = 0;
    uint8_t firstRed = 0;
  };
  std::vector<Upload> uploads;
  std::vector<ImTextureID> released;
  bool fail = false;

  CCoverCache::Uploader Uploader()
  {
    return [this](const uint8_t* rgba, int width, int height) {
      CoverUploadResult result;
      if (fail)
      {
        result.error = "The ImGui descriptor pool is full; the cover cannot be shown.";
        return result;
      }
      uploads.push_back({width, height, rgba[0]});
      result.textureId = static_cast<ImTextureID>(uploads.size());
      return result;
    };
  }
  CCoverCache::Releaser Releaser()
  {
    return [this](ImTextureID id) { released.push_back(id); };
  }
};

} // namespace

TEST(CoverCacheTest, AMissingCoverIsTriedOnce)
{
  CTempDir dir;
  CLogCapture log;
  FakeHost host;
  CCoverCache cache(dir.Path());
  for (int frame = 0; frame < 3; ++frame)
  {
    const CoverTexture cover = cache.Load("scud", host.Uploader());
    EXPECT_EQ(cover.texture, ImTextureID());
    EXPECT_EQ(cover.width, 0);
  }
  EXPECT_EQ(log->CountLogged("Boxart: 'scud' not found ('" + (dir.Path() / "scud.webp").string() + "')."), 1);
  // Files that appear later are not seen while the entry exists.
  Write(dir.Path() / "scud.webp", Webp(10, 10));
  EXPECT_EQ(cache.Load("scud", host.Uploader()).texture, ImTextureID());
  EXPECT_TRUE(host.uploads.empty());
  // A folder under the cover's name is no cover either.
  fs::create_directories(dir.Path() / "vf3.webp");
  EXPECT_EQ(cache.Load("vf3", host.Uploader()).texture, ImTextureID());
  EXPECT_TRUE(log->HasInfo("Boxart: 'vf3' not found ('" + (dir.Path() / "vf3.webp").string() + "')."));
}

TEST(CoverCacheTest, CoversAreReducedUploadedOnceAndReleased)
{
  CTempDir dir;
  CLogCapture log;
  FakeHost host;
  Write(dir.Path() / "lemans24.webp", Webp(1000, 1400));
  Write(dir.Path() / "small.webp", Webp(300, 200));
  CCoverCache cache(dir.Path());

  const CoverTexture big = cache.Load("lemans24", host.Uploader());
  EXPECT_NE(big.texture, ImTextureID());
  EXPECT_EQ(big.width, 384);
  EXPECT_EQ(big.height, 538);
  const CoverTexture again = cache.Load("lemans24", host.Uploader());
  EXPECT_EQ(again.texture, big.texture);
  const CoverTexture small = cache.Load("small", host.Uploader());
  EXPECT_EQ(small.width, 300);
  EXPECT_EQ(small.height, 200);
  ASSERT_EQ(host.uploads.size(), 2u);
  EXPECT_EQ(host.uploads[0].width, 384);
  EXPECT_EQ(host.uploads[0].firstRed, 30);
  // A set without a cover is cached too, and has nothing to release.
  cache.Load("nothing", host.Uploader());
  EXPECT_EQ(cache.Size(), 3u);

  cache.ReleaseAll(host.Releaser());
  EXPECT_EQ(host.released, (std::vector<ImTextureID>{big.texture, small.texture}));
  EXPECT_EQ(cache.Size(), 0u);
  // After shutdown the next attempt decodes again.
  EXPECT_NE(cache.Load("small", host.Uploader()).texture, ImTextureID());
  EXPECT_EQ(host.uploads.size(), 3u);
}

TEST(CoverCacheTest, BrokenCoversAndFailedUploadsLogAndShowNoCover)
{
  CTempDir dir;
  CLogCapture log;
  FakeHost host;
  const std::vector<uint8_t> rgba = Solid(40, 20, 250, 0, 0);
  Write(dir.Path() / "png.webp", EncodePng(rgba.data(), 40, 20, 4));
  WriteWholeFile((dir.Path() / "junk.webp").string(), "RIFF....WEBPVP8 broken");
  Write(dir.Path() / "pool.webp", Webp(16, 16));
  const std::string decodeLine = "could not be decoded ('%s') by either the PNG decoder or the bundled libwebp decoder; "
                                 "the file is probably not a WebP picture.";
  auto line = [&](const std::string& key) {
    std::string text = "Boxart: '" + key + "' " + decodeLine;
    text.replace(text.find("%s"), 2, (dir.Path() / (key + ".webp")).string());
    return text;
  };
  {
    // The WebP-only decoder refuses a PNG saved under the cover's name.
    ScopedEnv env("TSLR_BOXART_DECODER", "Webp");
    CCoverCache cache(dir.Path());
    EXPECT_EQ(cache.Load("png", host.Uploader()).texture, ImTextureID());
    EXPECT_TRUE(log->HasError(line("png"))) << (log->lines.empty() ? "" : log->lines.back());
  }
  {
    // Both decoders: the PNG decoder reads it.
    ScopedEnv env("TSLR_BOXART_DECODER", nullptr);
    CCoverCache cache(dir.Path());
    const CoverTexture cover = cache.Load("png", host.Uploader());
    EXPECT_NE(cover.texture, ImTextureID());
    EXPECT_EQ(cover.width, 40);
    EXPECT_EQ(host.uploads.back().firstRed, 250);
    EXPECT_EQ(cache.Load("junk", host.Uploader()).texture, ImTextureID());
    EXPECT_EQ(log->CountLogged(line("junk")), 1);
    host.fail = true;
    EXPECT_EQ(cache.Load("pool", host.Uploader()).texture, ImTextureID());
    EXPECT_TRUE(log->HasError("GUI: cover 'pool' could not be uploaded: The ImGui descriptor pool is full; the cover cannot be shown."));
    // Without a host the picture is decoded and no cover is kept.
    CCoverCache hostless(dir.Path());
    EXPECT_EQ(hostless.Load("pool", CCoverCache::Uploader()).texture, ImTextureID());
    EXPECT_EQ(hostless.Size(), 1u);
  }
}

// A host with room for a few textures, as the window's budget shared with the save cards.
struct BudgetHost
{
  size_t room = 0;
  std::vector<ImTextureID> live;
  std::vector<ImTextureID> released;
  uintptr_t next = 1;

  CCoverCache::Uploader Uploader()
  {
    return [this](const uint8_t*, int, int) {
      CoverUploadResult result;
      if (live.size() >= room)
      {
        result.error = "The ImGui descriptor pool is full; the cover cannot be shown.";
        return result;
      }
      result.textureId = static_cast<ImTextureID>(next++);
      live.push_back(result.textureId);
      return result;
    };
  }
  CCoverCache::Releaser Releaser()
  {
    return [this](ImTextureID id) {
      released.push_back(id);
      std::erase(live, id);
    };
  }
};

TEST(CoverCacheTest, AFullBudgetGivesBackTheCoversShownLeastRecently)
{
  CTempDir dir;
  CLogCapture log;
  for (const char* key : {"a", "b", "c", "d"})
    Write(dir.Path() / (std::string(key) + ".webp"), Webp(8, 8));
  BudgetHost host;
  host.room = 2;
  CCoverCache cache(dir.Path());
  const CoverTexture a = cache.Load("a", host.Uploader(), host.Releaser(), 1);
  const CoverTexture b = cache.Load("b", host.Uploader(), host.Releaser(), 2);
  ASSERT_NE(a.texture, ImTextureID());
  ASSERT_NE(b.texture, ImTextureID());
  // "a" is shown again, so "b" is the one shown least recently when "c" needs room.
  cache.Load("a", host.Uploader(), host.Releaser(), 3);
  const CoverTexture c = cache.Load("c", host.Uploader(), host.Releaser(), 4);
  EXPECT_NE(c.texture, ImTextureID());
  EXPECT_EQ(host.released, std::vector<ImTextureID>{b.texture});
  EXPECT_TRUE(log->HasInfo("GUI: cover 'b' released to make room for 'c'."));
  EXPECT_EQ(cache.TextureCount(), 2u);
  // "b" shown again is loaded again, at the cost of "a".
  EXPECT_NE(cache.Load("b", host.Uploader(), host.Releaser(), 5).texture, ImTextureID());
  EXPECT_EQ(host.released.back(), a.texture);
  EXPECT_FALSE(log->Logged("could not be uploaded"));
}

TEST(CoverCacheTest, CoversOfTheSameFrameStayAndACoverWithoutRoomIsTriedAgain)
{
  CTempDir dir;
  CLogCapture log;
  for (const char* key : {"a", "b", "c"})
    Write(dir.Path() / (std::string(key) + ".webp"), Webp(8, 8));
  BudgetHost host;
  host.room = 1;
  CCoverCache cache(dir.Path());
  // Frame 10 shows "a" and "b": "a" is in the frame's draw list and must stay.
  ASSERT_NE(cache.Load("a", host.Uploader(), host.Releaser(), 10).texture, ImTextureID());
  EXPECT_EQ(cache.Load("b", host.Uploader(), host.Releaser(), 10).texture, ImTextureID());
  EXPECT_TRUE(host.released.empty());
  EXPECT_EQ(log->CountLogged("GUI: cover 'b' could not be uploaded: The ImGui descriptor pool is full"), 1);
  // Not tried on every frame, and not remembered as missing either: once the wait is over
  // (and "a" no longer shown in that frame), it gets its texture.
  EXPECT_EQ(cache.Load("b", host.Uploader(), host.Releaser(), 11).texture, ImTextureID());
  EXPECT_TRUE(host.released.empty());
  EXPECT_NE(cache.Load("b", host.Uploader(), host.Releaser(), 10 + CCoverCache::kRetryFrames).texture, ImTextureID());
  EXPECT_EQ(host.released.size(), 1u);
  EXPECT_TRUE(log->HasInfo("GUI: cover 'b' uploaded on a later try."));
  EXPECT_EQ(log->CountLogged("could not be uploaded"), 1) << "one error line per cover";
  // Room taken by others (save cards): what covers there are go back, and the cover still
  // without room is tried again later too.
  host.room = 0;
  host.live.clear();
  EXPECT_EQ(cache.Load("c", host.Uploader(), host.Releaser(), 50).texture, ImTextureID());
  host.room = 5;
  EXPECT_NE(cache.Load("c", host.Uploader(), host.Releaser(), 50 + CCoverCache::kRetryFrames).texture, ImTextureID());
}

TEST(CoverCacheTest, CountsTopLevelWebpFilesOnly)
{
  CTempDir dir;
  size_t count = 99;
  std::string error;
  ASSERT_TRUE(CountCoverFiles(dir.Path(), count, error));
  EXPECT_EQ(count, 0u);
  for (const char* name : {"a.webp", "b.webp", "c.WEBP", "d.png", "e.webp.bak"})
    WriteWholeFile(dir.File(name), "x");
  fs::create_directories(dir.Path() / "sub.webp");
  fs::create_directories(dir.Path() / "deeper");
  WriteWholeFile(dir.File("deeper/f.webp"), "x");
  ASSERT_TRUE(CountCoverFiles(dir.Path(), count, error));
  EXPECT_EQ(count, 2u);
  EXPECT_FALSE(CountCoverFiles(dir.Path() / "missing", count, error));
  EXPECT_FALSE(error.empty());
}

// Covers are optional: a first start has no cover folder, which is made without an error.
TEST(CoverCacheTest, AMissingCoverFolderIsMadeQuietly)
{
  CTempDir dir;
  const fs::path folder = dir.Path() / "Assets" / "Boxarts";
  {
    CLogCapture log;
    ReportCoverFolder(folder);
    EXPECT_TRUE(log->errors.empty()) << log->errors.front();
    EXPECT_TRUE(log->HasInfo("Boxarts: 0 file(s) in '" + folder.string() + "'."));
  }
  EXPECT_TRUE(fs::is_directory(folder));
  // A folder that cannot be made is a note, not an error.
  WriteWholeFile(dir.File("plain"), "x");
  CLogCapture log;
  ReportCoverFolder(dir.Path() / "plain" / "Boxarts");
  EXPECT_TRUE(log->errors.empty());
  EXPECT_EQ(log->infos.size(), 1u);
}

TEST(CoverCacheTest, DescriptionsByExactSetName)
{
  const char* sets[] = {"bassdx", "getbass", "daytona2", "dayto2pe", "dirtdvls", "eca", "fvipers2", "harley",
                        "lamachin", "lemans24", "lostwsg", "magtruck", "mgtrkbad", "oceanhun", "scud", "skichamp",
                        "spikeout", "spikeofe", "srally2", "swtrilgy", "vf3", "von2", "vs2"};
  for (const char* set : sets)
    EXPECT_NE(GameDescription(set), nullptr) << set;
  EXPECT_STREQ(GameDescription("bassdx"), GameDescription("getbass"));
  EXPECT_STREQ(GameDescription("spikeout"), GameDescription("spikeofe"));
  EXPECT_STRNE(GameDescription("vf3"), GameDescription("von2"));
  EXPECT_EQ(std::string(GameDescription("eca")).substr(0, 36), "A driving game with a difference: ra");
  for (const char* missing : {"", "VF3", "vf3 ", "scudp", "kboot"})
    EXPECT_EQ(GameDescription(missing), nullptr) << missing;
}

TEST(GamePreviewTest, VersionLine)
{
  struct Case
  {
    const char* version;
    const char* year;
    const char* line;
  };
  const Case cases[] = {
    {"Revision A", "1998", "Revision A  -  1998"},
    {"Revision A", "", "Revision A"},
    {"Japan", "c. 1997", "Japan  -  c. 1997"},
    {"", "1997", "1997"},
    {"", "", ""},
  };
  for (const Case& c : cases)
    EXPECT_EQ(PreviewVersionLine(c.version, c.year), c.line) << c.version << " " << c.year;
}

TEST(GamePreviewTest, CoverSize)
{
  struct Case
  {
    float w, h, availW, availH, outW, outH;
  };
  const Case cases[] = {
    {384, 538, 600, 200, 200.0f * 384 / 538, 200},  // full height, narrow enough
    {384, 538, 200, 400, 96, 96.0f * 538 / 384},     // 48 % of the width, height follows
    {800, 100, 400, 300, 192, 24},                    // a wide picture
    {100, 100, 1000, 150, 150, 150},
  };
  for (const Case& c : cases)
  {
    const ImVec2 size = PreviewCoverSize(c.w, c.h, c.availW, c.availH);
    EXPECT_NEAR(size.x, c.outW, 0.01f) << c.w << "x" << c.h;
    EXPECT_NEAR(size.y, c.outH, 0.01f) << c.w << "x" << c.h;
    EXPECT_LE(size.y, c.availH + 0.01f);
  }
}
