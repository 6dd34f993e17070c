/*
 * Turns a system version code into its label and builds the text of the refusal.
 */
#include "ornvis/ui/VersionGate.h"

#include "ornvis/ui/Language.h"
#include "ornvis/ui/StringTable.h"

const char* OsVersionLabel(int code) {
  static constexpr const char* kLabels[] = {
      "Win7", "Win8", "Win10", "Win10_ANNIVERSARY_1607", "Win10_CREATORS_1703", "Win10_FALL_CREATORS_1709",
      "WIN10_SPRING_CREATORS_1803", "WIN10_ATUMN_1809",
  };
  // Code 3 is entry 0 and code 10 entry 7, so these bounds must move together with the table.
  if (code < 3 || code > 10) return nullptr;
  return kLabels[code - 3];
}

std::string UnsupportedOsMessage() { return GetLangString(IDS_TEXT_SUPPORTOS) + "\nWindows 7, 8, 8.1, 10."; }
