// The interactive tools: capturing a mapping from live input, and detecting and
// calibrating a joystick axis on the text console.
#include "Inputs/InputSystem.h"
#include "Inputs/MappingNames.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace
{
  // Milliseconds to wait between polling passes in every tool loop.
  constexpr unsigned kToolPassMs = 16;
  // Answers are captured from the keyboard only, with all keyboards read as one.
  constexpr unsigned kPromptFlags = READ_KEYBOARD | READ_MERGE_KEYBOARD | READ_MERGE_MOUSE | READ_MERGE_JOYSTICK;
  // Polling passes per calibration step. With the 16 ms delay, that is at least 2880 ms of
  // sampling.
  constexpr int kCalibrationSamples = 180;

  // A null source reads as off, so a tool mapping that failed to parse never triggers.
  bool IsOn(CInputSource* source)
  {
    bool on = false;
    return source && source->GetValueAsSwitch(on);
  }

  bool Contains(const std::vector<CInputSource*>& list, const CInputSource* source)
  {
    return std::find(list.begin(), list.end(), source) != list.end();
  }

  // Used to stop a capture from taking a second full axis.
  bool HoldsFullAxis(const std::vector<CInputSource*>& list)
  {
    return std::any_of(list.begin(), list.end(), [](const CInputSource* s) { return s->type == SourceTypeFullAxis; });
  }

  // Joins names with "+" and numbers devices from 1. KEY_A from merged keyboards, followed by
  // KEY1_B from keyboard 0, makes "KEY_A+KEY1_B". The source is stored alongside its name.
  void AppendName(std::vector<CInputSource*>& list, std::string& mapping, CInputSource* source, const char* kind,
                  int device, const char* part)
  {
    if (!list.empty())
      mapping += "+";
    mapping += kind;
    if (device >= 0)
      mapping += std::to_string(device + 1);
    mapping += "_";
    mapping += part;
    list.push_back(source);
  }

  // One line of calibration instructions, printed in its step for each axis whose bit is set in
  // axes.
  struct StepLine
  {
    int step;
    unsigned axes;
    const char* text;
  };

  // Bitmasks over axis indices, tested with 1u << axis when the instructions are printed.
  constexpr unsigned kAll = 0xFF, kHorizontal = 0x2D, kVertical = 0x36, kSliders = 0xC0, kSticks = 0x3F;

  // Printed in this order, filtered by step and axis.
  const StepLine kStepLines[] = {
    { 1, kAll, "Step 1:" },
    { 1, kAll, " Move axis now to its furthest positive/'on' position and hold, ie:" },
    { 1, kHorizontal, " - for a horizontal joystick axis, push it all the way to the right." },
    { 1, kVertical, " - for a vertical joystick axis, push it all the way downwards." },
    { 1, kSliders, " - for a joystick slider, push it all the way to its extreme." },
    { 1, kAll, " - for a steering wheel, turn it all the way to the right." },
    { 1, kAll, " - for a pedal, press it all the way to the floor." },
    { 2, kAll, "Step 2:" },
    { 2, kAll, " Move axis the other way to its furthest negative position and hold, ie:" },
    { 2, kHorizontal, " - for a horizontal joystick axis, push it all the way to the left." },
    { 2, kVertical, " - for a vertical joystick axis, push it all the way updwards." },
    { 2, kSliders, " - for a joystick slider, return it to its off position." },
    { 2, kAll, " - for a steering wheel, turn it all the way to the left." },
    { 2, kAll, " - for a pedal, let go of the pedal completely.  If there is another pedal" },
    { 2, kAll, "   that shares the same axis then press that one all the way to the floor." },
    { 3, kAll, "Step 3:" },
    { 3, kAll, " Return axis to its central/'off' position and hold, ie:" },
    { 3, kSticks, " - for a joystick axis, let it return to the middle." },
    { 3, kSliders, " - for a joystick slider, keep it at its off position." },
    { 3, kAll, " - for a steering weel, turn it back to the center." },
    { 3, kAll, " - for a pedal, let go of pedal completely.  Likewise for any other pedal" },
    { 3, kAll, "   that shares the same axis." },
  };

  void Prompt(const char* text)
  {
    fputs(text, stdout);
    fflush(stdout);
  }

  long long Abs(long long value)
  {
    return value < 0 ? -value : value;
  }

  // ceil(100 x noise / travel); a side without travel counts as 0.
  unsigned NoisePercent(long long noise, long long travel)
  {
    if (travel == 0)
      return 0;
    // Noise 500 over travel 32767 gives 1.53, which rounds up to 2. Negative noise gives 0 instead
    // of a negative value cast to unsigned.
    return static_cast<unsigned>(std::max(0.0, std::ceil(100.0 * static_cast<double>(noise) / static_cast<double>(travel))));
  }
}

