#include "platform/devices/PulseAudioRenderer.h"

#include "platform/com/ClassTable.h"
#include "platform/devices/PulseWaveFormat.h"
#include "platform/dshow/core/DShowErrors.h"
#include "platform/dshow/core/GraphRef.h"
#include "platform/dshow/core/MediaGuids.h"
#include "platform/dshow/graph/CategoryGuids.h"
#include "platform/dshow/graph/FilterMapper.h"

namespace {
const bool kRegistered = [] {
  RegisterBuiltinClass(CLSID_AudioRender, &CPulseAudioRenderer::CreateDefault);
  return true;
}();

CGraphRef<IFilterMapper2> NewMapper(HRESULT* phr) {
  CGraphRef<IFilterMapper2> mapper;
  *phr = CoCreateInstance(CLSID_FilterMapper2, nullptr, CLSCTX_INPROC_SERVER, IID_IFilterMapper2, mapper.put_void());
  return mapper;
}
}  // namespace

CPulseAudioRenderer::CPulseAudioRenderer(std::string sinkName, HRESULT* phr)
    : CBaseRenderer("PulseAudio renderer", nullptr, CLSID_AudioRender, phr, u"Audio Input pin (rendered)"),
      m_sinkName(std::move(sinkName)) {}

HRESULT CPulseAudioRenderer::Create(const std::string& sinkName, REFIID riid, void** ppv) {
  if (ppv == nullptr) return E_POINTER;
  *ppv = nullptr;
  HRESULT hr = S_OK;
  auto* renderer = new CPulseAudioRenderer(sinkName, &hr);
  if (SUCCEEDED(hr)) hr = renderer->NonDelegatingQueryInterface(riid, ppv);
  if (FAILED(hr)) delete renderer;  // never referenced
  return hr;
}

HRESULT CPulseAudioRenderer::CreateDefault(IUnknown* pUnkOuter, REFIID riid, void** ppv) {
  if (ppv == nullptr) return E_POINTER;
  *ppv = nullptr;
  if (pUnkOuter != nullptr) return CLASS_E_NOAGGREGATION;
  return Create(std::string(), riid, ppv);
}

HRESULT CPulseAudioRenderer::RegisterWithMapper() {
  static const REGPINTYPES inputTypes[] = {{&MEDIATYPE_Audio, &MEDIASUBTYPE_PCM}};
  const REGFILTERPINS pins[] = {
      {u"Audio Input pin (rendered)", TRUE, FALSE, FALSE, FALSE, nullptr, nullptr, std::size(inputTypes), inputTypes},
  };
  const REGFILTER2 record{1, MERIT_PREFERRED, 1, pins};
  HRESULT hr = S_OK;
  CGraphRef<IFilterMapper2> mapper = NewMapper(&hr);
  if (FAILED(hr)) return hr;
  return mapper->RegisterFilter(CLSID_AudioRender, u"Audio Renderer", nullptr, &CLSID_LegacyAmFilterCategory,
                                nullptr, &record);
}

HRESULT CPulseAudioRenderer::UnregisterFromMapper() {
  HRESULT hr = S_OK;
  CGraphRef<IFilterMapper2> mapper = NewMapper(&hr);
  if (FAILED(hr)) return hr;
  return mapper->UnregisterFilter(&CLSID_LegacyAmFilterCategory, nullptr, CLSID_AudioRender);
}

HRESULT CPulseAudioRenderer::CheckMediaType(const CMediaType* pmt) {
  pa_sample_spec spec{};
  return pmt != nullptr && PulseSpecFromMediaType(*pmt, &spec) ? S_OK : VFW_E_TYPE_NOT_ACCEPTED;
}

std::shared_ptr<CPulseStream> CPulseAudioRenderer::Stream() {
  std::lock_guard guard(m_streamMutex);
  return m_stream;
}

