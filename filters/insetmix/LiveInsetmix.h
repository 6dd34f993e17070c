#pragma once
// The library's record of its live mixer, g_pLiveInsetmix: the most recently constructed one. The second
// source's graph calls in with a context it was given earlier and may go on doing so for a moment after
// that mixer is gone, so a callback is let through only for the recorded mixer, and the record is checked
// and the intake done under one library-wide lock that the mixer's destructor also takes: once a mixer
// has left the record, no intake is running on it and none will start.
#include <functional>

class CInsetmixTransform;

// The constructor records the new mixer.
void RecordLiveInsetmix(CInsetmixTransform* filter);
// The destructor leaves the record, only when it is still the recorded one (a newer mixer keeps its
// record), after any intake on it has finished.
void ForgetLiveInsetmix(CInsetmixTransform* filter);
// Takes the recorded mixer out of the record (NULL when none): the library unload destroys it.
CInsetmixTransform* TakeLiveInsetmix();
// Runs intake on the mixer, under the lock, when context is the recorded one; does nothing otherwise.
void WithLiveInsetmix(void* context, const std::function<void(CInsetmixTransform*)>& intake);
