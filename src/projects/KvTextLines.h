// Texts as lists of lines: read with CR LF, LF or CR line ends, written with CR LF.
#pragma once

#include <string>
#include <vector>

std::vector<std::string> SplitTextLines(const std::string& text);
std::string JoinTextLines(const std::vector<std::string>& lines);
// The whole file through the file layer; false when it cannot be read.
bool ReadTextFile(const std::string& path, std::string& text);
