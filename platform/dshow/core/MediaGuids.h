/*
 * Names the GUIDs that tell what a media type carries and converts between the patterned ones and
 * their four-character codes. FourccOf takes the code out of a subtype, MakeFourcc packs one from
 * characters, and the assertions at the end check the two against each other at compile time.
 * Everything is constexpr, so nothing here depends on initialisation order.
 */
#pragma once
// Media major types, subtypes, format types and time formats with their platform values. Code compares
// them literally, and the FOURCC subtypes follow the platform's pattern {XXXXXXXX-0000-0010-8000-00AA00389B71}
// with the four characters, little-endian, in the first field.
#include "platform/base/Guid.h"

// Major types.
inline constexpr GUID MEDIATYPE_Video = MakeGuid("73646976-0000-0010-8000-00AA00389B71");        // 'vids'
// Read from the low byte up, 0x73647561 is 61 75 64 73, which spells 'auds'.
inline constexpr GUID MEDIATYPE_Audio = MakeGuid("73647561-0000-0010-8000-00AA00389B71");        // 'auds'
inline constexpr GUID MEDIATYPE_Text = MakeGuid("73747874-0000-0010-8000-00AA00389B71");         // 'txts'
inline constexpr GUID MEDIATYPE_Interleaved = MakeGuid("73766169-0000-0010-8000-00AA00389B71");  // 'iavs'
inline constexpr GUID MEDIATYPE_ScriptCommand = MakeGuid("73636D64-0000-0010-8000-00AA00389B71");  // 'scmd'
// Outside the FOURCC pattern, so FourccOf returns 0 for it.
inline constexpr GUID MEDIATYPE_Stream = MakeGuid("E436EB83-524F-11CE-9F53-0020AF0BA770");

// Uncompressed video.
inline constexpr GUID MEDIASUBTYPE_RGB8 = MakeGuid("E436EB7A-524F-11CE-9F53-0020AF0BA770");
// The RGB subtypes have no FOURCC and give 0 from FourccOf; tell them apart by comparing whole
// GUIDs.
inline constexpr GUID MEDIASUBTYPE_RGB565 = MakeGuid("E436EB7B-524F-11CE-9F53-0020AF0BA770");
inline constexpr GUID MEDIASUBTYPE_RGB555 = MakeGuid("E436EB7C-524F-11CE-9F53-0020AF0BA770");
inline constexpr GUID MEDIASUBTYPE_RGB24 = MakeGuid("E436EB7D-524F-11CE-9F53-0020AF0BA770");
inline constexpr GUID MEDIASUBTYPE_RGB32 = MakeGuid("E436EB7E-524F-11CE-9F53-0020AF0BA770");
inline constexpr GUID MEDIASUBTYPE_ARGB32 = MakeGuid("773C9AC0-3274-11D0-B724-00AA006C1A01");
inline constexpr GUID MEDIASUBTYPE_YUY2 = MakeGuid("32595559-0000-0010-8000-00AA00389B71");  // 'YUY2'
inline constexpr GUID MEDIASUBTYPE_UYVY = MakeGuid("59565955-0000-0010-8000-00AA00389B71");  // 'UYVY'
inline constexpr GUID MEDIASUBTYPE_NV12 = MakeGuid("3231564E-0000-0010-8000-00AA00389B71");  // 'NV12'
inline constexpr GUID MEDIASUBTYPE_YV12 = MakeGuid("32315659-0000-0010-8000-00AA00389B71");  // 'YV12'
// I420 and IYUV name the same planar layout under two GUIDs, so code that accepts one should
// compare with both. YV12 differs from them by having the V plane before the U plane.
inline constexpr GUID MEDIASUBTYPE_I420 = MakeGuid("30323449-0000-0010-8000-00AA00389B71");  // 'I420'
inline constexpr GUID MEDIASUBTYPE_IYUV = MakeGuid("56555949-0000-0010-8000-00AA00389B71");  // 'IYUV'

