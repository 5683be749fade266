// Result codes of the symbol manager. Success results are 0 or a non-negative record index; the
// failures are interface-specific HRESULTs whose texts are messages 10701 to 10716.
#pragma once

#include "platform/com/HResult.h"

// The codes run without a gap up to 0xC0040010, and GetSymbMngrMessageId depends on that: a new
// code belongs at the end, together with a higher upper bound there and a message text. Each has
// the top bit set and so is negative as an HRESULT, which keeps it apart from a record index.
constexpr HRESULT SM_E_INVALID_ID = platform::detail::Hr(0xC0040001);
constexpr HRESULT SM_E_NAME_NOT_FOUND = platform::detail::Hr(0xC0040002);
constexpr HRESULT SM_E_UNEXPECTED_CURRENT_TABLE = platform::detail::Hr(0xC0040003);
constexpr HRESULT SM_E_NAME_EXPECTED = platform::detail::Hr(0xC0040004);
constexpr HRESULT SM_E_DIMENSION_EXPECTED = platform::detail::Hr(0xC0040005);
constexpr HRESULT SM_E_NO_DIMENSION = platform::detail::Hr(0xC0040006);
constexpr HRESULT SM_E_INVALID_TABLE = platform::detail::Hr(0xC0040007);
constexpr HRESULT SM_E_NAME_EXISTS = platform::detail::Hr(0xC0040008);
constexpr HRESULT SM_E_MEMBER_EXISTS = platform::detail::Hr(0xC0040009);
constexpr HRESULT SM_E_TYPE_NOT_FOUND = platform::detail::Hr(0xC004000A);
constexpr HRESULT SM_E_ONLY_INSTANCE_ABSOLUTE = platform::detail::Hr(0xC004000B);
constexpr HRESULT SM_E_TOO_DEEP_NESTING = platform::detail::Hr(0xC004000C);
constexpr HRESULT SM_E_DIRECT_NOT_INSTANTIABLE = platform::detail::Hr(0xC004000D);
constexpr HRESULT SM_E_NOT_INSTANTIABLE = platform::detail::Hr(0xC004000E);
constexpr HRESULT SM_E_ALIAS_NOT_HERE = platform::detail::Hr(0xC004000F);
constexpr HRESULT SM_E_ALIAS_EXPECTED = platform::detail::Hr(0xC0040010);

constexpr int SM_FIRST_MESSAGE_ID = 10701;

// The message id of a symbol-manager code (10701 for 0xC0040001 ... 10716 for 0xC0040010), else 0.
constexpr int GetSymbMngrMessageId(HRESULT code) {
    // Compared as unsigned so that the bounds read as written. SM_E_TYPE_NOT_FOUND, 0xC004000A,
    // lies 9 above the first code and gives 10701 + 9 = 10710.
    const auto v = static_cast<std::uint32_t>(code);
    return v >= 0xC0040001u && v <= 0xC0040010u ? SM_FIRST_MESSAGE_ID + static_cast<int>(v - 0xC0040001u) : 0;
}

// Record flags (word 17).
constexpr int SM_FLAG_RETAIN = 0x1;
// Each flag is a single bit of its own, so flags combine with OR: a retained global has 0x200001.
constexpr int SM_FLAG_CONSTANT = 0x2;
constexpr int SM_FLAG_TABLE_AREA = 0x200;
constexpr int SM_FLAG_SYSTEM_FUNCTION = 0x8000;
constexpr int SM_FLAG_GLOBAL = 0x200000;
constexpr int SM_FLAG_HAS_DIMENSIONS = 0x400000;
constexpr int SM_FLAG_ELEMENT_SUBRANGE = 0x1000000;

// Record kinds (word 0).
enum KvSymbolKind {
    // The root's kind is negative, which leaves 0 free for a plain declaration.
    skRoot = -1,
    skDeclaration = 0,
    skInstance = 1,
    skAbsoluteInstance = 2,
    skDirectVariable = 3,
    skExternal = 4,
    skEnumValue = 5,
    skStructMember = 6,
    skAlias = 7,
};

// Type classes (word 1).
enum KvSymbolClass {
    scNone = -1,
    scProgram = 1,
    scFunction = 2,
    scFunctionBlock = 3,
    scAccessPath = 4,
    scSimple = 5,
    scSubrange = 6,
    // ResolveTypeName ends its walk along type names at a record of this class.
    scEnumeration = 7,
    scArray = 8,
    scStructure = 9,
};
