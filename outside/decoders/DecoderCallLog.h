#pragma once
// IOrnDecoderCallLog: a test-only interface of both decoders that reads back every settings call they
// received, in order, so tests can see what the program asked of a decoder loaded from its file.
// CDecoderCallLog keeps the record; the decoders answer the interface from it.
#include <mutex>
#include <vector>

#include "platform/com/Unknown.h"

inline constexpr IID IID_IOrnDecoderCallLog = MakeGuid("3E0C5A71-8B52-4F0D-9C6E-2D7A41B0E8C3");

struct DecoderSettingsCall {
  LONG slot;      // the interface slot, counted from 0 (QueryInterface)
  LONG argCount;  // 0, 1 or 2
  LONG args[2];
};

struct IOrnDecoderCallLog : public IUnknown {
  virtual HRESULT GetCallCount(LONG* pCount) = 0;
  // E_INVALIDARG for an index outside the record.
  virtual HRESULT GetCall(LONG index, DecoderSettingsCall* pCall) = 0;
};

class CDecoderCallLog {
 public:
  void Record(LONG slot, std::vector<LONG> args);
  HRESULT GetCallCount(LONG* pCount);
  HRESULT GetCall(LONG index, DecoderSettingsCall* pCall);

 private:
  std::mutex m_mutex;  // settings calls may come from any thread
  std::vector<DecoderSettingsCall> m_calls;
};