// A source acquired here must go back through ReleaseTool. A mapping that does not parse gives
// null.
CInputSource* CInputSystem::AcquireTool(const char* mapping)
{
  CInputSource* source = ParseSource(mapping, false);
  if (source)
    source->Acquire();
  return source;
}

// Nulling the caller's pointer means a second release does nothing.
void CInputSystem::ReleaseTool(CInputSource*& source)
{
  if (source)
    source->Release();
  source = nullptr;
}

// Waits for release so that the press ending one prompt is not read again by the next. Returns
// false only when Poll fails.
bool CInputSystem::WaitWhileOn(CInputSource* source)
{
  while (IsOn(source))
  {
    ToolDelay(kToolPassMs);
    if (!Poll())
      return false;
  }
  return true;
}

bool CInputSystem::ReadMapping(char* buffer, unsigned bufferSize, bool fullAxisOnly, unsigned readFlags,
                               const char* escapeMapping)
{
  // An escape mapping that binds nothing leaves only a quit to cancel.
  CInputSource* escape = AcquireTool(escapeMapping);
  bool result = false;
  if (Poll())
  {
    std::vector<CInputSource*> ignore, noSources;
    std::string unused;
    // This first pass only records every source already on into ignore, so anything held when the
    // capture starts can never be captured.
    CheckAllSources(readFlags, fullAxisOnly, ignore, unused, noSources, false);

    std::vector<CInputSource*> sources;
    std::string mapping;
    while (Poll())
    {
      // Escape cancels only after it is let go, and result stays false.
      if (IsOn(escape))
      {
        WaitWhileOn(escape);
        break;
      }
      // Each pass adds the sources that newly turned on, keeping sources and the names in mapping
      // in the same order.
      CheckAllSources(readFlags, fullAxisOnly, sources, mapping, ignore, true);
      // A capture ends once everything in it has been let go. Holding ALT, pressing R, then
      // releasing both yields "KEY_ALT+KEY_R".
      if (!sources.empty() && std::none_of(sources.begin(), sources.end(), IsOn))
      {
        const SourceType type = CombinedSourceType(sources);
        // A full-axis read accepts only a full axis; any other read takes every valid type except
        // a full axis.
        const bool accepted = fullAxisOnly ? type == SourceTypeFullAxis
                                           : type != SourceTypeInvalid && type != SourceTypeFullAxis;
        if (accepted)
        {
          if (bufferSize > 0)
          {
            // The mapping is cut to bufferSize - 1 characters and terminated. A buffer size of 0
            // writes nothing but still reports success.
            const size_t length = std::min<size_t>(mapping.size(), bufferSize - 1);
            memcpy(buffer, mapping.data(), length);
            buffer[length] = '\0';
          }
          result = true;
          break;
        }
        // A rejected combination is dropped and the capture starts over.
        sources.clear();
        mapping.clear();
      }
      ToolDelay(kToolPassMs);
    }
  }
  ReleaseTool(escape);
  return result;
}

void CInputSystem::CheckAllSources(unsigned readFlags, bool fullAxisOnly, std::vector<CInputSource*>& sources,
                                   std::string& mapping, std::vector<CInputSource*>& ignore, bool capturing)
{
  if (readFlags & READ_KEYBOARD)
  {
    // A merge flag, or a device count of -1, reads all devices of that kind together as device -1.
    if ((readFlags & READ_MERGE_KEYBOARD) || m_numKbds == -1)
      CheckKeySources(-1, sources, mapping, ignore, capturing);
    else
    {
      for (int kbd = 0; kbd < m_numKbds; kbd++)
        CheckKeySources(kbd, sources, mapping, ignore, capturing);
    }
  }
  if (readFlags & READ_MOUSE)
  {
    if ((readFlags & READ_MERGE_MOUSE) || m_numMice == -1)
      CheckMouseSources(-1, fullAxisOnly, sources, mapping, ignore, capturing);
    else
    {
      for (int mse = 0; mse < m_numMice; mse++)
        CheckMouseSources(mse, fullAxisOnly, sources, mapping, ignore, capturing);
    }
  }
  if (readFlags & READ_JOYSTICK)
  {
    if ((readFlags & READ_MERGE_JOYSTICK) || m_numJoys == -1)
      CheckJoySources(-1, fullAxisOnly, sources, mapping, ignore, capturing);
    else
    {
      for (int joy = 0; joy < m_numJoys; joy++)
        CheckJoySources(joy, fullAxisOnly, sources, mapping, ignore, capturing);
    }
  }
}

