#include "ornvis/engine/FrameSection.h"
#include "filters/common/FrameSectionReader.h"

#include <algorithm>
#include <cstring>
#include <future>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "platform/ipc/NamedMutex.h"
#include "platform/ipc/SharedSection.h"
#include "tests/platform/ipc/ShmTestNames.h"

namespace {

std::vector<BYTE> Filled(std::size_t size, BYTE value) { return std::vector<BYTE>(size, value); }

void Publish(FrameSectionWriter& writer, const std::vector<BYTE>& data, LONG w, LONG h, int fps = 30,
             int interpolation = 1) {
  PublishFrame(data.data(), static_cast<DWORD>(data.size()), SIZE{w, h}, fps, interpolation, writer);
}

// What anyone opening the section by name finds now: its real size and its header.
struct SectionSnapshot {
  std::size_t realSize = 0;
  FilterDataHeader header{};
  std::vector<BYTE> pixels;
};

bool Snapshot(SectionSnapshot& out) {
  auto section = CSharedSection::OpenExisting(kFrameSectionName);
  if (!section) return false;
  out.realSize = section->RealSize();
  BYTE* view = section->Map(0, out.realSize, false);
  if (view == nullptr) return false;
  std::memcpy(&out.header, view, sizeof(FilterDataHeader));
  out.pixels.assign(view + sizeof(FilterDataHeader), view + out.realSize);
  CSharedSection::Unmap(view, out.realSize);
  return true;
}

// A read-only view of the section that carries the name now, kept across a replacement.
struct HeldView {
  BYTE* view = nullptr;
  std::size_t size = 0;
  HeldView() {
    auto section = CSharedSection::OpenExisting(kFrameSectionName);
    if (!section) return;
    size = section->RealSize();
    view = section->Map(0, size, false);
  }
  ~HeldView() { CSharedSection::Unmap(view, size); }
  BYTE RemapFlag() const { return view[0]; }
};

// Writes a section by hand, as a foreign or broken process could leave it.
void PlantSection(std::size_t realSize, const FilterDataHeader& header) {
  auto section = CSharedSection::CreateNew(kFrameSectionName, realSize);
  ASSERT_NE(section, nullptr);
  BYTE* view = section->Map(0, realSize, true);
  ASSERT_NE(view, nullptr);
  std::memcpy(view, &header, std::min(realSize, sizeof header));
  CSharedSection::Unmap(view, realSize);
}

class FrameSection : public testing::Test {
 protected:
  void SetUp() override {
    m_names.Own(kFrameSectionName);
    m_names.Own(kFrameMutexName);
    shm_unlink(ShmObjectName(kFrameSectionName).c_str());
  }
  // Brings the section to the state a reader keeps its view in (remapFlag 0).
  void PublishPastCountdown(FrameSectionWriter& writer, const std::vector<BYTE>& data, LONG w, LONG h) {
    for (int i = 0; i < 31; ++i) Publish(writer, data, w, h);
  }
  ShmNames m_names;
};

}  // namespace

TEST_F(FrameSection, FirstFrameCreatesTheSectionAndRemapStaysUpFor29Updates) {
  FrameSectionWriter writer;
  ASSERT_TRUE(OpenFrameMutex(writer));
  const auto frame = Filled(4 * 2 * 3, 0xAB);
  Publish(writer, frame, 4, 2, 30, 3);

  SectionSnapshot s;
  ASSERT_TRUE(Snapshot(s));
  EXPECT_EQ(s.realSize, 32u + 24u);
  EXPECT_EQ(s.header.remapFlag, 1);
  EXPECT_EQ(s.header.mapSize, 56u);
  EXPECT_EQ(s.header.dataSize, 24u);
  EXPECT_EQ(s.header.width, 4);
  EXPECT_EQ(s.header.height, 2);
  EXPECT_EQ(s.header.fps, 30);
  EXPECT_EQ(s.header.interpolation, 3);
  EXPECT_NE(s.header.framePresent, 0u);
  EXPECT_EQ(s.pixels, frame);

  for (int update = 1; update <= 31; ++update) {
    Publish(writer, Filled(24, static_cast<BYTE>(update)), 4, 2);
    ASSERT_TRUE(Snapshot(s));
    EXPECT_EQ(s.header.remapFlag, update < 30 ? 1 : 0) << "update " << update;
    EXPECT_EQ(s.pixels, Filled(24, static_cast<BYTE>(update)));
  }
}

