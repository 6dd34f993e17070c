#pragma once
// The text properties of a listed device ("FriendlyName", "Description", "DevicePath"), read from the
// property bag of its moniker.
#include <string>

#include "platform/com/PropertyBag.h"

// The property's text; "" when it is missing or not text.
std::string ReadTextProperty(IPropertyBag* bag, const char16_t* name);