void CInputSystem::CheckKeySources(int keyboard, std::vector<CInputSource*>& sources, std::string& mapping,
                                   std::vector<CInputSource*>& ignore, bool capturing)
{
  for (const char* name : MappingKeyNames())
  {
    // Tab and backquote open the overlays; they are never bound by a capture.
    if (strcmp(name, "TAB") == 0 || strcmp(name, "BACKQUOTE") == 0)
      continue;
    // Names that GetKeyIndex does not know are skipped.
    const int index = GetKeyIndex(name);
    if (index < 0)
      continue;
    CInputSource* source = GetKeySource(keyboard, index);
    // Skipping sources already listed keeps each one once, and skipping ignored ones drops those
    // held before the capture began.
    if (!source || !IsOn(source) || Contains(sources, source) || Contains(ignore, source))
      continue;
    // Only a capture records names; the first pass just collects sources.
    if (capturing)
      AppendName(sources, mapping, source, "KEY", keyboard, name);
    else
      sources.push_back(source);
  }
}

void CInputSystem::CheckMouseSources(int mouse, bool fullAxisOnly, std::vector<CInputSource*>& sources,
                                     std::string& mapping, std::vector<CInputSource*>& ignore, bool capturing)
{
  // Returns the name of the first table row for the part, or an empty string if there is none.
  auto firstName = [](int part) {
    for (const MappingPartName& row : MappingMouseParts())
    {
      if (row.part == part)
        return row.name;
    }
    return "";
  };
  auto single = [&](int part) {
    CInputSource* source = GetMouseSource(mouse, part);
    if (!source || !IsOn(source) || Contains(sources, source) || Contains(ignore, source))
      return;
    if (capturing)
      AppendName(sources, mapping, source, "MOUSE", mouse, firstName(part));
    else
      sources.push_back(source);
  };

  if (fullAxisOnly)
  {
    // A capture holds at most one full axis.
    if (capturing && HoldsFullAxis(sources))
      return;
    int candidate = -1;
    double best = -1.0;
    for (int axis = 0; axis < 3; axis++)
    {
      // Parts axis x 4 and axis x 4 + 1 are the pair read here. The other branch reads axis x 4 +
      // 2 and + 3 singly.
      CInputSource* full = GetMouseSource(mouse, axis * 4);
      CInputSource* inverted = GetMouseSource(mouse, axis * 4 + 1);
      if (!full || !inverted || !(IsOn(full) || IsOn(inverted)))
        continue;
      // Outside a capture, both parts of any moved axis go into the ignore list.
      if (!capturing)
      {
        sources.push_back(full);
        sources.push_back(inverted);
        continue;
      }
      if (Contains(sources, full) || Contains(ignore, full) || Contains(sources, inverted) ||
          Contains(ignore, inverted))
        continue;
      double deflection;
      // The wheel scores its value over 100. A pointer axis scores its distance from the display
      // centre as a share of the size, so a pointer at 700 on a width of 800 starting at 0 scores
      // 300 / 800 = 0.375.
      if (axis == 2)
        deflection = std::abs(GetMouseAxisValue(mouse, 2)) / 100.0;
      else
      {
        const double size = axis == 0 ? m_dispW : m_dispH;
        const double origin = axis == 0 ? m_dispX : m_dispY;
        const double position = GetMouseAxisFloat(mouse, axis);
        deflection = size > 0 ? std::abs(position - (size * 0.5 + origin)) / size : std::abs(position);
      }
      // The most deflected axis wins, and on a tie the lower index stays.
      if (deflection > best)
      {
        best = deflection;
        candidate = axis;
      }
    }
    // The first part of the pair is always the one named, as XAXIS, YAXIS or ZAXIS.
    if (candidate >= 0)
      AppendName(sources, mapping, GetMouseSource(mouse, candidate * 4), "MOUSE", mouse,
                 candidate == 0 ? "XAXIS" : candidate == 1 ? "YAXIS" : "ZAXIS");
  }
  else
  {
    for (int axis = 0; axis < 3; axis++)
    {
      single(axis * 4 + 2);
      single(axis * 4 + 3);
    }
  }
  // Parts from 12 up, past the four parts of each of the three axes, are read singly in both
  // modes.
  for (int part = 12; part < kNumMouseParts; part++)
    single(part);
}

