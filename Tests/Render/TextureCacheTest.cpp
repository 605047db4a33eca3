// The texture pages on the device with validation on: what the GPU holds after frames
// that upload reported writes, read back from the pages themselves.

#include "Render/TextureCache.h"
#include "Render/VulkanPresenter.h"

#include "OSD/PlatformWindow.h"
#include "Render/HDSetFolders.h"
#include "Render/HDTextures.h"
#include "Support/Command.h"
#include "Support/LogCapture.h"

#include <SDL3/SDL.h>
#include <gtest/gtest.h>

#include <vector>

using namespace Vulkan3D;

namespace
{
  // Each test gets a new hidden window, presenter, readback buffer and zeroed RAM. TearDown fails
  // it on any new validation message or logged error.
  class TextureCacheTest : public ::testing::Test
  {
  protected:
    void SetUp() override
    {
      // Set before Init, the point at which the presenter can read it.
      setenv("TSLR_VK_SYNC_VALIDATION", "1", 1);
      ASSERT_TRUE(PlatformInit(PlatformInitVideo)) << SDL_GetError();
      PlatformWindowDesc desc;
      desc.title = "texture cache test";
      desc.width = 64;
      desc.height = 64;
      desc.flags = PlatformWindowVulkan | PlatformWindowHidden;
      m_window = PlatformWindow::Create(desc);
      ASSERT_NE(m_window, nullptr) << SDL_GetError();
      // The count before the test is kept so TearDown can fail on any message added during it.
      m_messagesBefore = CVulkanPresenter::DebugMessageCount();
      presenter = std::make_unique<CVulkanPresenter>();
      ASSERT_EQ(presenter->Init(m_window, true, false, "", false, "test-texcache"), 0);
      // Room for both pages: 2 x 2048 x 1024 texels x 2 bytes = 8 MiB. It is host-visible and
      // coherent, so the test can read it through its mapping after a device wait.
      ASSERT_TRUE(presenter->GetAllocator().CreateBuffer(2ull * 2048 * 1024 * 2, VK_BUFFER_USAGE_TRANSFER_DST_BIT,
                                                         VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT | VK_MEMORY_PROPERTY_HOST_COHERENT_BIT,
                                                         m_readback));
      // 2048 x 2048 zero texels: page 0 is rows 0-1023 and page 1 is rows 1024-2047.
      ram.assign(2048 * 2048, 0);
    }

    void TearDown() override
    {
      if (presenter)
      {
        // The device must be idle before the cache and the readback buffer are freed, and both are
        // freed before the presenter shuts down.
        if (presenter->GetDevice())
          vkDeviceWaitIdle(presenter->GetDevice());
        cache.Release();
        presenter->GetAllocator().DestroyBuffer(m_readback);
        presenter->Shutdown();
        presenter.reset();
      }
      if (m_window)
        PlatformWindow::Destroy(m_window);
      PlatformShutdown();
      EXPECT_EQ(CVulkanPresenter::DebugMessageCount(), m_messagesBefore) << "the validation layer reported something";
      // Any logged error fails the test, so tests that expect one clear log->errors first.
      for (const std::string& line : log->errors)
        ADD_FAILURE() << "error logged: " << line;
    }

