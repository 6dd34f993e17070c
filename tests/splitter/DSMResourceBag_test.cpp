/*
 * Checks the resource bag in two settings. A bag with a dummy reference count goes through
 * appending, reading, changing and removing entries, where each step builds on the entries left by
 * the one before. A bag that is part of a demuxer then shows that both share one lifetime: a
 * reference taken through the bag's interface keeps the whole object.
 */
#include "splitter/DSMResourceBag.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/com/TaskMemory.h"
#include "splitter/BaseDemuxer.h"

namespace {

using Bytes = std::vector<BYTE>;

// A demuxer with a resource bag, as the real one is: the bag counts its references on the demuxer.
class CBagDemuxer : public CBaseDemuxer, public CDSMResourceBag {
 public:
  explicit CBagDemuxer(bool* destroyed) : CBaseDemuxer("bag demuxer", nullptr), m_destroyed(destroyed) {}
  ~CBagDemuxer() override { *m_destroyed = true; }
  DECLARE_IUNKNOWN
  HRESULT Open(const WCHAR*) override { return S_OK; }
  // The overrides from here on are fixed answers that only make the class concrete; no test opens
  // a file with it.
  REFERENCE_TIME GetDuration() const override { return -1; }
  HRESULT GetNextPacket(Packet**) override { return E_FAIL; }
  HRESULT Seek(REFERENCE_TIME) override { return S_OK; }
  HRESULT Reset() override { return S_OK; }
  const char* GetContainerFormat() const override { return "bag"; }
  const stream* SelectVideoStream() override { return nullptr; }
  const stream* SelectAudioStream(std::list<std::string>) override { return nullptr; }
  const stream* SelectSubtitleStream(std::list<SubtitleSelector>, std::string) override { return nullptr; }

 protected:
  void* GetDemuxerInterface(REFIID riid) override {
    // The cast moves the pointer to the bag's part of the object. The caller gets a void pointer
    // and reads it as IDSMResourceBag, so a bare "this" would point at the wrong base.
    return riid == IID_IDSMResourceBag ? static_cast<IDSMResourceBag*>(this) : nullptr;
  }