void CInputSystem::CheckJoySources(int joystick, bool fullAxisOnly, std::vector<CInputSource*>& sources,
                                   std::string& mapping, std::vector<CInputSource*>& ignore, bool capturing)
{
  auto single = [&](int part) {
    CInputSource* source = GetJoySource(joystick, part);
    if (!source || !IsOn(source) || Contains(sources, source) || Contains(ignore, source))
      return;
    if (capturing)
      AppendName(sources, mapping, source, "JOY", joystick, GetJoyPartName(part));
    else
      sources.push_back(source);
  };

  if (fullAxisOnly)
  {
    if (capturing && HoldsFullAxis(sources))
      return;
    int candidate = -1;
    double best = -1.0;
    for (int axis = 0; axis < kNumJoyAxes; axis++)
    {
      CInputSource* full = GetJoySource(joystick, axis * 4);
      CInputSource* inverted = GetJoySource(joystick, axis * 4 + 1);
      if (!full || !inverted || !(IsOn(full) || IsOn(inverted)))
        continue;
      if (!capturing)
      {
        sources.push_back(full);
        sources.push_back(inverted);
        continue;
      }
      if (Contains(sources, full) || Contains(ignore, full) || Contains(sources, inverted) ||
          Contains(ignore, inverted))
        continue;
      double deflection = 0.0;
      // A merged read measures the axis on every joystick and keeps the largest deflection.
      const int first = joystick < 0 ? 0 : joystick;
      const int last = joystick < 0 ? m_numJoys : joystick + 1;
      for (int joy = first; joy < last; joy++)
      {
        const JoySettings* settings = GetJoySettings(joy);
        // Deflection is distance from rest over the full span. Rest 0, min -32768, max 32767 and a
        // value of 16000 give 16000 / 65535, about 0.24. A span of 0 is skipped, so there is no
        // division by zero.
        const long long span = Abs(static_cast<long long>(settings->axisMaxVals[axis]) - settings->axisMinVals[axis]);
        if (span == 0)
          continue;
        const long long away = Abs(static_cast<long long>(GetJoyAxisValue(joy, axis)) - settings->axisOffVals[axis]);
        deflection = std::max(deflection, static_cast<double>(away) / static_cast<double>(span));
      }
      if (deflection > best)
      {
        best = deflection;
        candidate = axis;
      }
    }
    if (candidate >= 0)
      AppendName(sources, mapping, GetJoySource(joystick, candidate * 4), "JOY", joystick,
                 GetJoyPartName(candidate * 4));
  }
  else
  {
    for (int axis = 0; axis < kNumJoyAxes; axis++)
    {
      single(axis * 4 + 2);
      single(axis * 4 + 3);
    }
  }
  for (int part = 32; part < kNumJoyParts; part++)
    single(part);
}

// Tracks the lowest and highest value of each axis while the user moves the stick, then on confirm
// picks the axis with the widest swing.
bool CInputSystem::DetectJoystickAxis(int joystick, unsigned& axis, const char* escapeMapping,
                                      const char* confirmMapping)
{
  const JoyDetails* details = GetJoyDetails(joystick);
  if (!details)
  {
    puts("No such joystick!");
    return false;
  }
  CInputSource* escape = AcquireTool(escapeMapping);
  CInputSource* confirm = AcquireTool(confirmMapping);
  CInputSource* shift = AcquireTool("KEY_SHIFT");
  Prompt("Move axis around and then press Return (or press Esc to cancel): ");

  // Axes the device lacks stay at 0 and are neither updated nor chosen.
  int lowest[kNumJoyAxes] = {}, highest[kNumJoyAxes] = {};
  for (int a = 0; a < kNumJoyAxes; a++)
  {
    if (details->hasAxis[a])
      lowest[a] = highest[a] = GetJoyAxisValue(joystick, a);
  }
  bool result = false, finished = false, printedValues = false;
  while (!finished && Poll())
  {
    if (IsOn(escape))
    {
      WaitWhileOn(escape);
      break;
    }
    if (IsOn(confirm))
    {
      // If Poll fails during the wait, finished stays false and the loop ends by printing
      // "[Cancelled]".
      if (!WaitWhileOn(confirm))
        break;
      int best = -1;
      int bestTravel = 0;
      for (int a = 0; a < kNumJoyAxes; a++)
      {
        // The first present axis is taken even with no travel; a later axis replaces it only with
        // strictly more travel.
        if (details->hasAxis[a] && (best < 0 || highest[a] - lowest[a] > bestTravel))
        {
          best = a;
          bestTravel = highest[a] - lowest[a];
        }
      }
      finished = true;
      // A swing of 3000 or less is not detected, so moving from -1000 to 1500, a travel of 2500,
      // fails.
      if (best < 0 || bestTravel <= 3000)
        puts("Not Detected");
      else
      {
        axis = static_cast<unsigned>(best);
        printf("Detected %s\n", details->axisName[best]);
        result = true;
      }
      break;
    }
    for (int a = 0; a < kNumJoyAxes; a++)
    {
      if (!details->hasAxis[a])
        continue;
      const int value = GetJoyAxisValue(joystick, a);
      lowest[a] = std::min(lowest[a], value);
      highest[a] = std::max(highest[a], value);
    }
    if (IsOn(shift))
    {
      // Holding Shift prints the live values on each pass, after one newline that ends the prompt
      // line.
      if (!printedValues)
        puts("");
      printedValues = true;
      fputs(" [", stdout);
      for (int a = 0; a < kNumJoyAxes; a++)
        printf("%s%s: %d", a ? ", " : "", GetAxisShortName(a), GetJoyAxisValue(joystick, a));
      puts("]");
    }
    ToolDelay(kToolPassMs);
  }
  if (!finished)
    puts("[Cancelled]");
  ReleaseTool(escape);
  ReleaseTool(confirm);
  ReleaseTool(shift);
  return result;
}

