/*
 * Keeps the one kept set-up and its key in a holder created on first use, and empties both on
 * release so the next Get builds afresh.
 */
#include "SteadyFrames.h"

namespace SteadyFrames
{
  namespace Detail
  {
    Holder& Current()
    {
      static Holder held;
      return held;
    }
  }

  void Release()
  {
    Detail::Holder& held = Detail::Current();
    held.context.reset();
    held.key.clear();
  }
}
