/*
 * Tests the seeking base class through a small subclass that counts the change notifications and
 * can make them fail. SetPositions works out the new start and stop from the flags, stores them,
 * and calls ChangeStart and ChangeStop for what moved. The parameterised cases all begin at start
 * 100 and stop 1000 and check both positions and counters, while the later tests cover error
 * results, time formats, capabilities and rate.
 */
#include "platform/dshow/base/SourceSeeking.h"

#include <gtest/gtest.h>

namespace {

class CSeeker : public CSourceSeeking {
 public:
  // The stop position is set along with the duration, which gives the cases their stop of 1000.
  CSeeker() : CSourceSeeking("seeker", nullptr, nullptr, &m_lock) { m_rtDuration = m_rtStop = 1000; }
  HRESULT ChangeStart() override {
    ++startChanges;
    return hrStart;
  }
  HRESULT ChangeStop() override {
    ++stopChanges;
    return hrStop;
  }
  // The new rate is already in m_dRateSeeking when this is called, so the override can judge it;
  // SetRate(-1.0) below is refused this way.
  HRESULT ChangeRate() override { return m_dRateSeeking > 0 ? S_OK : E_INVALIDARG; }
  IMediaSeeking* Seeking() { return static_cast<IMediaSeeking*>(this); }

  int startChanges = 0;
  int stopChanges = 0;
  HRESULT hrStart = S_OK;
  HRESULT hrStop = S_OK;

 private:
  CCritSec m_lock;
};

struct PositionCase {
  const char* name;
  LONGLONG current;
  DWORD currentFlags;
  LONGLONG stop;
  DWORD stopFlags;
  HRESULT expected;
  LONGLONG newStart, newStop;  // from start 100, stop 1000
  int startChanges, stopChanges;
};

// Lets GoogleTest print a case by its name instead of dumping its bytes.
void PrintTo(const PositionCase& c, std::ostream* os) { *os << c.name; }

class SourceSeekingPositionsTest : public ::testing::TestWithParam<PositionCase> {};

TEST_P(SourceSeekingPositionsTest, SetPositions) {
  const PositionCase& c = GetParam();
  // Created on the heap because it is reference counted: the matching NonDelegatingRelease at the
  // end destroys it.
  auto* seeker = new CSeeker;
  seeker->NonDelegatingAddRef();
  LONGLONG start = 100;
  // A start other than 0 lets relative and absolute moves be told apart. This call itself counts
  // as a start change, so the counter is reset before the call under test.
  ASSERT_EQ(seeker->SetPositions(&start, AM_SEEKING_AbsolutePositioning, nullptr, 0), S_OK);
  seeker->startChanges = 0;

  LONGLONG current = c.current, stop = c.stop;
  EXPECT_EQ(seeker->SetPositions(&current, c.currentFlags, &stop, c.stopFlags), c.expected);
  LONGLONG gotStart = -1, gotStop = -1;
  ASSERT_EQ(seeker->GetPositions(&gotStart, &gotStop), S_OK);
  EXPECT_EQ(gotStart, c.newStart);
  EXPECT_EQ(gotStop, c.newStop);
  EXPECT_EQ(seeker->startChanges, c.startChanges);
  EXPECT_EQ(seeker->stopChanges, c.stopChanges);
  seeker->NonDelegatingRelease();
}

// A relative value is added to the old position: 100 + 50 = 150 for the start, 1000 - 100 = 900
// for the stop. An incremental stop is added to the new start: 300 + 200 = 500, where the old
// start would give 300. A refused call changes neither position and notifies nobody.
INSTANTIATE_TEST_SUITE_P(
    Flags, SourceSeekingPositionsTest,
    ::testing::Values(
        PositionCase{"AbsoluteStartOnly", 300, AM_SEEKING_AbsolutePositioning, 0, AM_SEEKING_NoPositioning, S_OK, 300,
                     1000, 1, 0},
        PositionCase{"RelativeStart", 50, AM_SEEKING_RelativePositioning, 0, AM_SEEKING_NoPositioning, S_OK, 150, 1000,
                     1, 0},
        PositionCase{"IncrementalStopFromNewStart", 300, AM_SEEKING_AbsolutePositioning, 200,
                     AM_SEEKING_IncrementalPositioning, S_OK, 300, 500, 1, 1},
        PositionCase{"RelativeStop", 0, AM_SEEKING_NoPositioning, -100, AM_SEEKING_RelativePositioning, S_OK, 100, 900,
                     0, 1},
        PositionCase{"IncrementalStartRefused", 10, AM_SEEKING_IncrementalPositioning, 0, AM_SEEKING_NoPositioning,
                     E_INVALIDARG, 100, 1000, 0, 0},
        PositionCase{"ExtraStopFlagRefused", 0, AM_SEEKING_NoPositioning, 500,
                     AM_SEEKING_AbsolutePositioning | AM_SEEKING_ReturnTime, E_INVALIDARG, 100, 1000, 0, 0}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(SourceSeekingTest, AFailedStopChangeIsNotHiddenByTheStartChange) {
  auto* seeker = new CSeeker;
  seeker->NonDelegatingAddRef();
  // The start change succeeds here, so its S_OK must not replace the earlier failure.
  seeker->hrStop = E_FAIL;
  LONGLONG start = 10, stop = 20;
  EXPECT_EQ(seeker->SetPositions(&start, AM_SEEKING_AbsolutePositioning, &stop, AM_SEEKING_AbsolutePositioning),
            E_FAIL);
  EXPECT_EQ(seeker->startChanges, 1);  // both changes were still made
  seeker->NonDelegatingRelease();
}

TEST(SourceSeekingTest, MediaTimeOnly) {
  auto* seeker = new CSeeker;
  seeker->NonDelegatingAddRef();
  IMediaSeeking* s = seeker->Seeking();
  EXPECT_EQ(s->IsFormatSupported(&TIME_FORMAT_MEDIA_TIME), S_OK);
  // Asking about an unsupported format is answered with S_FALSE, which is no error; choosing it is
  // one.
  EXPECT_EQ(s->IsFormatSupported(&TIME_FORMAT_FRAME), S_FALSE);
  EXPECT_EQ(s->SetTimeFormat(&TIME_FORMAT_FRAME), E_INVALIDARG);
  LONGLONG converted = 0;
  // A null format stands for the current one, so this converts media time to itself.
  EXPECT_EQ(s->ConvertTimeFormat(&converted, nullptr, 1234, &TIME_FORMAT_MEDIA_TIME), S_OK);
  EXPECT_EQ(converted, 1234);
  EXPECT_EQ(s->ConvertTimeFormat(&converted, &TIME_FORMAT_FRAME, 1234, nullptr), E_INVALIDARG);
  DWORD caps = AM_SEEKING_CanSeekAbsolute | AM_SEEKING_CanGetDuration;
  EXPECT_EQ(s->CheckCapabilities(&caps), S_OK);
  caps = AM_SEEKING_CanPlayBackwards;
  EXPECT_EQ(s->CheckCapabilities(&caps), S_FALSE);
  EXPECT_EQ(s->SetRate(-1.0), E_INVALIDARG);
  seeker->NonDelegatingRelease();
}

}  // namespace
