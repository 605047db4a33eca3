#pragma once
// The in-game panel: a Dear ImGui context of its own drawn into the game presenter's frame
// by the 2D renderer's hook, over a frosted copy of the picture. It edits the live picture
// settings, lists the quick-save slots and carries the statistics readout. One per process.

#include "Core/Config.h"
#include "GUI/GuiPanelInput.h"
#include "Render/VulkanMemory.h"
#include "Session/SessionOverlay.h"

#include <imgui.h>
#include <volk.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

class CVulkanPresenter;
class PlatformWindow;

struct OverlayThumbnail
{
  std::filesystem::path path;
  int64_t fileTime = 0;
  bool loaded = false;
  ImTextureID texture = ImTextureID();
  VulkanImage image;
  int width = 0;
  int height = 0;
};

struct OverlayUploader
{
  VkCommandPool pool = VK_NULL_HANDLE;
  VkCommandBuffer commands = VK_NULL_HANDLE;
  VkFence fence = VK_NULL_HANDLE;
  VkSampler sampler = VK_NULL_HANDLE;
  bool ready = false;
};

struct OverlayState
{
  ImGuiContext* context = nullptr;
  ImGuiContext* previous = nullptr;
  CVulkanPresenter* presenter = nullptr;
  PlatformWindow* window = nullptr;
  int backend = 0;  // 0 none, 1 ready
  bool ready = false;
  bool open = false;
  float scale = 1.0f;
  bool frostedGlass = true;
  uint64_t swapchainGeneration = 0;

  VkSampler backdropSampler = VK_NULL_HANDLE;
  ImTextureID backdropTexture = ImTextureID();
  uint32_t backdropGeneration = 0;
  OverlayBackdropSource backdropSource;

  OverlaySlotCallbacks slots;
  std::vector<std::pair<std::string, Util::Config::Node>> snapshot;
  bool snapshotTaken = false;

  uint64_t lastRebuildNs = 0;
  bool lastPanel = false;
  bool lastReadout = false;
  bool built = false;
  uint64_t frameCounter = 0;
  bool drawDataReady = false;
  double fadeStart = -1.0;
  bool fadeSet = false;
  bool windowPlaced = false;
  ImVec2 panelPos;
  ImVec2 panelSize;
  // The width the panel's rows want (measured on the rebuilds after opening) and the
  // place last given to the panel; a new place is applied once, then the user may move it.
  float wantedWidth = 0.0f;
  int sizingRebuilds = 0;
  ImVec2 placedPos;
  ImVec2 placedSize;

  // Input arrives as SDL queues it and is handed to ImGui on the next rebuilt frame.
  CPanelEventQueue events;
  PanelInputState input;
  bool clearInput = false;
  uint64_t lastFrameNs = 0;

  std::unordered_map<uint32_t, OverlayThumbnail> thumbnails;
  OverlayUploader uploader;
  // Sets taken from the back end's pool of 32 (backdrop, thumbnails, retired ones).
  uint32_t registrations = 0;
  // Why the last Apply was not saved, shown at the panel's foot until it closes.
  std::string saveFailure;
};

OverlayState& GetOverlayState();

// The sets of the overlay's pool, and how many the font atlas may need of them.
constexpr uint32_t kOverlayPoolSets = 32;
constexpr uint32_t kOverlayAtlasReserve = 2;
// Rebuilt frames at least this far apart.
constexpr uint64_t kOverlayRebuildNs = 16'666'665;

bool OverlayInit(CVulkanPresenter* presenter, PlatformWindow* window, float scale);
void OverlayShutdown();
void OverlaySetOpen(Util::Config::Node& settings, bool open);
void OverlayToggle(Util::Config::Node& settings);
bool OverlayIsOpen();
bool OverlayIsReady();
void OverlaySetBackdropSource(OverlayBackdropSource source);
bool OverlayDrawFrame(Util::Config::Node& settings);
void OverlayRenderDrawData(VkCommandBuffer commandBuffer);
bool OverlayWantsBackdrop();
// The panel's settings were not saved: it opens (again) and shows the text at its foot.
void OverlayPostSaveFailure(Util::Config::Node& settings, const std::string& text);
// The failure's text at the panel's foot, wrapped at the width; its height (0 without one).
void OverlayDrawSaveFailure(float wrapWidth);
float OverlaySaveFailureHeight(float wrapWidth);
void OverlaySnapshotSettings(const Util::Config::Node& settings);
void OverlayRestoreSettings(Util::Config::Node& settings);
void OverlayFeedInput();
bool OverlayAnimatedButton(const char* label, const ImVec2& size);

// Where the panel goes: at the work area's top left, 16 px in, at least 430 x scale wide
// and as wide as its rows want (at most the work area less 32 px), three quarters of the
// height. With the statistics readout showing (readoutMax: its bottom right corner, or
// null) it goes right of the readout when it fits there, else below it, else (a window too
// small for both) against the work area's right edge.
struct OverlayPanelPlace
{
  ImVec2 pos;
  ImVec2 size;
};
OverlayPanelPlace OverlayPanelPlacement(const ImVec2& workPos, const ImVec2& workSize, float scale, float wantedWidth,
                                        const ImVec2* readoutMax);

// The fade of an opening panel: 0 at opening, 1 from 0.12 s on (smoothstep between).
float OverlayFadeAlpha(double elapsedSeconds);
// Whether a frame is to be rebuilt now, given the last rebuild.
bool OverlayRebuildDue(bool built, bool panel, bool readout, bool lastPanel, bool lastReadout, uint64_t now,
                       uint64_t lastRebuild);

// Save slots and thumbnails (GuiOverlaySlots.cpp).
void OverlaySetSlotCallbacks(OverlaySlotCallbacks callbacks);
void OverlayClearSlotCallbacks();
void OverlayDrawSaveSlots();
const OverlayThumbnail* OverlayThumbnailFor(const OverlaySaveSlot& slot);
bool OverlayUploadThumbnail(const std::vector<uint8_t>& png, VulkanImage& image, ImTextureID& texture, int& width,
                            int& height);
// Out of use: released through the presenter's queue once no frame in flight may sample it.
void OverlayRetireThumbnail(OverlayThumbnail& thumbnail);
// Retires every thumbnail; with wait, runs the queue on an idle device (before the back end
// goes).
void OverlayReleaseThumbnails(bool wait);
bool OverlayCreateUploader();
void OverlayReleaseUploader();
// Registers a view with the back end unless the pool would overflow; null then.
ImTextureID OverlayRegisterTexture(VkSampler sampler, VkImageView view);
void OverlayUnregisterTexture(ImTextureID texture);
// The save time of a slot as local time, "%Y%m%d-%H:%M".
std::string OverlaySlotTimeText(int64_t nowSeconds, double ageSeconds);
// The width of the hover picture: min(0.45 x display width, 320 x scale).
float OverlayHoverImageWidth(float displayWidth, float scale);
