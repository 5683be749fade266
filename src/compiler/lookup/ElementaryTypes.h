#pragma once

#include <cstdint>

// Size classes of the structure walker.
enum SizeClass {
    SC_UNKNOWN = 0,     // not an elementary type name
    SC_END = 1,         // end of the text or of the structure
    SC_SELF = 2,        // a structure that contains itself
    SC_BAD_DIM = 3,     // dimension did not evaluate, was 0, or "]" missing
    SC_DIM_NOT_ALLOWED = 4,
    SC_START = 5,       // structure walker at its start
    SC_NESTED = 6,      // nested structure member
    SC_BIT = 7,
    SC_BYTE = 8,
    SC_WORD = 9,
    SC_LONG = 10,
    SC_FLOAT = 11,
    SC_QWORD = 12,
    SC_DOUBLE = 13,
};

inline bool IsElementaryClass(int sizeClass) { return sizeClass >= SC_BIT && sizeClass <= SC_DOUBLE; }

int GetElementaryTypeSize(int typeId);   // -1 for an unknown id
int GetTypeSizeClass(int typeId);        // 0 for an unknown id
int GetSizeClassSize(int sizeClass);     // -1 for classes 0 to 6

// The type-name table: the IEC part (BOOL .. DT), the names after DT, then the assembler part.
struct TypeNameEntry {
    const char* name;
    int id;
};
int GetTypeNameTableSize();
const TypeNameEntry& GetTypeNameEntry(int index);
int GetTypeNameAssemblerStart(); // index of BIT
int GetTypeNameAfterDtStart();   // index of STRING, the first entry after DT

const char* GetTypeNameOfId(bool iec, int typeId);
const char* GetWidthKeyword(int typeId);

// Reads an elementary type with optional dimensions at pos. Returns a size class.
int ParseElementaryType(const char*& pos, int& itemCount, int& typeId, bool& widthName, bool requireSeparator,
                        bool evaluateDimensions);
// A run of "[" expression "]"; product of the values (1 when none). Returns 0 or a message id.
int ParseIndexList(const char*& pos, int& product, bool& present);
// The same run, each subscript kept (at most max stored; count is how many were written). Returns 0 or
// a message id.
constexpr int kMaxSubscripts = 8;
int ParseSubscriptList(const char*& pos, int32_t* subscripts, int max, int& count);
// The dimensions of a declared type text ("INT[3][4]"): their lengths (at most max stored) and count.
int ParseDimensionLengths(const char* typeText, int32_t* lengths, int max);
// After blanks, the keyword exactly; with wholeWord it must end there. pos moves past it.
bool MatchKeyword(const char*& pos, const char* keyword, bool wholeWord);

// Array bounds of a symbol-manager record: four pairs (low, high) and the number of dimensions.
int GetArrayDimLength(const int32_t bounds[9], int dimension);
int GetArrayDimStride(const int32_t bounds[9], int dimension, bool bitPacked);
int GetBitArrayByteSize(const int32_t bounds[9]);
int GetBitArrayElementOffset(const int32_t bounds[9], int index, int& bit);
