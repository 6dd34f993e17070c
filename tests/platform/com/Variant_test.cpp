#include "platform/com/Variant.h"

#include <gtest/gtest.h>

TEST(Variant, ClearFreesTheTextAndLeavesTheVariantEmpty) {
  VARIANT v;
  VariantInit(&v);
  EXPECT_EQ(v.vt, VT_EMPTY);
  v.vt = VT_BSTR;
  v.bstrVal = SysAllocString(u"Ornvis Video Driver");
  EXPECT_EQ(VariantClear(&v), S_OK);  // the leak checker reports the text if it was not freed
  EXPECT_EQ(v.vt, VT_EMPTY);
  EXPECT_EQ(VariantClear(&v), S_OK);  // clearing twice is harmless
}

TEST(Variant, UnknownTypeIsRefusedAndLeftAlone) {
  VARIANT v;
  VariantInit(&v);
  v.vt = 0x2011;  // an array type this layer does not know
  EXPECT_EQ(VariantClear(&v), DISP_E_BADVARTYPE);
  EXPECT_EQ(v.vt, 0x2011);
  EXPECT_EQ(VariantClear(nullptr), E_INVALIDARG);
}