    // One presented frame that uploads and then, when asked, copies both pages out.
    void Frame(bool readback = true)
    {
      ASSERT_TRUE(presenter->BeginFrame());
      VkCommandBuffer cmd = presenter->GetCommandBuffer();
      // Records the pending uploads into the frame's command buffer; the frame number goes up by
      // one with each call.
      cache.UploadPending(cmd, presenter->GetFrameRing(), m_frame++);
      for (int page = 0; page < 2 && readback; ++page)
      {
        // After the upload both pages must be in the sampled layout. Each is moved to transfer
        // source for the copy and back again, so the next frame finds it as before.
        ASSERT_EQ(cache.GetPageLayout(page), VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL);
        VkImage image = cache.GetPageImage(page);
        TransitionImageLayout(cmd, image, VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL,
                              VK_IMAGE_ASPECT_COLOR_BIT, 0, 1);
        VkBufferImageCopy copy {};
        // Page n goes n x 2048 x 1024 x 2 bytes (4 MiB per page) into the buffer, the same offsets
        // Gpu uses.
        copy.bufferOffset = static_cast<VkDeviceSize>(page) * 2048 * 1024 * 2;
        copy.imageSubresource = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 0, 1};
        copy.imageExtent = {2048, 1024, 1};
        vkCmdCopyImageToBuffer(cmd, image, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL, m_readback.buffer, 1, &copy);
        TransitionImageLayout(cmd, image, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL, VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL,
                              VK_IMAGE_ASPECT_COLOR_BIT, 0, 1);
      }
      // Makes the transfer writes visible to host reads. It is recorded even when readback is off.
      VkMemoryBarrier2 toHost {};
      toHost.sType = VK_STRUCTURE_TYPE_MEMORY_BARRIER_2;
      toHost.srcStageMask = VK_PIPELINE_STAGE_2_ALL_TRANSFER_BIT;
      toHost.srcAccessMask = VK_ACCESS_2_TRANSFER_WRITE_BIT;
      toHost.dstStageMask = VK_PIPELINE_STAGE_2_HOST_BIT;
      toHost.dstAccessMask = VK_ACCESS_2_HOST_READ_BIT;
      VkDependencyInfo dependency {};
      dependency.sType = VK_STRUCTURE_TYPE_DEPENDENCY_INFO;
      dependency.memoryBarrierCount = 1;
      dependency.pMemoryBarriers = &toHost;
      vkCmdPipelineBarrier2(cmd, &dependency);
      presenter->EndFrame();
      // After this wait, Gpu reads the finished copy as soon as Frame returns.
      vkDeviceWaitIdle(presenter->GetDevice());
    }

    // Level 0 of a ready RGBA replacement slot, read back after a frame.
    std::vector<uint8_t> ReadSlot(uint32_t index)
    {
      // at() throws for an index past the end of the slot list.
      const HDSlot& slot = cache.HD()->Slots().at(index);
      EXPECT_TRUE(slot.ready);
      EXPECT_FALSE(slot.compressed);
      // Compressed slots are not 4 bytes a texel, so they and slots that are not ready give an
      // empty vector.
      if (!slot.ready || slot.compressed || !presenter->BeginFrame())
        return {};
      VkCommandBuffer cmd = presenter->GetCommandBuffer();
      TransitionImageLayout(cmd, slot.image.image, VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL,
                            VK_IMAGE_ASPECT_COLOR_BIT, 0, 1);
      VkBufferImageCopy copy {};
      copy.imageSubresource = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 0, 1};
      copy.imageExtent = {slot.width, slot.height, 1};
      // The copy goes to offset 0 of the readback buffer and overwrites the page 0 data a Frame
      // left there.
      vkCmdCopyImageToBuffer(cmd, slot.image.image, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL, m_readback.buffer, 1, &copy);
      TransitionImageLayout(cmd, slot.image.image, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL, VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL,
                            VK_IMAGE_ASPECT_COLOR_BIT, 0, 1);
      presenter->EndFrame();
      vkDeviceWaitIdle(presenter->GetDevice());
      const uint8_t* bytes = static_cast<const uint8_t*>(m_readback.mapped);
      // width x height x 4 bytes of level 0 only: a 4 x 2 slot gives 32.
      return std::vector<uint8_t>(bytes, bytes + static_cast<size_t>(slot.width) * slot.height * 4);
    }

    // Frames until the slot of (hash, wrap 0) is drawable or gone for good; its index or -1.
    int WaitForSlot(uint64_t hash, int frames = 20)
    {
      for (int i = 0; i < frames; ++i)
      {
        // Checked before each frame. Each miss waits for the loader and then runs a frame without
        // readback, so the cache can take in what the loader finished.
        const int slot = cache.FindHDSlot(hash, 0, 0);
        if (slot >= 0)
          return slot;
        cache.HD()->WaitForLoader();
        Frame(false);
      }
      return -1;
    }

    uint16_t Gpu(int page, int x, int y) const
    {
      // Texel (x, y) of a page in the readback buffer, where y is the row within that page.
      return static_cast<const uint16_t*>(m_readback.mapped)[static_cast<size_t>(page) * 2048 * 1024 + static_cast<size_t>(y) * 2048 + x];
    }

    // The first texel of the rectangle (texture space) whose GPU copy differs from RAM.
    std::string FirstMismatch(int x0, int y0, int w, int h) const
    {
      // y is a texture row: y / 1024 picks the page and y % 1024 the row in it. Returns "x,y" for
      // the first difference, or an empty string if there is none.
      for (int y = y0; y < y0 + h; ++y)
        for (int x = x0; x < x0 + w; ++x)
          if (Gpu(y / 1024, x, y % 1024) != ram[static_cast<size_t>(y) * 2048 + x])
            return std::to_string(x) + "," + std::to_string(y);
      return "";
    }

    void Fill(int x0, int y0, int w, int h, uint16_t seed)
    {
      for (int y = y0; y < y0 + h; ++y)
        for (int x = x0; x < x0 + w; ++x)
          ram[static_cast<size_t>(y) * 2048 + x] = static_cast<uint16_t>(seed + x * 3 + y * 7);
    }

    CLogCapture log;
    std::unique_ptr<CVulkanPresenter> presenter;
    CTextureCache cache {CSetFolders::NameForTest()};
    std::vector<uint16_t> ram;

  private:
    PlatformWindow* m_window = nullptr;
    VulkanBuffer m_readback;
    uint32_t m_messagesBefore = 0;
    uint64_t m_frame = 0;
  };
}

