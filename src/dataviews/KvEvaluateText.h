// What the evaluate/modify dialog shows and writes, apart from its window: a constant expression's
// result, the radix lines of a single value, a new value's bytes by type, and the histories.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// Histories keep this many entries, the newest first.
constexpr std::size_t kEvaluateHistorySize = 16;

// Puts text at the top of the history (once) and cuts it to kEvaluateHistorySize.
void PushEvaluateHistory(std::vector<std::string>& history, const std::string& text);

// The upper-cased expression with its compiler symbols expanded (whole, however long), when it then
// reads as a constant expression: true and its value as "%.8lg". false for anything that names the
// controller's memory.
bool EvaluateConstantText(const std::string& expression, std::string& line);

// The radixes a single value is shown in, from the highest down (numbering of FormatPlcValue): BYTE 4..1,
// from 5 with its top bit; WORD, DWORD, LWORD 4..2, from 5 with the top bit; any other type only 0.
std::vector<int> EvaluateRadixes(int typeId, const std::uint8_t* data);

// The result lines of a single value read into data (at least 8 bytes for the numeric types).
// bitMask: the bit of a BOOL in data[0]; pointerRecord: the declaration record of a POINTER.
std::vector<std::string> EvaluateValueLines(int typeId, const std::uint8_t* data, std::uint8_t bitMask,
                                            int pointerRecord);

// A new value's bytes for a type: 0 and size set (0 for type 0 or above 21: nothing to write), or the
// parser's message id. A value wider than the type keeps its low bytes.
int EncodeEvaluateValue(int typeId, const std::string& text, std::uint8_t out[8], int& size);
