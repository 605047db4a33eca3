#pragma once
// A game window with a presenter (validation and synchronisation validation on) and the
// compositor over the default settings: the frame loop the board drives, screenshots read
// back through ImageMagick, and a check that the validation layer stayed silent.

#include "Core/Config.h"
#include "Core/DefaultSettings.h"
#include "OSD/PlatformWindow.h"
#include "Render/CompositeModel.h"
#include "Render/Vulkan2D.h"
#include "Render/VulkanPresenter.h"
#include "Support/LogCapture.h"
#include "Support/TempDir.h"
#include "Vozar3/TileGen/TileGenBuffer.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

class WindowFixture : public ::testing::Test
{
protected:
  void SetUp() override;
  void TearDown() override;

  // A window of this size with its presenter; false (and a failure) when it cannot start.
  bool Open(int width, int height);
  // Destroys the compositor, the presenter and the window, so that a test can open another.
  void Close();
  // The compositor over the settings, Init with the game rectangle (y from the bottom).
  bool StartCompositor(int x, int y, int w, int h, int upscaleMode = 2);
  bool StartCompositor() { return StartCompositor(0, 0, m_width, m_height); }
  // One presented frame in the board's order.
  void Frame(bool upload, bool bottom = true, bool top = true);
  // The displayed frame, and the save thumbnail when asked, after requesting both before
  // a frame that uploads (upload) or not; frames go on until both are on disk.
  Model::Image Screenshot(bool upload = false, bool bottom = true, bool top = true, Model::Image* thumbnail = nullptr);
  void Set(const std::string& key, const std::string& value) { config.StoreAt<std::string>(key, value); }
  // Errors logged so far, validation messages included.
  int ErrorCount() const { return static_cast<int>(log->errors.size()); }

  Util::Config::Node config = BuildDefaultSettings();
  CLogCapture log;
  CTempDir temp;
  PlatformWindow* window = nullptr;
  std::unique_ptr<CVulkanPresenter> presenter;
  std::unique_ptr<Vulkan3D::CVulkan2D> compositor;
  std::shared_ptr<TileGenBuffer> bottom = std::make_shared<TileGenBuffer>();
  std::shared_ptr<TileGenBuffer> top = std::make_shared<TileGenBuffer>();
  int m_width = 0, m_height = 0;
  bool expectErrors = false;

private:
  int m_shots = 0;
  uint32_t m_messagesBefore = 0;
};

// A PNG file read through ImageMagick.
Model::Image ReadPng(const std::string& path);

// Pixel comparison: the largest channel difference in 0..255 levels, and where.
struct Difference
{
  int levels = 0;
  int x = -1, y = -1;
};
Difference Compare(const Model::Image& actual, const Model::Image& expected, const Model::Rect* only = nullptr);
