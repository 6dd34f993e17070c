#pragma once
// The start-up check of the system version: which codes run, the label the log's start entry shows, and
// the text the refusal shows.
#include <string>

// The label of a supported code (3 to 10); null for the refused codes 0 to 2 and anything else.
const char* OsVersionLabel(int code);
// The refusal's message: the translated IDS_TEXT_SUPPORTOS and the supported versions on the next line.
std::string UnsupportedOsMessage();
