/*
 * Keeps a mutex-guarded list of settings calls, appended to by Record and read back as copies by
 * count and index.
 */
#include "outside/decoders/DecoderCallLog.h"

void CDecoderCallLog::Record(LONG slot, std::vector<LONG> args) {
  DecoderSettingsCall call{slot, static_cast<LONG>(args.size()), {0, 0}};
  // Slots without an argument stay 0: a single argument 5 is kept as argCount 1 and args {5, 0}.
  for (size_t i = 0; i < args.size() && i < 2; ++i) call.args[i] = args[i];
  std::lock_guard guard(m_mutex);
  m_calls.push_back(call);
}

HRESULT CDecoderCallLog::GetCallCount(LONG* pCount) {
  if (pCount == nullptr) return E_POINTER;
  std::lock_guard guard(m_mutex);
  *pCount = static_cast<LONG>(m_calls.size());
  return S_OK;
}

HRESULT CDecoderCallLog::GetCall(LONG index, DecoderSettingsCall* pCall) {
  if (pCall == nullptr) return E_POINTER;
  std::lock_guard guard(m_mutex);
  if (index < 0 || static_cast<size_t>(index) >= m_calls.size()) return E_INVALIDARG;
  *pCall = m_calls[static_cast<size_t>(index)];
  return S_OK;
}
