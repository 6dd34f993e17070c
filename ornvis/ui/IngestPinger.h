#pragma once
// Each ingest server's connect time, measured in parallel so that the service dialog can offer the nearest
// server first.
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "ornvis/ui/IngestList.h"

// The ingest servers and their connect times. Each measuring thread shares its entry; the list is read once
// after the wait and threads still resolving then are left to finish on their own.
class CIngestPinger {
 public:
  using Measure = std::optional<int> (*)(const std::string& host, int port, int timeoutMs);
  explicit CIngestPinger(Measure measure, int port = 1935) : m_fnMeasure(measure), m_nPort(port) {}
  ~CIngestPinger();

  void AddServer(const IngestServer& server);
  // Waits waitMs, then the servers sorted by connect time (unmeasured last), each text with its time or
  // noConnect; threads that have not finished count as unmeasured.
  std::vector<IngestServer> FillList(int waitMs, const std::string& noConnect);

 private:
  struct Entry {
    std::mutex lock;  // guards result and done
    std::optional<int> result;
    bool done = false;
    IngestServer server;
  };
  Measure m_fnMeasure;
  int m_nPort;
  std::vector<std::shared_ptr<Entry>> m_vEntries;
  std::vector<std::thread> m_vThreads;
};
