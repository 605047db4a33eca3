/*
 * Serves the outputs protocol over an X11 helper window. Initialize opens the window and routes
 * each incoming client message to HandleRequest, Attach announces Start to all listeners, and
 * SendOutput pushes every change to each registered client. Clients live in m_clients: Register
 * adds or updates an entry, Unregister removes it, and GetIDString answers with a copy-data block.
 * HandleRequest and ClientCount touch the list only under Lock(). CNetOutputs only logs that
 * network outputs are off.
 */
#include "Inputs/WinOutputs.h"
#include "Core/Logger.h"
#include "OSD/X11OutputWindow.h"

#include <algorithm>
#include <cstring>

CWinOutputs::CWinOutputs() = default;

// Stop goes out only when a window opened, since it carries that window as the sender.
CWinOutputs::~CWinOutputs()
{
  if (m_window && m_window->Window())
    m_window->SendToAll(CX11OutputWindow::Stop, static_cast<long>(m_window->Window()), 0);
  // The serving thread ends before the client list goes.
  m_window.reset();
}

bool CWinOutputs::Initialize()
{
  auto window = std::make_unique<CX11OutputWindow>();
  int failed = -1;
  // Open fills failed only for NoAtom, naming the message it could not register. The window is
  // kept only on Ok, so after a failure m_window stays empty and the sending methods return early.
  switch (window->Open(failed))
  {
  case CX11OutputWindow::OpenResult::NoDisplay:
    LogError("Unable to register window class for Windows outputs");
    return false;
  case CX11OutputWindow::OpenResult::NoWindow:
    LogError("Unable to create window handle for Windows outputs");
    return false;
  case CX11OutputWindow::OpenResult::NoAtom:
    LogError("Unable to register window message '%s' for Windows outputs", CX11OutputWindow::MessageName(failed));
    return false;
  case CX11OutputWindow::OpenResult::Ok:
    break;
  }
  m_window = std::move(window);
  // HandleRequest sends no reply for Unregister, so this callback sends it after the list has
  // changed. A zero wParam means the client gave no window to answer to.
  m_window->Serve([this](int message, unsigned long wParam, unsigned long lParam) {
    const unsigned result = HandleRequest(message, wParam, lParam);
    // Register and GetIDString answer inside HandleRequest, so that nothing overtakes them.
    if (message == CX11OutputWindow::Unregister && wParam)
      m_window->Send(wParam, message, static_cast<long>(m_window->Window()), static_cast<long>(lParam), result);
  });
  return true;
}

void CWinOutputs::Attach()
{
  if (!m_window)
    return;
  m_window->TakeSelection();
  m_window->SendToAll(CX11OutputWindow::Start, static_cast<long>(m_window->Window()), 0);
}

void CWinOutputs::SendOutput(int index, uint8_t, uint8_t value)
{
  if (!m_window)
    return;
  // Protocol ids are one-based, so output index 0 goes out as id 1; the previous value is not
  // sent.
  for (const Client& client : m_clients)
    m_window->Send(client.window, CX11OutputWindow::UpdateState, index + 1, value, 0);
}

void CWinOutputs::SendAllValues(unsigned long window)
{
  // This does not check m_window itself, so its caller must.
  for (int i = 0; i < kCount; i++)
    m_window->Send(window, CX11OutputWindow::UpdateState, i + 1, GetValue(i), 0);
}

std::string CWinOutputs::IdName(long id) const
{
  if (id == 0)
    return GameName();
  // For example, id 3 names output index 2. A negative id, an id above kCount, or an output
  // without a name gives an empty string.
  const char* name = id >= 1 && id <= kCount ? GetOutputName(static_cast<int>(id - 1)) : nullptr;
  return name ? name : "";
}

std::vector<uint8_t> CWinOutputs::IdStringBlock(int32_t id, const std::string& name)
{
  // The 8 extra bytes are 4 for the id and 4 zeros after the name, the first of which ends the
  // string. For id 5 and "abc" the block is 11 bytes: the id in host byte order in bytes 0 to 3,
  // "abc" in 4 to 6, and zeros in 7 to 10.
  std::vector<uint8_t> block(name.size() + 8, 0);
  memcpy(block.data(), &id, sizeof(id));
  memcpy(block.data() + 4, name.data(), name.size());
  return block;
}

unsigned CWinOutputs::SendIdString(unsigned long window, long id)
{
  const std::vector<uint8_t> block = IdStringBlock(static_cast<int32_t>(id), IdName(id));
  if (m_window)
  {
    // The block is staged before the CopyData message that tells the client its size; the result
    // is always 0.
    m_window->PutCopyData(window, block);
    m_window->Send(window, CX11OutputWindow::CopyData, static_cast<long>(m_window->Window()), 1,
                   static_cast<long>(block.size()));
  }
  return 0;
}

unsigned CWinOutputs::HandleRequest(int message, unsigned long wParam, unsigned long lParam)
{
  const auto lock = Lock();
  const long self = m_window ? static_cast<long>(m_window->Window()) : 0;
  auto reply = [&](unsigned result) {
    if (m_window && wParam)
      m_window->Send(wParam, message, self, static_cast<long>(lParam), result);
  };
  switch (message)
  {
  case CX11OutputWindow::Register:
  {
    // A client that registers again with the same id keeps one entry with the new window and gets
    // 1; a new client gets 0.
    auto found = std::find_if(m_clients.begin(), m_clients.end(), [&](const Client& c) { return c.id == lParam; });
    const unsigned result = found != m_clients.end() ? 1 : 0;
    if (found != m_clients.end())
      found->window = wParam;
    else
      m_clients.push_back(Client{ lParam, wParam });
    // The result, then every value, before any later change can be sent.
    reply(result);
    if (m_window)
      SendAllValues(wParam);
    return result;
  }
  case CX11OutputWindow::Unregister:
  {
    const size_t before = m_clients.size();
    std::erase_if(m_clients, [&](const Client& c) { return c.id == lParam; });
    // Returns 0 when any entry with that id was removed, and 1 when none matched.
    return m_clients.size() < before ? 0 : 1;
  }
  case CX11OutputWindow::GetIDString:
  {
    const unsigned result = SendIdString(wParam, static_cast<long>(lParam));
    reply(result);
    return result;
  }
  default:
    // Any other message gets 1 and no reply.
    return 1;
  }
}

size_t CWinOutputs::ClientCount() const
{
  const auto lock = Lock();
  return m_clients.size();
}

CNetOutputs::~CNetOutputs() = default;

bool CNetOutputs::Initialize()
{
  // Returns true despite the error, so the game starts with outputs disabled rather than failing.
  LogError("Network outputs are not available in the SDL3 build; outputs are disabled.");
  return true;
}
