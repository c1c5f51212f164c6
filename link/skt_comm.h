// One blocking TCP stream socket: the TCP link to the unit.
#pragma once

#include <vector>

#include "platform/sockets.h"
#include "platform/win_types.h"

class CSktComm {
 public:
  CSktComm();
  ~CSktComm();
  CSktComm(const CSktComm&) = delete;
  CSktComm& operator=(const CSktComm&) = delete;

  BYTE Connect(const char* host, int32_t port);
  void Close();
  int32_t Send(const void* data, int32_t length);
  int32_t RecvTimeout(void* buffer, int32_t length, int32_t timeoutMs);
  BYTE Reconnect();
  BYTE Listen(int32_t port);
  int32_t Accept(sockaddr_in* peer);
  int32_t Recv(void* buffer, int32_t length);
  int32_t RecvUntilIdle(void* buffer, int32_t size, int32_t timeoutMs);
  // Reads and drops what is already waiting, without waiting for more (a
  // bounded number of reads), so that a late answer to an earlier request
  // cannot pass for the next one. Returns the number of bytes dropped.
  // kept (may be null) gets the bytes dropped, so the caller can tell noise
  // and twins from lost answers.
  int32_t DropPending(std::vector<BYTE>* kept = nullptr);
  void Reset();
  // Takes other's socket, its name and why its last connect failed; other is
  // left closed.
  CSktComm& TakeOver(CSktComm& other);
  int32_t GetSocket() const { return m_hSocket; }
  void SetSocket(int32_t s) { m_hSocket = s; }
  bool IsOpen() const { return m_hSocket > 0; }
  const char* GetErrorText() const { return m_szError; }
  // Why the last Connect failed at the connect itself; kNone otherwise.
  ConnectFailure GetConnectFailure() const { return m_connectFailure; }
  const char* GetHost() const { return m_szHost; }
  int32_t GetPort() const { return m_nPort; }

 private:
  void SetError(const char* text);
  // Starts the library asking for version.version (1.1 to connect, 2.2 to
  // listen) and makes the stream socket; each failure sets its text.
  bool StartAndCreate(BYTE version);
  // Checks shared by Connect and Listen: the caller's verdict on its
  // arguments, then no socket yet; each failure sets its text.
  bool CheckOpen(bool argumentsOk);
  // Checks shared by the transfers; each failure sets its text.
  bool CheckTransfer(const void* data, int32_t length);
  bool CheckTimedReceive(const void* buffer, int32_t length, int32_t timeoutMs);

  int32_t m_hSocket;
  char m_szHost[100];
  int32_t m_nPort;
  char m_szError[2048];
  ConnectFailure m_connectFailure = ConnectFailure::kNone;
};
