/*
 * Checks the media sample: its times, flags, data length, media type and the property record that
 * carries them together. The fixture creates an allocator, commits a pool of a single sample and
 * takes that sample; releasing it returns it to the pool, so taking again yields the same object
 * and shows what was reset. Most state can be written by a separate setter and read back through
 * GetProperties, or the other way round, and the tests cross these two paths. The last test uses a
 * sample without an allocator, whose lifetime depends on its reference count alone.
 */
#include "platform/dshow/core/MediaSample.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstring>

#include "platform/dshow/core/MediaGuids.h"
#include "platform/dshow/core/MemAllocator.h"

namespace {

// A pool of one 64-byte sample; every test takes its sample from it and gives it back.
class MediaSampleTest : public ::testing::Test {
 protected:
  void SetUp() override {
    HRESULT hr = E_FAIL;
    CUnknown* object = CMemAllocator::CreateInstance(nullptr, &hr);
    // This call supplies the reference that m_allocator holds. The object pointer is not released
    // separately, so the one Release in TearDown balances it.
    object->NonDelegatingQueryInterface(IID_IMemAllocator, reinterpret_cast<void**>(&m_allocator));
    // One buffer of 64 bytes, alignment 1 and no prefix. The count of 1 is what guarantees that
    // Recycle gets the same sample back.
    ALLOCATOR_PROPERTIES request{1, 64, 1, 0}, actual{};
    ASSERT_EQ(m_allocator->SetProperties(&request, &actual), S_OK);
    // Comes after SetProperties, because an allocator does not accept new properties once it is
    // committed.
    ASSERT_EQ(m_allocator->Commit(), S_OK);
    m_sample = Take();
  }
  void TearDown() override {
    // The sample goes back before Decommit, so the pool has no buffer outstanding when it frees
    // its memory. The pointer is still null if an ASSERT in SetUp returned early.
    if (m_sample != nullptr) m_sample->Release();
    m_allocator->Decommit();
    m_allocator->Release();
  }

  IMediaSample2* Take() {
    IMediaSample* sample = nullptr;
    // AM_GBF_NOWAIT makes an empty pool fail the call. Without it, a reference leaked by a test
    // would leave GetBuffer waiting for the pool's only sample.
    EXPECT_EQ(m_allocator->GetBuffer(&sample, nullptr, nullptr, AM_GBF_NOWAIT), S_OK);
    IMediaSample2* sample2 = nullptr;
    EXPECT_EQ(sample->QueryInterface(IID_IMediaSample2, reinterpret_cast<void**>(&sample2)), S_OK);
    sample->Release();  // the QueryInterface reference keeps it
    return sample2;
  }

  // Gives the sample back to the pool and takes it again.
  void Recycle() {
    // Has to come first: the pool is empty until this reference is gone, and Take does not wait.
    m_sample->Release();
    m_sample = Take();
  }

  // The returned record is a snapshot, but its pMediaType points at the type held by the sample.
  // Callers must not free it, and it is good only until the sample's type changes.
  AM_SAMPLE2_PROPERTIES Properties() {
    AM_SAMPLE2_PROPERTIES props{};
    EXPECT_EQ(m_sample->GetProperties(sizeof props, reinterpret_cast<BYTE*>(&props)), S_OK);
    return props;
  }

  IMemAllocator* m_allocator = nullptr;
  IMediaSample2* m_sample = nullptr;
};

AM_MEDIA_TYPE AudioType(BYTE formatByte) {
  // Static, so pbFormat stays valid after the return. The types made here all share this block: a
  // later call changes the first byte seen through earlier ones, and the block must never be
  // passed to DeleteMediaType.
  static BYTE format[18];
  format[0] = formatByte;
  AM_MEDIA_TYPE mt{};
  mt.majortype = MEDIATYPE_Audio;
  mt.subtype = MEDIASUBTYPE_PCM;
  mt.formattype = FORMAT_WaveFormatEx;
  mt.cbFormat = sizeof format;
  mt.pbFormat = format;
  return mt;
}

}  // namespace

