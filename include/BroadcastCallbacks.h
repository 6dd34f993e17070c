#pragma once
// The calls the streaming library makes into its host. Every one gets the block's pParent first, exactly as
// the host stored it, and may come on any of the library's threads or the host's own media threads.

extern "C" {
// One log line, plain text.
typedef void (*ParentLogCallback)(void* pParent, const char* text);
// A fatal error; the text is the message to show.
typedef void (*AbnormalEndCallback)(void* pParent, const char* text);
// One indicator value; the unit depends on the indicator (seconds, Kbit/s, ms, percent or frames).
typedef void (*IndicatorCallback)(void* pParent, int value);
}

// The library's exports, as a host looks them up by name (all extern "C").
#include <cstdint>
struct BroadcastParameters;
extern "C" {
typedef int (*InitParametersProc)(const BroadcastParameters* parameters);  // 1 accepted, 0 refused
typedef int (*StartProc)();                                                // 1 started, 0 refused
typedef int (*StopProc)();                                                 // no meaning
typedef bool (*IsFinishProc)();
// Both: 0 when the session has ended (or, for sound, audio is off), -1 for a refused frame, else the count queued.
typedef int (*WriteFrameProc)(const std::uint8_t* data, std::uint32_t length, std::int64_t time);
typedef std::int64_t (*ReadSizeOutputFileProc)();
typedef ParentLogCallback (*SetParentLogProc)(ParentLogCallback callback);
typedef AbnormalEndCallback (*SetAbnormalEndProc)(AbnormalEndCallback callback);
typedef IndicatorCallback (*SetIndicatorProc)(IndicatorCallback callback);
}
