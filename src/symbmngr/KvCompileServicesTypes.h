// The enumerations and records of the compile services interfaces, with the values the translators
// are built against. Flags are the variable flags of the same type library.
#pragma once

#include "platform/win/WinTypes.h"

#include <cstdint>

// The fixed 32-bit base gives this and the enumerations below the same size on both sides of an
// interface call.
enum tagEnumDefDecl : std::int32_t {
    ddDeclareType = -2,
    ddExternalInstance = -1,
    ddDefineGlobal = 0,
    ddDefineInstance = 1,
    ddAlias = 2,
};

enum tagEnumSymbolType : std::int32_t {
    stNotInit = -1,
    stTypeDeclaration = 0,
    stVarAutoInstance = 1,
    stVarAbsInstance = 2,
    stVarDirectAccess = 3,
    stVarExternal = 4,
    stEnumItem = 5,
    stStructMember = 6,
    stAlias = 7,
};

// The class of a declaration, separate from its symbol type: a variable and a type declaration can
// both be ptArray. The header generator chooses its output form by this value.
enum tagEnumParamType : std::int32_t {
    ptNotUsed = -1,
    ptResource = 0,
    ptProgram = 1,
    ptFunction = 2,
    ptFunctionBlock = 3,
    ptVarAccess = 4,
    ptSimple = 5,
    ptSubrange = 6,
    ptEnumeration = 7,
    ptArray = 8,
    ptStructure = 9,
};

enum tagEnumPrimitiveType : std::int32_t {
    prtNotPrimitiveType = 0,
    prtBOOL = 1,
    prtSINT = 2,
    prtINT = 3,
    prtDINT = 4,
    prtLINT = 5,
    prtUSINT = 6,
    prtUINT = 7,
    prtUDINT = 8,
    prtULINT = 9,
    prtANY_INT = 10,
    prtREAL = 11,
    prtLREAL = 12,
    prtANY_REAL = 13,
    prtANY_NUM = 14,
    prtTIME = 15,
    prtDATE = 16,
    prtTIME_OF_DAY = 17,
    prtDATE_AND_TIME = 18,
    prtANY_DATE = 19,
    prtSTRING = 20,
    prtBYTE = 21,
    prtWORD = 22,
    prtDWORD = 23,
    prtLWORD = 24,
    prtANY_BIT = 25,
    prtLABEL = 26,
    prt_ANY = 27,
    // Has to stay last: the values run from 0 to 27 without gaps, so it equals their number, 28.
    prtTypeCount = 28,
};

enum tagEnumCpmType : std::int32_t {
    cpmTypeUnknown = -1,
    cpm380A = 0,
    cpm380S = 1,
    cpm380M = 2,
    cpm380E = 3,
    cpm380D = 4,
    cpm380B = 5,
    cpm240C = 6,
    cpm240G = 7,
};

// Numbered differently from tagEnumParamType: a function block is 2 here and 3 there, a function 3
// here and 2 there. A plain cast between the two would swap them.
enum tagEnumPouType : std::int32_t {
    PT_CONFIGURATION = 0,
    PT_PROGRAM = 1,
    PT_FNBLOCK = 2,
    PT_FUNCTION = 3,
    PT_GLOBAL = 4,
    PT_EXTERN = 5,
    PT_FUNCTION_SYS = 6,
};

enum tagEnumVariableFlags : std::uint32_t {
    // Zero, so it cannot be tested with a bitwise AND; it only means that no bit is set.
    VF_NOTLOCAL = 0,
    VF_RETENTIVE = 0x1,
    VF_CONST = 0x2,
    VF_INPUT = 0x4,
    VF_OUTPUT = 0x8,
    // Both direction bits together, 0x4 | 0x8. A test for a nonzero AND also matches a pure input
    // or output, so compare the masked value with 0xC.
    VF_INOUT = 0xC,
    // The same value as VF_INOUT, so the flags alone cannot tell the two apart.
    VF_POINTER = 0xC,
    VF_F_EDGE = 0x10,
    VF_R_EDGE = 0x20,
    VF_KORFILE = 0x40,
    VF_PUBLIC = 0x80,
    VF_ASMACRO = 0x100,
    VF_USETABLE = 0x200,
    VF_READ_ONLY = 0x400,
    VF_READ_WRITE = 0x800,
    VF_REQUIRE_EXTERN = 0x1000,
    VF_R_OFFS = 0x2000,
    VF_ABSADDRESS = 0x4000,
    VF_SYS_FUNC = 0x8000,
    VF_INITIALISED = 0x10000,
    VF_COMMENT = 0x40000,
    VF_USI = 0x100000,
    VF_GLOBAL = 0x200000,
    VF_IS_ARRAY = 0x400000,
    VF_IS_USED = 0x800000,
    VF_ARRAY_OF_SUBR = 0x1000000,
    VF_TEMP = 0x2000000,
    // Combines VF_TEMP, VF_INPUT and VF_OUTPUT: 0x2000000 | 0x4 | 0x8.
    VF_LOCALMASK = 0x200000C,
    VF_PUBLIC_IN = 0x4000000,
    VF_PUBLIC_OUT = 0x8000000,
    VF_PTR_TO = 0x10000000,
    VF_USE_ABSOLUTE = 0x20000000,
};

struct tagKvSubrangeDescription {
    std::int32_t Low;
    std::int32_t High;
};

// The texts and range pairs are symbol-text handles (ISymbolMngrText), never addresses; 0 stands
// for an absent text or a range past the count.
struct tagKvSymbolInfoStr {
    tagEnumSymbolType SymbolType;
    tagEnumParamType ParamType;
    ULONG Flags;
    tagEnumPrimitiveType TypeId;
    std::int32_t DefFile;
    std::int32_t DefLine;
    ULONG constlpszAnswerStrings[8];
    // May be larger than the three handles that follow; the full list then comes from
    // ISymbolMngrGet::GetSymbolRanges.
    std::int32_t RangeCount;
    ULONG pRanges[3];
};
static_assert(sizeof(tagKvSubrangeDescription) == 8);
// Six 4-byte fields, eight text handles, the count and three range handles make 24 + 32 + 4 + 12 =
// 72. This holds only while ULONG is 4 bytes wide, so a wider one stops the build here.
static_assert(sizeof(tagKvSymbolInfoStr) == 72);

// Slots of tagKvSymbolInfoStr::constlpszAnswerStrings (slot 6 is always 0).
enum KvAnswerSlot {
    asName = 0,
    asTypeName = 1,
    asAbsAddress = 2,
    asInitValue = 3,
    asComment = 4,
    asFileName = 5,
    asAsmName = 7,
};
