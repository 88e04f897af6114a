#pragma once

#include <string>

// A song or album title stripped of what would spoil a web search for it:
// dashes and underscores become blanks, bracketed and parenthesised
// decorations ("[Live]", "(Remastered 2011)") go, commas become blanks, double
// blanks are halved once from left to right, and the ends are trimmed.
std::string cleanSongTitle(const std::string& title);
