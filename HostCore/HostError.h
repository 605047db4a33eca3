#pragma once
// The one failure type inside the library. Exports turn it into a status and a
// message; its kind lets them tell bad data from an unsupported archive feature
// and from everything else.

#include <stdexcept>
#include <string>

namespace KestrelHostCore
{
  enum class ErrorKind
  {
    InvalidData,
    Unsupported,
    Other
  };

  class HostError : public std::runtime_error
  {
  public:
    HostError(ErrorKind kind, const std::string& message) : std::runtime_error(message), m_kind(kind) {}
    ErrorKind Kind() const { return m_kind; }

  private:
    ErrorKind m_kind;
  };

  [[noreturn]] inline void FailInvalid(const std::string& message) { throw HostError(ErrorKind::InvalidData, message); }
  [[noreturn]] inline void FailUnsupported(const std::string& message) { throw HostError(ErrorKind::Unsupported, message); }
  [[noreturn]] inline void Fail(const std::string& message) { throw HostError(ErrorKind::Other, message); }
}
