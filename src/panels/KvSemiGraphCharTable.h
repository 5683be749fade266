// The table of the character dialog: all 256 codes in 8 lines of 32, line and column from 1.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

inline constexpr int SemiGraphTableLines = 8;
inline constexpr int SemiGraphTableColumns = 32;

// The table's lines; the cell of code 0 holds a space.
std::vector<std::string> SemiGraphCharTableLines();
// The code at a cell; codes 0 and 9 (and a cell outside the table) give a space.
std::uint8_t SemiGraphCharAt(int line, int column);
// The cell of a code.
void SemiGraphCharCell(std::uint8_t code, int& line, int& column);
// "Znak: $XX = n" for the code at a cell.
std::string SemiGraphCharStatusText(int line, int column);
