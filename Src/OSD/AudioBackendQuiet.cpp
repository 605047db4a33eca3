#include "OSD/AudioBackendQuiet.h"

#include <mutex>

#if defined(KESTREL_HAVE_ALSA)
#include <alsa/asoundlib.h>
#endif

namespace
{
#if defined(KESTREL_HAVE_ALSA)
  // ALSA's handler has C variadic form; the library is the one SDL loads, so the handler
  // holds for SDL's probes too.
  void IgnoreAlsaMessage(const char*, int, const char*, int, const char*, ...)
  {
  }
#endif
}

void PlatformQuietAudioBackend()
{
  static std::once_flag once;
  std::call_once(once, [] {
#if defined(KESTREL_HAVE_ALSA)
    snd_lib_error_set_handler(IgnoreAlsaMessage);
#endif
  });
}
