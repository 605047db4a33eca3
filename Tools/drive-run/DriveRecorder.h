#pragma once
// What a drive board sends, as lines of text in the order sent: force-feedback commands
// on the four inputs the boards drive ("F ff INPUT KIND VALUE") and output changes
// ("F out NAME XX"), each behind the frame set by the caller (-1 before the first frame).

#include "Inputs/Outputs.h"

#include <string>
#include <vector>

class CInputs;

class CDriveRecorder
{
public:
  CDriveRecorder();
  ~CDriveRecorder();
  CDriveRecorder(const CDriveRecorder&) = delete;
  CDriveRecorder& operator=(const CDriveRecorder&) = delete;

  // Binds "Steering", "AnalogJoyX", "AnalogJoyY" and "SkiX" to recording sources.
  void BindInputs(CInputs& inputs);
  COutputs& Outputs() { return m_outputs; }

  void SetFrame(long frame) { m_frame = frame; }
  long Frame() const { return m_frame; }
  void Add(const std::string& line) { m_lines.push_back(line); }
  // The lines recorded since the last call.
  std::vector<std::string> Take();

  static const char* KindName(int id);

private:
  class COutputChannel : public COutputs
  {
  public:
    explicit COutputChannel(CDriveRecorder& owner) : m_owner(owner) {}
    bool Initialize() override { return true; }
    void Attach() override {}

  protected:
    void SendOutput(int index, uint8_t previous, uint8_t value) override;

  private:
    CDriveRecorder& m_owner;
  };

  long m_frame = -1;
  std::vector<std::string> m_lines;
  COutputChannel m_outputs{ *this };
};
