// Text of raw controller bytes: one elementary value by type id and radix, the operand a pointer value
// points at, and the subscripts of an array element. Values are read least significant byte first.
#pragma once

#include <cstddef>
#include <cstdint>

// Radixes of a value display (3 bits of a watch row, or a watch's format).
constexpr int kRadixDefault = 0, kRadixChar = 1, kRadixBinary = 2, kRadixHex = 3, kRadixSigned = 4,
              kRadixUnsigned = 5;

// Selectors 0 to 18 are the display types of FormatCommValue; the time types follow.
constexpr int kSelectorChar = 0, kSelectorTime = 20, kSelectorDate = 21, kSelectorTimeOfDay = 22,
              kSelectorDateAndTime = 23;

// The least room FormatPlcValue needs besides the characters of a char display (count + 3).
constexpr std::size_t kPlcValueTextMin = 82;

// The selector of a type id (2 to 21) in a radix; -1 when the pair has no text (BOOL and POINTER have their
// own texts, type 0 and structures none).
int GetPlcValueSelector(int typeId, int radix);

// Writes one value and returns the length of its text, which is terminated. out holds at least
// kPlcValueTextMin bytes, and count + 3 for a char display. count: the characters of a char display
// (at most 4 for POINTER) and the precision of LREAL. POINTER values are mapped to operands with the
// central-unit type of the controller object; pointerRecord, the symbol-manager record of the pointer's
// declaration, gives the operand its width letter (0: none at hand, no letter). It is a parameter of its
// own so that the usual count of 1 never names record 1.
int FormatPlcValue(char* out, const void* data, int typeId, int radix, bool prefix, bool freeFormat,
                   int count, int pointerRecord = 0);

// The operand that a flat register address points at, as "%R10", "%RW10" or "%R10.3" (a bit address past
// the 'R' area), on a central-unit type (0 to 7). Returns 0 and writes nothing when the value lies outside
// the areas or the type is unknown (-1). out holds at least 32 bytes.
int FormatPointerValue(char* out, std::uint32_t value, int symbolRecord, int cuType);

// The width letter of the operand that a pointer declaration points at ('W', 'L', 'Q', 'F', 'D'), or 0
// for byte-sized and bit targets, and when the symbol manager has no such record.
char GetPointerWidthLetter(int symbolRecord);

// Reads the bounds that close a row name ("a [1..3,0..9]") into bounds (pairs low, high; [8] the
// dimension count, at most 4). False when the name ends with no readable bounds.
bool ParseBoundsText(const char* name, std::int32_t bounds[9]);

// The subscripts of element `element` of an array whose name closes with its bounds, as " [2,3]"; without
// readable bounds " [element]". bounds (may be null) receives what ParseBoundsText read, dimension count
// 0 when nothing. Returns the length; the text is cut to size - 1 and terminated.
int FormatIndexText(char* out, std::size_t size, const char* name, std::uint32_t element,
                    std::int32_t* bounds);