TEST_F(TextureCacheTest, PagesNobodyWroteReadAsZero)
{
  // Init has to come before the descriptor queries and before any frame.
  ASSERT_TRUE(cache.Init(presenter.get()));
  EXPECT_NE(cache.GetSceneDescriptorSet(), VK_NULL_HANDLE);
  EXPECT_NE(cache.GetSceneDescriptorSetLayout(), VK_NULL_HANDLE);
  EXPECT_NE(cache.GetHDDescriptorSet(), VK_NULL_HANDLE);
  EXPECT_NE(cache.GetHDDescriptorSetLayout(), VK_NULL_HANDLE);
  // Texture memory holds data, but nothing reported it: the pages stay black.
  std::fill(ram.begin(), ram.end(), 0x7FFF);
  cache.AttachTextureRam(ram.data());
  Frame();
  // Spot checks at the corners and the middle of both pages.
  for (int page = 0; page < 2; ++page)
    for (int y : {0, 511, 1023})
      for (int x : {0, 1000, 2047})
        EXPECT_EQ(Gpu(page, x, y), 0) << page << " " << x << "," << y;
}

TEST_F(TextureCacheTest, ReportedWritesReachThePagesAndLaterWritesReplaceThem)
{
  ASSERT_TRUE(cache.Init(presenter.get()));
  cache.AttachTextureRam(ram.data());
  // x 100-163 spans tile columns 3-5 (x 96-191) and y 200-231 spans rows 6-7 (y 192-255). The
  // check covers those whole tiles, so texels outside the write must match the zeros in RAM.
  Fill(100, 200, 64, 32, 11);
  cache.MarkRegionDirty(100, 200, 64, 32);
  Frame();
  EXPECT_EQ(FirstMismatch(96, 192, 96, 64), "");
  EXPECT_EQ(cache.GetRegionState(0, 100, 200, 64, 32), RegionUploadState::Complete);
  EXPECT_EQ(cache.Tiles().Counters().tilesCopied, 6u);  // columns 3-5, rows 6-7

  // The same texture uploaded again in a later frame shows its new texels.
  Fill(100, 200, 64, 32, 999);
  cache.MarkRegionDirty(100, 200, 64, 32);
  Frame();
  EXPECT_EQ(FirstMismatch(96, 192, 96, 64), "");
  // (100, 200) with seed 999 gives 999 + 300 + 1400 = 2699, the second fill's value and not the
  // first's.
  EXPECT_EQ(Gpu(0, 100, 200), 999 + 300 + 1400);

  // A texture on page 1.
  Fill(1500, 1024 + 700, 40, 40, 5);
  cache.MarkRegionDirty(1500, 1024 + 700, 40, 40);
  Frame();
  // x 1500-1539 spans columns 46-48 (x 1472-1567). Page-local y 700-739 spans rows 21-23 (y
  // 672-767), written here as texture rows 1024 + 672 onward.
  EXPECT_EQ(FirstMismatch(1472, 1024 + 672, 96, 96), "");
  // GetRegionState takes the page-local y, 700, and not 1724.
  EXPECT_EQ(cache.GetRegionState(1, 1500, 700, 40, 40), RegionUploadState::Complete);
}