TEST_F(FrameSection, HeaderFollowsWhatTheSourceReports) {
  struct Case {
    const char* what;
    DWORD size;
    LONG w, h;
    int fps;
    DWORD wantDataSize;
    int wantFps;
  };
  const Case cases[] = {
      {"source without a rate", 6 * 2 * 3, 6, 2, 0, 36, 25},
      // The grabber's buffer of a 24-bit frame with rows padded to 4 bytes: its size is what is published.
      {"padded 24-bit buffer", 20 * 2, 6, 2, 30, 40, 30},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    FrameSectionWriter writer;
    ASSERT_TRUE(OpenFrameMutex(writer));
    const auto data = Filled(c.size, 9);
    Publish(writer, data, c.w, c.h, c.fps);
    SectionSnapshot s;
    ASSERT_TRUE(Snapshot(s));
    EXPECT_EQ(s.header.dataSize, c.wantDataSize);
    EXPECT_EQ(s.realSize, 32u + c.wantDataSize);
    EXPECT_EQ(s.header.fps, c.wantFps);
    Publish(writer, data, c.w, c.h, c.fps);  // an update in place keeps the rule
    ASSERT_TRUE(Snapshot(s));
    EXPECT_EQ(s.header.fps, c.wantFps);

    CFrameSectionReader reader;
    SectionFrame frame;
    ASSERT_EQ(reader.Read(frame), CFrameSectionReader::Result::NewFrame);
    EXPECT_EQ(frame.pixels.size(), c.wantDataSize);
    EXPECT_EQ(reader.PacingFps(), c.wantFps);
  }
}

TEST_F(FrameSection, FramesWithoutPicturePublishNothing) {
  FrameSectionWriter writer;
  ASSERT_TRUE(OpenFrameMutex(writer));
  const auto data = Filled(12, 1);
  PublishFrame(nullptr, 12, SIZE{2, 2}, 25, 0, writer);
  PublishFrame(data.data(), 0, SIZE{2, 2}, 25, 0, writer);
  PublishFrame(data.data(), 12, SIZE{0, 2}, 25, 0, writer);
  PublishFrame(data.data(), 12, SIZE{2, -2}, 25, 0, writer);
  SectionSnapshot s;
  EXPECT_FALSE(Snapshot(s));
}

// 640x480 then 1280x720: the reader still holding the old view is told to let go, gets the last frame of
// the old size once more, and maps the new section of 32 + 1280*720*3 bytes on the next frame. The same
// holds the other way round, where the new section is smaller than the view the reader holds.
TEST_F(FrameSection, SizeChangeMovesAReaderToTheNewSection) {
  struct Step {
    LONG w, h;
  };
  const Step steps[] = {{640, 480}, {1280, 720}, {640, 480}};
  FrameSectionWriter writer;
  ASSERT_TRUE(OpenFrameMutex(writer));
  CFrameSectionReader reader;
  SectionFrame frame;

  PublishPastCountdown(writer, Filled(640 * 480 * 3, 1), 640, 480);
  ASSERT_EQ(reader.Read(frame), CFrameSectionReader::Result::NewFrame);  // the view stays mapped
  for (std::size_t i = 1; i < std::size(steps); ++i) {
    const Step old = steps[i - 1], now = steps[i];
    SCOPED_TRACE(testing::Message() << old.w << "x" << old.h << " to " << now.w << "x" << now.h);
    HeldView oldView;
    const std::size_t newSize = static_cast<std::size_t>(now.w) * now.h * 3;
    Publish(writer, Filled(newSize, static_cast<BYTE>(i + 1)), now.w, now.h);
    EXPECT_EQ(oldView.RemapFlag(), 1);
    SectionSnapshot s;
    ASSERT_TRUE(Snapshot(s));
    EXPECT_EQ(s.realSize, 32u + newSize);
    EXPECT_EQ(s.header.mapSize, 32u + newSize);

    ASSERT_EQ(reader.Read(frame), CFrameSectionReader::Result::NewFrame);
    EXPECT_EQ(frame.width, old.w);  // the old view's last frame, read once more before letting go
    ASSERT_EQ(reader.Read(frame), CFrameSectionReader::Result::NewFrame);
    EXPECT_EQ(frame.width, now.w);
    EXPECT_EQ(frame.height, now.h);
    ASSERT_EQ(frame.pixels.size(), newSize);
    EXPECT_EQ(frame.pixels.back(), i + 1);
    PublishPastCountdown(writer, Filled(newSize, static_cast<BYTE>(i + 1)), now.w, now.h);
    ASSERT_EQ(reader.Read(frame), CFrameSectionReader::Result::NewFrame);
  }
}

