#pragma once
// The category the kernel-streaming capture devices are listed under, with its platform value. It lives
// below dshow because an interface that crosses deliverables (the virtual camera's, in include/) names the
// category its device is found in, and include/ sees only base and com.
#include "platform/base/Guid.h"

inline constexpr GUID KSCATEGORY_CAPTURE = MakeGuid("65E8773D-8F56-11D0-A3B9-00A0C9223196");
