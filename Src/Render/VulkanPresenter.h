#pragma once
// Everything Vulkan needs to show pictures in one window: instance, surface, device and
// its one graphics-and-present queue, swapchain, two frames in flight, device memory,
// the pipeline cache and the screenshot and save-thumbnail captures. At most two live
// at once (the game window, "game", and the settings window, "ui"); they share volk's
// function table, which holds the entry points of the last one that ran Init or
// MakeCurrent, and only that one may record or present.

#include "Render/ReleaseQueue.h"
#include "Render/VulkanMemory.h"

#include <volk.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>
#include <thread>
#include <vector>

class PlatformWindow;

struct PresenterFrame
{
  VkCommandPool commandPool = VK_NULL_HANDLE;
  VkCommandBuffer commandBuffer = VK_NULL_HANDLE;
  VkFence fence = VK_NULL_HANDLE;                 // created signalled
  VkSemaphore imageAcquired = VK_NULL_HANDLE;
};

struct SwapchainImage
{
  VkImage image = VK_NULL_HANDLE;
  VkImageView view = VK_NULL_HANDLE;
  VkSemaphore renderFinished = VK_NULL_HANDLE;    // belongs to the image, not the frame slot
};

class CVulkanPresenter
{
public:
  // Fence waits are bounded so that a lost submission cannot hang the frame loop.
  static constexpr uint64_t kFenceTimeoutNs = 5'000'000'000ull;
  static constexpr uint64_t kRingSliceSize = 0x4000000;

  CVulkanPresenter();
  ~CVulkanPresenter();
  CVulkanPresenter(const CVulkanPresenter&) = delete;
  CVulkanPresenter& operator=(const CVulkanPresenter&) = delete;

  int Init(PlatformWindow* window, bool validation, bool vsync, const std::string& preferredDevice, bool skipImplicitLayers,
           const std::string& cacheTag);
  void Shutdown();
  void MakeCurrent();

  // Swapchain and frames.
  bool CreateSwapchain();
  bool RecreateSwapchain();
  bool BeginFrame();
  VkCommandBuffer GetCommandBuffer() const;
  VkImage GetSwapchainImage() const;
  VkImageView GetSwapchainImageView() const;
  void MarkImagePresented();
  void EndFrame();
  bool WaitForPresent(uint64_t timeoutNs);

  // Pipeline cache and captures.
  bool LoadPipelineCache(const std::string& cacheTag);
  void SavePipelineCache();
  void RequestScreenshot(const std::string& path);
  void RequestSaveThumbnail(const std::string& path, int width, int height);
  void CaptureSaveThumbnail(VkCommandBuffer commandBuffer);
  void CaptureScreenshot(VkCommandBuffer commandBuffer);
  bool CaptureFrame(VkCommandBuffer commandBuffer);
  void StartCaptureWriter();
  // Told whether each screenshot asked for was written (with the file's final name) or not:
  // on the writer thread once the file is done, on the calling thread when the capture is
  // dropped before it. Shutdown reports the requests that never reached a frame.
  // A file that could not be written comes with the system's reason; the report is the
  // one place that tells the user.
  using ScreenshotReport = void (*)(const std::string& path, bool written, const std::string& reason);
  void SetScreenshotReport(ScreenshotReport report) { m_screenshotReport = report; }
  // Captures asked for that frames still have to copy out (those this swapchain can serve),
  // or a copy waiting for its frame's fence.
  bool CapturesNeedFrames() const;
  // Waits up to timeoutNs for the writer's file; true when no writer is busy any more.
  bool WaitForCaptureWriter(uint64_t timeoutNs);

  // Releases of objects the device may still read: each runs once the frames that could
  // have used it have completed (drained in BeginFrame after the slot's fence), so no
  // draw or rebuild path waits for the whole device. Without frames it runs at once.
  // A release must hold only handles and the presenter's own objects, never a pointer to
  // an owner that may go first; such owners call ReleaseAllIdle in their teardown.
  void Retire(std::function<void()> release);
  void RetireImage(VulkanImage& image);
  void RetireBuffer(VulkanBuffer& buffer);
  void RetireImageView(VkImageView& view);
  // Waits for the device and runs every queued release.
  void ReleaseAllIdle();
  // Waits (bounded) for the frame still in flight besides the one being recorded, and
  // runs that slot's releases: what a rebuild needs before it rewrites, in place, a
  // descriptor set that frame may read. Without a frame being recorded, waits for both.
  // False when a fence could not be waited for.
  bool WaitForFramesInFlight();
  size_t PendingReleases() const { return m_releases.Pending(); }