TEST_F(TextureCacheTest, AnUploadRunningFromPageZeroIntoPageOneReachesBoth)
{
  ASSERT_TRUE(cache.Init(presenter.get()));
  cache.AttachTextureRam(ram.data());
  Fill(0, 1000, 64, 100, 77);
  cache.MarkRegionDirty(0, 1000, 64, 100);
  Frame();
  // 992-1119 covers page 0 tile row 31 and page 1 tile rows 0-2, the two parts the write was split
  // into.
  EXPECT_EQ(FirstMismatch(0, 992, 64, 128), "");
  // Row 50 of page 1 is texture row 1074, inside the fill.
  EXPECT_NE(Gpu(1, 10, 50), 0);
  // Page-local rows 0-75 are texture rows 1024-1099, the part of the write that fell on page 1.
  EXPECT_EQ(cache.GetRegionState(1, 0, 0, 64, 76), RegionUploadState::Complete);
}

TEST_F(TextureCacheTest, WritesBeforeTheMemoryIsAttachedGoUpAfterIt)
{
  ASSERT_TRUE(cache.Init(presenter.get()));
  Fill(0, 0, 32, 32, 3);
  cache.MarkRegionDirty(0, 0, 32, 32);
  // With no RAM attached the marks are held back and the page stays zero.
  Frame();
  EXPECT_EQ(Gpu(0, 1, 1), 0);
  EXPECT_EQ(cache.Tiles().Counters().heldBack, 1u);
  cache.AttachTextureRam(ram.data());
  // The held tiles are uploaded on the first frame after attaching, without a new report.
  Frame();
  // The 64 x 64 check includes untouched tiles, which must still match the zeros in RAM.
  EXPECT_EQ(FirstMismatch(0, 0, 64, 64), "");
  log->errors.clear();  // the held-back notice is the expected one
}

namespace
{
  std::string Hex(uint64_t hash)
  {
    // 16 hex digits plus the terminator.
    char text[17];
    snprintf(text, sizeof(text), "%016llx", static_cast<unsigned long long>(hash));
    return text;
  }

  void Shell(const std::string& command)
  {
    // A non-zero exit records a fatal failure with the command and its output, but it only returns
    // from this helper.
    CommandResult result = RunCommand(command);
    ASSERT_EQ(result.exitCode, 0) << command << "\n" << result.output;
  }

  // A DX10 DDS file of a BC7 image with its whole mip chain of zero blocks.
  std::string Bc7Dds(uint32_t side)
  {
    // 148 bytes of header, zero except where put writes a field; the mip data is appended after
    // it.
    std::string file(148, '\0');
    // Writes v in little-endian order at byte offset at.
    auto put = [&](size_t at, uint32_t v) {
      for (int i = 0; i < 4; ++i)
        file[at + i] = static_cast<char>(v >> (8 * i));
    };
    file.replace(0, 4, "DDS ");
    put(4, 124);
    put(8, 0x1 | 0x2 | 0x4 | 0x1000 | 0x20000);
    put(12, side);
    put(16, side);
    uint32_t levels = 1;
    size_t bytes = 0;
    // Adds up the bytes of every mip level at 16 per 4 x 4 block; a level of 4 texels or fewer
    // takes one block. For side 4096: 16777216 + 4194304 + ... + 64 + 16 + 16 + 16 = 22369648
    // bytes.
    for (uint32_t s = side;; s /= 2, ++levels)
    {
      const size_t blocks = s <= 4 ? 1 : (s + 3) / 4;
      bytes += blocks * blocks * 16;
      if (s == 1)
        break;
    }
    put(28, levels);
    put(76, 32);
    put(80, 0x4);
    file.replace(84, 4, "DX10");
    put(108, 0x1000 | 0x400000 | 0x8);
    put(128, 98);
    put(132, 3);
    put(140, 1);
    // Every block is zero.
    file.append(bytes, '\0');
    return file;
  }
}

