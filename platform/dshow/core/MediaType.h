#pragma once
// CMediaType: an AM_MEDIA_TYPE that owns its format block. Copies are deep (each copy has a format block
// of its own in task memory), so a pin can keep the type it was given after the caller frees the original.
#include "platform/dshow/core/AmMediaType.h"

class CMediaType : public AM_MEDIA_TYPE {
 public:
  // A blank type: no GUIDs, fixed-size samples of 1 byte, no format.
  CMediaType();
  // A blank type with the given major type (NULL leaves it blank).
  explicit CMediaType(const GUID* majortype);
  // Deep copies; *phr (when given) is E_OUTOFMEMORY when the format block could not be copied, in which
  // case the copy has no format.
  CMediaType(const AM_MEDIA_TYPE& rt, HRESULT* phr = nullptr);
  CMediaType(const CMediaType& rt, HRESULT* phr = nullptr);
  ~CMediaType();

  CMediaType& operator=(const CMediaType& rt);
  CMediaType& operator=(const AM_MEDIA_TYPE& rt);

  // Equal when major type, subtype, format type and the format bytes are equal; sample size and
  // compression flags do not count.
  bool operator==(const CMediaType& rt) const;
  bool operator!=(const CMediaType& rt) const { return !(*this == rt); }

  // Deep copy; E_OUTOFMEMORY leaves this type without a format.
  HRESULT Set(const CMediaType& rt);
  HRESULT Set(const AM_MEDIA_TYPE& rt);

  BOOL IsValid() const { return majortype != GUID_NULL; }

  const GUID* Type() const { return &majortype; }
  void SetType(const GUID* ptype) { majortype = *ptype; }
  const GUID* Subtype() const { return &subtype; }
  void SetSubtype(const GUID* ptype) { subtype = *ptype; }
  const GUID* FormatType() const { return &formattype; }
  void SetFormatType(const GUID* ptype) { formattype = *ptype; }

  BOOL IsFixedSize() const { return bFixedSizeSamples; }
  BOOL IsTemporalCompressed() const { return bTemporalCompression; }
  ULONG GetSampleSize() const { return IsFixedSize() ? lSampleSize : 0; }
  // 0 means variable-size samples.
  void SetSampleSize(ULONG sz);
  void SetVariableSize() { bFixedSizeSamples = FALSE; }
  void SetTemporalCompression(BOOL bCompressed) { bTemporalCompression = bCompressed; }

  ULONG FormatLength() const { return cbFormat; }
  BYTE* Format() const { return pbFormat; }
  // Copies length bytes from pFormat (which may point into this type's own block); FALSE when memory runs
  // out or pFormat is NULL with a non-zero length, leaving the type without a format.
  BOOL SetFormat(const BYTE* pFormat, ULONG length);
  // A format block of exactly length bytes; the current one when it has that size, otherwise a new
  // zeroed one (the old one is freed). NULL when memory runs out.
  BYTE* AllocFormatBuffer(ULONG length);
  // Resizes the format block keeping its leading bytes (new bytes are zero); NULL when memory runs out,
  // in which case the old block stays.
  BYTE* ReallocFormatBuffer(ULONG length);
  // Frees the format block; the type has no format afterwards.
  void ResetFormatBuffer();

  // Back to the blank state of the default constructor, freeing the format.
  void InitMediaType();

  // TRUE when every GUID that pPartial specifies (not GUID_NULL) is equal here, and, when pPartial has a
  // format type, the format bytes are equal too.
  BOOL MatchesPartial(const CMediaType* pPartial) const;
  // TRUE when the major type, subtype or format type is GUID_NULL (a wildcard).
  BOOL IsPartiallySpecified() const;
};