// Stream times and media times are stored separately. In both, passing null pointers clears the
// pair and brings back the "not set" error.
TEST_F(MediaSampleTest, TimesRoundTrip) {
  REFERENCE_TIME start = 400000, stop = 800000, gotStart = -1, gotStop = -1;
  EXPECT_EQ(m_sample->GetTime(&gotStart, &gotStop), VFW_E_SAMPLE_TIME_NOT_SET);

  ASSERT_EQ(m_sample->SetTime(&start, &stop), S_OK);
  EXPECT_EQ(m_sample->GetTime(&gotStart, &gotStop), S_OK);
  EXPECT_EQ(gotStart, start);
  EXPECT_EQ(gotStop, stop);

  // A start alone: the stop reads as start + 1.
  ASSERT_EQ(m_sample->SetTime(&start, nullptr), S_OK);
  // Still a success code, so a caller that tests only for failure would take the stop as real;
  // here it is 400000 + 1 = 400001.
  EXPECT_EQ(m_sample->GetTime(&gotStart, &gotStop), VFW_S_NO_STOP_TIME);
  EXPECT_EQ(gotStart, start);
  EXPECT_EQ(gotStop, start + 1);

  ASSERT_EQ(m_sample->SetTime(nullptr, nullptr), S_OK);
  EXPECT_EQ(m_sample->GetTime(&gotStart, &gotStop), VFW_E_SAMPLE_TIME_NOT_SET);

  // The difference, 4999999990, does not fit in 32 bits even unsigned, so storing the stop as a
  // 32-bit offset from the start would lose part of it.
  LONGLONG mediaStart = 10, mediaStop = 5'000'000'000LL, gotMediaStart = 0, gotMediaStop = 0;
  EXPECT_EQ(m_sample->GetMediaTime(&gotMediaStart, &gotMediaStop), VFW_E_MEDIA_TIME_NOT_SET);
  ASSERT_EQ(m_sample->SetMediaTime(&mediaStart, &mediaStop), S_OK);
  EXPECT_EQ(m_sample->GetMediaTime(&gotMediaStart, &gotMediaStop), S_OK);
  EXPECT_EQ(gotMediaStart, mediaStart);
  EXPECT_EQ(gotMediaStop, mediaStop);  // more than 2^31 apart, kept whole
  ASSERT_EQ(m_sample->SetMediaTime(nullptr, nullptr), S_OK);
  EXPECT_EQ(m_sample->GetMediaTime(&gotMediaStart, &gotMediaStop), VFW_E_MEDIA_TIME_NOT_SET);
}

TEST_F(MediaSampleTest, FlagsShowInTheirQueriesAndInThePropertyBits) {
  // One flag with its setter, its query and its bit in dwSampleFlags. The queries answer S_OK for
  // yes and S_FALSE for no; both are success codes, so SUCCEEDED cannot tell them apart.
  struct Case {
    HRESULT (IMediaSample::*set)(BOOL);
    HRESULT (IMediaSample::*is)();
    DWORD bit;
  };
  const Case cases[] = {
      {&IMediaSample::SetSyncPoint, &IMediaSample::IsSyncPoint, 0x1},
      {&IMediaSample::SetPreroll, &IMediaSample::IsPreroll, 0x2},
      {&IMediaSample::SetDiscontinuity, &IMediaSample::IsDiscontinuity, 0x4},
  };
  for (const Case& c : cases) {
    EXPECT_EQ((m_sample->*c.is)(), S_FALSE);
    ASSERT_EQ((m_sample->*c.set)(TRUE), S_OK);
    EXPECT_EQ((m_sample->*c.is)(), S_OK);
    // Compares the entire flag word, not just the one bit, so a setter that disturbed another flag
    // would fail. This works because each round leaves its flag off again.
    EXPECT_EQ(Properties().dwSampleFlags, c.bit);
    ASSERT_EQ((m_sample->*c.set)(FALSE), S_OK);
    EXPECT_EQ((m_sample->*c.is)(), S_FALSE);
    EXPECT_EQ(Properties().dwSampleFlags, 0u);
  }
  REFERENCE_TIME start = 1, stop = 2;
  m_sample->SetTime(&start, &stop);
  EXPECT_EQ(Properties().dwSampleFlags, AM_SAMPLE_TIMEVALID | AM_SAMPLE_STOPVALID);
  // Setting a start alone must also withdraw the stop bit left by the call before.
  m_sample->SetTime(&start, nullptr);
  EXPECT_EQ(Properties().dwSampleFlags, AM_SAMPLE_TIMEVALID);
  AM_MEDIA_TYPE type = AudioType(1);
  m_sample->SetMediaType(&type);
  EXPECT_EQ(Properties().dwSampleFlags, AM_SAMPLE_TIMEVALID | AM_SAMPLE_TYPECHANGED);
}

