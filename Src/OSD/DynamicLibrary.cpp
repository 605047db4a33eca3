/*
 * Loads a shared library eagerly through dlopen and makes the returned object the only owner of
 * its handle, which Symbol looks names up through and the destructor unloads.
 */
#include "OSD/DynamicLibrary.h"

#include <dlfcn.h>

namespace OSD
{
  std::unique_ptr<CDynamicLibrary> CDynamicLibrary::Open(const std::string& path, std::string& error)
  {
    // Local binding keeps the library's symbols from standing in for the program's.
    void* handle = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle)
    {
      const char* reason = ::dlerror();
      // dlerror may return null, so a fixed text keeps error from being left empty on failure.
      error = reason ? reason : "unknown loader error";
      return nullptr;
    }
    return std::unique_ptr<CDynamicLibrary>(new CDynamicLibrary(handle));
  }

  CDynamicLibrary::~CDynamicLibrary()
  {
    if (m_handle)
      ::dlclose(m_handle);
  }

  void* CDynamicLibrary::Symbol(const char* name) const
  {
    ::dlerror();
    return ::dlsym(m_handle, name);
  }
}
