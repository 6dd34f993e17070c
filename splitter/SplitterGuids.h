#pragma once
// Media-type identifiers the splitter offers beyond the platform's common ones (platform/dshow/core/MediaGuids.h):
// the system's own major, format and subtypes, and the codec subtypes its decoders know.
#include "include/SplitterMediaTypes.h"
#include "platform/dshow/core/MediaGuids.h"

// The system's own.
inline constexpr GUID SUBTITLE_MAJOR_TYPE = MakeGuid("E487EB08-6B26-4BE9-9DD3-993434D313FD");
inline constexpr GUID SUBTITLE_INFO_FORMAT = MakeGuid("A33D2F7D-96BC-4337-B23B-A8B9FBC295E9");
inline constexpr GUID FORMAT_VorbisInfo = MakeGuid("6BDDFA7E-9F22-46A9-AB5E-884EFF294D9F");
inline constexpr GUID SUBTYPE_RAW_VIDEO = MakeGuid("48FCC2DD-0605-44F5-BEA8-B76A2563AC25");

// Audio.
inline constexpr GUID MEDIASUBTYPE_DOLBY_DDPLUS = MakeGuid("A7FB87AF-2D02-42FB-A4D4-05CD93843BDD");
inline constexpr GUID MEDIASUBTYPE_DOLBY_DDPLUS_ALT = MakeGuid("71CFA727-37E4-404A-AEC0-34842532EFF7");
inline constexpr GUID MEDIASUBTYPE_DOLBY_TRUEHD = MakeGuid("EB27CEC4-163E-4CA3-8B74-8E25F91B517E");
inline constexpr GUID MEDIASUBTYPE_DOLBY_TRUEHD_ALT = MakeGuid("4288B843-610B-4E15-A53B-43007FCFF614");
inline constexpr GUID MEDIASUBTYPE_DTS_HD = MakeGuid("A2E58EB7-0FA9-48BB-A40C-FA0E156D0645");
inline constexpr GUID MEDIASUBTYPE_WAVE_DTS = MakeGuid("00002001-0000-0010-8000-00AA00389B71");
inline constexpr GUID MEDIASUBTYPE_LATM_AAC = MakeGuid("000001FF-0000-0010-8000-00AA00389B71");
inline constexpr GUID MEDIASUBTYPE_LATM_AAC_ALT = MakeGuid("00001602-0000-0010-8000-00AA00389B71");
inline constexpr GUID MEDIASUBTYPE_FLAC_FRAMED = MakeGuid("1541C5C0-CDDF-477D-BC0A-86F8AE7F8354");
inline constexpr GUID MEDIASUBTYPE_FLAC = MakeGuid("0000F1AC-0000-0010-8000-00AA00389B71");
inline constexpr GUID MEDIASUBTYPE_Vorbis2 = MakeGuid("8D2FD10B-5841-4A6B-8905-588FEC1ADED9");
inline constexpr GUID MEDIASUBTYPE_Vorbis = MakeGuid("CDDCA2D5-6D75-4F98-840E-737BEDD5C63B");
inline constexpr GUID MEDIASUBTYPE_BD_LPCM_AUDIO = MakeGuid("3ED8CDF1-007C-499D-B918-598E1BCE1FAE");
inline constexpr GUID MEDIASUBTYPE_HDMV_LPCM_AUDIO = MakeGuid("949F97FD-56F6-4527-B4AE-DDEB375AB80F");
inline constexpr GUID MEDIASUBTYPE_TAK = MakeGuid("B82196E9-1B3F-4796-A636-46239087B38E");
inline constexpr GUID MEDIASUBTYPE_ATRAC3P = MakeGuid("E923AABF-CB58-4471-A119-FFFA01E4CE62");
inline constexpr GUID MEDIASUBTYPE_PCM_FL64 = MakeGuid("666C3634-0000-0010-8000-00AA00389B71");

// Video.
inline constexpr GUID MEDIASUBTYPE_WVC1_CYBERLINK = MakeGuid("D979F77B-DBEA-4BF6-9E6D-1D7E57FBAD53");
inline constexpr GUID MEDIASUBTYPE_WVC1_ARCSOFT = MakeGuid("629B40AD-AD74-4EF4-A985-F0C8D92E5ECA");
// Both views of a stereoscopic H.264 video in one sample: MVC parameter sets from an "mvcC" record, or the
// extension's start-code parameter sets after the base's.
inline constexpr GUID MEDIASUBTYPE_MVC1 = MakeGuid("3143564D-0000-0010-8000-00AA00389B71");
inline constexpr GUID MEDIASUBTYPE_AMVC = MakeGuid("43564D41-0000-0010-8000-00AA00389B71");

// Subtitles.
inline constexpr GUID MEDIASUBTYPE_VOBSUB = MakeGuid("F7239E31-9599-4E43-8DD5-FBAF75CF37F1");
inline constexpr GUID MEDIASUBTYPE_UTF8 = MakeGuid("87C0B230-03A8-4FDF-8010-B27A5848200D");
inline constexpr GUID MEDIASUBTYPE_ASS = MakeGuid("326444F7-686F-47FF-A4B2-C8C96307B4C2");
inline constexpr GUID MEDIASUBTYPE_HDMVSUB = MakeGuid("04EBA53E-9330-436C-9133-553EC87031DC");
inline constexpr GUID MEDIASUBTYPE_DVB_SUBTITLES = MakeGuid("34FFCBC3-D5B3-4171-9002-D4C60301697F");

// The subtype of the platform's FOURCC pattern for a FOURCC or a WAVE format tag.
constexpr GUID FourccSubtype(DWORD fourcc) {
  GUID g = MakeGuid("00000000-0000-0010-8000-00AA00389B71");
  g.Data1 = fourcc;
  return g;
}
