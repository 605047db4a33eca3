// Screenshots and save thumbnails: a copy of the swapchain image recorded into the
// frame, read back after the frame's fence, written as PNG on the writer thread.

#include "Render/CaptureJobs.h"
#include "Render/VulkanPresenter.h"

#include "Core/Logger.h"

#include <chrono>
#include <system_error>

namespace
{
  bool StartStdThread(std::thread& thread, void (*body)(void*), void* job, std::string& error)
  {
    try
    {
      thread = std::thread(body, job);
      return true;
    }
    catch (const std::system_error& failure)
    {
      error = failure.what();
      return false;
    }
  }

  CVulkanPresenter::ThreadStarter g_startThread = StartStdThread;

  template <typename Job>
  void RunJob(void* job)
  {
    Job* owned = static_cast<Job*>(job);
    owned->Run();
    delete owned;
  }
}

void CVulkanPresenter::SetThreadStarterForTesting(ThreadStarter starter)
{
  g_startThread = starter ? starter : StartStdThread;
}

void CVulkanPresenter::RequestScreenshot(const std::string& path)
{
  if (!m_transferSource)
  {
    LogError("Vulkan: screenshots are not available on this swapchain.");
    ReportScreenshot(path, false);
    return;
  }
  m_screenshotPath = path;
  ++m_screenshotRequests;
}

void CVulkanPresenter::RequestSaveThumbnail(const std::string& path, int width, int height)
{
  m_thumbnailPath = path;
  // A size that is not positive means the default, whatever its sign.
  m_thumbnailWidth = width > 0 ? static_cast<uint32_t>(width) : 320;
  m_thumbnailHeight = height > 0 ? static_cast<uint32_t>(height) : 240;
  ++m_thumbnailRequests;
}

void CVulkanPresenter::CaptureSaveThumbnail(VkCommandBuffer commandBuffer)
{
  if (m_thumbnailRequests > 0 && m_transferSource && CaptureFrame(commandBuffer))
  {
    --m_thumbnailRequests;
    m_captureKind = 1;
  }
}

void CVulkanPresenter::CaptureScreenshot(VkCommandBuffer commandBuffer)
{
  if (m_screenshotRequests > 0 && m_transferSource && CaptureFrame(commandBuffer))
  {
    --m_screenshotRequests;
    m_captureKind = 0;
  }
}

bool CVulkanPresenter::CaptureFrame(VkCommandBuffer commandBuffer)
{
  // The acquired image's own size, which the extent may have left behind when a
  // swapchain creation stopped short.
  const uint32_t width = m_imageWidth;
  const uint32_t height = m_imageHeight;
  if (m_pendingCaptureSlot >= 0 || m_writerBusy.load() || width == 0 || height == 0)
    return false;
  VkImage image = GetSwapchainImage();
  if (!image)
    return false;
  const uint64_t size = static_cast<uint64_t>(width) * height * 4;
  if (!m_staging.buffer || m_stagingSize != size)
  {
    if (m_staging.buffer)
      m_allocator.DestroyBuffer(m_staging);
    m_stagingSize = 0;
    if (!m_allocator.CreateBuffer(size, VK_BUFFER_USAGE_TRANSFER_DST_BIT,
                                  VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT | VK_MEMORY_PROPERTY_HOST_COHERENT_BIT, m_staging))
    {
      LogError("Vulkan: could not allocate the screenshot staging buffer.");
      for (int32_t i = 0; i < m_screenshotRequests; ++i)
        ReportScreenshot(m_screenshotPath, false);
      m_screenshotRequests = 0;
      m_thumbnailRequests = 0;
      return false;
    }
    m_stagingSize = size;
  }

  TransitionImageLayout(commandBuffer, image, VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL,
                        VK_IMAGE_ASPECT_COLOR_BIT, 0, 1);
  VkBufferImageCopy region {};
  region.bufferOffset = 0;
  region.bufferRowLength = 0;
  region.bufferImageHeight = 0;
  region.imageSubresource = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 0, 1};
  region.imageOffset = {0, 0, 0};
  region.imageExtent = {width, height, 1};
  vkCmdCopyImageToBuffer(commandBuffer, image, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL, m_staging.buffer, 1, &region);
  // The writer thread reads the copy through the mapping: the transfer's writes are made
  // available to the host before the fence signals.
  VkBufferMemoryBarrier2 toHost {};
  toHost.sType = VK_STRUCTURE_TYPE_BUFFER_MEMORY_BARRIER_2;
  toHost.srcStageMask = VK_PIPELINE_STAGE_2_ALL_TRANSFER_BIT;
  toHost.srcAccessMask = VK_ACCESS_2_TRANSFER_WRITE_BIT;
  toHost.dstStageMask = VK_PIPELINE_STAGE_2_HOST_BIT;
  toHost.dstAccessMask = VK_ACCESS_2_HOST_READ_BIT;
  toHost.srcQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED;
  toHost.dstQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED;
  toHost.buffer = m_staging.buffer;
  toHost.offset = 0;
  toHost.size = size;
  VkDependencyInfo dependency {};
  dependency.sType = VK_STRUCTURE_TYPE_DEPENDENCY_INFO;
  dependency.bufferMemoryBarrierCount = 1;
  dependency.pBufferMemoryBarriers = &toHost;
  if (PFN_vkCmdPipelineBarrier2 barrier = vkCmdPipelineBarrier2 ? vkCmdPipelineBarrier2 : vkCmdPipelineBarrier2KHR)
    barrier(commandBuffer, &dependency);
  TransitionImageLayout(commandBuffer, image, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL, VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL,
                        VK_IMAGE_ASPECT_COLOR_BIT, 0, 1);
  m_captureWidth = width;
  m_captureHeight = height;
  m_captureFormat = m_imageFormat;
  m_pendingCaptureSlot = static_cast<int32_t>(m_frameIndex);
  return true;
}

