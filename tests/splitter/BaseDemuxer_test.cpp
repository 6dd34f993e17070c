/*
 * Exercises CBaseDemuxer through a small concrete subclass: the answers of operations it does not
 * override, the search order across stream lists, and COM lifetime. The subclass hands out
 * interface objects that forward their reference counting to the demuxer, so each of them shares
 * its single count. Tests obtain a demuxer from Create with one reference held and must release
 * that reference to destroy it.
 */
#include "splitter/BaseDemuxer.h"

#include <gtest/gtest.h>

#include "splitter/DemuxerInterfaces.h"

namespace {

// A stand-in interface object that counts its references on the demuxer, as the real ones do.
struct CForwardingItf : IUnknown {
  // Has no count of its own. Since it is a member of the demuxer it forwards to, the last Release
  // through it destroys the object it sits in.
  explicit CForwardingItf(IUnknown* owner) : m_owner(owner) {}
  HRESULT QueryInterface(REFIID riid, void** ppv) override { return m_owner->QueryInterface(riid, ppv); }
  ULONG AddRef() override { return m_owner->AddRef(); }
  ULONG Release() override { return m_owner->Release(); }
  IUnknown* m_owner;
};

class CFakeDemuxer : public CBaseDemuxer {
 public:
  // The flag is written by the destructor, so it has to outlive the demuxer. Null means that
  // nobody is watching.
  explicit CFakeDemuxer(CCriticalSection* lock, bool* destroyed = nullptr)
      : CBaseDemuxer("fake demuxer", lock), m_destroyed(destroyed) {}
  ~CFakeDemuxer() override {
    if (m_destroyed) *m_destroyed = true;
  }

  HRESULT Open(const WCHAR*) override { return S_OK; }
  REFERENCE_TIME GetDuration() const override { return -1; }
  HRESULT GetNextPacket(Packet**) override { return E_FAIL; }
  HRESULT Seek(REFERENCE_TIME) override { return S_OK; }
  HRESULT Reset() override { return S_OK; }
  const char* GetContainerFormat() const override { return "fake"; }
  const stream* SelectVideoStream() override { return nullptr; }
  const stream* SelectAudioStream(std::list<std::string>) override { return nullptr; }
  const stream* SelectSubtitleStream(std::list<SubtitleSelector>, std::string) override { return nullptr; }

  // Appends to the list of the given type without checking for a pid already in use. The codec
  // text serves as a label that tells which stream a search returned.
  void Add(StreamType type, int pid, const char* codec) {
    stream s;
    s.pid = pid;
    s.streamInfo = std::make_unique<CStreamInfo>();
    s.streamInfo->codecInfo = codec;
    m_streams[type].push_back(std::move(s));
  }

  bool m_trackInfo = true;
  // The base is constructed before these members, so GetOwner can be called in their initializers.
  CForwardingItf m_keyFrames{GetOwner()}, m_trackInfoItf{GetOwner()}, m_seeking{GetOwner()},
      m_content{GetOwner()}, m_bag{GetOwner()}, m_resources{GetOwner()};

 protected:
  // Returns a bare pointer and adds no reference; the tests expect the base's QueryInterface to
  // add it. Track info is answered here even when m_trackInfo is false, so refusing it is left to
  // ExposesTrackInfo.
  void* GetDemuxerInterface(REFIID riid) override {
    if (riid == IID_IKeyFrameInfo) return &m_keyFrames;
    if (riid == IID_ITrackInfo) return &m_trackInfoItf;
    if (riid == IID_IAMExtendedSeeking) return &m_seeking;
    if (riid == IID_IAMMediaContent) return &m_content;
    if (riid == IID_IPropertyBag) return &m_bag;
    if (riid == IID_IDSMResourceBag) return &m_resources;
    return nullptr;
  }
  bool ExposesTrackInfo() const override { return m_trackInfo; }