 private:
  bool* m_destroyed;
};

// Lives on the stack, so its counts are constants and Release never deletes it.
class CPlainBag : public CDSMResourceBag {
 public:
  HRESULT QueryInterface(REFIID, void**) override { return E_NOINTERFACE; }
  ULONG AddRef() override { return 1; }
  ULONG Release() override { return 1; }
};

struct Entry {
  std::u16string name, desc, mime;
  Bytes data;
  DWORD tag = 0;
};

// Copies one entry out and frees what GetResource handed over: the caller owns the three strings
// and the data buffer.
Entry Read(IDSMResourceBag& bag, DWORD index) {
  Entry e;
  BSTR name = nullptr, desc = nullptr, mime = nullptr;
  BYTE* data = nullptr;
  DWORD len = 0;
  // EXPECT rather than ASSERT, because gtest's ASSERT macros return without a value and need a
  // void function.
  EXPECT_EQ(bag.GetResource(index, &name, &desc, &mime, &data, &len, &e.tag), S_OK);
  e.name = name;
  e.desc = desc;
  e.mime = mime;
  EXPECT_NE(data, nullptr);  // a zero-byte entry still gets a buffer
  e.data.assign(data, data + len);
  SysFreeString(name);
  SysFreeString(desc);
  SysFreeString(mime);
  CoTaskMemFree(data);
  return e;
}

TEST(DSMResourceBagTest, EdgeCases) {
  CPlainBag bag;
  const Bytes five = {1, 2, 3, 4, 5};
  ASSERT_EQ(bag.AppendResource(nullptr, nullptr, nullptr, nullptr, 0, 0), S_OK);
  Entry e = Read(bag, 0);
  EXPECT_EQ(e.name, u"");  // null name: empty
  EXPECT_EQ(e.mime, u"application/octet-stream");  // null MIME: the default
  EXPECT_TRUE(e.data.empty());

  ASSERT_EQ(bag.AppendResource(u"a.ttf", u"font", u"application/x-truetype-font", five.data(), 5, 7), S_OK);
  e = Read(bag, 1);
  EXPECT_EQ(e.name, u"a.ttf");
  EXPECT_EQ(e.desc, u"font");
  EXPECT_EQ(e.data, five);
  EXPECT_EQ(e.tag, 7u);

  BYTE* data = nullptr;
  EXPECT_EQ(bag.GetResource(2, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr), E_INVALIDARG);  // index = count
  // Asking for the data without a place for its length is refused before anything is handed out,
  // so data stays null.
  EXPECT_EQ(bag.GetResource(1, nullptr, nullptr, nullptr, &data, nullptr, nullptr), E_INVALIDARG);  // no length
  EXPECT_EQ(data, nullptr);
  // Each output is optional: with none requested, the call only tells that the index exists.
  EXPECT_EQ(bag.GetResource(1, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr), S_OK);

  // A null text keeps the old one and an empty text clears it, so the name stays "a.ttf" while the
  // description goes. The tag is always replaced, here 7 by 8.
  ASSERT_EQ(bag.SetResource(1, nullptr, u"", nullptr, nullptr, 5, 8), S_OK);  // null data, length 5: bytes kept
  e = Read(bag, 1);
  EXPECT_EQ(e.name, u"a.ttf");
  EXPECT_EQ(e.desc, u"");
  EXPECT_EQ(e.data, five);
  EXPECT_EQ(e.tag, 8u);
  ASSERT_EQ(bag.SetResource(1, nullptr, nullptr, nullptr, nullptr, 0, 8), S_OK);  // null data, length 0: emptied
  EXPECT_TRUE(Read(bag, 1).data.empty());
  EXPECT_EQ(bag.SetResource(2, u"x", nullptr, nullptr, nullptr, 0, 0), E_INVALIDARG);

  // The bag now holds the tags 0, 8, 8, 9 at the indexes 0 to 3.
  ASSERT_EQ(bag.AppendResource(u"c", nullptr, nullptr, nullptr, 0, 8), S_OK);
  ASSERT_EQ(bag.AppendResource(u"d", nullptr, nullptr, nullptr, 0, 9), S_OK);
  EXPECT_EQ(bag.RemoveResourcesByTag(42), S_OK);  // unknown tag: nothing changes
  EXPECT_EQ(bag.GetResourceCount(), 4u);
  // Takes out indexes 1 and 2 in one call, so "d" moves from index 3 to index 1.
  EXPECT_EQ(bag.RemoveResourcesByTag(8), S_OK);
  ASSERT_EQ(bag.GetResourceCount(), 2u);
  EXPECT_EQ(Read(bag, 1).name, u"d");  // the others keep their order
  EXPECT_EQ(bag.RemoveResourceAt(2), E_INVALIDARG);
  EXPECT_EQ(bag.RemoveResourceAt(0), S_OK);
  EXPECT_EQ(Read(bag, 0).name, u"d");
  // The entry left has tag 9, so 0 acts as a wildcard here and is not compared with the tags.
  EXPECT_EQ(bag.RemoveResourcesByTag(0), S_OK);  // tag 0: everything
  EXPECT_EQ(bag.GetResourceCount(), 0u);
}

TEST(DSMResourceBagTest, AReferenceOnTheBagKeepsTheDemuxerAlive) {
  bool destroyed = false;
  // A new demuxer starts without a reference; the AddRef below takes the first one, held through
  // the non-delegating unknown as an outer object would hold it.
  IUnknown* demuxer = (new CBagDemuxer(&destroyed))->GetNonDelegatingUnknown();
  demuxer->AddRef();
  IDSMResourceBag* bag = nullptr;
  ASSERT_EQ(demuxer->QueryInterface(IID_IDSMResourceBag, reinterpret_cast<void**>(&bag)), S_OK);
  ASSERT_EQ(bag->AppendResource(u"cover.jpg", nullptr, u"image/jpeg", nullptr, 0, 0), S_OK);
  // Drops the first reference; the one QueryInterface added for the bag is now the last.
  demuxer->Release();
  EXPECT_FALSE(destroyed);
  EXPECT_EQ(bag->GetResourceCount(), 1u);
  bag->Release();
  EXPECT_TRUE(destroyed);
}

}  // namespace