// Both ends of the range, 0 and 64, are accepted. The refused values 65 and -1 leave the length at
// the last accepted one, 0.
TEST_F(MediaSampleTest, ActualLengthStaysWithinTheBuffer) {
  EXPECT_EQ(m_sample->GetSize(), 64);
  EXPECT_EQ(m_sample->SetActualDataLength(64), S_OK);
  EXPECT_EQ(m_sample->SetActualDataLength(0), S_OK);
  EXPECT_EQ(m_sample->SetActualDataLength(65), VFW_E_BUFFER_OVERFLOW);
  EXPECT_EQ(m_sample->SetActualDataLength(-1), VFW_E_BUFFER_OVERFLOW);
  EXPECT_EQ(m_sample->GetActualDataLength(), 0);
}

TEST_F(MediaSampleTest, TheMediaTypeTravelsAsACopy) {
  // Starts as a bogus non-null pointer, so the check below proves that GetMediaType writes null
  // when there is no type.
  AM_MEDIA_TYPE* got = reinterpret_cast<AM_MEDIA_TYPE*>(1);
  EXPECT_EQ(m_sample->GetMediaType(&got), S_FALSE);
  EXPECT_EQ(got, nullptr);

  AM_MEDIA_TYPE type = AudioType(7);
  ASSERT_EQ(m_sample->SetMediaType(&type), S_OK);
  type.pbFormat[0] = 8;  // the caller's type changes afterwards; the sample's does not
  ASSERT_EQ(m_sample->GetMediaType(&got), S_OK);
  ASSERT_NE(got, nullptr);
  EXPECT_TRUE(got->subtype == MEDIASUBTYPE_PCM);
  ASSERT_EQ(got->cbFormat, 18u);
  // Copying only the AM_MEDIA_TYPE structure would share the format block; a different address and
  // the old value 7 show that the block was copied too.
  EXPECT_NE(got->pbFormat, type.pbFormat);
  EXPECT_EQ(got->pbFormat[0], 7);
  // Each successful GetMediaType hands over a new copy, type and format block, which the caller
  // frees.
  DeleteMediaType(got);

  // Setting the type the sample already holds (as a caller passing it back would) stays valid.
  AM_MEDIA_TYPE* own = Properties().pMediaType;
  // The argument is the very object being replaced. Freeing the old type before copying the new
  // one would read freed memory.
  ASSERT_EQ(m_sample->SetMediaType(own), S_OK);
  ASSERT_EQ(m_sample->GetMediaType(&got), S_OK);
  EXPECT_EQ(got->pbFormat[0], 7);
  DeleteMediaType(got);

  ASSERT_EQ(m_sample->SetMediaType(nullptr), S_OK);
  EXPECT_EQ(m_sample->GetMediaType(&got), S_FALSE);
}

TEST_F(MediaSampleTest, AReturnedSampleComesBackWithoutTheLastUsersTypeFlagsOrStream) {
  AM_MEDIA_TYPE type = AudioType(1);
  m_sample->SetMediaType(&type);
  m_sample->SetSyncPoint(TRUE);
  m_sample->SetDiscontinuity(TRUE);
  m_sample->SetPreroll(TRUE);
  // Starting from the current record keeps the flags and the type just set, so SetProperties
  // writes them back along with the two changed fields.
  AM_SAMPLE2_PROPERTIES props = Properties();
  props.dwTypeSpecificFlags = 0x55;
  props.dwStreamId = 3;
  ASSERT_EQ(m_sample->SetProperties(sizeof props, reinterpret_cast<BYTE*>(&props)), S_OK);
  // Confirms that the values really arrived; otherwise the checks after recycling would pass on a
  // sample that was never changed.
  ASSERT_EQ(Properties().dwStreamId, 3u);

  Recycle();
  const AM_SAMPLE2_PROPERTIES fresh = Properties();
  EXPECT_EQ(fresh.dwSampleFlags, 0u);
  EXPECT_EQ(fresh.dwTypeSpecificFlags, 0u);
  EXPECT_EQ(fresh.dwStreamId, AM_STREAM_MEDIA);
  EXPECT_EQ(fresh.pMediaType, nullptr);
  AM_MEDIA_TYPE* got = nullptr;
  EXPECT_EQ(m_sample->GetMediaType(&got), S_FALSE);
}

