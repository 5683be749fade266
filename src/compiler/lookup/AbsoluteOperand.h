#pragma once

#include <cstdint>

// A parsed absolute operand: R100, RW100, X3.2, and in IEC projects or after "%" the "%" forms.
struct ParsedAbsOperand {
    char area = 0;
    char width = 0;          // 0 when none
    uint16_t address = 0xFFFF; // 0xFFFF: not set
    uint8_t bit = 255;       // 255: none
};

// True when the text starts with an absolute operand of the project's kind.
bool ParseAbsoluteOperand(const char* text, ParsedAbsOperand* result);

// Index modes of ParseDirectOperand: an index suffix may follow the address (1), the bit (2) or both.
enum { DIRECT_INDEX_NONE = 0, DIRECT_INDEX_ADDRESS = 1, DIRECT_INDEX_BIT = 2, DIRECT_INDEX_BOTH = 3 };

// "%" operand at pos (advanced). Returns 0 or a message id (2029, 2031, 2058). address is a byte
// address, bit -1 when none, sizeClass 7 to 13. On 2058 pos stands where the text went wrong.
int ParseDirectOperand(const char*& pos, bool evaluate, int indexMode, int& bit, int& address, int& sizeClass,
                       char& area, bool splitBits);

// Optional "[" expression "]" after blanks. Returns 0 or a message id; index 0 when there is none.
int ParseIndexSuffix(const char*& pos, int& index);

// Element size of a width letter: D 8, F 4, L 4, Q 8, W 2, none 1.
int GetWidthSize(char width);
// Width letter of a size class (9..13: W L F Q D), 0 for the others.
char GetSizeClassWidthLetter(int sizeClass);
