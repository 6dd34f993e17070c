/*
 * Builds the sound graph from front to back: each step receives the output pin of the one before,
 * and StartCapture gives up at the first step that fails. The device is asked for the recording
 * format before it is connected, and the format really agreed on is checked afterwards, before the
 * callback is attached. Errors raise m_bError, which StartCapture tests on entry and again at the
 * end. The grabber holds a pointer to a member of this object, so it must be detached before a
 * rebuild and before destruction.
 */
#include "ornvis/engine/AudioCapture.h"

#include <cstring>
#include <utility>

#include "platform/base/Unicode.h"
#include "platform/com/ClassTable.h"
#include "platform/devices/PulseWaveFormat.h"
#include "platform/dshow/core/AmMediaType.h"
#include "platform/dshow/core/FormatRecords.h"
#include "platform/dshow/core/GraphRef.h"
#include "platform/dshow/core/MediaGuids.h"

namespace {
const CCaptureGraph::NullRendererTexts kNullRendererTexts = {
    "{C}::StartCapture() -CoCreateInstance(CLSID_NullRenderer) error 0x%x",
    "{C}::StartCapture() - m_pGraph->AddFilter(pAudioNullRenderer) error 0x%x",
    nullptr,
    "{C}::StartCapture() - m_pGraph->Connect(pOutPin) error 0x%x",
};

CCaptureTexts AudioCaptureTexts() {
  CCaptureTexts texts("CAudioCapture", "StartCapture", "Audio");
  texts.Override(CaptureText::GraphNull, "Can not create {K} graph");
  texts.Override(CaptureText::DevEnumCreate,
                 "{C}::FindAudioFilter() - CoCreateInstance(CLSID_SystemDeviceEnum) error 0x%X");
  // The lookup's texts name FindAudioFilter, because that step fails there and not in StartCapture
  // itself.
  texts.Override(CaptureText::CategoryEnum,
                 "{C}::FindAudioFilter() - CreateClassEnumerator(CLSID_AudioInputDeviceCategory) error 0x%X");
  texts.Override(CaptureText::MediaControl,
                 "{C}::CheckMediaControlInterface() - m_pGraphAudio->QueryInterface() failed: 0x%X");
  return texts;
}
}  // namespace

CAudioCapture::CAudioCapture(void* context, SampleBufferCallback callback, std::string deviceName)
    : CRecordingGraph(AudioCaptureTexts()),
      m_AudioGrabberCB(callback, context),
      m_strDeviceName(std::move(deviceName)) {
  // Set directly, because ReportText would also raise m_bError and StartCapture would then refuse
  // to run.
  m_strError = "No error";
}

CAudioCapture::~CAudioCapture() {
  // The device's thread stops, and the grabber lets go of the callback, before the callback object goes
  // with this object's members; the graph itself is emptied afterwards.
  DetachGrabber();
}

BYTE CAudioCapture::StartCapture() {
  if (m_bError) return 1;
  // On a repeated start the old grabber lets go of the callback before SetUpGraph empties the
  // graph for the rebuild.
  DetachGrabber();
  if (!SetUpGraph(false)) return 1;
  CGraphRef<IPin> deviceOut;
  CGraphRef<IPin> grabberOut;
  if (!AddDevice(deviceOut.put())) return 1;
  // Must come before AddGrabber, because connecting the pins settles the format. It returns
  // nothing: a device that ignores the request is caught by ConfigAudioGrabber.
  RequestRecordingFormat(deviceOut.get());
  if (!AddGrabber(deviceOut.get(), grabberOut.put()) ||
      !AddNullRenderer(u"Null Audio(by Orn.)", grabberOut.get(), kNullRendererTexts)) {
    return 1;
  }
  Play();
  return m_bError ? 1 : 0;
}

bool CAudioCapture::Play() {
  // Set before Run is tried, because StopVideo does nothing in the stopped state: a graph whose
  // Run failed part of the way still gets its Stop.
  m_nState = kRunning;
  HRESULT hr = CheckMediaControlInterface();
  if (FAILED(hr)) return false;
  hr = m_pMediaControl->Run();
  if (FAILED(hr)) {
    ShowErrorPattern("{C}::Play() - m_pMediaControl->Run() error 0x%X", hr);
    return false;
  }
  return true;
}

bool CAudioCapture::AddDevice(IPin** ppDeviceOut) {
  HRESULT hr = FindAudioFilter(&m_pSource, m_strDeviceName);
  // A failure that the lookup has already reported keeps its own text; the report below would
  // overwrite it.
  if (m_bError) return false;
  // Compared with S_OK because S_FALSE is a success code too and would pass a FAILED test.
  if (hr != S_OK || m_pSource == nullptr) {
    SafeRelease(m_pSource);
    ShowErrorPattern("{C}::FindAudioFilter() - no filter");
    return false;
  }
  hr = m_pGraph->AddFilter(m_pSource, Utf8ToUtf16(m_strDeviceName).c_str());
  if (FAILED(hr)) {
    ShowErrorPattern("{C}::StartCapture() - m_pGraphVideo->AddFilter(m_pSrcFilterVideo) - error 0x%X", hr);
    return false;
  }
  if (FAILED(GetPin(m_pSource, 1, ppDeviceOut))) {
    ShowErrorPattern("Cannot get an output pin for audio capture");
    return false;
  }
  return true;
}

