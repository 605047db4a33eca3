/*
 * Records what a drive board sends as text lines. BindInputs puts a recording source on each of
 * four named inputs, and each force-feedback command sent to one becomes an "F ff NAME KIND FORCE"
 * line. The output channel turns each output change into an "F out NAME XX" line. Both stamp the
 * recorder's current frame and append through Add, and Take hands the lines over and empties the
 * store.
 */
#include "DriveRecorder.h"

#include "Inputs/InputSource.h"
#include "Inputs/Inputs.h"

#include <cstdio>

namespace
{
  class CRecordingSource : public CInputSource
  {
  public:
    CRecordingSource(CDriveRecorder& recorder, const char* name)
      : CInputSource(SourceTypeFullAxis), m_recorder(recorder), m_name(name)
    {
    }
    bool GetValueAsSwitch(bool&) override { return false; }
    bool GetValueAsAnalog(int&, int, int, int) override { return false; }
    bool SendForceFeedbackCmd(ForceFeedbackCmd cmd) override
    {
      char line[128];
      // With frame 12 on Steering, a constant force of 0.5 gives "12 ff Steering constant
      // 0.500000"; the 128-byte buffer truncates anything longer.
      snprintf(line, sizeof(line), "%ld ff %s %s %.6f", m_recorder.Frame(), m_name, CDriveRecorder::KindName(cmd.id),
               double(cmd.force));
      m_recorder.Add(line);
      return true;
    }

  private:
    CDriveRecorder& m_recorder;
    const char* m_name;
  };
}

CDriveRecorder::CDriveRecorder() = default;
CDriveRecorder::~CDriveRecorder() = default;

const char* CDriveRecorder::KindName(int id)
{
  switch (id)
  {
  case FFStop: return "stop";
  case FFConstantForce: return "constant";
  case FFSelfCenter: return "selfcenter";
  case FFFriction: return "friction";
  case FFVibrate: return "vibrate";
  default: return "unknown";
  }
}

void CDriveRecorder::BindInputs(CInputs& inputs)
{
  for (const char* name : { "Steering", "AnalogJoyX", "AnalogJoyY", "SkiX" })
  {
    CInput* input = inputs.Find(name);
    if (!input)
      continue;
    // The input releases its source when it goes, which deletes this one.
    CInputSource* source = new CRecordingSource(*this, name);
    // The new source is acquired before the previous one is released and replaced.
    source->Acquire();
    if (input->source)
      input->source->Release();
    input->source = source;
  }
}

std::vector<std::string> CDriveRecorder::Take()
{
  std::vector<std::string> lines;
  // Swapping leaves m_lines empty, so each call returns only the lines added since the previous
  // call.
  lines.swap(m_lines);
  return lines;
}

void CDriveRecorder::COutputChannel::SendOutput(int index, uint8_t, uint8_t value)
{
  char line[64];
  const char* name = GetOutputName(index);
  // An index without a name prints as "?", so value 1 on frame 3 gives "3 out ? 01".
  snprintf(line, sizeof(line), "%ld out %s %02X", m_owner.Frame(), name ? name : "?", value);
  m_owner.Add(line);
}