TEST_F(FrameSection, ReaderWaitsForTheWriterAndServesNothingMeanwhile) {
  CFrameSectionReader reader;
  SectionFrame frame;
  frame.pixels = Filled(3, 7);
  frame.width = 1;
  EXPECT_EQ(reader.Read(frame), CFrameSectionReader::Result::NoFrame);  // no mutex yet
  EXPECT_TRUE(frame.pixels.empty());
  EXPECT_EQ(frame.width, 0);

  FrameSectionWriter writer;
  ASSERT_TRUE(OpenFrameMutex(writer));
  EXPECT_EQ(reader.Read(frame), CFrameSectionReader::Result::NoFrame);  // no section yet
  SIZE size{};
  int fps = 0;
  EXPECT_FALSE(reader.ReadFormat(size, fps));

  Publish(writer, Filled(1280 * 720 * 3, 4), 1280, 720, 30, 2);
  ASSERT_TRUE(reader.ReadFormat(size, fps));
  EXPECT_EQ(size.cx, 1280);
  EXPECT_EQ(size.cy, 720);
  EXPECT_EQ(fps, 30);
  ASSERT_EQ(reader.Read(frame), CFrameSectionReader::Result::NewFrame);
  EXPECT_EQ(frame.interpolation, 2);
  EXPECT_EQ(frame.fps, 30);
}

TEST_F(FrameSection, SectionWithoutFrameDropsThePrivateCopy) {
  FrameSectionWriter writer;
  ASSERT_TRUE(OpenFrameMutex(writer));
  FilterDataHeader empty{};
  empty.mapSize = 32 + 12;
  empty.dataSize = 12;
  PlantSection(32 + 12, empty);
  CFrameSectionReader reader;
  SectionFrame frame;
  frame.pixels = Filled(12, 3);
  EXPECT_EQ(reader.Read(frame), CFrameSectionReader::Result::NoFrame);
  EXPECT_TRUE(frame.pixels.empty());
}