void CAudioCapture::RequestRecordingFormat(IPin* pDeviceOut) {
  // The buffers go to the streaming library as they are, read as this format: the device converts, or
  // the format check after connecting refuses it.
  IAMStreamConfig* pConfig = nullptr;
  if (FAILED(pDeviceOut->QueryInterface(IID_IAMStreamConfig, reinterpret_cast<void**>(&pConfig)))) return;
  CMediaType wanted = PcmMediaType(kSampleRate, kChannels, kBitsPerSample);
  pConfig->SetFormat(&wanted);
  pConfig->Release();
}

bool CAudioCapture::AddGrabber(IPin* pDeviceOut, IPin** ppGrabberOut) {
  static const GrabberTexts kTexts = {
      "{C}::StartCapture() - CoCreateInstance(CLSID_SampleGrabber) error 0x%X",
      "{C}::StartCapture() - pAudioGrabber->QueryInterface() error 0x%X",
      "{C}::StartCapture() - m_pGraphAudio->AddFilter(pAudioGrabber) error 0x%X",
      "Cannot get pins from Audio grabbber capture.",
      "{C}::StartCapture() - m_pGraphAudio->Connect(pSmartTeeCapturePin) error 0x%X",
  };
  CGraphRef<IPin> grabberIn;
  if (!AddSampleGrabber(pDeviceOut, u"Audio Grabber", kTexts, grabberIn.put(), ppGrabberOut)) return false;
  AM_MEDIA_TYPE connected{};
  // The input pin tells the type the connection settled on, which may differ from the one
  // requested. The caller owns the returned format block, so it is freed whether or not the
  // configuration succeeds.
  HRESULT hr = grabberIn->ConnectionMediaType(&connected);
  if (SUCCEEDED(hr)) {
    hr = ConfigAudioGrabber(&connected);
    FreeMediaType(connected);
  }
  return SUCCEEDED(hr) && !m_bError;
}

// Checks the format first and attaches the callback last, so a refused format never gets as far as
// delivering buffers.
HRESULT CAudioCapture::ConfigAudioGrabber(const AM_MEDIA_TYPE* pMT) {
  if (pMT->formattype != FORMAT_WaveFormatEx) {
    ShowErrorPattern("{C}::ConfigAudioGrabber() - pMT->formattype != FORMAT_WaveFormatEx");
    return E_FAIL;
  }
  if (pMT->majortype != MEDIATYPE_Audio) {
    ShowErrorPattern("{C}::ConfigAudioGrabber() - pMT->majortype != MEDIATYPE_Audi");
    return E_FAIL;
  }
  // Starts zeroed, so a missing or short format block leaves tag 0 and fails the PCM test below.
  WAVEFORMATEX wfx{};
  if (pMT->pbFormat != nullptr && pMT->cbFormat >= sizeof wfx) std::memcpy(&wfx, pMT->pbFormat, sizeof wfx);
  // Every field must match exactly. A 48000 Hz device is refused, since one second of its sound
  // read at 44100 Hz would last about 1.09 seconds. The extensible format tag is refused as well,
  // even when it describes 16-bit stereo PCM.
  if (wfx.wFormatTag != WAVE_FORMAT_PCM || wfx.nSamplesPerSec != kSampleRate || wfx.nChannels != kChannels ||
      wfx.wBitsPerSample != kBitsPerSample) {
    // Recorded as it is, the sound would play at the wrong speed or as noise.
    ShowErrorPattern("{C}::ConfigAudioGrabber() - format %u, %u Hz, %u channels, %u bits instead of 16-bit stereo PCM "
                     "at 44100 Hz",
                     0,
                     {static_cast<long long>(wfx.wFormatTag), static_cast<long long>(wfx.nSamplesPerSec),
                      static_cast<long long>(wfx.nChannels), static_cast<long long>(wfx.wBitsPerSample)});
    return E_FAIL;
  }
  HRESULT hr = m_pSampleGrabber->SetMediaType(pMT);
  if (FAILED(hr)) {
    ShowErrorPattern("{C}::ConfigAudioGrabbe() -  error 0x%X", hr);
    return hr;
  }
  // One-shot mode would end the capture after the first sample.
  hr = m_pSampleGrabber->SetOneShot(FALSE);
  if (FAILED(hr)) {
    ShowErrorPattern("{C}::ConfigAudioGrabbe() -   m_pAudioGrabber->SetOneShot()error 0x%X", hr);
    return hr;
  }
  hr = m_pSampleGrabber->SetBufferSamples(TRUE);
  if (FAILED(hr)) {
    ShowErrorPattern("{C}::ConfigAudioGrabbe() -   m_pAudioGrabber->SetBufferSamples() error 0x%X", hr);
    return hr;
  }
  // The 1 selects the callback's BufferCB method, which receives a plain pointer and length,
  // instead of SampleCB.
  hr = m_pSampleGrabber->SetCallback(&m_AudioGrabberCB, 1);
  if (FAILED(hr)) ShowErrorPattern("{C}::ConfigAudioGrabbe() -  m_pAudioGrabber->SetCallback() error 0x%X", hr);
  return hr;
}