void CVulkanPresenter::StartCaptureWriter()
{
  m_pendingCaptureSlot = -1;
  if (!m_staging.mapped)
  {
    LogError("Vulkan: screenshot buffer is not mapped.");
    if (m_captureKind == 0)
      ReportScreenshot(m_screenshotPath, false);
    return;
  }
  if (m_writer.joinable())
    m_writer.join();

  // The copy keeps the size and format it was made with: the swapchain may have been
  // remade since, and its extent is not what the staging buffer holds.
  const uint32_t width = m_captureWidth;
  const uint32_t height = m_captureHeight;
  if (width == 0 || height == 0 || m_stagingSize < static_cast<uint64_t>(width) * height * 4)
  {
    LogError("Vulkan: the capture copy does not match its staging buffer; the capture is dropped.");
    if (m_captureKind == 0)
      ReportScreenshot(m_screenshotPath, false);
    return;
  }
  const bool blueFirst = m_captureFormat == VK_FORMAT_B8G8R8A8_UNORM || m_captureFormat == VK_FORMAT_B8G8R8A8_SRGB;
  const uint8_t* pixels = static_cast<const uint8_t*>(m_staging.mapped);
  void* job = nullptr;
  void (*body)(void*) = nullptr;
  if (m_captureKind == 1)
  {
    const ThumbnailCrop crop = ComputeThumbnailCrop(width, height);
    auto* thumbnail = new SaveThumbnailJob;
    thumbnail->presenter = this;
    thumbnail->pixels = pixels;
    thumbnail->sourceWidth = width;
    thumbnail->cropX = crop.x;
    thumbnail->cropY = crop.y;
    thumbnail->cropWidth = crop.width;
    thumbnail->cropHeight = crop.height;
    thumbnail->outputWidth = m_thumbnailWidth;
    thumbnail->outputHeight = m_thumbnailHeight;
    thumbnail->path = m_thumbnailPath;
    thumbnail->blueFirst = blueFirst;
    job = thumbnail;
    body = RunJob<SaveThumbnailJob>;
  }
  else
  {
    auto* screenshot = new ScreenshotJob;
    screenshot->presenter = this;
    screenshot->pixels = pixels;
    screenshot->width = width;
    screenshot->height = height;
    screenshot->path = m_screenshotPath;
    screenshot->blueFirst = blueFirst;
    screenshot->report = m_screenshotReport;
    job = screenshot;
    body = RunJob<ScreenshotJob>;
  }

  m_writerBusy.exchange(true);
  std::string error;
  if (!g_startThread(m_writer, body, job, error))
  {
    // Without this the busy flag would stay set and no capture would ever follow.
    m_writerBusy.exchange(false);
    LogError("Vulkan: could not start the capture writer (%s).", error.c_str());
    if (m_captureKind == 1)
      delete static_cast<SaveThumbnailJob*>(job);
    else
    {
      delete static_cast<ScreenshotJob*>(job);
      ReportScreenshot(m_screenshotPath, false);
    }
  }
}

bool CVulkanPresenter::CapturesNeedFrames() const
{
  // Without a transfer source no request is ever served (a thumbnail request may still be
  // counted), and a lost device draws no frame; no frame would change that.
  if (m_deviceLost)
    return false;
  return m_pendingCaptureSlot >= 0 || (m_transferSource && (m_screenshotRequests > 0 || m_thumbnailRequests > 0));
}

bool CVulkanPresenter::WaitForCaptureWriter(uint64_t timeoutNs)
{
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::nanoseconds(timeoutNs);
  while (m_writerBusy.load() && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  if (m_writerBusy.load())
    return false;
  if (m_writer.joinable())
    m_writer.join();
  return true;
}

void CVulkanPresenter::ReportScreenshot(const std::string& path, bool written, const std::string& reason) const
{
  if (m_screenshotReport)
    m_screenshotReport(path, written, reason);
}

void CVulkanPresenter::FinishCapturesAtShutdown()
{
  if (m_writer.joinable() && m_writer.get_id() != std::this_thread::get_id())
    m_writer.join();
  m_writerBusy.store(false);
  // A copy whose frame has completed (the device is idle) is still written.
  if (m_pendingCaptureSlot >= 0)
  {
    if (m_deviceLost)
    {
      m_pendingCaptureSlot = -1;
      if (m_captureKind == 0)
        ReportScreenshot(m_screenshotPath, false);
    }
    else
    {
      StartCaptureWriter();
      if (m_writer.joinable())
        m_writer.join();
      m_writerBusy.store(false);
    }
  }
  // Requests no frame was left to serve: never written, and said so.
  for (int32_t i = 0; i < m_screenshotRequests; ++i)
  {
    LogError("Vulkan: the screenshot %s was not taken before the window closed.", m_screenshotPath.c_str());
    ReportScreenshot(m_screenshotPath, false);
  }
  m_screenshotRequests = 0;
  m_thumbnailRequests = 0;
}