// Reads captures until one is Y or N, compared without case; other captures are ignored. Escape or
// quit gives false.
bool CInputSystem::ReadAnswer(const char* escapeMapping, bool& yes)
{
  char answer[50];
  while (ReadMapping(answer, sizeof(answer), false, kPromptFlags, escapeMapping))
  {
    if (EqualsNoCase(answer, "KEY_Y") || EqualsNoCase(answer, "KEY_N"))
    {
      yes = EqualsNoCase(answer, "KEY_Y");
      return true;
    }
  }
  return false;
}

// Keeps the extremes of 180 samples for one step, and returns false on quit or escape.
bool CInputSystem::RunCalibrationSamples(int joystick, unsigned axis, CInputSource* escape, CInputSource* shift,
                                         int& lowest, int& highest)
{
  Prompt("Calibrating... ");
  lowest = highest = GetJoyAxisValue(joystick, static_cast<int>(axis));
  bool printedValues = false;
  for (int sample = 0; sample < kCalibrationSamples; sample++)
  {
    if (!Poll())
      return false;
    if (IsOn(escape))
    {
      WaitWhileOn(escape);
      return false;
    }
    const int value = GetJoyAxisValue(joystick, static_cast<int>(axis));
    lowest = std::min(lowest, value);
    highest = std::max(highest, value);
    if (IsOn(shift))
    {
      if (!printedValues)
        puts("");
      printedValues = true;
      printf(" [value: %d, min: %d, max: %d]\n", value, lowest, highest);
    }
    ToolDelay(kToolPassMs);
  }
  fputs("Done\n\n", stdout);
  return true;
}

