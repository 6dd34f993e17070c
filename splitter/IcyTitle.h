#pragma once
// The song title of an ICY radio stream's metadata block ("StreamTitle='Artist - Song';...").
#include <string>

// True with the title when the block has a non-empty one. The block comes from a remote server: only
// "StreamTitle=" counts, and nothing is read past the block's end.
bool ParseIcyStreamTitle(const std::string& block, std::string* title);
