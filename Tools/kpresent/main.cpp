// kpresent: drives one CVulkanPresenter in a window (clears, copies a picture into the
// top-left corner, resizes, captures) or runs the start-up check and the device list.

#include "Core/Logger.h"
#include "OSD/PlatformWindow.h"
#include "Render/Image/ImageCodecs.h"
#include "Render/VulkanPreflight.h"
#include "Render/VulkanPresenter.h"

#include <SDL3/SDL.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

namespace
{
  // The longest kpresent waits for its captures or for the end of a hold: minutes, since
  // the machine it runs on may be busy with other work.
  constexpr uint64_t kLongestWaitNs = 600ull * 1000000000ull;

  // The parsed command line; with no options it is a 640x480 window drawing 10 frames with vsync,
  // no picture, no captures and no resize.
  struct Options
  {
    bool preflight = false;
    bool listDevices = false;
    int width = 640, height = 480;
    std::string image;
    int frames = 10;
    // resizeFrame stays -1 unless --resize is given, and -1 never equals a frame index, so no
    // resize happens.
    int resizeWidth = 0, resizeHeight = 0, resizeFrame = -1;
    std::string screenshot;
    std::string thumbnail;
    bool validation = false;
    bool vsync = true;
    std::string tag = "game";
    // The last frame stays on screen until this file exists, for an observer that
    // grabs the display and then makes the file.
    std::string holdUntil;
  };

  // Exit status 2 marks a command-line error, apart from the 0 and 1 of a run.
  int Usage()
  {
    std::fprintf(stderr, "usage: kpresent --preflight | --list-devices | [--size WxH] [--image FILE.png] [--frames N] [--resize WxH@K]\n"
                         "                [--screenshot PATH] [--thumbnail PATH] [--validation] [--vsync 0|1] [--tag TAG] [--hold-until FILE]\n");
    return 2;
  }

  bool ParseSize(const char* text, int& width, int& height)
  {
    // "800x600" gives 800 and 600; "0x600", "800x-1" and "800" are rejected.
    return std::sscanf(text, "%dx%d", &width, &height) == 2 && width > 0 && height > 0;
  }

  bool ParseOptions(int argc, char** argv, Options& options)
  {
    for (int i = 1; i < argc; ++i)
    {
      const std::string arg = argv[i];
      // Flags without a value are matched first; every other option needs a following argument, so
      // a valued option left last on the line fails the whole parse.
      const bool hasValue = i + 1 < argc;
      if (arg == "--preflight")
        options.preflight = true;
      else if (arg == "--list-devices")
        options.listDevices = true;
      else if (arg == "--validation")
        options.validation = true;
      else if (!hasValue)
        return false;
      else if (arg == "--size")
      {
        if (!ParseSize(argv[++i], options.width, options.height))
          return false;
      }
      else if (arg == "--image")
        options.image = argv[++i];
      else if (arg == "--frames")
        options.frames = std::atoi(argv[++i]);
      else if (arg == "--resize")
      {
        // "--resize 800x600@3" sets a size of 800x600 at frame 3; a text missing any of the three
        // numbers fails.
        if (std::sscanf(argv[++i], "%dx%d@%d", &options.resizeWidth, &options.resizeHeight, &options.resizeFrame) != 3)
          return false;
      }
      else if (arg == "--screenshot")
        options.screenshot = argv[++i];
      else if (arg == "--thumbnail")
        options.thumbnail = argv[++i];
      else if (arg == "--vsync")
        options.vsync = std::atoi(argv[++i]) != 0;
      else if (arg == "--tag")
        options.tag = argv[++i];
      else if (arg == "--hold-until")
        options.holdUntil = argv[++i];
      else
        return false;
    }
    // --frames takes its value through atoi, so "--frames 0" or a non-number gives 0 and is
    // rejected here as a usage error.
    return options.frames > 0;
  }

  int RunPreflight()
  {
    // A failed check is reported in full, and the loader layer variable is printed either way; the
    // exit status is 0 or 1.
    const VulkanPreflightReport report = RunVulkanPreflight();
    if (!report.ok)
      ReportVulkanRequirementFailure(report);
    const char* layers = std::getenv("VK_LOADER_LAYERS_DISABLE");
    std::fprintf(stderr, "kpresent: VK_LOADER_LAYERS_DISABLE=%s\n", layers ? layers : "(unset)");
    return report.ok ? 0 : 1;
  }

  // The picture in the swapchain's byte order, so that a plain image copy moves it.
  struct Picture
  {
    std::vector<uint8_t> rgba;
    uint32_t width = 0, height = 0;
    VulkanImage image;
    bool uploaded = false;
  };