// Compressed video.
inline constexpr GUID MEDIASUBTYPE_MJPG = MakeGuid("47504A4D-0000-0010-8000-00AA00389B71");  // 'MJPG'
inline constexpr GUID MEDIASUBTYPE_H264 = MakeGuid("34363248-0000-0010-8000-00AA00389B71");  // 'H264'
// AVC1 marks H.264 with length-prefixed units, while H264 carries start codes; the two are not
// interchangeable for a decoder.
inline constexpr GUID MEDIASUBTYPE_AVC1 = MakeGuid("31435641-0000-0010-8000-00AA00389B71");  // 'AVC1'
inline constexpr GUID MEDIASUBTYPE_MPEG1Packet = MakeGuid("E436EB80-524F-11CE-9F53-0020AF0BA770");
inline constexpr GUID MEDIASUBTYPE_MPEG1Payload = MakeGuid("E436EB81-524F-11CE-9F53-0020AF0BA770");
inline constexpr GUID MEDIASUBTYPE_MPEG1Video = MakeGuid("E436EB86-524F-11CE-9F53-0020AF0BA770");
inline constexpr GUID MEDIASUBTYPE_MPEG2_VIDEO = MakeGuid("E06D8026-DB46-11CF-B4D1-00805F6CBBEA");

// Audio.
inline constexpr GUID MEDIASUBTYPE_PCM = MakeGuid("00000001-0000-0010-8000-00AA00389B71");         // tag 1
// The first field is the wave format tag, here 3 as in WAVE_FORMAT_IEEE_FLOAT. These audio
// subtypes fit the pattern too, so FourccOf returns the tag, not 0.
inline constexpr GUID MEDIASUBTYPE_IEEE_FLOAT = MakeGuid("00000003-0000-0010-8000-00AA00389B71");  // tag 3
inline constexpr GUID MEDIASUBTYPE_RAW_AAC1 = MakeGuid("000000FF-0000-0010-8000-00AA00389B71");    // tag 0xFF
inline constexpr GUID MEDIASUBTYPE_MPEG1AudioPayload = MakeGuid("00000050-0000-0010-8000-00AA00389B71");  // tag 0x50
inline constexpr GUID MEDIASUBTYPE_MPEG2_AUDIO = MakeGuid("E06D802B-DB46-11CF-B4D1-00805F6CBBEA");
inline constexpr GUID MEDIASUBTYPE_DOLBY_AC3 = MakeGuid("E06D802C-DB46-11CF-B4D1-00805F6CBBEA");
inline constexpr GUID MEDIASUBTYPE_DVD_LPCM_AUDIO = MakeGuid("E06D8032-DB46-11CF-B4D1-00805F6CBBEA");
inline constexpr GUID MEDIASUBTYPE_DTS = MakeGuid("E06D8033-DB46-11CF-B4D1-00805F6CBBEA");

// Streams and subtitles.
inline constexpr GUID MEDIASUBTYPE_MPEG2_TRANSPORT = MakeGuid("E06D8023-DB46-11CF-B4D1-00805F6CBBEA");
inline constexpr GUID MEDIASUBTYPE_DVD_SUBPICTURE = MakeGuid("E06D802D-DB46-11CF-B4D1-00805F6CBBEA");
inline constexpr GUID MEDIASUBTYPE_Avi = MakeGuid("E436EB88-524F-11CE-9F53-0020AF0BA770");
// A value of its own, distinct from GUID_NULL; a test for one does not catch the other.
inline constexpr GUID MEDIASUBTYPE_None = MakeGuid("E436EB8E-524F-11CE-9F53-0020AF0BA770");

