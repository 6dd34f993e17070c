/*
 * Runs one thread per server and collects the results after a fixed wait. AddServer shares an
 * entry with its thread, which writes the result under the entry's lock. FillList copies each
 * entry under that lock and works on the copies, so the entries keep their plain texts.
 */
#include "ornvis/ui/IngestPinger.h"

#include <algorithm>
#include <chrono>

CIngestPinger::~CIngestPinger() {
  // Each thread owns a share of its entry: a late one finishes on its own and frees it.
  for (std::thread& thread : m_vThreads) thread.detach();
}

void CIngestPinger::AddServer(const IngestServer& server) {
  auto entry = std::make_shared<Entry>();
  entry->server = server;
  m_vEntries.push_back(entry);
  // Copied to locals so that the thread captures no this and can outlive the object.
  Measure measure = m_fnMeasure;
  const int port = m_nPort;
  m_vThreads.emplace_back([entry, measure, port] {
    // Runs before the lock is taken, so FillList is not held up by a slow connect.
    std::optional<int> result = measure(entry->server.strHost, port, 1000);
    std::lock_guard<std::mutex> lock(entry->lock);
    entry->result = result;
    entry->done = true;
  });
}

std::vector<IngestServer> CIngestPinger::FillList(int waitMs, const std::string& noConnect) {
  std::this_thread::sleep_for(std::chrono::milliseconds(waitMs));
  std::vector<IngestServer> list;
  for (const auto& entry : m_vEntries) {
    std::lock_guard<std::mutex> lock(entry->lock);
    IngestServer server = entry->server;
    if (entry->done && entry->result) {
      server.nPingMs = *entry->result;
      server.strText += ", " + std::to_string(*entry->result) + " ms";
    } else {
      server.nPingMs = INT_MAX;
      server.strText += ", " + noConnect;
    }
    list.push_back(std::move(server));
  }
  // Stable, so servers with equal times, and the unmeasured ones at INT_MAX, keep the order they
  // were added in.
  std::stable_sort(list.begin(), list.end(),
                   [](const IngestServer& a, const IngestServer& b) { return a.nPingMs < b.nPingMs; });
  for (std::size_t i = 0; i < list.size(); ++i) list[i].nIndex = static_cast<int>(i);
  return list;
}
