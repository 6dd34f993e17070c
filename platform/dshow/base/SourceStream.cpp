#include "platform/dshow/base/SourceStream.h"

#include <string>

#include "platform/base/Time.h"
#include "platform/com/TaskMemory.h"

CSourceStream::CSourceStream(const char* pObjectName, HRESULT* phr, CSource* pms, LPCWSTR pName)
    : CAMThread(phr), CBaseOutputPin(pObjectName, pms, pms->pStateLock(), phr, pName), m_pFilter(pms) {
  pms->AddPin(this);
}

CSourceStream::~CSourceStream() {
  // The thread runs this object's code: it ends before the members go.
  if (ThreadExists()) {
    Stop();
    Exit();
    Close();
  }
  m_pFilter->RemovePin(this);
}

HRESULT CSourceStream::QueryId(LPWSTR* Id) {
  if (Id == nullptr) return E_POINTER;
  // The pin's place in its filter, counted from 1, as the pin's id.
  const int number = m_pFilter->FindPinNumber(static_cast<IPin*>(this)) + 1;
  const std::u16string text = [number] {
    std::u16string s;
    for (char c : std::to_string(number)) s.push_back(static_cast<char16_t>(c));
    return s;
  }();
  *Id = static_cast<LPWSTR>(CoTaskMemAlloc((text.size() + 1) * sizeof(WCHAR)));
  if (*Id == nullptr) return E_OUTOFMEMORY;
  std::char_traits<char16_t>::copy(*Id, text.c_str(), text.size() + 1);
  return S_OK;
}

HRESULT CSourceStream::Active() {
  CAutoLock lock(m_pFilter->pStateLock());
  if (m_pFilter->IsActive()) return S_FALSE;
  if (!IsConnected()) return S_OK;
  HRESULT hr = CBaseOutputPin::Active();
  if (FAILED(hr)) return hr;
  if (!Create()) return E_FAIL;
  hr = Init();
  if (FAILED(hr)) return hr;
  return Pause();
}

HRESULT CSourceStream::Inactive() {
  CAutoLock lock(m_pFilter->pStateLock());
  if (!IsConnected()) return S_OK;
  // Decommit first: a streaming thread waiting for a buffer gets VFW_E_NOT_COMMITTED and sees the request.
  HRESULT hr = CBaseOutputPin::Inactive();
  if (FAILED(hr)) return hr;
  if (ThreadExists()) {
    hr = Stop();
    if (FAILED(hr)) return hr;
    hr = Exit();
    if (FAILED(hr)) return hr;
    Close();
  }
  return S_OK;
}

HRESULT CSourceStream::GetMediaType(int iPosition, CMediaType* pMediaType) {
  if (iPosition < 0) return E_INVALIDARG;
  if (iPosition > 0) return VFW_S_NO_MORE_ITEMS;
  return GetMediaType(pMediaType);
}

HRESULT CSourceStream::GetMediaType(CMediaType* /*pMediaType*/) { return E_UNEXPECTED; }

HRESULT CSourceStream::CheckMediaType(const CMediaType* pMediaType) {
  CAutoLock lock(m_pFilter->pStateLock());
  CMediaType mt;
  if (GetMediaType(&mt) != S_OK) return E_FAIL;
  return mt == *pMediaType ? S_OK : E_FAIL;
}

DWORD CSourceStream::ThreadProc() {
  Command com = CMD_INIT;
  do {
    com = GetRequest();
    if (com != CMD_INIT) Reply(static_cast<DWORD>(E_UNEXPECTED));
  } while (com != CMD_INIT);

  HRESULT hr = OnThreadCreate();
  if (FAILED(hr)) {
    OnThreadDestroy();
    Reply(static_cast<DWORD>(hr));
    return 1;
  }
  Reply(S_OK);

  do {
    com = GetRequest();
    switch (com) {
      case CMD_EXIT:
      case CMD_STOP:
        Reply(S_OK);
        break;
      case CMD_RUN:
      case CMD_PAUSE:
        Reply(S_OK);
        DoBufferProcessingLoop();
        break;
      default:
        Reply(static_cast<DWORD>(E_NOTIMPL));
        break;
    }
  } while (com != CMD_EXIT);

  hr = OnThreadDestroy();
  return FAILED(hr) ? 1 : 0;
}

HRESULT CSourceStream::DoBufferProcessingLoop() {
  OnThreadStartPlay();
  Command com = CMD_INIT;
  do {
    while (!CheckRequest(&com)) {
      IMediaSample* pSample = nullptr;
      HRESULT hr = GetDeliveryBuffer(&pSample, nullptr, nullptr, 0);
      if (FAILED(hr)) {
        // Decommitted (a stop is on its way) or out of buffers for a moment: look for the request again.
        Sleep(1);
        continue;
      }
      hr = FillBuffer(pSample);
      if (hr == S_OK) {
        hr = Deliver(pSample);
        pSample->Release();
        // Downstream refused the sample or is flushing for good: stop pushing until told otherwise.
        if (hr != S_OK) return S_OK;
      } else if (hr == S_FALSE) {
        pSample->Release();
        DeliverEndOfStream();
        return S_OK;
      } else {
        pSample->Release();
        DeliverEndOfStream();
        m_pFilter->NotifyEvent(EC_ERRORABORT, hr, 0);
        return hr;
      }
    }
    // Every request gets its reply; run and pause change nothing for a pushing thread.
    if (com == CMD_RUN || com == CMD_PAUSE) {
      Reply(S_OK);
    } else if (com != CMD_STOP) {
      Reply(static_cast<DWORD>(E_UNEXPECTED));
    }
  } while (com != CMD_STOP);
  return S_FALSE;
}
