// Pseudo-terminal fixtures: the test holds the master side and plays the
// device, the code under test opens the slave by its path (or through the
// port map, as COMn).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace testsupport {

// A pty pair. The slave is kept open by the fixture too, so that the test
// can read its terminal settings and the master never sees a hang-up while
// the code under test closes and reopens the slave.
class PtyPair {
 public:
  enum class Setup {
    kRawHeld,  // as described above
    // As a re-plugged adapter comes: nobody holds the slave, and its
    // settings are the terminal layer's defaults (line mode, echo).
    kFresh,
  };
  explicit PtyPair(Setup setup = Setup::kRawHeld);
  ~PtyPair();
  PtyPair(const PtyPair&) = delete;
  PtyPair& operator=(const PtyPair&) = delete;

  // False when the pair could not be made (see Error()).
  bool Ok() const { return m_master >= 0 && (m_slave >= 0 || m_fresh); }
  const std::string& Error() const { return m_error; }
  int Master() const { return m_master; }
  int Slave() const { return m_slave; }
  const std::string& SlavePath() const { return m_slavePath; }

  // The device sends: writes every byte to the master within timeoutMs.
  bool Send(const void* data, size_t count, int timeoutMs = 2000);
  bool Send(const std::vector<uint8_t>& data, int timeoutMs = 2000) {
    return Send(data.data(), data.size(), timeoutMs);
  }
  // The device receives: reads from the master until count bytes are in or
  // timeoutMs has passed, and returns what arrived.
  std::vector<uint8_t> Receive(size_t count, int timeoutMs = 2000);
  // Reads whatever the master gets until it has been quiet for quietMs
  // (at most timeoutMs in all).
  std::vector<uint8_t> Drain(int quietMs = 100, int timeoutMs = 2000);

  // The device goes away: the slave side is hung up (reads fail, writes
  // fail with EIO).
  void CloseMaster();

 private:
  int m_master = -1;
  int m_slave = -1;
  bool m_fresh = false;
  std::string m_slavePath;
  std::string m_error;
};

// A port-map folder in a fresh temporary directory, installed as
// LORVANE_PORTS for the fixture's lifetime (the previous value comes back
// afterwards). Not for tests that run threads reading the environment.
class ScopedPortMap {
 public:
  ScopedPortMap();
  ~ScopedPortMap();
  ScopedPortMap(const ScopedPortMap&) = delete;
  ScopedPortMap& operator=(const ScopedPortMap&) = delete;

  bool Ok() const { return !m_dir.empty(); }
  const std::string& Dir() const { return m_dir; }
  // Points comN at target, replacing an existing link.
  bool Link(int port, const std::string& target);
  // Path of a scratch file inside the folder (created empty), for tests
  // that need something openable that is not a terminal.
  std::string MakeFile(const std::string& name);

 private:
  std::string m_dir;
  std::string m_previous;
  bool m_hadPrevious = false;
};

}  // namespace testsupport
