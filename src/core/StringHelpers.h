#pragma once

#include <string>
#include <vector>

// Cuts text at every separator. The result has one element more than the text
// has separators, empty ones included; the comparison is byte-wise.
std::vector<std::string> splitString(const std::string& text, char separator);
