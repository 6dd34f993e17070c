#pragma once
// The size at which a recording goes on in its next numbered file can be lowered for a run of the program
// through $ORNVIS_ROLLOVER_BYTES, so that tests of the whole program see the roll-over within seconds instead
// of after gigabytes.
#include <cstdint>
#include <optional>

// The size the text gives: a positive whole number of bytes in decimal digits only, nothing before or after
// it. None for anything else (no text, empty, zero, a sign, a unit, a number beyond 64 bits): the program's
// own size stays.
std::optional<std::int64_t> ParseRollOverBytes(const char* text);

// $ORNVIS_ROLLOVER_BYTES, parsed as above.
std::optional<std::int64_t> RollOverBytesFromEnvironment();