// Whatever carries the name may have been left by another process: nothing in the header is trusted
// beyond what was really mapped. Each bad header is refused without a crash, and the reader recovers
// with the next frame a real writer publishes.
TEST_F(FrameSection, HostileHeadersAreRefused) {
  auto valid = [] {
    FilterDataHeader h{};
    h.remapFlag = 0;
    h.mapSize = 32 + 12;
    h.fps = 25;
    h.width = 2;
    h.height = 2;
    h.dataSize = 12;
    h.framePresent = 1;
    return h;
  };
  struct Case {
    const char* what;
    std::size_t realSize;
    FilterDataHeader header;
  };
  std::vector<Case> cases;
  auto add = [&](const char* what, std::size_t realSize, auto change) {
    FilterDataHeader h = valid();
    change(h);
    cases.push_back({what, realSize, h});
  };
  add("dataSize beyond mapSize", 44, [](FilterDataHeader& h) { h.dataSize = 100000; });
  add("huge width", 44, [](FilterDataHeader& h) { h.width = 1 << 30; h.height = 1 << 30; });
  add("pixels beyond dataSize", 44, [](FilterDataHeader& h) { h.width = 3; });
  add("negative height", 44, [](FilterDataHeader& h) { h.height = -2; });
  // The size product alone lets these through: (-2) x (-2) is a small positive number, 0 x 2 is no bytes.
  add("negative width and height", 44, [](FilterDataHeader& h) { h.width = -2; h.height = -2; });
  add("zero width", 44, [](FilterDataHeader& h) { h.width = 0; });
  add("zero dataSize", 44, [](FilterDataHeader& h) { h.dataSize = 0; });
  add("mapSize below the header", 44, [](FilterDataHeader& h) { h.mapSize = 8; });
  add("object smaller than mapSize", 44, [](FilterDataHeader& h) {
    h.mapSize = 32 + 640 * 480 * 3;
    h.dataSize = 640 * 480 * 3;
    h.width = 640;
    h.height = 480;
  });
  add("object smaller than a header", 16, [](FilterDataHeader&) {});

  FrameSectionWriter writer;
  ASSERT_TRUE(OpenFrameMutex(writer));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    PlantSection(c.realSize, c.header);
    CFrameSectionReader reader;
    SectionFrame frame;
    frame.pixels = Filled(5, 5);
    EXPECT_EQ(reader.Read(frame), CFrameSectionReader::Result::Refused);
    SIZE size{};
    int fps = 0;
    EXPECT_FALSE(reader.ReadFormat(size, fps));

    CloseFrameSection(writer);  // the next frame creates the section anew
    Publish(writer, Filled(12, 8), 2, 2);
    ASSERT_EQ(reader.Read(frame), CFrameSectionReader::Result::NewFrame);
    EXPECT_EQ(frame.pixels, Filled(12, 8));
  }
}

// The mutex outlives the writer: a reader kept across the program's restart meets the new writer on it,
// and the old view (marked at close) sends it to the new section.
TEST_F(FrameSection, ReaderOutlivesAWriterRestart) {
  CFrameSectionReader reader;
  SectionFrame frame;
  {
    FrameSectionWriter first;
    ASSERT_TRUE(OpenFrameMutex(first));
    PublishPastCountdown(first, Filled(12, 1), 2, 2);
    ASSERT_EQ(reader.Read(frame), CFrameSectionReader::Result::NewFrame);
  }
  ASSERT_EQ(reader.Read(frame), CFrameSectionReader::Result::NewFrame);
  EXPECT_EQ(frame.pixels, Filled(12, 1));  // the last frame stays readable after the writer is gone

  FrameSectionWriter second;
  ASSERT_TRUE(OpenFrameMutex(second));
  Publish(second, Filled(27, 2), 3, 3);
  ASSERT_EQ(reader.Read(frame), CFrameSectionReader::Result::NewFrame);
  EXPECT_EQ(frame.pixels, Filled(27, 2));

  // One mutex for both: while the new writer's mutex is held elsewhere, the reader keeps its copy.
  std::promise<void> held, letGo;
  std::thread holder([&] {
    second.m_hFrameMutex->Wait(INFINITE);
    held.set_value();
    letGo.get_future().wait();
    second.m_hFrameMutex->Release();
  });
  held.get_future().wait();
  EXPECT_EQ(reader.Read(frame), CFrameSectionReader::Result::Unchanged);
  EXPECT_EQ(frame.pixels, Filled(27, 2));
  letGo.set_value();
  holder.join();
}

TEST_F(FrameSection, CloseMarksTheViewAndKeepsTheLastFrameForLateReaders) {
  FrameSectionWriter writer;
  ASSERT_TRUE(OpenFrameMutex(writer));
  PublishPastCountdown(writer, Filled(12, 6), 2, 2);
  HeldView view;
  EXPECT_EQ(view.RemapFlag(), 0);
  CloseFrameSection(writer);
  EXPECT_EQ(view.RemapFlag(), 1);
  EXPECT_EQ(writer.m_nRemapCountdown, 30);
  CFrameSectionReader late;
  SectionFrame frame;
  ASSERT_EQ(late.Read(frame), CFrameSectionReader::Result::NewFrame);
  EXPECT_EQ(frame.pixels, Filled(12, 6));
}