 private:
  bool* m_destroyed;
};

// A new demuxer with the creator's reference on its non-delegating unknown, as the filter holds it.
CFakeDemuxer* Create(CCriticalSection* lock, bool* destroyed = nullptr) {
  auto* d = new CFakeDemuxer(lock, destroyed);
  // A new demuxer starts with a count of zero, so this makes it 1 and the Release in Destroy
  // brings it back to zero.
  d->GetNonDelegatingUnknown()->AddRef();
  return d;
}
void Destroy(CFakeDemuxer* d) { d->GetNonDelegatingUnknown()->Release(); }

TEST(BaseDemuxerTest, DefaultsOfTheOptionalOperations) {
  CCriticalSection lock;
  auto* d = Create(&lock);
  EXPECT_EQ(d->Start(), E_NOTIMPL);
  EXPECT_EQ(d->AbortOpening(1, 0), E_NOTIMPL);
  EXPECT_FALSE(d->HasTimestampDiscontinuities());
  EXPECT_EQ(d->SetTitle(0), E_NOTIMPL);
  EXPECT_EQ(d->GetTitle(), 0);
  EXPECT_EQ(d->GetTitleInfo(0, nullptr, nullptr), E_NOTIMPL);
  EXPECT_EQ(d->GetNumTitles(), 0);
  EXPECT_EQ(d->GetStreamFlags(0), 0u);
  EXPECT_EQ(d->GetPixelFormat(0), -1);
  EXPECT_EQ(d->GetHasBFrames(0), -1);
  EXPECT_EQ(d->GetSideData(0, GUID_NULL, nullptr, nullptr), E_NOTIMPL);
  for (auto type : {CBaseDemuxer::video, CBaseDemuxer::audio, CBaseDemuxer::subtitle})
    EXPECT_EQ(d->GetActiveStreamId(type), -1);
  EXPECT_EQ(d->SetActiveStream(CBaseDemuxer::subtitle, 3), S_OK);
  EXPECT_EQ(d->GetActiveStreamId(CBaseDemuxer::subtitle), 3);
  EXPECT_EQ(d->SetActiveStream(CBaseDemuxer::unknown, 3), E_INVALIDARG);
  Destroy(d);
}

TEST(BaseDemuxerTest, FindStreamSearchesVideoThenAudioThenSubtitles) {
  CCriticalSection lock;
  auto* d = Create(&lock);
  // Added in the reverse of the search order, so a search that went by insertion would return "sub
  // two" for pid 2 instead of "audio two".
  d->Add(CBaseDemuxer::subtitle, 2, "sub two");
  d->Add(CBaseDemuxer::audio, 1, "audio one");
  d->Add(CBaseDemuxer::video, 0, "video zero");
  d->Add(CBaseDemuxer::audio, 2, "audio two");  // same pid in two lists: audio is searched first
  EXPECT_EQ(d->FindStream(0)->streamInfo->codecInfo, "video zero");
  EXPECT_EQ(d->FindStream(2)->streamInfo->codecInfo, "audio two");
  EXPECT_EQ(d->FindStream(NO_SUBTITLE_PID), nullptr);
  d->Add(CBaseDemuxer::subtitle, NO_SUBTITLE_PID, "No subtitles");
  ASSERT_NE(d->FindStream(NO_SUBTITLE_PID), nullptr);
  EXPECT_EQ(d->FindStream(NO_SUBTITLE_PID)->streamInfo->codecInfo, "No subtitles");
  EXPECT_EQ(d->GetStreams(CBaseDemuxer::subtitle)->size(), 2u);  // pseudo streams are in the list
  EXPECT_EQ(d->GetStreams(CBaseDemuxer::subtitle)->back().pid, NO_SUBTITLE_PID);
  EXPECT_EQ(d->FindStream(7), nullptr);
  Destroy(d);
}

TEST(BaseDemuxerTest, QueryInterfaceAnswersTheDemuxerInterfacesAndCountsReferences) {
  CCriticalSection lock;
  bool destroyed = false;
  auto* d = Create(&lock, &destroyed);
  IUnknown* inner = d->GetNonDelegatingUnknown();
  struct Case {
    const IID* iid;
    void* expected;
  };
  const Case cases[] = {{&IID_IKeyFrameInfo, &d->m_keyFrames},     {&IID_ITrackInfo, &d->m_trackInfoItf},
                        {&IID_IAMExtendedSeeking, &d->m_seeking},  {&IID_IAMMediaContent, &d->m_content},
                        {&IID_IPropertyBag, &d->m_bag},            {&IID_IDSMResourceBag, &d->m_resources},
                        {&IID_IUnknown, inner}};
  for (const Case& c : cases) {
    void* out = nullptr;
    ASSERT_EQ(inner->QueryInterface(*c.iid, &out), S_OK) << GuidToString(*c.iid);
    EXPECT_EQ(out, c.expected);
    EXPECT_EQ(inner->AddRef(), 3u);  // creation + the answer + this one
    // Takes the count from 3 to 2, and the release through the answer takes it to 1, so each row
    // starts from the same count.
    inner->Release();
    static_cast<IUnknown*>(out)->Release();
  }
  EXPECT_EQ(inner->QueryInterface(IID_IUnknown, nullptr), E_POINTER);
  // Starts as a non-null pointer, so the check below proves that a refused query clears it.
  void* out = &lock;
  EXPECT_EQ(inner->QueryInterface(MakeGuid("11111111-2222-3333-4444-555555555555"), &out), E_NOINTERFACE);
  EXPECT_EQ(out, nullptr);

  d->m_trackInfo = false;
  EXPECT_EQ(inner->QueryInterface(IID_ITrackInfo, &out), E_NOINTERFACE);
  EXPECT_EQ(out, nullptr);

  // A reference held through one of its interfaces keeps the demuxer alive.
  IUnknown* bag = nullptr;
  ASSERT_EQ(inner->QueryInterface(IID_IDSMResourceBag, reinterpret_cast<void**>(&bag)), S_OK);
  // The query raised the count to 2, so this release leaves 1 and the demuxer lives. The release
  // through the bag then reaches zero and the destructor sets the flag, which is why Destroy is
  // not called here.
  inner->Release();
  EXPECT_FALSE(destroyed);
  bag->Release();
  EXPECT_TRUE(destroyed);
}

}  // namespace
