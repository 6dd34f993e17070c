// The recording sound source with stand-in audio input devices: it asks the device for 16-bit stereo PCM
// at 44100 Hz and hands the device's buffers to the owner; a device whose sound is not in that format, or
// not described as a wave format at all, is refused with the error text, and a failed source does not
// try again.
#include "ornvis/engine/AudioCapture.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <functional>
#include <memory>
#include <thread>
#include <vector>

#include "platform/devices/PulseWaveFormat.h"
#include "platform/dshow/base/Source.h"
#include "platform/dshow/base/SourceStream.h"
#include "platform/dshow/core/FormatRecords.h"
#include "platform/dshow/core/MediaGuids.h"
#include "platform/dshow/graph/CategoryGuids.h"
#include "platform/dshow/graph/DeviceCategory.h"
#include "tests/ornvis/engine/BufferCollector.h"

namespace {
constexpr long kPatienceMs = 20000;  // only for "does not hang"
constexpr const char* kDeviceName = "Line In (stand-in)";
const CLSID kFakeDeviceClsid = MakeGuid("4D2F7A10-0000-4000-8000-00000000A0D1");

// What the test learns of the stand-in device: the type it streamed in.
struct DeviceRecord {
  std::atomic<DWORD> rate{0};
  std::atomic<WORD> channels{0};
};

// An audio input device offering one type. A configurable one takes any PCM type through
// IAMStreamConfig, as a sound server that converts does. Every other sample it gives is empty.
class CFakeAudioPin : public CSourceStream, public IAMStreamConfig {
 public:
  CFakeAudioPin(HRESULT* phr, CSource* pFilter, CMediaType offered, bool configurable, DeviceRecord* record)
      : CSourceStream("fake audio pin", phr, pFilter, u"Capture"),
        m_type(std::move(offered)),
        m_configurable(configurable),
        m_record(record) {}

  DECLARE_IUNKNOWN
  HRESULT NonDelegatingQueryInterface(REFIID riid, void** ppv) override {
    if (riid == IID_IAMStreamConfig && m_configurable) return GetInterface(static_cast<IAMStreamConfig*>(this), ppv);
    return CSourceStream::NonDelegatingQueryInterface(riid, ppv);
  }

  HRESULT GetMediaType(CMediaType* pMediaType) override {
    *pMediaType = m_type;
    return S_OK;
  }
  HRESULT DecideBufferSize(IMemAllocator* pAlloc, ALLOCATOR_PROPERTIES* pRequest) override {
    pRequest->cBuffers = 4;
    pRequest->cbBuffer = 8192;
    pRequest->cbAlign = 1;
    ALLOCATOR_PROPERTIES actual{};
    return pAlloc->SetProperties(pRequest, &actual);
  }
  HRESULT OnThreadStartPlay() override {
    WAVEFORMATEX wfx{};
    if (m_type.cbFormat >= sizeof wfx) std::memcpy(&wfx, m_type.pbFormat, sizeof wfx);
    m_record->rate = wfx.nSamplesPerSec;
    m_record->channels = wfx.nChannels;
    return S_OK;
  }
  HRESULT FillBuffer(IMediaSample* pSample) override {
    // About 20 ms of sound per sample, at a pace that does not flood the test.
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    BYTE* data = nullptr;
    pSample->GetPointer(&data);
    std::memset(data, 0x11, 3528);
    pSample->SetActualDataLength(m_empty ? 0 : 3528);
    m_empty = !m_empty;
    return S_OK;
  }

  // IAMStreamConfig
  HRESULT SetFormat(AM_MEDIA_TYPE* pmt) override {
    if (pmt == nullptr) return E_POINTER;
    pa_sample_spec spec{};
    if (!PulseSpecFromMediaType(*pmt, &spec)) return VFW_E_INVALIDMEDIATYPE;
    m_type = CMediaType(*pmt);
    return S_OK;
  }
  HRESULT GetFormat(AM_MEDIA_TYPE** ppmt) override {
    *ppmt = CreateMediaType(&m_type);
    return S_OK;
  }
  HRESULT GetNumberOfCapabilities(int* piCount, int* piSize) override {
    *piCount = 0;
    *piSize = sizeof(AUDIO_STREAM_CONFIG_CAPS);
    return S_OK;
  }
  HRESULT GetStreamCaps(int, AM_MEDIA_TYPE**, BYTE*) override { return E_INVALIDARG; }

