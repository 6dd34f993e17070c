#pragma once
// The machine's CPU load since the previous reading (CpuLoadBetween of platform/base/SystemTimes).
#include "platform/base/SystemTimes.h"

// The system CPU load in percent since the previous call (the first call measures since boot); -1 when
// the system times cannot be read. One caller at a time (the encoder or the sender thread).
int GetCpuLoading();

// The reading the monitors take: GetCpuLoading, unless another source was set (tests feed known loads).
using CpuLoadingSource = int (*)();
void SetCpuLoadingSource(CpuLoadingSource source);  // NULL: GetCpuLoading again
int ReadCpuLoading();
