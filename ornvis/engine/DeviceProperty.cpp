/*
 * Copies one string out of a property bag as UTF-8.
 */
#include "ornvis/engine/DeviceProperty.h"

#include "platform/com/Bstr.h"
#include "platform/com/Variant.h"

std::string ReadTextProperty(IPropertyBag* bag, const char16_t* name) {
  VARIANT value;
  VariantInit(&value);
  std::string text;
  if (SUCCEEDED(bag->Read(name, &value, nullptr)) && value.vt == VT_BSTR && value.bstrVal != nullptr) {
    text = BstrToUtf8(value.bstrVal);
  }
  // Must follow the conversion: it frees the string that value.bstrVal points to.
  VariantClear(&value);
  return text;
}