class HDTextureUploadTest : public TextureCacheTest
{
protected:
  void Start(bool load = true)
  {
    ASSERT_TRUE(cache.Init(presenter.get()));
    cache.AttachTextureRam(ram.data());
    // load turns replacement loading on for the whole fixture.
    cache.SetHDSwitches(load, false);
  }
  // A 4 x 2 format-3 texture at (x, 0) of page 0; its hash.
  uint64_t Texture(int x, uint16_t seed)
  {
    // Values are seed + 4i + j over 4 columns and 2 rows, so the texels depend on the seed.
    for (int i = 0; i < 2; ++i)
      for (int j = 0; j < 4; ++j)
        ram[static_cast<size_t>(i) * 2048 + x + j] = static_cast<uint16_t>(seed + i * 4 + j);
    cache.MarkRegionDirty(x, 0, 4, 2);
    // The region is marked before it is hashed, so the hash is taken from the new texels rather
    // than a cached one.
    return cache.HashRegion(0, x, 0, 4, 2, 3);
  }
  // The hash computed independently from the texels (Python).
  std::string PythonHash(int x)
  {
    // Texels in row order, as decimal numbers for the Python list.
    std::string texels;
    for (int i = 0; i < 2; ++i)
      for (int j = 0; j < 4; ++j)
        texels += std::to_string(ram[static_cast<size_t>(i) * 2048 + x + j]) + ",";
    // Feeds in format 3, width 4 and height 2 as 4-byte little-endian values, then each texel as 2
    // bytes. Each byte is xored in and the value is multiplied modulo 2^64, and the result is
    // printed as 16 hex digits.
    CommandResult result = RunCommand(
      std::string(KESTREL_PYTHON3) + " -c \"h=0x14650FB0739D0383\nfor b in (3).to_bytes(4,'little')+(4).to_bytes(4,'little')+(2).to_bytes(4,'little')+b''.join(t.to_bytes(2,'little') for t in [" +
      texels + "]):\n  h=((h^b)*0x100000001B3)%(1<<64)\nprint('%016x'%h)\"");
    EXPECT_EQ(result.exitCode, 0) << result.output;
    // Keeps only the 16 digits, without the newline.
    return result.output.substr(0, 16);
  }
  CSetFolders folders;
};

TEST_F(HDTextureUploadTest, APngReplacementBecomesTheSampledSlot)
{
  Start();
  const uint64_t hash = Texture(0, 0x1234);
  // The C++ hash must equal the independent one before any file is named after it.
  ASSERT_EQ(Hex(hash), PythonHash(0));
  // Red with a blue first texel, named only by its hash.
  Shell("convert -size 4x2 xc:'#FF0000' -fill '#0000FF' -draw 'point 0,0' " + ShellQuoted("PNG32:" + folders.pack + "/anything_" + Hex(hash) + ".png"));
  // A PNG with no hash in its name, counted under files without a hash.
  Shell("touch " + ShellQuoted(folders.pack + "/no-hash-here.png"));
  // The reload is requested first and takes effect at the next SetHDSwitches call.
  RequestHDTextureReload();
  cache.SetHDSwitches(true, false);
  EXPECT_TRUE(log->HasInfo("HD textures: 1 replacement(s) indexed in '" + folders.pack +
                           "' (0 block-compressed, duplicate hashes 0, files without a hash 1)."));
  EXPECT_EQ(cache.FindHDSlot(hash, 0, 0), -1);  // queued; texture memory is sampled meanwhile
  EXPECT_TRUE(log->HasInfo("HD textures: first match - hash " + Hex(hash) + " -> '" + folders.pack + "/anything_" + Hex(hash) +
                           ".png' (.png, slot 0)."));
  const int slot = WaitForSlot(hash);
  ASSERT_EQ(slot, 0);
  // 4 x 2 gives the levels 4 x 2, 2 x 1 and 1 x 1: 3 mips.
  EXPECT_TRUE(log->HasInfo("HD textures: first replacement is sampleable (4x2, 3 mip(s), RGBA8)."));
  EXPECT_TRUE(log->HasInfo("HD textures: first draw using replacement slot 0."));
  const std::vector<uint8_t> rgba = ReadSlot(0);
  ASSERT_EQ(rgba.size(), 32u);
  // RGBA bytes: texel (0,0) is the blue point and texel (1,0) is the red fill.
  EXPECT_EQ(std::vector<uint8_t>(rgba.begin(), rgba.begin() + 8), (std::vector<uint8_t> {0, 0, 255, 255, 255, 0, 0, 255}));
  EXPECT_EQ(cache.HD()->Statistics().ready, 1u);
  EXPECT_GT(cache.HD()->Statistics().readyBytes, 0u);

  // With loading off the original texels are drawn.
  cache.SetHDSwitches(false, false);
  // Turning loading off hides the slot without freeing it. Turning it on again, with no reload
  // requested, finds slot 0 at once.
  EXPECT_EQ(cache.FindHDSlot(hash, 0, 0), -1);
  cache.SetHDSwitches(true, false);
  EXPECT_EQ(cache.FindHDSlot(hash, 0, 0), 0);
  cache.LogStatistics();
  EXPECT_TRUE(log->Logged("HD textures: status - load=on (indexed 1, slots 1/8192, ready 1, pending 0, failed 0, missing 0, VRAM"));
}