TEST_F(MediaSampleTest, PropertiesRoundTripBetweenSamples) {
  BYTE* data = nullptr;
  m_sample->GetPointer(&data);
  AM_MEDIA_TYPE type = AudioType(9);
  AM_SAMPLE2_PROPERTIES in{};
  in.cbData = sizeof in;
  in.dwTypeSpecificFlags = 0x1234;
  // The flags decide which other fields count: the time bits go with tStart and tStop, the type
  // bit with pMediaType.
  in.dwSampleFlags = AM_SAMPLE_SPLICEPOINT | AM_SAMPLE_DATADISCONTINUITY | AM_SAMPLE_TIMEVALID |
                     AM_SAMPLE_STOPVALID | AM_SAMPLE_TYPECHANGED;
  in.lActual = 40;
  in.tStart = 100;
  in.tStop = 200;
  in.dwStreamId = 2;
  in.pMediaType = &type;
  // Buffer address and size must be the sample's own, as the next test shows for values that
  // differ.
  in.pbBuffer = data;
  in.cbBuffer = 64;
  ASSERT_EQ(m_sample->SetProperties(sizeof in, reinterpret_cast<BYTE*>(&in)), S_OK);

  EXPECT_EQ(m_sample->IsSyncPoint(), S_OK);
  EXPECT_EQ(m_sample->IsDiscontinuity(), S_OK);
  EXPECT_EQ(m_sample->IsPreroll(), S_FALSE);
  EXPECT_EQ(m_sample->GetActualDataLength(), 40);
  REFERENCE_TIME start = 0, stop = 0;
  EXPECT_EQ(m_sample->GetTime(&start, &stop), S_OK);
  EXPECT_EQ(start, 100);
  EXPECT_EQ(stop, 200);

  const AM_SAMPLE2_PROPERTIES out = Properties();
  EXPECT_EQ(out.cbData, sizeof out);
  EXPECT_EQ(out.dwTypeSpecificFlags, 0x1234u);
  // Equality of the full word shows that no bit was lost and none added, not even the preroll bit
  // left out above.
  EXPECT_EQ(out.dwSampleFlags, in.dwSampleFlags);
  EXPECT_EQ(out.dwStreamId, 2u);
  EXPECT_EQ(out.pbBuffer, data);
  EXPECT_EQ(out.cbBuffer, 64);
  ASSERT_NE(out.pMediaType, nullptr);
  EXPECT_NE(out.pMediaType, &type);  // the sample holds a copy
  EXPECT_EQ(out.pMediaType->pbFormat[0], 9);
}

// Each record also carries a new stream id, 9. If a refused record were applied up to its bad
// field, that id or the length would show it.
TEST_F(MediaSampleTest, SetPropertiesRefusesWhatWouldBreakTheBufferAndChangesNothingThen) {
  BYTE* data = nullptr;
  m_sample->GetPointer(&data);
  // Only its address matters, so it is left unfilled.
  BYTE foreign[64];
  struct Case {
    BYTE* pbBuffer;
    LONG cbBuffer;
    LONG lActual;
    HRESULT hr;
  };
  const Case cases[] = {
      {foreign, 64, 10, E_INVALIDARG},  // the sample cannot be pointed at other memory
      {data, 128, 10, E_INVALIDARG},    // nor made larger than its buffer
      {data, 64, 65, VFW_E_BUFFER_OVERFLOW},
      {data, 64, -1, VFW_E_BUFFER_OVERFLOW},
      {nullptr, 0, 64, S_OK},  // buffer fields left empty keep the sample's own
  };
  // The accepted case has to stay last. It leaves the stream id at 9, while the refused cases
  // expect to find it still 0.
  for (const Case& c : cases) {
    // Sets a known length before the record is read, so a refusal can be recognised by the 5 that
    // remains.
    m_sample->SetActualDataLength(5);
    AM_SAMPLE2_PROPERTIES props = Properties();
    props.pbBuffer = c.pbBuffer;
    props.cbBuffer = c.cbBuffer;
    props.lActual = c.lActual;
    props.dwStreamId = 9;
    EXPECT_EQ(m_sample->SetProperties(sizeof props, reinterpret_cast<BYTE*>(&props)), c.hr);
    const AM_SAMPLE2_PROPERTIES now = Properties();
    EXPECT_EQ(now.pbBuffer, data);
    EXPECT_EQ(now.cbBuffer, 64);
    EXPECT_EQ(now.lActual, c.hr == S_OK ? c.lActual : 5);
    EXPECT_EQ(now.dwStreamId, c.hr == S_OK ? 9u : 0u);
  }
}