 private:
  CMediaType m_type;
  const bool m_configurable;
  DeviceRecord* m_record;
  bool m_empty = false;  // streaming thread only
};

class CFakeAudioDevice : public CSource {
 public:
  CFakeAudioDevice(const CMediaType& offered, bool configurable, DeviceRecord* record, HRESULT* phr)
      : CSource("fake audio device", nullptr, kFakeDeviceClsid) {
    new CFakeAudioPin(phr, this, offered, configurable, record);
  }
};

struct DeviceSpec {
  CMediaType offered;
  bool configurable;
};

// Lists one stand-in device under kDeviceName in the audio input category while it exists.
class FakeDeviceScope {
 public:
  FakeDeviceScope(const DeviceSpec& spec, DeviceRecord* record) {
    DeviceEntry entry;
    entry.friendlyName = kDeviceName;
    entry.bind = [spec, record](REFIID riid, void** ppv) {
      HRESULT hr = S_OK;
      auto* device = new CFakeAudioDevice(spec.offered, spec.configurable, record, &hr);
      device->NonDelegatingAddRef();
      hr = device->NonDelegatingQueryInterface(riid, ppv);
      device->NonDelegatingRelease();
      return hr;
    };
    m_token = RegisterDeviceCategoryProvider(CLSID_AudioInputDeviceCategory,
                                             [entry] { return std::vector<DeviceEntry>{entry}; });
  }
  ~FakeDeviceScope() { UnregisterDeviceCategoryProvider(m_token); }
  FakeDeviceScope(const FakeDeviceScope&) = delete;
  FakeDeviceScope& operator=(const FakeDeviceScope&) = delete;

 private:
  int m_token = 0;
};

CMediaType WithFormatType(CMediaType type, const GUID& formatType) {
  type.SetFormatType(&formatType);
  return type;
}

CMediaType WithMajorType(CMediaType type, const GUID& majorType) {
  type.SetType(&majorType);
  return type;
}

TEST(AudioCapture, AsksTheDeviceForStereo44100AndPassesOnItsSound) {
  DeviceRecord record;
  // The device's own format is 48 kHz mono; it converts when asked.
  FakeDeviceScope device({PcmMediaType(48000, 1, 16), true}, &record);
  CBufferCollector sound;
  CAudioCapture capture(&sound, &CBufferCollector::Callback, kDeviceName);
  EXPECT_EQ(capture.ErrorText(), "No error");
  ASSERT_EQ(capture.StartCapture(), 0) << capture.ErrorText();
  EXPECT_FALSE(capture.HasError());
  EXPECT_EQ(capture.ErrorText(), "No error");
  ASSERT_TRUE(sound.WaitFor([](const std::vector<BYTE>& buffer) { return buffer[0] == 0x11; }, kPatienceMs));
  EXPECT_EQ(record.rate.load(), 44100u);
  EXPECT_EQ(record.channels.load(), 2);
  // The device's empty samples never reach the owner.
  for (LONG length : sound.Lengths()) EXPECT_EQ(length, 3528);
}

TEST(AudioCapture, RefusedDevicesStayInTheErrorTextAndAreNotRetried) {
  struct Case {
    const char* what;
    std::function<DeviceSpec()> device;  // null: no device of that name
    const char* text;
  };
  const Case cases[] = {
      {"no such device", nullptr, "CAudioCapture::FindAudioFilter() - no filter"},
      {"sound without a wave format",
       [] { return DeviceSpec{WithFormatType(PcmMediaType(44100, 2, 16), FORMAT_VideoInfo), false}; },
       "CAudioCapture::ConfigAudioGrabber() - pMT->formattype != FORMAT_WaveFormatEx"},
      {"wave format that is not sound",
       [] { return DeviceSpec{WithMajorType(PcmMediaType(44100, 2, 16), MEDIATYPE_Video), false}; },
       "CAudioCapture::ConfigAudioGrabber() - pMT->majortype != MEDIATYPE_Audi"},
      {"48 kHz mono that cannot be changed", [] { return DeviceSpec{PcmMediaType(48000, 1, 16), false}; },
       "CAudioCapture::ConfigAudioGrabber() - format 1, 48000 Hz, 1 channels, 16 bits instead of 16-bit stereo PCM "
       "at 44100 Hz"},
      {"8-bit that cannot be changed", [] { return DeviceSpec{PcmMediaType(44100, 2, 8), false}; },
       "CAudioCapture::ConfigAudioGrabber() - format 1, 44100 Hz, 2 channels, 8 bits instead of 16-bit stereo PCM "
       "at 44100 Hz"},
  };
  for (const Case& c : cases) {
    DeviceRecord record;
    std::unique_ptr<FakeDeviceScope> device =
        c.device ? std::make_unique<FakeDeviceScope>(c.device(), &record) : nullptr;
    CBufferCollector sound;
    CAudioCapture capture(&sound, &CBufferCollector::Callback, kDeviceName);
    EXPECT_EQ(capture.StartCapture(), 1) << c.what;
    EXPECT_TRUE(capture.HasError()) << c.what;
    EXPECT_EQ(capture.ErrorText(), c.text) << c.what;
    // A device that would now do is not tried again: the owner reads the first failure.
    device.reset();
    FakeDeviceScope good({PcmMediaType(44100, 2, 16), true}, &record);
    EXPECT_EQ(capture.StartCapture(), 1) << c.what;
    EXPECT_EQ(capture.ErrorText(), c.text) << c.what;
    EXPECT_TRUE(sound.Lengths().empty()) << c.what;
  }
}
}  // namespace