  // Creates the picture image on the first call only, and later calls reuse it. The pixels are
  // staged in the frame ring at 4-byte alignment and the upload is recorded into cmd. If the image
  // or the ring space cannot be had, false comes back with uploaded still false, so the next frame
  // tries again.
  bool UploadPicture(CVulkanPresenter& presenter, Picture& picture, VkCommandBuffer cmd)
  {
    CVulkanAllocator& allocator = presenter.GetAllocator();
    if (!picture.image.image &&
        !allocator.CreateImage(picture.width, picture.height, 1, presenter.GetSurfaceFormat(),
                               VK_IMAGE_USAGE_TRANSFER_DST_BIT | VK_IMAGE_USAGE_TRANSFER_SRC_BIT, picture.image))
      return false;
    // Four bytes a pixel: a 2x2 picture takes 16 bytes.
    const uint64_t size = uint64_t(picture.width) * picture.height * 4;
    uint64_t offset = 0;
    void* pointer = nullptr;
    if (!presenter.GetFrameRing().Allocate(size, 4, offset, pointer))
      return false;
    const VkFormat format = presenter.GetSurfaceFormat();
    // For the two B8G8R8A8 formats red and blue swap, so a pixel (10,20,30,255) is written as
    // (30,20,10,255); any other format takes the bytes as decoded.
    const bool blueFirst = format == VK_FORMAT_B8G8R8A8_UNORM || format == VK_FORMAT_B8G8R8A8_SRGB;
    uint8_t* out = static_cast<uint8_t*>(pointer);
    for (uint64_t i = 0; i < uint64_t(picture.width) * picture.height; ++i)
    {
      const uint8_t* in = picture.rgba.data() + i * 4;
      out[i * 4 + 0] = blueFirst ? in[2] : in[0];
      out[i * 4 + 1] = in[1];
      out[i * 4 + 2] = blueFirst ? in[0] : in[2];
      out[i * 4 + 3] = in[3];
    }
    // Starting from UNDEFINED lets the old contents go, which is fine because the copy writes
    // every pixel.
    TransitionImageLayout(cmd, picture.image.image, VK_IMAGE_LAYOUT_UNDEFINED, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, VK_IMAGE_ASPECT_COLOR_BIT, 0, 1);
    VkBufferImageCopy region {};
    region.bufferOffset = offset;
    region.imageSubresource = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 0, 1};
    region.imageExtent = {picture.width, picture.height, 1};
    vkCmdCopyBufferToImage(cmd, presenter.GetFrameRing().GetBuffer(), picture.image.image, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, 1, &region);
    // The image is left as a copy source, the layout DrawFrame's vkCmdCopyImage names on every
    // frame.
    TransitionImageLayout(cmd, picture.image.image, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL,
                          VK_IMAGE_ASPECT_COLOR_BIT, 0, 1);
    picture.uploaded = true;
    return true;
  }

  // Records one frame into the presenter's command buffer: clear to black, copy the picture into
  // the top-left corner, take the captures, and hand the image back for presenting. drawnBefore
  // holds one flag per swapchain image, telling whether that image has been drawn and so sits in
  // PRESENT_SRC.
  void DrawFrame(CVulkanPresenter& presenter, Picture& picture, std::vector<uint8_t>& drawnBefore, uint64_t& generation)
  {
    VkCommandBuffer cmd = presenter.GetCommandBuffer();
    // A new swapchain generation means new images that nobody has drawn yet, so every flag is
    // reset to 0.
    if (generation != presenter.GetSwapchainGeneration())
    {
      generation = presenter.GetSwapchainGeneration();
      drawnBefore.assign(presenter.GetSwapchainImageCount(), 0);
    }
    // The upload is recorded in the same command buffer, ahead of the copy that reads it; its
    // result is not checked because a failed upload is simply retried on the next frame.
    if (!picture.rgba.empty() && !picture.uploaded)
      UploadPicture(presenter, picture, cmd);

    const uint32_t index = presenter.GetImageIndex();
    VkImage target = presenter.GetSwapchainImage();
    // An image drawn before was left in PRESENT_SRC; a fresh one is taken from UNDEFINED, which is
    // fine because the clear overwrites it.
    const VkImageLayout before = drawnBefore[index] ? VK_IMAGE_LAYOUT_PRESENT_SRC_KHR : VK_IMAGE_LAYOUT_UNDEFINED;
    TransitionImageLayout(cmd, target, before, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, VK_IMAGE_ASPECT_COLOR_BIT, 0, 1);
    const VkClearColorValue black {{0.0f, 0.0f, 0.0f, 1.0f}};
    const VkImageSubresourceRange range {VK_IMAGE_ASPECT_COLOR_BIT, 0, 1, 0, 1};
    vkCmdClearColorImage(cmd, target, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, &black, 1, &range);
    if (picture.uploaded)
    {
      const VkExtent2D extent = presenter.GetExtent();
      VkImageCopy region {};
      region.srcSubresource = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 0, 1};
      region.dstSubresource = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 0, 1};
      // The copy is clipped to the swapchain extent, so an 800x600 picture in a 640x480 window
      // copies only its top-left 640x480.
      region.extent = {std::min(picture.width, extent.width), std::min(picture.height, extent.height), 1};
      // A barrier between the clear and the copy into the same image.
      VkMemoryBarrier2 barrier {};
      barrier.sType = VK_STRUCTURE_TYPE_MEMORY_BARRIER_2;
      barrier.srcStageMask = VK_PIPELINE_STAGE_2_ALL_TRANSFER_BIT;
      barrier.srcAccessMask = VK_ACCESS_2_TRANSFER_WRITE_BIT;
      barrier.dstStageMask = VK_PIPELINE_STAGE_2_ALL_TRANSFER_BIT;
      barrier.dstAccessMask = VK_ACCESS_2_TRANSFER_WRITE_BIT;
      VkDependencyInfo dependency {};
      dependency.sType = VK_STRUCTURE_TYPE_DEPENDENCY_INFO;
      dependency.memoryBarrierCount = 1;
      dependency.pMemoryBarriers = &barrier;
      (vkCmdPipelineBarrier2 ? vkCmdPipelineBarrier2 : vkCmdPipelineBarrier2KHR)(cmd, &dependency);
      vkCmdCopyImage(cmd, picture.image.image, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL, target, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, 1, &region);
    }
    // The captures come where the compositor makes them: with the image as a colour
    // attachment, the thumbnail before the screenshot.
    TransitionImageLayout(cmd, target, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL, VK_IMAGE_ASPECT_COLOR_BIT, 0, 1);
    presenter.CaptureSaveThumbnail(cmd);
    presenter.CaptureScreenshot(cmd);
    TransitionImageLayout(cmd, target, VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL, VK_IMAGE_LAYOUT_PRESENT_SRC_KHR, VK_IMAGE_ASPECT_COLOR_BIT, 0, 1);
    presenter.MarkImagePresented();
    // The flag is set only after the image reaches PRESENT_SRC, which is the layout the next use
    // of this index starts from.
    drawnBefore[index] = 1;
  }

  // Takes every queued SDL event and drops it; the window's events are drained but not acted on.
  void PumpEvents()
  {
    SDL_Event event;
    while (SDL_PollEvent(&event))
    {
    }
  }

  // Decodes the picture, brings up the platform and a hidden window, runs the frame loop,
  // optionally holds the last frame, then prints one summary line and tears down. Returns 1 if the
  // picture, the platform, the window or the presenter fails.
  int RunWindow(const Options& options)
  {
    Picture picture;
    if (!options.image.empty())
    {
      std::vector<uint8_t> bytes;
      // This message is the one printed when the file cannot be read, because the || then skips
      // DecodePng.
      std::string error = "the file could not be read";
      if (!ReadFileToVector(options.image, bytes) || !DecodePng(bytes.data(), bytes.size(), picture.rgba, picture.width, picture.height, &error))
      {
        std::fprintf(stderr, "kpresent: %s\n", error.c_str());
        return 1;
      }
    }
    if (!PlatformInit(PlatformInitVideo))
    {
      std::fprintf(stderr, "kpresent: %s\n", SDL_GetError());
      return 1;
    }
    PlatformWindowDesc desc;
    desc.title = "kpresent";
    desc.width = options.width;
    desc.height = options.height;
    desc.flags = PlatformWindowVulkan | PlatformWindowHidden;
    PlatformWindow* window = PlatformWindow::Create(desc);
    if (!window)
    {
      std::fprintf(stderr, "kpresent: %s\n", SDL_GetError());
      PlatformShutdown();
      return 1;
    }

    int result = 0;
    auto* presenter = new CVulkanPresenter;
    // A failed Init skips the loop, but the presenter is still shut down and the summary is still
    // printed, with the zero defaults below.
    if (presenter->Init(window, options.validation, options.vsync, "", false, options.tag) != 0)
      result = 1;
    VkFormat format = VK_FORMAT_UNDEFINED;
    VkExtent2D extent {0, 0};
    uint32_t images = 0;
    VkPresentModeKHR mode = VK_PRESENT_MODE_FIFO_KHR;
    uint64_t generation = 0;
    if (result == 0)
    {
      std::vector<uint8_t> drawnBefore;
      uint64_t drawnGeneration = 0;
      bool shown = false;
      bool requested = false;
      const bool wantsCapture = !options.screenshot.empty() || !options.thumbnail.empty();
      uint64_t capturesUntil = 0;
      for (int frame = 0;; ++frame)
      {
        PumpEvents();
        // With the default 10 frames, frame 9 is the last counted one.
        const bool last = frame >= options.frames - 1;
        // The captures are awaited by time, not frames: their writer thread may get little
        // of a busy machine.
        if (frame >= options.frames &&
            (!wantsCapture || (presenter->GetPendingScreenshots() == 0 && presenter->GetPendingThumbnails() == 0 && !presenter->IsCaptureInFlight()) ||
             PlatformTicksNs() >= capturesUntil))
          break;
        // The resize happens before this frame begins, so the frame is drawn on the new swapchain.
        if (frame == options.resizeFrame)
        {
          PlatformWindow::SetSize(window, options.resizeWidth, options.resizeHeight);
          presenter->RecreateSwapchain();
        }
        // The captures are requested once, before the last counted frame is drawn, and the
        // deadline for them starts here; the thumbnail is asked for at 480x360.
        if (last && !requested)
        {
          requested = true;
          capturesUntil = PlatformTicksNs() + kLongestWaitNs;
          if (!options.thumbnail.empty())
            presenter->RequestSaveThumbnail(options.thumbnail, 480, 360);
          if (!options.screenshot.empty())
            presenter->RequestScreenshot(options.screenshot);
        }
        // A frame that cannot begin still counts toward --frames, because continue advances the
        // loop; only a lost device ends the loop early.
        if (!presenter->BeginFrame())
        {
          if (presenter->IsDeviceLost())
            break;
          continue;
        }
        DrawFrame(*presenter, picture, drawnBefore, drawnGeneration);
        presenter->EndFrame();
        // While a capture is on its way to the disk the frames are paced, so that the
        // writer thread gets its time within the frames allowed.
        if (frame >= options.frames - 1 && presenter->IsCaptureInFlight())
          SDL_Delay(5);
        // The window is shown only after the first frame has been ended.
        if (!shown)
        {
          PlatformWindow::Show(window);
          shown = true;
        }
      }
      // Waits for the GPU before the picture image is destroyed and the presenter shuts down; the
      // device may be null.
      if (presenter->GetDevice())
        vkDeviceWaitIdle(presenter->GetDevice());
      if (!options.holdUntil.empty())
      {
        std::fprintf(stderr, "kpresent: holding\n");
        // Bounded all the same, so that a holder whose observer died does not stay.
        const uint64_t until = PlatformTicksNs() + kLongestWaitNs;
        std::error_code ignored;
        // With an error_code, a filesystem error counts as "not there yet" instead of throwing;
        // the check runs about every 10 ms, pumping events in between.
        while (!std::filesystem::exists(options.holdUntil, ignored) && PlatformTicksNs() < until)
        {
          PumpEvents();
          SDL_Delay(10);
        }
      }
      // These values are read while the presenter is still up, because the summary is printed
      // after Shutdown.
      format = presenter->GetSurfaceFormat();
      extent = presenter->GetExtent();
      images = presenter->GetSwapchainImageCount();
      mode = presenter->GetPresentMode();
      generation = presenter->GetSwapchainGeneration();
      presenter->GetAllocator().DestroyImage(picture.image);
    }
    // The device name is copied before Shutdown so that the summary can print it.
    const std::string device = presenter->GetDeviceName();
    presenter->Shutdown();
    std::fprintf(stderr, "kpresent: format=%d extent=%ux%u images=%u mode=%d generation=%llu validation=%u device=%s\n", static_cast<int>(format),
                 extent.width, extent.height, images, static_cast<int>(mode), static_cast<unsigned long long>(generation),
                 CVulkanPresenter::DebugMessageCount(), device.c_str());
    // Teardown runs in the reverse order of creation: presenter, then window, then platform.
    delete presenter;
    PlatformWindow::Destroy(window);
    PlatformShutdown();
    return result;
  }
}

int main(int argc, char** argv)
{
  // Log messages from Info severity upward go to stderr only.
  InstallLogger(std::make_shared<CFileLogger>(LogSeverity::Info, std::vector<std::string> {}, std::vector<FILE*> {stderr}));
  Options options;
  if (!ParseOptions(argc, argv, options))
    return Usage();
  // --preflight wins over --list-devices, and either of them skips the window run.
  if (options.preflight)
    return RunPreflight();
  if (options.listDevices)
  {
    for (const std::string& name : ListVulkanDevices())
      std::fprintf(stderr, "kpresent: device %s\n", name.c_str());
    return 0;
  }
  return RunWindow(options);
}