TEST_F(MediaSampleTest, PartialPropertyRecordsTouchOnlyTheFieldsTheyHold) {
  REFERENCE_TIME start = 5, stop = 6;
  m_sample->SetTime(&start, &stop);
  m_sample->SetActualDataLength(10);

  // Up to and including lActual: the times stay as they were.
  AM_SAMPLE2_PROPERTIES props{};
  // The record ends before tStart: four 4-byte fields, so 16 bytes. The size passed in limits what
  // SetProperties reads.
  props.cbData = offsetof(AM_SAMPLE2_PROPERTIES, tStart);
  props.dwSampleFlags = AM_SAMPLE_SPLICEPOINT | AM_SAMPLE_TIMEVALID | AM_SAMPLE_STOPVALID;
  props.lActual = 20;
  // Lies beyond the declared size, so it must be ignored although the flags call the time valid;
  // the start read back is still 5.
  props.tStart = 999;
  ASSERT_EQ(m_sample->SetProperties(props.cbData, reinterpret_cast<BYTE*>(&props)), S_OK);
  EXPECT_EQ(m_sample->GetActualDataLength(), 20);
  EXPECT_EQ(m_sample->IsSyncPoint(), S_OK);
  REFERENCE_TIME gotStart = 0, gotStop = 0;
  EXPECT_EQ(m_sample->GetTime(&gotStart, &gotStop), S_OK);
  EXPECT_EQ(gotStart, 5);

  // GetProperties fills no more than it is given.
  BYTE buffer[sizeof(AM_SAMPLE2_PROPERTIES) + 8];
  // A fill pattern that makes any byte written past the requested size visible.
  std::memset(buffer, 0xEE, sizeof buffer);
  // 12 bytes hold just the first three 4-byte fields: cbData, dwTypeSpecificFlags and
  // dwSampleFlags, the last at offset 8. cbData then reports the 12 bytes filled, not the size of
  // the full structure.
  ASSERT_EQ(m_sample->GetProperties(12, buffer), S_OK);
  DWORD cbData = 0, flags = 0;
  std::memcpy(&cbData, buffer, 4);
  std::memcpy(&flags, buffer + 8, 4);
  EXPECT_EQ(cbData, 12u);
  EXPECT_EQ(flags, AM_SAMPLE_SPLICEPOINT | AM_SAMPLE_TIMEVALID | AM_SAMPLE_STOPVALID);
  EXPECT_EQ(buffer[12], 0xEE);
}

// The sample must come from new, since the last Release deletes it, and it must not be touched
// afterwards. Its buffer is a local array that the sample uses without owning.
TEST(MediaSample, ASampleWithoutAnAllocatorDeletesItselfOnItsLastRelease) {
  BYTE data[16];
  auto* sample = new CMediaSample("loose", nullptr, nullptr, data, sizeof data);
  // The count starts at 0, so this first reference is the one whose Release brings it back to 0.
  sample->AddRef();
  AM_MEDIA_TYPE type{};
  type.majortype = MEDIATYPE_Video;
  // Gives the sample a type copy, so its deletion has that to free as well.
  sample->SetMediaType(&type);
  // With no length set, the actual length starts as the whole buffer.
  EXPECT_EQ(sample->GetActualDataLength(), 16);
  EXPECT_EQ(sample->Release(), 0u);  // the sanitizer reports a leak otherwise
}
