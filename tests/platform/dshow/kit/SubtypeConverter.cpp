/*
 * Register does two separate things: it installs a factory for the class id and writes a filter
 * mapper record that advertises one video input subtype and one output subtype. Once a graph has
 * created the filter, the type checks admit just that pair, GetMediaType derives the output type
 * from the connected input, and Transform copies the bytes across. Unregister takes back both
 * registrations.
 */
#include "tests/platform/dshow/kit/SubtypeConverter.h"

#include <algorithm>
#include <cstring>

#include "platform/com/ClassTable.h"
#include "platform/dshow/core/DShowErrors.h"
#include "platform/dshow/graph/FilterMapper.h"

CSubtypeConverter::CSubtypeConverter(const GUID& from, const GUID& to)
    : CTransformFilter("Subtype converter", nullptr, CLSID_TestSubtypeConverter), m_from(from), m_to(to) {}

HRESULT CSubtypeConverter::Register(const GUID& from, const GUID& to, DWORD merit) {
  // The GUIDs are captured by value because the factory runs later, when the caller's references
  // may no longer be valid.
  RegisterBuiltinClass(CLSID_TestSubtypeConverter, [from, to](IUnknown* outer, REFIID riid, void** ppv) {
    if (outer != nullptr) return CLASS_E_NOAGGREGATION;
    auto* converter = new CSubtypeConverter(from, to);
    const HRESULT hr = converter->NonDelegatingQueryInterface(riid, ppv);
    // After a successful query the caller's interface pointer owns the converter. On failure
    // nobody holds a reference, so it is deleted directly.
    if (FAILED(hr)) delete converter;
    return hr;
  });
  const REGPINTYPES inputType{&MEDIATYPE_Video, &from};
  const REGPINTYPES outputType{&MEDIATYPE_Video, &to};
  const REGFILTERPINS pins[] = {
      {u"Input", FALSE, FALSE, FALSE, FALSE, nullptr, nullptr, 1, &inputType},
      {u"Output", FALSE, TRUE, FALSE, FALSE, nullptr, nullptr, 1, &outputType},
  };
  const REGFILTER2 record{1, merit, 2, pins};
  CGraphRef<IFilterMapper2> mapper;
  HRESULT hr =
      CoCreateInstance(CLSID_FilterMapper2, nullptr, CLSCTX_INPROC_SERVER, IID_IFilterMapper2, mapper.put_void());
  if (FAILED(hr)) return hr;
  return mapper->RegisterFilter(CLSID_TestSubtypeConverter, u"Test Subtype Converter", nullptr,
                                &CLSID_LegacyAmFilterCategory, nullptr, &record);
}

void CSubtypeConverter::Unregister() {
  CGraphRef<IFilterMapper2> mapper;
  if (SUCCEEDED(
          CoCreateInstance(CLSID_FilterMapper2, nullptr, CLSCTX_INPROC_SERVER, IID_IFilterMapper2, mapper.put_void())))
    mapper->UnregisterFilter(&CLSID_LegacyAmFilterCategory, nullptr, CLSID_TestSubtypeConverter);
  // Runs even when the mapper could not be created, so the class id does not stay creatable after
  // the test.
  UnregisterBuiltinClass(CLSID_TestSubtypeConverter);
}

HRESULT CSubtypeConverter::CheckInputType(const CMediaType* mtIn) {
  return (*mtIn->Type() == MEDIATYPE_Video && *mtIn->Subtype() == m_from) ? S_OK : VFW_E_TYPE_NOT_ACCEPTED;
}

HRESULT CSubtypeConverter::CheckTransform(const CMediaType* mtIn, const CMediaType* mtOut) {
  if (FAILED(CheckInputType(mtIn))) return VFW_E_TYPE_NOT_ACCEPTED;
  return (*mtOut->Type() == MEDIATYPE_Video && *mtOut->Subtype() == m_to) ? S_OK : VFW_E_TYPE_NOT_ACCEPTED;
}

HRESULT CSubtypeConverter::DecideBufferSize(IMemAllocator* pAllocator, ALLOCATOR_PROPERTIES* pProp) {
  pProp->cBuffers = std::max<LONG>(pProp->cBuffers, 2);
  // The output carries the same bytes as the input, so it needs the input's sample size: a 320x240
  // type at 32 bits asks for 307200. Taking the maximum keeps a larger request already made by
  // downstream.
  pProp->cbBuffer = std::max<LONG>(pProp->cbBuffer, static_cast<LONG>(m_pInput->CurrentMediaType().GetSampleSize()));
  pProp->cbAlign = std::max<LONG>(pProp->cbAlign, 1);
  ALLOCATOR_PROPERTIES actual{};
  return pAllocator->SetProperties(pProp, &actual);
}

HRESULT CSubtypeConverter::GetMediaType(int iPosition, CMediaType* pMediaType) {
  if (iPosition < 0) return E_INVALIDARG;
  // One type is on offer, at position 0. It is the input's current type with the subtype swapped,
  // so the format block still holds the input's values.
  if (iPosition > 0) return VFW_S_NO_MORE_ITEMS;
  *pMediaType = m_pInput->CurrentMediaType();
  pMediaType->SetSubtype(&m_to);
  return S_OK;
}

HRESULT CSubtypeConverter::Transform(IMediaSample* pIn, IMediaSample* pOut) {
  BYTE* from = nullptr;
  BYTE* to = nullptr;
  pIn->GetPointer(&from);
  pOut->GetPointer(&to);
  // Bounded by the output buffer, so an input longer than that is cut off rather than written past
  // the end.
  const LONG length = std::min(pIn->GetActualDataLength(), pOut->GetSize());
  std::memcpy(to, from, static_cast<size_t>(length));
  pOut->SetActualDataLength(length);
  return S_OK;
}
