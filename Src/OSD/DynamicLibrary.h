#pragma once
// A shared library loaded at run time (dlopen) and looked up by name (dlsym); the
// library is unloaded when the object goes away.

#include <memory>
#include <string>

namespace OSD
{
  class CDynamicLibrary
  {
  public:
    // No value when the library cannot be loaded; error then holds the loader's reason.
    static std::unique_ptr<CDynamicLibrary> Open(const std::string& path, std::string& error);

    CDynamicLibrary(const CDynamicLibrary&) = delete;
    CDynamicLibrary& operator=(const CDynamicLibrary&) = delete;
    ~CDynamicLibrary();

    // Null when the library has no such symbol.
    void* Symbol(const char* name) const;

    template <typename Function>
    Function Lookup(const char* name) const
    {
      return reinterpret_cast<Function>(Symbol(name));
    }

  private:
    explicit CDynamicLibrary(void* handle) : m_handle(handle) {}
    void* m_handle;
  };
}
