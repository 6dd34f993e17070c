/*
 * Allocates the codec's context; a failed allocation leaves m_pContext null.
 */
#include "broadcast/LavcVideoEncoder.h"

CLavcVideoEncoder::CLavcVideoEncoder(const AVCodec* codec) : m_pCodec(codec) {
  m_pContext = avcodec_alloc_context3(codec);
}
