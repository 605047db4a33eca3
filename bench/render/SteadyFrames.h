#pragma once
// Steady frames for the presenting benchmarks: google benchmark calls a benchmark several
// times (to size its iterations, then for the figures), and a window, a presenter and
// lavapipe's first frames cost far more than a frame does later. One set-up is kept
// across the calls for the same benchmark and size, warmed up once, and released when
// another benchmark needs the display (volk's table holds one device at a time).

#include <functional>
#include <memory>
#include <string>

namespace SteadyFrames
{
  // Frames drawn untimed after a set-up, before any measured one.
  constexpr int kWarmUpFrames = 30;

  // The set-up kept under key, made by make (null when it cannot be had) and warmed up
  // with warmUp kWarmUpFrames times; any set-up of another key is released first.
  template <typename T>
  T* Get(const std::string& key, const std::function<std::unique_ptr<T>()>& make, const std::function<void(T&)>& warmUp);

  void Release();

  namespace Detail
  {
    struct Holder
    {
      std::string key;
      std::shared_ptr<void> context;
    };
    Holder& Current();
  }

  template <typename T>
  T* Get(const std::string& key, const std::function<std::unique_ptr<T>()>& make, const std::function<void(T&)>& warmUp)
  {
    Detail::Holder& held = Detail::Current();
    if (held.context && held.key == key)
      return static_cast<T*>(held.context.get());
    Release();
    std::unique_ptr<T> made = make();
    if (!made)
      return nullptr;
    for (int i = 0; i < kWarmUpFrames; ++i)
      warmUp(*made);
    T* context = made.get();
    held.context = std::shared_ptr<T>(std::move(made));
    held.key = key;
    return context;
  }
}
