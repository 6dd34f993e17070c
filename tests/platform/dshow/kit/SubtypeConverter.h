#pragma once
// CSubtypeConverter: a copying transform for tests of intelligent connect. It takes video of one subtype
// and offers the same frames as another subtype (the bytes are copied as they are), so a graph can link a
// source and a sink that refuse each other's types only by inserting it. Register() makes it creatable by
// class id and lists it with the filter mapper, as a plug-in's registration would.
#include "platform/dshow/base/TransformFilter.h"
#include "platform/dshow/core/GraphRef.h"

inline constexpr CLSID CLSID_TestSubtypeConverter = MakeGuid("6F1D0C20-0000-4000-8000-000000000004");

class CSubtypeConverter : public CTransformFilter {
 public:
  CSubtypeConverter(const GUID& from, const GUID& to);

  // Built-in class CLSID_TestSubtypeConverter converting from -> to, registered with the filter mapper
  // under "Test Subtype Converter" with the given merit. Unregister removes both.
  static HRESULT Register(const GUID& from, const GUID& to, DWORD merit);
  static void Unregister();

  DECLARE_IUNKNOWN
  using CTransformFilter::Transform;
  HRESULT CheckInputType(const CMediaType* mtIn) override;
  HRESULT CheckTransform(const CMediaType* mtIn, const CMediaType* mtOut) override;
  HRESULT DecideBufferSize(IMemAllocator* pAllocator, ALLOCATOR_PROPERTIES* pProp) override;
  HRESULT GetMediaType(int iPosition, CMediaType* pMediaType) override;
  HRESULT Transform(IMediaSample* pIn, IMediaSample* pOut) override;

 private:
  GUID m_from;
  GUID m_to;
};
