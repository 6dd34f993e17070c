#pragma once
// The settings' language lists and subtitle mode turned into what the demuxer's stream choice takes: the
// preferred audio languages and the ordered list of subtitle selectors.
#include <list>
#include <string>

#include "splitter/BaseDemuxer.h"

// Tokens of a language list separated by ",", ";" or " "; empty tokens dropped.
std::list<std::string> SplitLanguageList(const std::string& text);

// Selector tokens of a subtitle mode (0 none, 1 forced only, 2 default, 3 advanced), always ending in "*:off".
std::list<std::string> SubtitleSelectorTokens(int mode, const std::list<std::string>& subLanguages,
                                              const std::list<std::string>& audioLanguages,
                                              const std::string& advanced);

// The tokens parsed into selectors ("[audio:]subtitle[|[!]fdnh][@track]", found anywhere in the token); a
// token without such a part is dropped.
std::list<SubtitleSelector> ParseSubtitleSelectors(const std::list<std::string>& tokens, int mode);
