/*
 * Hands each listed media type to FreeMediaType on destruction.
 */
#include "splitter/StreamInfo.h"

CStreamInfo::~CStreamInfo() {
  for (AM_MEDIA_TYPE& mt : mtypes) FreeMediaType(mt);
}
