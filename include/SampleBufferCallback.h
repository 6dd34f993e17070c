#pragma once
// The plain callback through which a capture graph hands every buffer to its owner, on the graph's
// streaming thread. Arguments in this order:
//   context     what the owner gave together with the function
//   sampleTime  the sample's time in seconds, as the grabber reports it (owners may stamp their own)
//   buffer      the data; valid only during the call
//   length      byte count of the data
// No result: a buffer the owner cannot use is simply dropped.
#include "platform/base/WinTypes.h"

using SampleBufferCallback = void (*)(void* context, double sampleTime, BYTE* buffer, LONG length);