TEST_F(HDTextureUploadTest, WebPWinsOverPngAndCompressedDdsOverBoth)
{
  Start();
  // Two 4 x 2 textures side by side at x 0 and x 8, each with its own hash.
  const uint64_t first = Texture(0, 0x100);
  const uint64_t second = Texture(8, 0x200);
  const std::string a = folders.pack + "/a_" + Hex(first);
  Shell("convert -size 2x2 xc:'#FF0000' " + ShellQuoted("PNG32:" + a + ".png"));
  Shell("convert -size 2x2 xc:'#00FF00' -define webp:lossless=true " + ShellQuoted(a + ".webp"));
  const std::string b = folders.pack + "/b_" + Hex(second);
  Shell("convert -size 8x8 xc:'#FF0000' " + ShellQuoted("PNG32:" + b + ".png"));
  Shell("convert -size 8x8 xc:'#00FF00' -define webp:lossless=true " + ShellQuoted(b + ".webp"));
  Shell("convert -size 8x8 xc:'#0000FF' -define dds:compression=dxt1 -define dds:mipmaps=0 " + ShellQuoted(b + ".dds"));
  // zstd replaces the DDS with a .dds.zst file, which the index records as DdsZst.
  Shell("zstd -q --rm " + ShellQuoted(b + ".dds") + " -o " + ShellQuoted(b + ".dds.zst"));
  RequestHDTextureReload();
  cache.SetHDSwitches(true, false);
  // One entry per hash, however many files carry that hash.
  ASSERT_EQ(cache.HD()->IndexSize(), 2u);
  EXPECT_EQ(cache.HD()->Index().at(first).kind, ReplacementKind::WebP);
  EXPECT_EQ(cache.HD()->Index().at(second).kind, ReplacementKind::DdsZst);

  const int webp = WaitForSlot(first);
  ASSERT_GE(webp, 0);
  const std::vector<uint8_t> rgba = ReadSlot(static_cast<uint32_t>(webp));
  // 2 x 2 RGBA is 16 bytes, and the texel is the WebP's green, not the PNG's red.
  ASSERT_EQ(rgba.size(), 16u);
  EXPECT_EQ(rgba[0], 0);
  EXPECT_EQ(rgba[1], 255);
  EXPECT_EQ(rgba[2], 0);

  const int bc1 = WaitForSlot(second);
  ASSERT_GE(bc1, 0);
  const HDSlot& slot = cache.HD()->Slots().at(static_cast<size_t>(bc1));
  EXPECT_TRUE(slot.compressed);
  EXPECT_EQ(slot.format, VK_FORMAT_BC1_RGBA_UNORM_BLOCK);
  // mipmaps=0 adds no extra levels, so the slot has one.
  EXPECT_EQ(slot.mipLevels, 1u);
  EXPECT_EQ(slot.width, 8u);
}

TEST_F(HDTextureUploadTest, UnreadableAndOversizedFilesFailTheirSlotsAndTheTextureStays)
{
  Start();
  const uint64_t broken = Texture(0, 0x300);
  const uint64_t wide = Texture(8, 0x400);
  // Text under a .png name, in the same pack folder as the shelled files.
  folders.Add("x_" + Hex(broken) + ".png", "not a png at all");
  // 4097 texels wide, outside the range the error names.
  Shell("convert -size 4097x16 xc:white " + ShellQuoted("PNG32:" + folders.pack + "/y_" + Hex(wide) + ".png"));
  RequestHDTextureReload();
  cache.SetHDSwitches(true, false);
  // Four frames each: neither slot ever becomes drawable.
  EXPECT_EQ(WaitForSlot(broken, 4), -1);
  EXPECT_EQ(WaitForSlot(wide, 4), -1);
  EXPECT_TRUE(log->Logged("HD textures: slot 0 could not be loaded: "));
  EXPECT_TRUE(log->HasError("HD textures: slot 1 is 4097x16, outside the supported range."));
  EXPECT_EQ(cache.HD()->Statistics().failed, 2u);
  EXPECT_TRUE(cache.HD()->Slots()[0].failed);
  EXPECT_EQ(cache.HD()->Statistics().pending, 0u);
  // Both errors are expected, and clearing them keeps TearDown from failing the test.
  log->errors.clear();
}