// Format types: what the format block of a media type holds.
inline constexpr GUID FORMAT_None = MakeGuid("0F6417D6-C318-11D0-A43F-00A0C9223196");
// The format GUID decides which record the block may be read as: VIDEOINFOHEADER here,
// WAVEFORMATEX for FORMAT_WaveFormatEx, MPEG1VIDEOINFO for FORMAT_MPEGVideo, VIDEOINFOHEADER2 for
// FORMAT_VideoInfo2 and MPEG2VIDEOINFO for FORMAT_MPEG2Video. Check it, and the block's length,
// before casting.
inline constexpr GUID FORMAT_VideoInfo = MakeGuid("05589F80-C356-11CE-BF01-00AA0055595A");
inline constexpr GUID FORMAT_WaveFormatEx = MakeGuid("05589F81-C356-11CE-BF01-00AA0055595A");
inline constexpr GUID FORMAT_MPEGVideo = MakeGuid("05589F82-C356-11CE-BF01-00AA0055595A");
inline constexpr GUID FORMAT_MPEGStreams = MakeGuid("05589F83-C356-11CE-BF01-00AA0055595A");
inline constexpr GUID FORMAT_VideoInfo2 = MakeGuid("F72A76A0-EB0A-11D0-ACE4-0000C0CC16BA");
inline constexpr GUID FORMAT_MPEG2Video = MakeGuid("E06D80E3-DB46-11CF-B4D1-00805F6CBBEA");

// Time formats of seeking.
inline constexpr GUID TIME_FORMAT_NONE = GUID_NULL;
inline constexpr GUID TIME_FORMAT_FRAME = MakeGuid("7B785570-8C82-11CF-BC0C-00AA00AC74F6");
inline constexpr GUID TIME_FORMAT_BYTE = MakeGuid("7B785571-8C82-11CF-BC0C-00AA00AC74F6");
inline constexpr GUID TIME_FORMAT_SAMPLE = MakeGuid("7B785572-8C82-11CF-BC0C-00AA00AC74F6");
inline constexpr GUID TIME_FORMAT_FIELD = MakeGuid("7B785573-8C82-11CF-BC0C-00AA00AC74F6");
// Positions in this format count 100-ns units, so one second is 10,000,000.
inline constexpr GUID TIME_FORMAT_MEDIA_TIME = MakeGuid("7B785574-8C82-11CF-BC0C-00AA00AC74F6");

// The FOURCC a subtype of the platform's pattern stands for, e.g. FourccOf(MEDIASUBTYPE_YUY2) == 'YUY2'
// packed little-endian; 0 for a subtype outside the pattern.
constexpr DWORD FourccOf(const GUID& subtype) {
  // The zero first field is a placeholder and is left out of the comparison.
  constexpr GUID pattern = MakeGuid("00000000-0000-0010-8000-00AA00389B71");
  if (subtype.Data2 != pattern.Data2 || subtype.Data3 != pattern.Data3) return 0;
  // Compared byte by byte because memcmp cannot be used in a constant expression.
  for (int i = 0; i < 8; ++i)
    if (subtype.Data4[i] != pattern.Data4[i]) return 0;
  // A patterned GUID whose first field is 0 also yields 0, so the result alone does not separate
  // that case from a mismatch.
  return subtype.Data1;
}
constexpr DWORD MakeFourcc(char a, char b, char c, char d) {
  // Going through BYTE stops a negative char from sign-extending over the other three bytes, and
  // widening to DWORD before the shift keeps the top byte out of a signed int's sign bit. 'Y',
  // 'U', 'Y', '2' are 59 55 59 32, giving 0x32595559.
  return static_cast<DWORD>(static_cast<BYTE>(a)) | (static_cast<DWORD>(static_cast<BYTE>(b)) << 8) |
         (static_cast<DWORD>(static_cast<BYTE>(c)) << 16) | (static_cast<DWORD>(static_cast<BYTE>(d)) << 24);
}
static_assert(FourccOf(MEDIASUBTYPE_YUY2) == MakeFourcc('Y', 'U', 'Y', '2'));
static_assert(FourccOf(MEDIASUBTYPE_MJPG) == MakeFourcc('M', 'J', 'P', 'G'));
static_assert(FourccOf(MEDIASUBTYPE_AVC1) == MakeFourcc('A', 'V', 'C', '1'));
static_assert(FourccOf(MEDIASUBTYPE_H264) == MakeFourcc('H', '2', '6', '4'));
// Major types built on the pattern decode the same way as subtypes.
static_assert(FourccOf(MEDIATYPE_Video) == MakeFourcc('v', 'i', 'd', 's'));
// RGB24 has 524F where the pattern has 0000, so the first test already rejects it.
static_assert(FourccOf(MEDIASUBTYPE_RGB24) == 0);
