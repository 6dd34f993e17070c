/*
 * Wraps the platform's GetOSVersion here, apart from Support.h, which declares the same name.
 */
#include "support/SupportVersion.h"

#include "platform/base/OsVersion.h"

int SupportVersionCode() { return GetOSVersion(); }
