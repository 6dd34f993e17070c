#pragma once
// IMoniker and IEnumMoniker with every slot in the platform's order (IMoniker derives from IPersistStream,
// which derives from IPersist). Implementations answer E_NOTIMPL for what the system never calls.
#include "platform/com/Bstr.h"
#include "platform/com/Unknown.h"

inline constexpr IID IID_IPersist = MakeGuid("0000010C-0000-0000-C000-000000000046");
inline constexpr IID IID_IPersistStream = MakeGuid("00000109-0000-0000-C000-000000000046");
inline constexpr IID IID_IMoniker = MakeGuid("0000000F-0000-0000-C000-000000000046");
inline constexpr IID IID_IEnumMoniker = MakeGuid("00000102-0000-0000-C000-000000000046");
inline constexpr IID IID_IBindCtx = MakeGuid("0000000E-0000-0000-C000-000000000046");

// Declared where they are implemented; here they are only passed through.
struct IBindCtx;
struct IStream;
struct FILETIME;
struct IEnumMoniker;

struct IPersist : public IUnknown {
  virtual HRESULT GetClassID(CLSID* pClassID) = 0;  // slot 3
};

struct IPersistStream : public IPersist {
  virtual HRESULT IsDirty() = 0;                              // slot 4
  virtual HRESULT Load(IStream* pStm) = 0;                    // slot 5
  virtual HRESULT Save(IStream* pStm, BOOL fClearDirty) = 0;  // slot 6
  // The platform passes a ULARGE_INTEGER, which is one unsigned 64-bit value.
  virtual HRESULT GetSizeMax(ULONGLONG* pcbSize) = 0;  // slot 7
};

struct IMoniker : public IPersistStream {
  virtual HRESULT BindToObject(IBindCtx* pbc, IMoniker* pmkToLeft, REFIID riidResult, void** ppvResult) = 0;  // 8
  virtual HRESULT BindToStorage(IBindCtx* pbc, IMoniker* pmkToLeft, REFIID riid, void** ppvObj) = 0;         // 9
  virtual HRESULT Reduce(IBindCtx* pbc, DWORD dwReduceHowFar, IMoniker** ppmkToLeft,
                         IMoniker** ppmkReduced) = 0;                                                         // 10
  virtual HRESULT ComposeWith(IMoniker* pmkRight, BOOL fOnlyIfNotGeneric, IMoniker** ppmkComposite) = 0;     // 11
  virtual HRESULT Enum(BOOL fForward, IEnumMoniker** ppenumMoniker) = 0;                                     // 12
  virtual HRESULT IsEqual(IMoniker* pmkOtherMoniker) = 0;                                                    // 13
  virtual HRESULT Hash(DWORD* pdwHash) = 0;                                                                  // 14
  virtual HRESULT IsRunning(IBindCtx* pbc, IMoniker* pmkToLeft, IMoniker* pmkNewlyRunning) = 0;              // 15
  virtual HRESULT GetTimeOfLastChange(IBindCtx* pbc, IMoniker* pmkToLeft, FILETIME* pFileTime) = 0;          // 16
  virtual HRESULT Inverse(IMoniker** ppmk) = 0;                                                              // 17
  virtual HRESULT CommonPrefixWith(IMoniker* pmkOther, IMoniker** ppmkPrefix) = 0;                           // 18
  virtual HRESULT RelativePathTo(IMoniker* pmkOther, IMoniker** ppmkRelPath) = 0;                            // 19
  virtual HRESULT GetDisplayName(IBindCtx* pbc, IMoniker* pmkToLeft, LPOLESTR* ppszDisplayName) = 0;         // 20
  virtual HRESULT ParseDisplayName(IBindCtx* pbc, IMoniker* pmkToLeft, LPOLESTR pszDisplayName, ULONG* pchEaten,
                                   IMoniker** ppmkOut) = 0;                                                  // 21
  virtual HRESULT IsSystemMoniker(DWORD* pdwMksys) = 0;                                                      // 22
};

struct IEnumMoniker : public IUnknown {
  // S_OK when celt monikers were returned, S_FALSE when fewer were left. pceltFetched may be NULL only
  // when celt is 1.
  virtual HRESULT Next(ULONG celt, IMoniker** rgelt, ULONG* pceltFetched) = 0;  // slot 3
  // S_OK when celt were skipped, S_FALSE when the end came first.
  virtual HRESULT Skip(ULONG celt) = 0;                // slot 4
  virtual HRESULT Reset() = 0;                         // slot 5
  virtual HRESULT Clone(IEnumMoniker** ppenum) = 0;    // slot 6
};