bool CInputSystem::CalibrateJoystickAxis(int joystick, unsigned axis, const char* escapeMapping,
                                         const char* confirmMapping)
{
  const JoyDetails* details = GetJoyDetails(joystick);
  // The index is checked before hasAxis is read, so an out-of-range axis never indexes the array.
  if (!details || axis >= static_cast<unsigned>(kNumJoyAxes) || !details->hasAxis[axis])
  {
    puts("No such axis or joystick!");
    return false;
  }
  CInputSource* escape = AcquireTool(escapeMapping);
  CInputSource* shift = AcquireTool("KEY_SHIFT");
  const std::string joyName = details->name;
  const std::string axisName = details->axisName[axis];
  bool result = false;
  bool again = true;
  while (again)
  {
    again = false;
    printf("Calibrating %s of joystick '%s'.\n\n", axisName.c_str(), joyName.c_str());
    int stepLow[3] = {}, stepHigh[3] = {};
    bool cancelled = false;
    // Step s fills stepLow and stepHigh at index s - 1, and a cancel in any step ends the run.
    for (int step = 1; step <= 3 && !cancelled; step++)
    {
      for (const StepLine& line : kStepLines)
      {
        // A line is printed only in its own step and only if this axis's bit is set.
        if (line.step == step && (line.axes & (1u << axis)))
          puts(line.text);
      }
      Prompt("\nPress Return when done (or press Esc to cancel): ");
      char answer[50];
      bool confirmed = false;
      while (!confirmed)
      {
        // Only a capture equal to confirmMapping moves on, and escape or quit cancels. With a null
        // confirmMapping, nothing else ends the wait.
        if (!ReadMapping(answer, sizeof(answer), false, kPromptFlags, escapeMapping))
          break;
        confirmed = confirmMapping && EqualsNoCase(answer, confirmMapping);
      }
      cancelled = !confirmed ||
                  !RunCalibrationSamples(joystick, axis, escape, shift, stepLow[step - 1], stepHigh[step - 1]);
    }
    if (cancelled)
    {
      puts("[Cancelled]");
      break;
    }

    // Each extreme is whichever end of its step's samples lies further from zero, so samples of
    // 30000 to 32767 in step 1 give 32767.
    const long long positive = Abs(stepHigh[0]) >= Abs(stepLow[0]) ? stepHigh[0] : stepLow[0];
    const long long negative = Abs(stepLow[1]) >= Abs(stepHigh[1]) ? stepLow[1] : stepHigh[1];
    const long long restLow = stepLow[2], restHigh = stepHigh[2];
    long long rest;
    // A rest range that spans 0 gives 0, one pinned at either end of the raw range takes that end,
    // and any other takes the midpoint, so 120 to 180 gives 150.
    if (restLow <= 0 && restHigh >= 0)
      rest = 0;
    else if (restLow == -32768)
      rest = restLow;
    else if (restHigh == 32767)
      rest = restHigh;
    else
      rest = (restLow + restHigh) / 2;
    const long long posTravel = Abs(positive - rest);
    const long long negTravel = Abs(negative - rest);
    // The noise on each side is how far the rest samples strayed toward that side. With rest 150,
    // samples of 120 to 180 and a positive extreme of 32767, both come to 30.
    const long long posNoise = positive > rest ? restHigh - rest : rest - restLow;
    const long long negNoise = positive > rest ? rest - restLow : restHigh - rest;
    // The dead zone is never below 1%.
    const unsigned deadZone =
      std::max({ NoisePercent(posNoise, posTravel), NoisePercent(negNoise, negTravel), 1u });

    // The result passes only with rest between the two extremes, a combined travel over 3000 and a
    // dead zone under 90%.
    const bool good = rest >= std::min(negative, positive) && rest <= std::max(negative, positive) &&
                      posTravel + negTravel > 3000 && deadZone < 90;
    bool yes = false;
    if (!good)
    {
      puts("There was a problem calibrating the axis.  This may be because the steps");
      puts("were not followed correctly or the joystick is sending invalid data.");
      Prompt("\nTry calibrating again: y/n? ");
      const bool answered = ReadAnswer(escapeMapping, yes);
      // "[Cancelled]" is printed whatever the answer, and only a Y starts the steps again.
      puts("[Cancelled]");
      again = answered && yes;
      continue;
    }

    JoySettings* settings = nullptr;
    // The last entry for this joystick is used. Without one, a copy of the entry for -1 is added.
    for (auto& entry : m_joySettings)
    {
      if (entry->deviceNum == joystick)
        settings = entry.get();
    }
    if (!settings)
    {
      auto created = std::make_unique<JoySettings>(*GetJoySettings(-1));
      created->deviceNum = joystick;
      settings = created.get();
      m_joySettings.push_back(std::move(created));
    }
    fputs("Calibrated Axis Settings:\n\n", stdout);
    printf(" Min Value        = %d\n", static_cast<int>(negative));
    printf(" Center/Off Value = %d\n", static_cast<int>(rest));
    printf(" Max Value        = %d\n", static_cast<int>(positive));
    printf(" Dead Zone        = %u %%\n", deadZone);
    Prompt("\nAccept these settings: y/n? ");
    // Only a Y stores the new values.
    if (ReadAnswer(escapeMapping, yes) && yes)
    {
      settings->axisMinVals[axis] = static_cast<int>(negative);
      settings->axisOffVals[axis] = static_cast<int>(rest);
      settings->axisMaxVals[axis] = static_cast<int>(positive);
      settings->deadZones[axis] = deadZone;
      // The next binding picks the new calibration up.
      ClearSourceTables(false);
      puts("Accepted");
      result = true;
    }
    else
      puts("[Cancelled]");
  }
  ReleaseTool(escape);
  ReleaseTool(shift);
  return result;
}