HRESULT CPulseAudioRenderer::OpenStream() {
  pa_sample_spec spec{};
  if (!PulseSpecFromMediaType(InputPin()->CurrentMediaType(), &spec)) return VFW_E_TYPE_NOT_ACCEPTED;
  HRESULT hr = S_OK;
  std::shared_ptr<CPulseStream> stream =
      CPulseStream::Open(PulseDirection::Playback, m_sinkName, spec, PulseChunkBytes(spec, kPulsePlaybackLead), &hr);
  if (!stream) return hr;
  std::lock_guard guard(m_streamMutex);
  m_stream = std::move(stream);
  m_frameSize = pa_frame_size(&spec);
  return S_OK;
}

HRESULT CPulseAudioRenderer::Stop() {
  std::shared_ptr<CPulseStream> stream;
  {
    std::lock_guard guard(m_streamMutex);
    stream = std::move(m_stream);
  }
  // A streaming thread waiting for room gives up; the sink stream closes (silencing it) when that thread
  // lets go of it too.
  if (stream) stream->Interrupt();
  return CBaseRenderer::Stop();
}

HRESULT CPulseAudioRenderer::Pause() {
  CAutoLock lock(&m_csFilter);
  if (m_State == State_Stopped && InputPin()->IsConnected()) {
    const HRESULT hr = OpenStream();
    if (FAILED(hr)) return hr;
  }
  if (m_State == State_Running) {
    if (auto stream = Stream()) stream->Pause();
  }
  return CBaseRenderer::Pause();
}

HRESULT CPulseAudioRenderer::Run(REFERENCE_TIME tStart) {
  CAutoLock lock(&m_csFilter);
  // The renderer's presentation runs a lead ahead of the graph: each sample is due that much early.
  const HRESULT hr = CBaseRenderer::Run(tStart - kPulsePlaybackLead);
  if (FAILED(hr)) return hr;
  if (auto stream = Stream()) stream->Start();
  return hr;
}

HRESULT CPulseAudioRenderer::DoRenderSample(IMediaSample* pSample) {
  BYTE* data = nullptr;
  if (FAILED(pSample->GetPointer(&data))) return E_POINTER;
  std::shared_ptr<CPulseStream> stream;
  size_t frameSize = 1;
  {
    std::lock_guard guard(m_streamMutex);
    stream = m_stream;
    frameSize = m_frameSize;
  }
  const auto length = static_cast<size_t>(pSample->GetActualDataLength());
  // The sink takes whole frames only; a torn frame at the end of a sample is dropped.
  const size_t bytes = length - length % frameSize;
  if (!stream || bytes == 0) return S_OK;
  HRESULT hr = S_OK;
  {
    std::lock_guard guard(m_writeMutex);
    hr = stream->Write(data, bytes, [this] { return IsFlushing(); });
  }
  if (hr != E_FAIL) return S_OK;  // played, or not to be played after stop or flush
  ReportBrokenSink();
  return VFW_E_NO_AUDIO_HARDWARE;
}

void CPulseAudioRenderer::OnEndOfStream() {
  if (std::shared_ptr<CPulseStream> stream = Stream()) {
    // The end counts once the sink has played everything out, not when the last sound was handed over.
    const HRESULT hr = stream->Drain([this] { return IsFlushing(); });
    if (hr == E_FAIL) {
      ReportBrokenSink();
      return;
    }
    // Stopped or flushed before the sound had played out: this end of stream belongs to sound that was
    // dropped.
    if (hr != S_OK || Stream() != stream) return;
  }
  CBaseRenderer::OnEndOfStream();
}

void CPulseAudioRenderer::OnBeginFlush() {
  CBaseRenderer::OnBeginFlush();
  // Silence at once, and release a streaming thread waiting for room or for the sound to play out.
  if (std::shared_ptr<CPulseStream> stream = Stream()) {
    stream->Interrupt();
    stream->Flush();
  }
}

void CPulseAudioRenderer::OnEndFlush() {
  if (std::shared_ptr<CPulseStream> stream = Stream()) {
    std::lock_guard guard(m_writeMutex);
    stream->Flush();
    stream->Resume();
  }
  CBaseRenderer::OnEndFlush();
}