TEST_F(HDTextureUploadTest, ResultsOfAnOlderGenerationAreDropped)
{
  Start();
  const uint64_t hash = Texture(0, 0x500);
  Shell("convert -size 4x4 xc:'#123456' " + ShellQuoted("PNG32:" + folders.pack + "/r_" + Hex(hash) + ".png"));
  RequestHDTextureReload();
  cache.SetHDSwitches(true, false);
  // Queued but not loaded yet.
  EXPECT_EQ(cache.FindHDSlot(hash, 0, 0), -1);
  cache.HD()->WaitForLoader();
  // A second reload before the first result is taken in raises the generation to 2 and drops the
  // old slots.
  RequestHDTextureReload();
  cache.SetHDSwitches(true, false);  // the loaded image is discarded with the slots
  EXPECT_EQ(cache.HD()->Generation(), 2u);
  EXPECT_EQ(cache.FindHDSlot(hash, 0, 0), -1);
  cache.HD()->WaitForLoader();
  // A result that the loader finished for the older generation arrives late.
  HDDecodedImage late;
  late.slot = 0;
  late.generation = 1;
  late.width = late.height = 1;
  late.rgba = {1, 2, 3, 4};
  // The late image is stamped with generation 1. Had it been taken, slot 0 would be 1 x 1.
  cache.HD()->InjectDecodedForTesting(std::move(late));
  Frame();
  ASSERT_EQ(cache.FindHDSlot(hash, 0, 0), 0);
  EXPECT_EQ(cache.HD()->Slots()[0].width, 4u);  // the current generation's image
}

TEST_F(HDTextureUploadTest, BigImagesGoUpInPiecesWithTheirMipChains)
{
  Start();
  const uint64_t rgbaHash = Texture(0, 0x600);
  const uint64_t bc7Hash = Texture(8, 0x700);
  // 2048 x 2048 RGBA: 12 levels down to 1 x 1, uploaded in 4 pieces within one frame.
  Shell("convert -size 2048x2048 xc:'#808080' " + ShellQuoted("PNG32:" + folders.pack + "/big_" + Hex(rgbaHash) + ".png"));
  // Bc7Dds(4096) gives 13 levels and 22369648 bytes, which go up over more than one frame.
  folders.Add("chain_" + Hex(bc7Hash) + ".dds", Bc7Dds(4096));
  RequestHDTextureReload();
  cache.SetHDSwitches(true, false);
  const int rgba = WaitForSlot(rgbaHash);
  ASSERT_GE(rgba, 0);
  const HDSlot& big = cache.HD()->Slots().at(static_cast<size_t>(rgba));
  EXPECT_EQ(big.mipLevels, 12u);
  EXPECT_EQ(big.pieces, 4u);
  EXPECT_EQ(big.frames, 1u);
  const int bc7 = WaitForSlot(bc7Hash);
  ASSERT_GE(bc7, 0);
  const HDSlot& chain = cache.HD()->Slots().at(static_cast<size_t>(bc7));
  EXPECT_EQ(chain.mipLevels, 13u);
  EXPECT_EQ(chain.format, VK_FORMAT_BC7_UNORM_BLOCK);
  EXPECT_GT(chain.frames, 1u);
  char line[160];
  // 22369648 bytes / 1024 = 21845 KB, rounded down.
  snprintf(line, sizeof(line), "HD textures: 4096x4096 BC7 chain (21845 KB) uploaded in %u piece(s) over %u frame(s).", chain.pieces,
           chain.frames);
  EXPECT_TRUE(log->HasInfo(line)) << line;
  // Both count against the budget from their acceptance; a reload gives it back.
  EXPECT_EQ(cache.HD()->BudgetCommitted(), 2048ull * 2048 * 4 + 22369648ull);
  RequestHDTextureReload();
  cache.SetHDSwitches(true, false);
  EXPECT_EQ(cache.HD()->BudgetCommitted(), 0u);
  EXPECT_TRUE(cache.HD()->Slots().empty());
}