  bool IsFrameActive() const { return m_frameActive; }
  uint32_t GetFrameIndex() const { return m_frameIndex; }
  uint32_t GetImageIndex() const { return m_imageIndex; }
  VkExtent2D GetExtent() const { return {m_width, m_height}; }
  VkFormat GetSurfaceFormat() const { return m_surfaceFormat; }
  VkPresentModeKHR GetPresentMode() const { return m_presentMode; }
  uint64_t GetSwapchainGeneration() const { return m_swapchainGeneration; }
  uint32_t GetSwapchainImageCount() const { return static_cast<uint32_t>(m_swapchainImages.size()); }
  VkInstance GetInstance() const { return m_instance; }
  VkPhysicalDevice GetPhysicalDevice() const { return m_physicalDevice; }
  VkDevice GetDevice() const { return m_device; }
  VkQueue GetQueue() const { return m_queue; }
  uint32_t GetQueueFamily() const { return m_queueFamily; }
  VkPipelineCache GetPipelineCache() const { return m_pipelineCache; }
  CVulkanAllocator& GetAllocator() { return m_allocator; }
  CFrameRingBuffer& GetFrameRing() { return m_frameRing; }
  PlatformWindow* GetWindow() const { return m_window; }
  const std::string& GetDeviceName() const { return m_deviceName; }
  const std::string& GetPipelineCachePath() const { return m_pipelineCachePath; }
  uint64_t GetUniformOffsetAlignment() const { return m_uniformOffsetAlignment; }
  uint64_t GetStorageOffsetAlignment() const { return m_storageOffsetAlignment; }
  bool HasPushDescriptors() const { return m_pushDescriptors; }
  bool HasMemoryBudget() const { return m_memoryBudget; }
  bool HasMirrorClampToEdge() const { return m_mirrorClampToEdge; }
  bool HasFragmentStoresAndAtomics() const { return m_fragmentStoresAndAtomics; }
  bool HasSampleRateShading() const { return m_sampleRateShading; }
  bool HasTextureCompressionBC() const { return m_textureCompressionBC; }
  bool UsesCore13() const { return m_core13; }
  bool IsPresentWaitEnabled() const { return m_presentWait; }
  uint64_t GetLastPresentId() const { return m_lastPresentId; }
  bool CanCapture() const { return m_transferSource; }
  bool IsValidationEnabled() const { return m_validation; }
  bool IsDeviceLost() const { return m_deviceLost; }
  // Captures asked for and not yet copied out of a frame, and whether one is on its
  // way to the disk.
  int32_t GetPendingScreenshots() const { return m_screenshotRequests; }
  int32_t GetPendingThumbnails() const { return m_thumbnailRequests; }
  bool IsCaptureInFlight() const { return m_pendingCaptureSlot >= 0 || m_writerBusy.load(); }

  // The debug messenger's process-wide count of messages received.
  static uint32_t DebugMessageCount();

  // The entry point of a capture writer thread; a seam so that a thread that cannot
  // start can be simulated.
  using ThreadStarter = bool (*)(std::thread& thread, void (*body)(void*), void* job, std::string& error);
  static void SetThreadStarterForTesting(ThreadStarter starter);
  // The swapchain image uses taken as supported, ANDed with what the surface reports; a
  // seam so that a swapchain without transfer-source use can be made where the surface
  // offers it.
  static void SetSurfaceUsageMaskForTesting(VkImageUsageFlags mask);

private:
  bool CreateInstance();
  bool ChooseDevice();
  bool CreateDevice();
  int FindPresentQueueFamily(VkPhysicalDevice device) const;
  bool CreateFrames();
  void DestroySwapchainImages();
  bool WaitFrameFence(PresenterFrame& frame);
  void RenewFrameSync(PresenterFrame& frame);
  void NoteDeviceLost(const char* where);

