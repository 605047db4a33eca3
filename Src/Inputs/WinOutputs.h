#pragma once
// Outputs for other programs on the same desktop in the "MAMEOutput" protocol: clients
// register a window and get every change of every output; they can ask for the outputs'
// names. Carried by X11 client messages here (the protocol keeps its Windows name).

#include "Inputs/Outputs.h"

#include <memory>
#include <vector>

class CX11OutputWindow;

class CWinOutputs : public COutputs
{
public:
  CWinOutputs();
  ~CWinOutputs() override;

  bool Initialize() override;
  void Attach() override;

  // A client's request (Register, Unregister or GetIDString of CX11OutputWindow::Message)
  // with the message's wParam and lParam; the result that goes back to the client.
  unsigned HandleRequest(int message, unsigned long wParam, unsigned long lParam);
  // The answer block of GetIDString: the id, the name with its NUL and three zero bytes.
  static std::vector<uint8_t> IdStringBlock(int32_t id, const std::string& name);
  // The name of a protocol id: 0 the game, 1..14 the outputs, else empty.
  std::string IdName(long id) const;
  size_t ClientCount() const;

protected:
  void SendOutput(int index, uint8_t previous, uint8_t value) override;

private:
  struct Client
  {
    unsigned long id;
    unsigned long window;
  };

  void SendAllValues(unsigned long window);
  unsigned SendIdString(unsigned long window, long id);

  std::unique_ptr<CX11OutputWindow> m_window;
  std::vector<Client> m_clients;
};

// Network outputs are not part of this build: they say so and the game runs without them.
class CNetOutputs : public COutputs
{
public:
  CNetOutputs() = default;
  ~CNetOutputs() override;

  bool Initialize() override;
  void Attach() override {}
  void SetFrameEnding(const std::string& ending) { m_frameEnding = ending; }
  void SetPorts(int tcpPort, int udpBroadcastPort)
  {
    m_tcpPort = tcpPort;
    m_udpBroadcastPort = udpBroadcastPort;
  }
  const std::string& FrameEnding() const { return m_frameEnding; }

protected:
  void SendOutput(int, uint8_t, uint8_t) override {}

private:
  int m_tcpPort = 8000;
  int m_udpBroadcastPort = 8001;
  std::string m_frameEnding = "\r";
};
