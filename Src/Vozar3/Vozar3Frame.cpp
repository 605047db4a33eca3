// One emulated frame: 40 blanking lines in short slices around their interrupts, 384
// drawn lines of one slice each, then the auxiliary boards; and the renderer call order
// of one presented frame.

#include "Vozar3/Vozar3.h"
#include "Core/Thread.h"
#include "Network/NetBoard.h"
#include "Vozar3/FrameHooks.h"
#include "Vozar3/DriveBoard/DriveBoard.h"
#include "Vozar3/IRender2D.h"

namespace
{
  constexpr int kLinesPerFrame = 424;
  constexpr int kBlankingLines = 40;
  constexpr int kDrawnLines = 384;
  constexpr float kFrameRate = 57.52416f;
  constexpr int kShortSlice = 1000;
  constexpr int kMaxSoundInterruptPasses = 129;
}

void CVozar3::RunMainBoardFrame()
{
  uint32_t start = TicksMs();
  uint32_t clock = GetPowerPCClock();
  // For a clock of 66,000,000 this gives 66,000,000 / 57.52416 = 1,147,344 cycles per frame, then
  // 1,147,344 / 424 = 2706 cycles per line, each step truncated; the blanking budget is then 40 ×
  // 2706 = 108,240 cycles.
  int cyclesPerLine = int(uint32_t(float(clock) / kFrameRate) / kLinesPerFrame);
  // A zero core frequency leaves the timebase divisor as it was, so the division below never sees
  // a zero divisor.
  uint32_t core = PowerPCGetCoreFrequency();
  if (core != 0)
    PowerPCSetTimebaseDivisor(int(uint32_t(PowerPCGetBusMultiplier()) * clock * 2u / core));

  // Blanking work runs only while m_frameAvailable is set, which SyncRendererState does after each
  // main-board frame.
  if (m_frameAvailable)
  {
    m_tileGen.ClearLayers();
    m_real3D.BeginVBlank();
    // Signed: the sound-interrupt passes can use up more than the whole budget, and then
    // the final blanking run must do nothing.
    int budget = kBlankingLines * cyclesPerLine;
    // Short slices repeat while bit 0x02 is both enabled and pending, and stop once no more than
    // one 1000-cycle slice of budget is left, so this loop alone never overdraws the budget.
    while ((m_irq.ReadEnable() & 0x02) && (m_irq.ReadState() & 0x02) && budget > kShortSlice)
    {
      RunCPUSlice(kShortSlice);
      budget -= kShortSlice;
    }
    // Each pass asserts bit 0x40 and runs one slice, for as long as bit 0x20 of m_soundControl and
    // enable bit 0x40 stay set, at most 129 times; with the 2706-cycle line above, 129 passes cost
    // 129,000 cycles against a 108,240-cycle budget.
    for (int pass = 0; pass < kMaxSoundInterruptPasses && (m_soundControl & 0x20) && (m_irq.ReadEnable() & 0x40); pass++)
    {
      m_irq.Assert(0x40);
      RunCPUSlice(kShortSlice);
      budget -= kShortSlice;
    }
    if (budget > 0)
      RunCPUSlice(budget);
    // Bits 0x0D are asserted only after the whole blanking budget has run, just before the 3D
    // engine leaves vertical blanking.
    m_irq.Assert(0x0D);
    m_real3D.EndVBlank();
  }

  // Read once per frame: the ping-pong flip happens before the drawn line whose index equals this
  // register value, and a value of 384 or more means no flip in this frame.
  uint32_t flipLine = m_tileGen.ReadRegister(0x08);
  for (int line = 0; line < kDrawnLines; line++)
  {
    if (uint32_t(line) == flipLine)
      m_real3D.FlipPingPong();
    // Bit 0x02 is asserted before the last drawn line's slice, so it can still be pending when the
    // next frame's blanking loop checks it.
    if (line == kDrawnLines - 1)
      m_irq.Assert(0x02);
    m_tileGen.RenderLine(line);
    RunCPUSlice(cyclesPerLine);
  }
  m_unmappedLog.EndFrame();
  m_mainBoardTime = TicksMs() - start;
}

void CVozar3::RunCPUSlice(int cycles)
{
  PowerPCRun(cycles);
  // The SCSI controller advances after every CPU slice, the short blanking slices included, so its
  // work keeps pace with the CPU.
  m_scsi.RunSlice();
}

void CVozar3::SyncRendererState()
{
  uint32_t start = TicksMs();
  // The two counts are summed into m_syncCount; setting m_frameAvailable lets the next
  // RunMainBoardFrame run its blanking part and lets RenderFrameInterpolated draw.
  uint32_t count = m_real3D.SyncSnapshots() + m_tileGen.SwapBuffers();
  m_frameAvailable = true;
  m_syncCount = count;
  m_syncTime = TicksMs() - start;
}

void CVozar3::RunDriveBoardFrame()
{
  uint32_t start = TicksMs();
  m_driveBoard->RunFrame();
  m_driveTime = TicksMs() - start;
}

// Runs the whole frame on this thread in a fixed order: main board, renderer sync, sound, then the
// drive and net boards when present; m_newFrame then lets PrepareRenderFrame take the new state.
void CVozar3::RunSingleThreadedBegin()
{
  RunMainBoardFrame();
  SyncRendererState();
  uint32_t start = TicksMs();
  m_soundBoard.RunFrame();
  m_soundTime = TicksMs() - start;
  if (m_driveBoard && m_driveBoard->IsAttached())
    RunDriveBoardFrame();
  if (m_netBoard && m_netBoard->IsRunning())
    m_netBoard->RunFrame();
  m_newFrame = true;
  m_frameCount++;
  m_frameTime = TicksMs() - m_frameStart;
}

