#pragma once
// Item monikers: a name (the item) with its delimiter, used to publish objects in the running-object table
// ("!FilterGraph 0a1b2c3d pid 00001234"). Two item monikers are equal when their items are equal without
// regard to ASCII case, as on the platform; the delimiter does not take part.
#include "platform/com/Moniker.h"

inline constexpr CLSID CLSID_ItemMoniker = MakeGuid("00000304-0000-0000-C000-000000000046");
inline constexpr DWORD MKSYS_ITEMMONIKER = 4;

// A new moniker with one reference for the caller. A NULL delimiter is the empty one; a NULL item gives
// E_INVALIDARG.
HRESULT CreateItemMoniker(LPCOLESTR lpszDelim, LPCOLESTR lpszItem, IMoniker** ppmk);
