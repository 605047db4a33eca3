#pragma once
// Opening an address in the desktop's handler for it (xdg-open). xdg-open tells that no
// program could open the address only by its exit status, and with some handlers it runs
// until the viewer is closed, so its outcome is asked for again (each frame of the settings
// window) instead of waited for.

#include <string>
#include <sys/types.h>

enum class UrlOpenState
{
  Opening,
  Opened,
  Failed
};

class CUrlOpening
{
public:
  // Starts the handler for the address; Failed at once when there is none to start.
  explicit CUrlOpening(const std::string& url);
  // A handler still running is left to finish; it is reaped by a later opening.
  ~CUrlOpening();
  CUrlOpening(const CUrlOpening&) = delete;
  CUrlOpening& operator=(const CUrlOpening&) = delete;

  // The outcome so far, without waiting.
  UrlOpenState Poll();
  // Why it failed.
  const std::string& Error() const { return m_error; }
  // True when the handler was started; its verdict then comes from Poll. False when there
  // was no address or no handler to start (no xdg-open on this machine).
  bool Started() const { return m_pid > 0; }

private:
  pid_t m_pid = -1;
  UrlOpenState m_state = UrlOpenState::Failed;
  std::string m_error;
};