void CVozar3::BeginSimulationFrame()
{
  // A begun frame must be ended by EndSimulationFrame before another can begin; a second begin in
  // between is ignored.
  if (m_frameInFlight)
    return;
  PublishDebugStatusIfWanted(true);
  m_frameStart = TicksMs();
  if (!m_multiThreaded)
  {
    // This path leaves m_frameInFlight false, so the matching EndSimulationFrame returns at once;
    // the frame is counted inside.
    RunSingleThreadedBegin();
    return;
  }
  // CreateBoardThreads clears m_multiThreaded when it fails, so the recursive call takes the
  // single-threaded path and recurses no further.
  if (!CreateBoardThreads())
  {
    BeginSimulationFrame();
    return;
  }
  // A failed post clears m_multiThreaded through ThreadingError, so the retry below also runs
  // single-threaded.
  if (!PostWorkers("CVozar3::BeginSimulationFrame"))
  {
    m_frameInFlight = false;
    BeginSimulationFrame();
    return;
  }
  // Without GPU multi-threading there is no main-board worker; the main board runs on this thread
  // while the sound and drive workers run their frames.
  if (!m_gpuMultiThreaded)
  {
    RunMainBoardFrame();
    SyncRendererState();
  }
  m_frameInFlight = true;
}

void CVozar3::EndSimulationFrame()
{
  if (!m_frameInFlight)
    return;
  if (!m_multiThreaded)
  {
    m_frameInFlight = false;
    return;
  }
  if (!WaitForWorkers("CVozar3::EndSimulationFrame"))
  {
    m_frameInFlight = false;
    return;
  }
  // With GPU multi-threading the main-board worker ran the frame, so the renderer sync has to wait
  // until every worker is done.
  if (m_gpuMultiThreaded)
    SyncRendererState();
  // On the threaded paths the net board runs only when the SimulateNet setting is on; the
  // single-threaded paths run it whenever it is running.
  if (m_netBoard && m_netBoard->IsRunning() && ReadBool("SimulateNet", false))
    m_netBoard->RunFrame();
  m_frameInFlight = false;
  m_newFrame = true;
  m_frameTime = TicksMs() - m_frameStart;
  m_frameCount++;
}

void CVozar3::RunSimulationFrame()
{
  BeginSimulationFrame();
  EndSimulationFrame();
}

void CVozar3::RunFrame()
{
  RunFrame(true);
}

void CVozar3::RunFrame(bool render)
{
  PublishDebugStatusIfWanted(true);
  uint32_t start = TicksMs();
  // A failure to start the workers or to post them (those posted are held) leaves the
  // threading off, and this frame runs on this thread.
  if (m_multiThreaded && CreateBoardThreads() && PostWorkers("CVozar3::RunFrame"))
  {
    if (!m_gpuMultiThreaded)
    {
      RunMainBoardFrame();
      SyncRendererState();
    }
    // Rendering overlaps the workers; in GPU multi-threaded mode it draws the state synced at the
    // end of the previous frame.
    if (render)
      RenderFrame();
    // A failed wait has been reported and ends the frame: part of it has run, and a
    // worker may still be running the rest.
    if (!WaitForWorkers("CVozar3::RunFrame"))
      return;
    if (m_gpuMultiThreaded)
      SyncRendererState();
    if (m_netBoard && m_netBoard->IsRunning() && ReadBool("SimulateNet", false))
      m_netBoard->RunFrame();
    m_frameTime = TicksMs() - start;
    m_frameCount++;
    return;
  }
  // On this path rendering comes after the renderer sync and before the sound, drive and net
  // boards.
  RunMainBoardFrame();
  SyncRendererState();
  if (render)
    RenderFrame();
  uint32_t soundStart = TicksMs();
  m_soundBoard.RunFrame();
  m_soundTime = TicksMs() - soundStart;
  if (m_driveBoard && m_driveBoard->IsAttached())
    RunDriveBoardFrame();
  if (m_netBoard && m_netBoard->IsRunning())
    m_netBoard->RunFrame();
  m_frameTime = TicksMs() - start;
  m_frameCount++;
}

void CVozar3::PrepareRenderFrame()
{
  // Prepares at most once per new frame: m_newFrame is cleared, and m_uploadPending marks the
  // layers and 3D data for upload on the next draw.
  if (m_newFrame && m_frameAvailable)
  {
    m_real3D.PrepareFrame();
    m_newFrame = false;
    m_uploadPending = true;
  }
}

uint32_t CVozar3::RenderFrameInterpolated(double alpha, bool newFrame)
{
  uint32_t start = TicksMs();
  // No new frame is requested while an earlier upload is still pending, so the data already
  // prepared gets drawn first.
  if (newFrame && !m_uploadPending)
    m_newFrame = true;
  // EndGameScreenFrame runs even when the begin fails or no frame is available, and the render
  // time is measured either way.
  if (BeginGameScreenFrame() && m_frameAvailable)
  {
    PrepareRenderFrame();
    bool upload = m_uploadPending;
    m_tileGen.BeginFrame();
    m_real3D.UpdateReadback();
    if (upload)
      m_tileGen.UploadLayers();
    // Draw order fixes the layering: bottom tile layer, then the 3D frame with the given alpha,
    // then the top tile layer.
    m_tileGen.DrawBottomLayer();
    m_real3D.RenderFrame(alpha, upload);
    m_tileGen.DrawTopLayer();
    m_real3D.PublishFrame();
    m_tileGen.EndFrame();
    m_newFrame = false;
    m_uploadPending = false;
  }
  EndGameScreenFrame();
  m_renderTime = TicksMs() - start;
  return m_renderTime;
}

uint32_t CVozar3::RenderFrame()
{
  // Draws with alpha 1.0 and asks for the latest frame.
  return RenderFrameInterpolated(1.0, true);
}
