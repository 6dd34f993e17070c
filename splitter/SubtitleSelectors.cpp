/*
 * Turns the language and subtitle settings into an ordered list of selectors, in two stages.
 * SubtitleSelectorTokens writes a mode and its languages as short text tokens, and
 * ParseSubtitleSelectors reads tokens into records. Advanced mode sends the user's own text
 * through the same parser, so both share one grammar. Token order is the order of preference. Both
 * stages must be given the same mode, because the parser treats mode 2 differently.
 */
#include "splitter/SubtitleSelectors.h"

#include <cctype>

#include "splitter/Languages.h"

std::list<std::string> SplitLanguageList(const std::string& text) {
  std::list<std::string> tokens;
  std::string current;
  // The added comma flushes the last token. "eng, ger;fre" gives eng, ger and fre; the blank after
  // the comma finds nothing collected and adds nothing.
  for (char c : text + ",") {
    if (c == ',' || c == ';' || c == ' ') {
      if (!current.empty()) tokens.push_back(current);
      current.clear();
    } else {
      current += c;
    }
  }
  return tokens;
}

std::list<std::string> SubtitleSelectorTokens(int mode, const std::list<std::string>& subLanguages,
                                              const std::list<std::string>& audioLanguages,
                                              const std::string& advanced) {
  std::list<std::string> tokens;
  if (mode == 1 || mode == 2) {
    // Without subtitle languages the audio languages stand in. In mode 2 a borrowed language asks
    // for forced before default tracks, while a chosen one asks for default and then for anything
    // matching "!h".
    const bool borrowed = subLanguages.empty();
    const std::list<std::string>& languages = borrowed ? audioLanguages : subLanguages;
    for (const std::string& lang : languages) {
      if (mode == 1) {
        tokens.push_back("*:" + lang + "|f");
      } else if (borrowed) {
        tokens.push_back("*:" + lang + "|f");
        tokens.push_back("*:" + lang + "|d");
      } else {
        tokens.push_back("*:" + lang + "|d");
        tokens.push_back("*:" + lang + "|!h");
      }
    }
    // Any language is tried only after all the listed ones.
    tokens.push_back("*:*|f");
    if (mode == 2) tokens.push_back("*:*|d");
  } else if (mode == 3) {
    tokens = SplitLanguageList(advanced);
  }
  // Ends the list in every mode; for mode 0 it is the only token.
  tokens.push_back("*:off");
  return tokens;
}

namespace {
// A "*" or a run of letters at pos; its length, 0 when neither.
std::size_t WordAt(const std::string& t, std::size_t pos) {
  if (pos >= t.size()) return 0;
  if (t[pos] == '*') return 1;
  std::size_t n = 0;
  while (pos + n < t.size() && std::isalpha(static_cast<unsigned char>(t[pos + n]))) ++n;
  return n;
}

struct TokenMatch {
  std::string audio, subtitle, letters, track;
  bool complement = false;
};

// The first match anywhere in the token of [audio ":"] subtitle ["|" ["!"] letters of fdnh] ["@" track], where a
// language is "*" or letters and the track runs to the next separator.
bool MatchToken(const std::string& t, TokenMatch* m) {
  // Characters that cannot begin a language are skipped, so "1eng" matches from its second
  // character.
  for (std::size_t start = 0; start < t.size(); ++start) {
    const std::size_t first = WordAt(t, start);
    if (first == 0) continue;
    std::size_t pos = start;
    *m = TokenMatch{};
    const std::size_t second = first ? WordAt(t, start + first + 1) : 0;
    // Without a full "word:word" the first word is the subtitle language, and audio stays empty.
    if (start + first < t.size() && t[start + first] == ':' && second != 0) {
      m->audio = t.substr(start, first);
      m->subtitle = t.substr(start + first + 1, second);
      pos = start + first + 1 + second;
    } else {
      m->subtitle = t.substr(start, first);
      pos = start + first;
    }
    if (pos < t.size() && t[pos] == '|') {
      std::size_t p = pos + 1;
      const bool bang = p < t.size() && t[p] == '!';
      if (bang) ++p;
      std::size_t n = 0;
      while (p + n < t.size() && std::string("fdnh").find(t[p + n]) != std::string::npos) ++n;
      // A bar without valid letters is not consumed: pos stays on it, so no track name is read
      // after it.
      if (n > 0) {
        m->complement = bang;
        m->letters = t.substr(p, n);
        pos = p + n;
      }
    }
    if (pos < t.size() && t[pos] == '@') {
      std::size_t n = 0;
      while (pos + 1 + n < t.size() && std::string(",; ").find(t[pos + 1 + n]) == std::string::npos) ++n;
      if (n > 0) m->track = t.substr(pos + 1, n);
    }
    return true;
  }
  return false;
}
}  // namespace

std::list<SubtitleSelector> ParseSubtitleSelectors(const std::list<std::string>& tokens, int mode) {
  std::list<SubtitleSelector> selectors;
  for (const std::string& token : tokens) {
    TokenMatch m;
    if (!MatchToken(token, &m)) continue;
    SubtitleSelector s;
    s.audioLanguage = m.audio.empty() ? "*" : NormalizeLanguage(m.audio);
    s.subtitleLanguage = NormalizeLanguage(m.subtitle);
    if (!m.letters.empty()) {
      for (char c : m.letters) s.flags |= c == 'd' ? 0x1 : c == 'f' ? 0x2 : c == 'n' ? 0x4 : 0x8;
      // 0x80 admits the forced pseudo stream. In mode 2 it comes with "d" for any language, so
      // "*:*|d" gives 0x81; in the other modes it comes with "f", so "*:eng|f" gives 0x82.
      if (mode == 2) {
        if (s.subtitleLanguage == "*" && (s.flags & 0x1)) s.flags |= 0x80;
      } else if (s.flags & 0x2) {
        s.flags |= 0x80;
      }
      // Inverted after 0x80 was added, so in mode 3 "!f" turns 0x82 into 0x7D and shuts out the
      // forced pseudo stream too. "!h" turns 0x8 into 0xF7.
      if (m.complement) s.flags = ~s.flags & 0xFF;
    }
    s.trackNameMatch = m.track;
    selectors.push_back(std::move(s));
  }
  return selectors;
}