  PlatformWindow* m_window = nullptr;
  bool m_validation = false;
  bool m_syncValidation = false;
  bool m_gpuValidation = false;
  bool m_skipImplicitLayers = false;
  bool m_vsync = true;
  std::string m_preferredDevice;
  bool m_frameActive = false;
  bool m_imagePresentedThisFrame = false;
  bool m_pushDescriptors = false;
  bool m_memoryBudget = false;
  bool m_mirrorClampToEdge = false;
  bool m_fragmentStoresAndAtomics = false;
  bool m_sampleRateShading = false;
  bool m_textureCompressionBC = false;
  bool m_core13 = false;
  uint64_t m_swapchainGeneration = 0;
  uint32_t m_frameIndex = 0;
  uint32_t m_imageIndex = 0;
  uint32_t m_queueFamily = 0;
  uint64_t m_uniformOffsetAlignment = 256;
  uint64_t m_storageOffsetAlignment = 256;
  uint32_t m_width = 0;
  uint32_t m_height = 0;
  // Size and format of the images in the swapchain now; the extent above may already
  // hold the next size when a creation stopped short of making a swapchain.
  uint32_t m_imageWidth = 0;
  uint32_t m_imageHeight = 0;
  VkFormat m_imageFormat = VK_FORMAT_UNDEFINED;
  VkFormat m_surfaceFormat = VK_FORMAT_B8G8R8A8_UNORM;
  VkPresentModeKHR m_presentMode = VK_PRESENT_MODE_FIFO_KHR;
  bool m_presentWait = false;
  uint64_t m_presentIdCounter = 0;
  uint64_t m_lastPresentId = 0;
  VkInstance m_instance = VK_NULL_HANDLE;
  VkDebugUtilsMessengerEXT m_debugMessenger = VK_NULL_HANDLE;
  VkSurfaceKHR m_surface = VK_NULL_HANDLE;
  VkPhysicalDevice m_physicalDevice = VK_NULL_HANDLE;
  VkDevice m_device = VK_NULL_HANDLE;
  VkQueue m_queue = VK_NULL_HANDLE;
  VkSwapchainKHR m_swapchain = VK_NULL_HANDLE;
  VkPipelineCache m_pipelineCache = VK_NULL_HANDLE;
  std::string m_pipelineCachePath;
  std::string m_deviceName;
  std::vector<PresenterFrame> m_frames;
  std::vector<SwapchainImage> m_swapchainImages;
  std::vector<uint8_t> m_presentedOnce;
  CVulkanAllocator m_allocator;
  CFrameRingBuffer m_frameRing;
  CReleaseQueue m_releases;

  // Captures.
  bool m_transferSource = false;
  int32_t m_screenshotRequests = 0;
  int32_t m_pendingCaptureSlot = -1;
  std::string m_screenshotPath;
  VulkanBuffer m_staging;
  uint64_t m_stagingSize = 0;
  std::thread m_writer;
  std::atomic<bool> m_writerBusy {false};
  int32_t m_thumbnailRequests = 0;
  std::string m_thumbnailPath;
  uint32_t m_thumbnailWidth = 320;
  uint32_t m_thumbnailHeight = 240;
  uint8_t m_captureKind = 0;
  ScreenshotReport m_screenshotReport = nullptr;
  // What the pending copy holds: the swapchain's size and format when it was recorded.
  // The writer starts frames later, after a resize may have changed the extent.
  uint32_t m_captureWidth = 0;
  uint32_t m_captureHeight = 0;
  VkFormat m_captureFormat = VK_FORMAT_UNDEFINED;

  bool m_deviceLost = false;

  void ReportScreenshot(const std::string& path, bool written, const std::string& reason = std::string()) const;
  // Writes a copy still waiting for its writer and reports the requests never served.
  void FinishCapturesAtShutdown();

  friend struct ScreenshotJob;
  friend struct SaveThumbnailJob;
};

// One image layout barrier (synchronization2); nothing when the layouts are equal or the
// image is null. A nonzero sourceStageOverride replaces the source stage, with no access.
void TransitionImageLayout(VkCommandBuffer commandBuffer, VkImage image, VkImageLayout oldLayout, VkImageLayout newLayout,
                           VkImageAspectFlags aspectMask, uint32_t baseMipLevel, uint32_t levelCount,
                           VkPipelineStageFlags2 sourceStageOverride = 0);
VkImageView CreateImageView(CVulkanPresenter& presenter, VkImage image, VkFormat format, VkImageAspectFlags aspectMask,
                            uint32_t baseMipLevel, uint32_t levelCount);
void DestroyImageView(CVulkanPresenter& presenter, VkImageView view);

// Hands a device object to the presenter's release queue and clears the caller's handle;
// destroy is the object's vkDestroy* entry point.
template <typename Handle>
void RetireHandle(CVulkanPresenter& presenter, Handle& handle, void (*destroy)(VkDevice, Handle, const VkAllocationCallbacks*))
{
  if (!handle)
    return;
  const VkDevice device = presenter.GetDevice();
  const Handle owned = handle;
  handle = VK_NULL_HANDLE;
  if (!device || !destroy)
    return;
  presenter.Retire([device, owned, destroy]() { destroy(device, owned, nullptr); });
}
