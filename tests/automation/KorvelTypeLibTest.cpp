// The type library "Korvel" as the generated headers and image give it: every enumeration value,
// the records' sizes and offsets, the library, its coclasses and interfaces.
#include "automation/KorvelTypeLibImage.h"
#include "automation/KorvelLocalTypeLibImage.h"
#include "platform/com/ComStandInTypeLibImage.h"
#include "platform/com/HResult.h"
#include "platform/com/TypeInfo.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

using namespace platform::typelib;

// The entry of that name in one of the image's tables.
template <class T> const T* Find(const T* items, int count, const char* name) {
    // Compares the texts, not the pointers, and gives the first match. A name that is missing
    // gives null, so callers assert on the result before they use it. The template serves any
    // table whose entries have a name: enumerations, members, records, fields, methods and
    // parameters.
    for (int i = 0; i < count; ++i)
        if (std::strcmp(items[i].name, name) == 0)
            return &items[i];
    return nullptr;
}

// The pointer leads into the image's own table, so subtracting the start of the table gives the
// enumeration's index. The first test below counts its members that way.
const EnumInfo* FindEnum(const LibraryInfo& lib, const char* name) {
    return Find(lib.enums, lib.enumCount, name);
}
const RecordInfo* FindRecord(const LibraryInfo& lib, const char* name) {
    return Find(lib.records, lib.recordCount, name);
}
const InterfaceInfo* FindInterface(const LibraryInfo& lib, const char* name) {
    return Find(lib.interfaces, lib.interfaceCount, name);
}
const CoclassInfo* FindCoclass(const LibraryInfo& lib, const char* name) {
    return Find(lib.coclasses, lib.coclassCount, name);
}

// One row ties three sources together: the enumerator the compiler sees, the entry in the image,
// and a number written out by hand. Header and image could change together unnoticed if they were
// compared just with each other.
struct EnumCase {
    const char* enumName;
    const char* member;
    // Wide enough for negative members such as -2 as well as for unsigned flags such as 536870912,
    // so one comparison works for both kinds.
    long long headerValue;
    long long expected;
};

// Every member of every enumeration, with the value the translators and plug-ins are built against.
const EnumCase kEnumCases[] = {
    {"tagEnumVaskSystem", "tsSystemUnknown", tsSystemUnknown, -1},
    {"tagEnumVaskSystem", "tsRX105", tsRX105, 0},
    {"tagEnumVaskSystem", "tsRX115", tsRX115, 1},
    {"tagEnumVaskSystem", "tsRX125", tsRX125, 2},
    {"tagEnumVaskSystem", "tsRX135", tsRX135, 3},
    {"tagEnumVaskSystem", "tsQL380", tsQL380, 10},
    {"tagEnumVaskSystem", "tsLM210", tsLM210, 11},
    {"tagEnumVaskSystem", "tsLM220", tsLM220, 12},
    {"tagEnumVaskSystem", "tsLM230", tsLM230, 13},
    {"tagEnumVaskSystem", "tsLM240", tsLM240, 14},
    {"tagEnumVaskSystem", "tsLM250", tsLM250, 15},
    {"tagEnumVaskSystem", "tsLM235", tsLM235, 16},
    {"tagEnumVaskSystem", "tsAll", tsAll, 100},
    {"tagEnumCpmType", "cpmTypeUnknown", cpmTypeUnknown, -1},
    {"tagEnumCpmType", "cpm380A", cpm380A, 0},
    {"tagEnumCpmType", "cpm380S", cpm380S, 1},
    {"tagEnumCpmType", "cpm380M", cpm380M, 2},
    {"tagEnumCpmType", "cpm380E", cpm380E, 3},
    {"tagEnumCpmType", "cpm380D", cpm380D, 4},
    {"tagEnumCpmType", "cpm380B", cpm380B, 5},
    {"tagEnumCpmType", "cpm240C", cpm240C, 6},
    {"tagEnumCpmType", "cpm240G", cpm240G, 7},
    {"tagEnumPlcConnection", "plcConNone", plcConNone, -1},
    {"tagEnumPlcConnection", "plcConSerialLine", plcConSerialLine, 0},
    {"tagEnumPlcConnection", "plcConUSB", plcConUSB, 1},
    {"tagEnumPlcConnection", "plcConEthernet", plcConEthernet, 2},
    {"tagEnumPlcConnection", "plcConSimul", plcConSimul, 3},
    {"tagEnumPlcConnection", "plcConRemote", plcConRemote, 4},
    {"tagEnumPlcConnection", "plcConRealisedOther", plcConRealisedOther, 5},
    {"tagEnumPlcRunType", "plcRunWarm", plcRunWarm, 0},
    {"tagEnumPlcRunType", "plcRunCold", plcRunCold, 1},
    {"tagEnumPlcRunType", "plcRunNone", plcRunNone, 2},
    {"TKvMenuIndex", "miFile", miFile, 0},
    {"TKvMenuIndex", "miEdit", miEdit, 1},
    {"TKvMenuIndex", "miSearch", miSearch, 2},
    {"TKvMenuIndex", "miView", miView, 3},
    {"TKvMenuIndex", "miProject", miProject, 4},
    {"TKvMenuIndex", "miProgram", miProgram, 5},
    {"TKvMenuIndex", "miControl", miControl, 6},
    {"TKvMenuIndex", "miDebug", miDebug, 7},
    {"TKvMenuIndex", "miTools", miTools, 8},
    {"TKvMenuIndex", "miHelp", miHelp, 9},
    {"TKvMenuIndex", "miFileNew", miFileNew, 10},
    {"TKvMenuIndex", "miViewOther", miViewOther, 11},
    {"TKvToolbarIndex", "tiStandard", tiStandard, 0},
    {"TKvToolbarIndex", "tiView", tiView, 1},
    {"TKvToolbarIndex", "tiDebug", tiDebug, 2},
    {"TKvToolbarIndex", "tiWindows", tiWindows, 3},
    {"TKvToolbarIndex", "tiComponentPalette", tiComponentPalette, 4},
    {"TKvToolbarIndex", "tiDebugContext", tiDebugContext, 5},
    {"EnumDockPosition", "dpUndocked", dpUndocked, 0},
    {"EnumDockPosition", "dpCenter", dpCenter, 1},
    {"EnumDockPosition", "dpLeft", dpLeft, 2},
    {"EnumDockPosition", "dpRight", dpRight, 3},
    {"EnumDockPosition", "dpBottom", dpBottom, 4},
    {"SyntaxHighlightingProperties", "fepNoSyntaxHighlight", fepNoSyntaxHighlight, 0},
    {"SyntaxHighlightingProperties", "fepIECDeclarations", fepIECDeclarations, 1},
    {"SyntaxHighlightingProperties", "fepIECStdFuncs", fepIECStdFuncs, 2},
    {"SyntaxHighlightingProperties", "fepTarnKeywords", fepTarnKeywords, 4},
    {"SyntaxHighlightingProperties", "fepTarnInstructions", fepTarnInstructions, 8},
    {"SyntaxHighlightingProperties", "fepOwnReservedWords", fepOwnReservedWords, 16},
    {"SyntaxHighlightingProperties", "fepAsmComments", fepAsmComments, 32},
    {"ProjectFileProperties", "pfpNone", pfpNone, 0},
    {"ProjectFileProperties", "pfpMachineGenerated", pfpMachineGenerated, 1},
    {"ProjectFileProperties", "pfpGoesToLibrary", pfpGoesToLibrary, 2},
    {"tagEnumDefDecl", "ddDeclareType", ddDeclareType, -2},
    {"tagEnumDefDecl", "ddExternalInstance", ddExternalInstance, -1},
    {"tagEnumDefDecl", "ddDefineGlobal", ddDefineGlobal, 0},
    {"tagEnumDefDecl", "ddDefineInstance", ddDefineInstance, 1},
    {"tagEnumDefDecl", "ddAlias", ddAlias, 2},
    {"tagEnumSymbolType", "stNotInit", stNotInit, -1},
    {"tagEnumSymbolType", "stTypeDeclaration", stTypeDeclaration, 0},
    {"tagEnumSymbolType", "stVarAutoInstance", stVarAutoInstance, 1},
    {"tagEnumSymbolType", "stVarAbsInstance", stVarAbsInstance, 2},
    {"tagEnumSymbolType", "stVarDirectAccess", stVarDirectAccess, 3},
    {"tagEnumSymbolType", "stVarExternal", stVarExternal, 4},
    {"tagEnumSymbolType", "stEnumItem", stEnumItem, 5},
    {"tagEnumSymbolType", "stStructMember", stStructMember, 6},
    {"tagEnumSymbolType", "stAlias", stAlias, 7},
    {"tagEnumParamType", "ptNotUsed", ptNotUsed, -1},
    {"tagEnumParamType", "ptResource", ptResource, 0},
    {"tagEnumParamType", "ptProgram", ptProgram, 1},
    {"tagEnumParamType", "ptFunction", ptFunction, 2},
    {"tagEnumParamType", "ptFunctionBlock", ptFunctionBlock, 3},
    {"tagEnumParamType", "ptVarAccess", ptVarAccess, 4},
    {"tagEnumParamType", "ptSimple", ptSimple, 5},
    {"tagEnumParamType", "ptSubrange", ptSubrange, 6},
    {"tagEnumParamType", "ptEnumeration", ptEnumeration, 7},
    {"tagEnumParamType", "ptArray", ptArray, 8},
    {"tagEnumParamType", "ptStructure", ptStructure, 9},
    {"tagEnumPrimitiveType", "prtNotPrimitiveType", prtNotPrimitiveType, 0},
    {"tagEnumPrimitiveType", "prtBOOL", prtBOOL, 1},
    {"tagEnumPrimitiveType", "prtSINT", prtSINT, 2},
    {"tagEnumPrimitiveType", "prtINT", prtINT, 3},
    {"tagEnumPrimitiveType", "prtDINT", prtDINT, 4},
    {"tagEnumPrimitiveType", "prtLINT", prtLINT, 5},
    {"tagEnumPrimitiveType", "prtUSINT", prtUSINT, 6},
    {"tagEnumPrimitiveType", "prtUINT", prtUINT, 7},
    {"tagEnumPrimitiveType", "prtUDINT", prtUDINT, 8},
    {"tagEnumPrimitiveType", "prtULINT", prtULINT, 9},
    {"tagEnumPrimitiveType", "prtANY_INT", prtANY_INT, 10},
    {"tagEnumPrimitiveType", "prtREAL", prtREAL, 11},
    {"tagEnumPrimitiveType", "prtLREAL", prtLREAL, 12},
    {"tagEnumPrimitiveType", "prtANY_REAL", prtANY_REAL, 13},
    {"tagEnumPrimitiveType", "prtANY_NUM", prtANY_NUM, 14},
    {"tagEnumPrimitiveType", "prtTIME", prtTIME, 15},
    {"tagEnumPrimitiveType", "prtDATE", prtDATE, 16},
    {"tagEnumPrimitiveType", "prtTIME_OF_DAY", prtTIME_OF_DAY, 17},
    {"tagEnumPrimitiveType", "prtDATE_AND_TIME", prtDATE_AND_TIME, 18},
    {"tagEnumPrimitiveType", "prtANY_DATE", prtANY_DATE, 19},
    {"tagEnumPrimitiveType", "prtSTRING", prtSTRING, 20},
    {"tagEnumPrimitiveType", "prtBYTE", prtBYTE, 21},
    {"tagEnumPrimitiveType", "prtWORD", prtWORD, 22},
    {"tagEnumPrimitiveType", "prtDWORD", prtDWORD, 23},
    {"tagEnumPrimitiveType", "prtLWORD", prtLWORD, 24},
    {"tagEnumPrimitiveType", "prtANY_BIT", prtANY_BIT, 25},
    {"tagEnumPrimitiveType", "prtLABEL", prtLABEL, 26},
    {"tagEnumPrimitiveType", "prt_ANY", prt_ANY, 27},
    {"tagEnumPrimitiveType", "prtTypeCount", prtTypeCount, 28},
    {"tagEnumPouType", "PT_CONFIGURATION", PT_CONFIGURATION, 0},
    {"tagEnumPouType", "PT_PROGRAM", PT_PROGRAM, 1},
    {"tagEnumPouType", "PT_FNBLOCK", PT_FNBLOCK, 2},
    {"tagEnumPouType", "PT_FUNCTION", PT_FUNCTION, 3},
    {"tagEnumPouType", "PT_GLOBAL", PT_GLOBAL, 4},
    {"tagEnumPouType", "PT_EXTERN", PT_EXTERN, 5},
    {"tagEnumPouType", "PT_FUNCTION_SYS", PT_FUNCTION_SYS, 6},
    {"tagEnumPlcMode", "epmError", epmError, -1},
    {"tagEnumPlcMode", "epmHalt", epmHalt, 0},
    {"tagEnumPlcMode", "epmRun", epmRun, 1},
    {"tagEnumPlcMode", "epmDoNotComm", epmDoNotComm, 2},
    {"tagEnumVariableFlags", "VF_RETENTIVE", VF_RETENTIVE, 1},
    {"tagEnumVariableFlags", "VF_CONST", VF_CONST, 2},
    {"tagEnumVariableFlags", "VF_INPUT", VF_INPUT, 4},
    {"tagEnumVariableFlags", "VF_OUTPUT", VF_OUTPUT, 8},
    {"tagEnumVariableFlags", "VF_INOUT", VF_INOUT, 12},
    {"tagEnumVariableFlags", "VF_POINTER", VF_POINTER, 12},
    {"tagEnumVariableFlags", "VF_F_EDGE", VF_F_EDGE, 16},
    {"tagEnumVariableFlags", "VF_R_EDGE", VF_R_EDGE, 32},
    {"tagEnumVariableFlags", "VF_KORFILE", VF_KORFILE, 64},
    {"tagEnumVariableFlags", "VF_PUBLIC", VF_PUBLIC, 128},
    {"tagEnumVariableFlags", "VF_ASMACRO", VF_ASMACRO, 256},
    {"tagEnumVariableFlags", "VF_USETABLE", VF_USETABLE, 512},
    {"tagEnumVariableFlags", "VF_READ_ONLY", VF_READ_ONLY, 1024},
    {"tagEnumVariableFlags", "VF_READ_WRITE", VF_READ_WRITE, 2048},
    {"tagEnumVariableFlags", "VF_REQUIRE_EXTERN", VF_REQUIRE_EXTERN, 4096},
    {"tagEnumVariableFlags", "VF_R_OFFS", VF_R_OFFS, 8192},
    {"tagEnumVariableFlags", "VF_ABSADDRESS", VF_ABSADDRESS, 16384},
    {"tagEnumVariableFlags", "VF_SYS_FUNC", VF_SYS_FUNC, 32768},
    {"tagEnumVariableFlags", "VF_INITIALISED", VF_INITIALISED, 65536},
    {"tagEnumVariableFlags", "VF_COMMENT", VF_COMMENT, 262144},
    {"tagEnumVariableFlags", "VF_USI", VF_USI, 1048576},
    {"tagEnumVariableFlags", "VF_GLOBAL", VF_GLOBAL, 2097152},
    {"tagEnumVariableFlags", "VF_IS_ARRAY", VF_IS_ARRAY, 4194304},
    {"tagEnumVariableFlags", "VF_IS_USED", VF_IS_USED, 8388608},
    {"tagEnumVariableFlags", "VF_ARRAY_OF_SUBR", VF_ARRAY_OF_SUBR, 16777216},
    {"tagEnumVariableFlags", "VF_TEMP", VF_TEMP, 33554432},
    {"tagEnumVariableFlags", "VF_LOCALMASK", VF_LOCALMASK, 33554444},
    {"tagEnumVariableFlags", "VF_PUBLIC_IN", VF_PUBLIC_IN, 67108864},
    {"tagEnumVariableFlags", "VF_PUBLIC_OUT", VF_PUBLIC_OUT, 134217728},
    {"tagEnumVariableFlags", "VF_PTR_TO", VF_PTR_TO, 268435456},
    {"tagEnumVariableFlags", "VF_USE_ABSOLUTE", VF_USE_ABSOLUTE, 536870912},
    {"tagEnumVariableFlags", "VF_NOTLOCAL", VF_NOTLOCAL, 0},
    {"EnumFileActions", "_WM_GetTarnFileEventsIface", _WM_GetTarnFileEventsIface, 32771},
    {"EnumFileActions", "faOpen", faOpen, 0},
    {"EnumFileActions", "faSave", faSave, 1},
    {"EnumFileActions", "faSaveAs", faSaveAs, 2},
    {"EnumFileActions", "faCanClose", faCanClose, 3},
    {"EnumFileActions", "faClose", faClose, 4},
    {"EnumFileActions", "faPrint", faPrint, 5},
    {"EnumFileActions", "faUndo", faUndo, 6},
    {"EnumFileActions", "faRedo", faRedo, 7},
    {"EnumFileActions", "faCut", faCut, 8},
    {"EnumFileActions", "faCopy", faCopy, 9},
    {"EnumFileActions", "faPaste", faPaste, 10},
    {"EnumFileActions", "faDelete", faDelete, 11},
    {"EnumFileActions", "faSelectAll", faSelectAll, 12},
    {"EnumFileActions", "faCutX", faCutX, 13},
    {"EnumFileActions", "faCopyX", faCopyX, 14},
    {"EnumFileActions", "faPasteX", faPasteX, 15},
    {"EnumFileActions", "faFind", faFind, 16},
    {"EnumFileActions", "faReplace", faReplace, 17},
    {"EnumFileActions", "faSearchAgain", faSearchAgain, 18},
    {"EnumFileActions", "faGotoLine", faGotoLine, 19},
    {"tagZBSNetMessageType", "ZBS_Kv_RawData", ZBS_Kv_RawData, 0},
    {"tagZBSNetMessageType", "ZBS_Connect", ZBS_Connect, 105},
    {"tagZBSNetMessageType", "ZBS_Ident", ZBS_Ident, 110},
    {"tagZBSNetMessageType", "ZBS_GetMap", ZBS_GetMap, 1},
    {"tagZBSNetMessageType", "ZBS_Read", ZBS_Read, 2},
    {"tagZBSNetMessageType", "ZBS_Write", ZBS_Write, 3},
    {"tagZBSNetMessageType", "ZBS_ReadS", ZBS_ReadS, 4},
    {"tagZBSNetMessageType", "ZBS_WriteS", ZBS_WriteS, 5},
    {"tagZBSNetMessageType", "ZBS_WandR", ZBS_WandR, 6},
    {"tagZBSNetMessageType", "ZBS_WandRS", ZBS_WandRS, 7},
    {"tagZBSNetMessageType", "ZBS_Settid", ZBS_Settid, 8},
    {"tagZBSNetMessageType", "ZBS_SetCW", ZBS_SetCW, 9},
    {"tagZBSNetMessageType", "ZBS_GetSW", ZBS_GetSW, 10},
    {"tagZBSNetMessageType", "ZBS_ReadN", ZBS_ReadN, 11},
    {"tagZBSNetMessageType", "ZBS_WriteN", ZBS_WriteN, 12},
    {"tagZBSNetMessageType", "ZBS_WandRN", ZBS_WandRN, 13},
    {"tagZBSNetMessageType", "ZBS_GetErr", ZBS_GetErr, 14},
    {"tagZBSNetMessageType", "ZBS_ReadB", ZBS_ReadB, 15},
    {"tagZBSNetMessageType", "ZBS_WriteB", ZBS_WriteB, 16},
    {"tagZBSNetMessageType", "ZBS_MaskCW", ZBS_MaskCW, 17},
    {"tagZBSNetMessageType", "ZBS_GNF", ZBS_GNF, 31},
    {"tagZBSNetMessageType", "ZBS_SetBBuf", ZBS_SetBBuf, 32},
    {"tagZBSNetMessageType", "ZBS_GetBBuf", ZBS_GetBBuf, 33},
    {"tagZBSNetMessageType", "ZBS_WriteF", ZBS_WriteF, 34},
    {"tagZBSNetMessageType", "ZBS_ReadF", ZBS_ReadF, 35},
    {"tagZBSNetMessageType", "ZBS_SetBrk", ZBS_SetBrk, 36},
    {"tagZBSNetMessageType", "ZBS_ClrBrk", ZBS_ClrBrk, 37},
    {"tagZBSNetMessageType", "ZBS_ReadTrc", ZBS_ReadTrc, 38},
    {"tagZBSNetMessageType", "ZBS_OnlineChgs", ZBS_OnlineChgs, 39},
    {"tagZBSNetMessageType", "ZBS_ReadD", ZBS_ReadD, 130},
    {"tagZBSNetMessageType", "ZBS_ReadSD", ZBS_ReadSD, 132},
    {"tagZBSNetMessageType", "ZBS_WandRD", ZBS_WandRD, 133},
    {"tagZBSNetMessageType", "ZBS_WandRSD", ZBS_WandRSD, 135},
    {"tagZBSNetMessageType", "ZBS_ReadBD", ZBS_ReadBD, 144},
    {"tagZBSNetMessageType", "ZBS_ReadND", ZBS_ReadND, 145},
    {"tagZBSNetMessageType", "ZBS_WandRND", ZBS_WandRND, 147},
};

// Goes through the table once for the values, then compares counts, so that a member added to the
// image without a row here also fails the test.
TEST(KorvelTypeLib, EveryEnumerationValueInHeaderAndImage) {
    // Rows found for each enumeration, at the index the enumeration has in the image. The array
    // has to stay at least as long as the image's table of enumerations.
    int perEnum[64] = {};
    for (const EnumCase& c : kEnumCases) {
        SCOPED_TRACE(std::string(c.enumName) + "::" + c.member);
        EXPECT_EQ(c.headerValue, c.expected);
        const EnumInfo* e = FindEnum(KorvelTypeLibImage, c.enumName);
        // An assertion that ends the test, because the pointer is used in the next statement; the
        // same holds for the member below.
        ASSERT_NE(e, nullptr);
        const EnumMember* member = Find(e->members, e->memberCount, c.member);
        ASSERT_NE(member, nullptr);
        EXPECT_EQ(member->value, c.expected);
        // The distance from the start of the table is the index. tagEnumPlcRunType, for example,
        // has three rows, so its counter ends at 3 and must equal the image's member count. An
        // enumeration without rows stays at 0 and fails unless it is empty.
        ++perEnum[e - KorvelTypeLibImage.enums];
    }
    // Nothing in the image beyond the table: each enumeration has exactly the members listed.
    for (int i = 0; i < KorvelTypeLibImage.enumCount; ++i)
        EXPECT_EQ(perEnum[i], KorvelTypeLibImage.enums[i].memberCount) << KorvelTypeLibImage.enums[i].name;
}

TEST(KorvelTypeLib, EnumerationsAre32Bits) {
    // Checked while compiling. Enumerations are passed as 4-byte values and stand as 4-byte fields
    // in the records, so a different underlying type would shift what follows them.
    static_assert(sizeof(tagEnumVaskSystem) == 4 && sizeof(tagEnumVariableFlags) == 4);
    static_assert(sizeof(tagZBSNetMessageType) == 4 && sizeof(EnumFileActions) == 4);
    // Signedness decides how a value is read back. The variable flags are unsigned, while
    // tagEnumDefDecl has members down to -2 and must stay signed.
    EXPECT_TRUE(FindEnum(KorvelTypeLibImage, "tagEnumVariableFlags")->isUnsigned);
    EXPECT_FALSE(FindEnum(KorvelTypeLibImage, "tagEnumDefDecl")->isUnsigned);
}

// A field's place in its record as other programs were built to expect it, in bytes. The rows
// serve twice: against the image and against the type information made from it.
struct FieldCase {
    const char* record;
    const char* field;
    unsigned offset;
    unsigned size;
};

// The numbers include the gaps that alignment leaves. In tagKvBasicPlcInfo three single bytes fill
// 0 to 2, byte 3 is skipped so that the 4-byte integer starts at 4, and the 17-byte text ends at
// 33, which is rounded up to a size of 36. In tagKvSymbolInfoStr the last field starts at 60 and
// takes 12 bytes, which gives 72.
const FieldCase kFieldCases[] = {
    {"tagKvSubrangeDescription", "Low", 0, 4},
    {"tagKvSubrangeDescription", "High", 4, 4},
    {"tagKvSymbolInfoStr", "SymbolType", 0, 4},
    {"tagKvSymbolInfoStr", "ParamType", 4, 4},
    {"tagKvSymbolInfoStr", "Flags", 8, 4},
    {"tagKvSymbolInfoStr", "TypeId", 12, 4},
    {"tagKvSymbolInfoStr", "DefFile", 16, 4},
    {"tagKvSymbolInfoStr", "DefLine", 20, 4},
    {"tagKvSymbolInfoStr", "constlpszAnswerStrings", 24, 32},
    {"tagKvSymbolInfoStr", "RangeCount", 56, 4},
    {"tagKvSymbolInfoStr", "pRanges", 60, 12},
    {"tagKvBasicPlcInfo", "bAdrPlc", 0, 1},
    {"tagKvBasicPlcInfo", "cCpmChar", 1, 1},
    {"tagKvBasicPlcInfo", "bVersionFW", 2, 1},
    {"tagKvBasicPlcInfo", "iConnectedDataBoxSize", 4, 4},
    {"tagKvBasicPlcInfo", "vbInitialised", 8, 2},
    {"tagKvBasicPlcInfo", "vbHasProgram", 10, 2},
    {"tagKvBasicPlcInfo", "vbProgramSent", 12, 2},
    {"tagKvBasicPlcInfo", "vbIsSimulated", 14, 2},
    {"tagKvBasicPlcInfo", "sIdString", 16, 17},
};

TEST(KorvelTypeLib, RecordsKeepTheLibrarysLayout) {
    // The compiler checks the sizes of the header's structures; the loop below checks the image.
    // Both are needed, since code that fills a record uses the first and code that describes or
    // carries it uses the second.
    static_assert(sizeof(tagKvSubrangeDescription) == 8 && sizeof(tagKvSymbolInfoStr) == 72 &&
                  sizeof(tagKvBasicPlcInfo) == 36);
    for (const FieldCase& c : kFieldCases) {
        SCOPED_TRACE(std::string(c.record) + "." + c.field);
        const RecordInfo* r = FindRecord(KorvelTypeLibImage, c.record);
        ASSERT_NE(r, nullptr);
        // These records have fixed offsets that hold whatever the pointer size of the build is, so
        // the numbers in the table can be constants.
        EXPECT_FALSE(r->platformLayout);
        const FieldInfo* field = Find(r->fields, r->fieldCount, c.field);
        ASSERT_NE(field, nullptr);
        EXPECT_EQ(field->offset, c.offset);
        EXPECT_EQ(field->size, c.size);
    }
    EXPECT_EQ(FindRecord(KorvelTypeLibImage, "tagKvSymbolInfoStr")->size, 72u);
    EXPECT_EQ(FindRecord(KorvelTypeLibImage, "tagKvBasicPlcInfo")->size, 36u);
    // Index 6 is constlpszAnswerStrings when the fields are counted from zero. Its 32 bytes are 8
    // entries of 4 bytes each, so the length must be 8.
    EXPECT_EQ(FindRecord(KorvelTypeLibImage, "tagKvSymbolInfoStr")->fields[6].arrayLength, 8u);
}

// This record contains text pointers, so its offsets depend on the pointer size. The expected
// values are therefore taken from the compiler with sizeof and offsetof instead of being written
// as numbers.
TEST(KorvelTypeLib, TextPointerRecordHasThePlatformsLayout) {
    const RecordInfo* r = FindRecord(KorvelTypeLibImage, "tagIECVarDescr");
    ASSERT_NE(r, nullptr);
    EXPECT_TRUE(r->platformLayout);
    EXPECT_EQ(r->size, sizeof(tagIECVarDescr));
    // Ends the test on a mismatch, because the next checks use fixed indexes up to 4.
    ASSERT_EQ(r->fieldCount, 5);
    EXPECT_EQ(r->fields[1].offset, offsetof(tagIECVarDescr, m_lpszVarTypeName));
    EXPECT_EQ(r->fields[4].elem, ElemType::String);
}

// Checks the library's own entry first and then the coclasses, whose lists are compared by
// position: the order and the flags are part of what a client sees, not just the set of names.
TEST(KorvelTypeLib, LibraryAndCoclasses) {
    EXPECT_STREQ(KorvelTypeLibImage.name, "Korvel");
    EXPECT_EQ(KorvelTypeLibImage.versionMajor, 1);
    EXPECT_EQ(KorvelTypeLibImage.versionMinor, 0);
    // 1033 is the locale id of English (United States).
    EXPECT_EQ(KorvelTypeLibImage.lcid, 1033u);
    EXPECT_STREQ(KorvelTypeLibImage.help, "Korvel application");

    const CoclassInfo* services = FindCoclass(KorvelTypeLibImage, "KorvelFreeCompileServices");
    ASSERT_NE(services, nullptr);
    EXPECT_EQ(services->clsid, CLSID_KorvelFreeCompileServices);
    // The id is compared with the header's constant and also with its written form, so changing
    // the constant and the image together would still be noticed.
    EXPECT_EQ(platform::GuidToString(services->clsid), "{3AE95483-6040-4BA4-9944-B5D74BEEB1AD}");
    EXPECT_STREQ(services->help, "Korvel Services While Compiling");
    const char* const servicesOrder[] = {"ITarnCompileServices", "ISymbolMngrSet", "ISymbolMngrGet", "IPouTree",
                                         "ITarnLanguage"};
    // Ends the test on a different count, since the loop reads five entries.
    ASSERT_EQ(services->memberCount, 5);
    for (int i = 0; i < 5; ++i) {
        EXPECT_STREQ(services->members[i].interfaceName, servicesOrder[i]);
        // The first interface carries the default flag and the other four carry no flag, so the
        // expected value depends on the position alone.
        EXPECT_EQ(services->members[i].flags, i == 0 ? cfDefault : 0u);
    }

    const CoclassInfo* events = FindCoclass(KorvelTypeLibImage, "KorvelEvents");
    ASSERT_NE(events, nullptr);
    ASSERT_EQ(events->memberCount, 15);
    EXPECT_STREQ(events->members[0].interfaceName, "ITarnPlugin");
    // A source interface is one that the object calls and the client implements. The first one
    // here is both a source and the default, so the two flags are combined.
    EXPECT_EQ(events->members[0].flags, cfDefault | cfSource);
    // Starts at 1 because the first entry was checked with its extra default flag; the other
    // fourteen are plain sources.
    for (int i = 1; i < 15; ++i)
        EXPECT_EQ(events->members[i].flags, cfSource) << events->members[i].interfaceName;
    // Default without the source flag: this interface is implemented by the object and called by
    // its clients.
    EXPECT_EQ(FindCoclass(KorvelTypeLibImage, "KorvelPlcCommunicationServices")->members[0].flags, cfDefault);
}

// What a client can learn about an interface before calling it. The same rows are checked against
// the image and later against the type information, so a difference between the two points to the
// conversion.
struct InterfaceCase {
    const char* name;
    int major, minor;
    // Null means that the library gives no help text for the interface, which the tests keep apart
    // from an empty text.
    const char* help;
    // Counts the interface's own methods, with reserved places but without the three inherited
    // from IUnknown.
    int methods;
};

// Help texts are compared character by character, in the language and spelling they have in the
// library, so a corrected text here needs the same change in its source.
const InterfaceCase kInterfaceCases[] = {
    {"ITarnApp", 1, 8, "Interface for TarnApp Object", 9},
    {"IKorvelIDE", 1, 0, "Interface for Korvel IDE", 16},
    {"ITarnCpm", 1, 15, nullptr, 10},
    {"ITarnMenu", 1, 20, nullptr, 14},
    {"ITarnOptionsStorageStreams", 1, 30, nullptr, 23},
    {"ITarnRegisterCentre", 1, 10, nullptr, 3},
    {"ITarnWindows", 1, 11, nullptr, 2},
    {"ITarnTextEditor", 1, 0, nullptr, 11},
    {"ITarnDialogs", 1, 8, nullptr, 2},
    {"ITarnProject", 1, 12, nullptr, 13},
    {"ITarnCompiler", 1, 12, nullptr, 7},
    {"ITarnVariables", 1, 13, nullptr, 8},
    {"ITarnMessages", 1, 0, nullptr, 6},
    {"ITarnProjectManager", 1, 41, nullptr, 36},
    {"IKvControlPrjMngr", 1, 19, nullptr, 13},
    {"ITarnPlcConfiguration", 1, 9, "Konfigurace PLC", 1},
    {"IKorvelPlcControl", 1, 0, "Korvel interface for PLC control", 7},
    {"IKorvelCommLoop", 1, 0, "Korvel communicaion loop interface", 2},
    {"ITarnCompileServices", 1, 0, nullptr, 7},
    {"ISymbolMngrSet", 1, 0, "Symbol Manager Interface - Set functions", 12},
    {"ISymbolMngrGet", 1, 0, "Symbol Manager Interface - Get functions", 16},
    {"IPouTree", 1, 0, "POU call tree", 7},
    {"ITarnLanguage", 1, 0, nullptr, 3},
    {"IConnectedPlc", 2, 3, "Ordanix PLC general communication interface", 7},
    {"IConnectedPlcControl", 2, 3, "Ordanix PLC general control interface", 13},
    {"ITarnPlcSysCommunication", 1, 14, nullptr, 14},
    {"ITarnPlugin", 1, 5, "Tento interface musi byt implementovan pro tridu patrici do tARN Band", 4},
    {"ITarnCompilerEvents", 1, 7, nullptr, 5},
    {"ITarnDesktopEvents", 1, 5, nullptr, 4},
    {"ITarnDockEvents", 1, 0, nullptr, 3},
    {"ITarnProjectEvents", 1, 11, nullptr, 14},
    {"IPrjMngrTreeEvents", 1, 12, nullptr, 9},
    {"ITarnCpmEvents", 1, 6, nullptr, 3},
    {"ITarnTextEditorEvents", 1, 0, nullptr, 8},
    {"IIECGraphicEditorEvents", 1, 0, "IEC Graphic editor events", 5},
    {"ITarnFilesEvents", 1, 4, nullptr, 1},
    {"ITarnMenuEvents", 1, 0, nullptr, 2},
    {"ITarnMessagesEvents", 1, 0, nullptr, 1},
    {"IKorvelCommLoopEvents", 1, 0, "Event to say it's time to communicate in comm. loop", 1},
    {"IKorvelCommStateEvent", 1, 0, "Event to say that PLC communication state has changed", 3},
    {"IKorvelPlcOnlineChangesEvent", 1, 0, "Podpora 'Online changes'", 3},
};

TEST(KorvelTypeLib, InterfacesWithVersionHelpAndMethodCount) {
    for (const InterfaceCase& c : kInterfaceCases) {
        SCOPED_TRACE(c.name);
        const InterfaceInfo* i = FindInterface(KorvelTypeLibImage, c.name);
        ASSERT_NE(i, nullptr);
        EXPECT_EQ(i->versionMajor, c.major);
        EXPECT_EQ(i->versionMinor, c.minor);
        if (c.help)
            EXPECT_STREQ(i->help, c.help);
        else
            EXPECT_EQ(i->help, nullptr);
        // Compared for equality, so an additional flag on an interface would fail as well.
        EXPECT_EQ(i->flags, ifCustom);
        EXPECT_STREQ(i->base, "IUnknown");
        ASSERT_EQ(i->methodCount, c.methods);
        // IUnknown takes slots 0 to 2, so an interface's own methods start at 3 and follow without
        // gaps: the seven methods of IConnectedPlc stand in slots 3 to 9. Clients call by slot, so
        // inserting a method in the middle would make them call the wrong one.
        for (int m = 0; m < i->methodCount; ++m)
            EXPECT_EQ(i->methods[m].slot, 3 + m);
    }
}

// The application object's interfaces in the coclass table's order, its default first.
const char* const kAppInterfaces[] = {"ITarnApp", "IKorvelIDE", "ITarnCpm", "ITarnMenu", "ITarnOptionsStorageStreams",
                                      "ITarnRegisterCentre", "ITarnWindows", "ITarnTextEditor", "ITarnDialogs",
                                      "ITarnProject", "ITarnCompiler", "ITarnVariables", "ITarnMessages",
                                      "ITarnProjectManager", "IKvControlPrjMngr", "ITarnPlcConfiguration",
                                      "IConnectionPointContainer", "ITarnLanguage", "IKorvelPlcControl",
                                      "IKorvelCommLoop"};

// The list of names is shared with the type information test further down, so an interface added
// to the object needs one new name there and the count of 20 changed in both tests.
TEST(KorvelTypeLib, ApplicationObjectListsItsTwentyInterfaces) {
    const CoclassInfo* app = FindCoclass(KorvelTypeLibImage, "KorvelApp");
    ASSERT_NE(app, nullptr);
    EXPECT_STREQ(app->help, "KorvelApp Object");
    // Guards the loop below, which reads 20 entries from both tables.
    ASSERT_EQ(app->memberCount, 20);
    for (int i = 0; i < 20; ++i) {
        EXPECT_STREQ(app->members[i].interfaceName, kAppInterfaces[i]);
        // Index 0 is the default interface, the one a client gets when it asks for none by name;
        // the others carry no flag.
        EXPECT_EQ(app->members[i].flags, i == 0 ? cfDefault : 0u);
    }
}

// A reserved entry keeps a place in the table of operations. If one were removed, each method
// after it would move up one slot and clients already built would call its neighbour.
TEST(KorvelTypeLib, ReservedSlotsStandWhereTheLibraryHasThem) {
    const InterfaceInfo* app = FindInterface(KorvelTypeLibImage, "ITarnApp");
    ASSERT_NE(app, nullptr);
    // The first two places are reserved, so GetAppDirectory has index 2 and, after the three
    // methods of IUnknown, slot 5.
    for (int m = 0; m < app->methodCount; ++m)
        EXPECT_EQ(app->methods[m].flags, m < 2 ? mfReserved : 0u) << app->methods[m].name;
    EXPECT_STREQ(app->methods[2].name, "GetAppDirectory");
    const InterfaceInfo* cpm = FindInterface(KorvelTypeLibImage, "ITarnCpm");
    ASSERT_NE(cpm, nullptr);
    // Here the reserved place lies in the middle, at index 6. SetDataboxSize must stay at index 7,
    // which is slot 10.
    for (int m = 0; m < cpm->methodCount; ++m)
        EXPECT_EQ(cpm->methods[m].flags, m == 6 ? mfReserved : 0u) << cpm->methods[m].name;
    EXPECT_STREQ(cpm->methods[7].name, "SetDataboxSize");
}

// Translators implement this interface and are called through its table of operations, so the
// order of the names is as binding as the names themselves.
TEST(KorvelTypeLib, TranslatorInterfaceInTheOrderOfItsSlots) {
    const InterfaceInfo* i = FindInterface(KorvelTypeLibImage, "ITarnCompilerEvents");
    ASSERT_NE(i, nullptr);
    const char* const order[] = {"OnStartCompiling", "OnEndCompiling", "CompileFile", "CompileString",
                                 "GetFileExtension"};
    for (int m = 0; m < 5; ++m)
        EXPECT_STREQ(i->methods[m].name, order[m]);
    // The last method is described parameter by parameter, because it combines a value passed in
    // both directions with a text as the return value.
    const MethodInfo& ext = i->methods[4];
    ASSERT_EQ(ext.paramCount, 2);
    // Both directions: the caller's number goes in and a changed one may come back, so it is
    // passed by reference. A description with one direction would lose one of the two.
    EXPECT_EQ(ext.params[0].dir, dirIn | dirOut);
    EXPECT_EQ(ext.params[0].shape, ParamShape::Ref);
    // The text is the method's logical return value, although in C++ it is an output parameter and
    // the function itself returns an HRESULT.
    EXPECT_EQ(ext.params[1].dir, dirOut | dirRetval);
    EXPECT_EQ(ext.params[1].elem, ElemType::String);
    // The slot order is the C++ table of operations.
    static_assert(std::is_same_v<decltype(&ITarnCompilerEvents::GetFileExtension),
                                 HRESULT (ITarnCompilerEvents::*)(int*, LPSTR*)>);
    // The id is written out because translators ask for the interface by it; one built with
    // another id would not be recognised.
    EXPECT_EQ(platform::GuidToString(IID_ITarnCompilerEvents), "{5E0B7A51-3C2D-4F8E-9A61-2B7C4D9E0F13}");
}

// A pointer alone does not tell how much memory it leads to. Each row names a pointer parameter
// and the parameter of the same method that gives its length, which is needed to carry the data to
// another process.
struct SizedCase {
    const char* interfaceName;
    const char* method;
    const char* param;
    ParamShape shape;
    // The name of the counting parameter. The image stores its index instead, so the test turns
    // the index back into a name before comparing.
    const char* sizedBy;
};

// Buffers and arrays the callee allocates, with the parameter that counts them.
const SizedCase kSizedCases[] = {
    {"ITarnPlcSysCommunication", "GetBlock", "pbDataBuff", ParamShape::Buffer, "lBlockSize"},
    {"ITarnPlcSysCommunication", "PutBlock", "pbDataBuff", ParamShape::Buffer, "lBlockSize"},
    {"ITarnPlcSysCommunication", "ReadFlash", "pbSendBuff", ParamShape::Buffer, "lSendLen"},
    {"ITarnPlcSysCommunication", "ReadFlash", "pbRecBuff", ParamShape::Buffer, "lRecSizeMax"},
    {"ITarnPlcSysCommunication", "WriteFlash", "pbDataBuff", ParamShape::Buffer, "lBufSize"},
    {"IConnectedPlc", "Communicate", "SendBuffer", ParamShape::Buffer, "SendLen"},
    {"IConnectedPlc", "Communicate", "RecBuffer", ParamShape::Buffer, "RecLen"},
    {"ISymbolMngrGet", "GetAllMembersId", "iIdArray", ParamShape::OutArray, "NumberOfIDs"},
    {"ISymbolMngrGet", "GetSpecifiedSymbolInfo", "RequestArray", ParamShape::Buffer, "RequestCnt"},
    {"ISymbolMngrGet", "GetSpecifiedSymbolInfo", "AnswerStrings", ParamShape::OutArray, "AnswerCnt"},
    {"ISymbolMngrGet", "GetSymbolRanges", "Ranges", ParamShape::OutArray, "NumOfDims"},
    {"ISymbolMngrSet", "AddArray", "Ranges", ParamShape::Buffer, "NumOfDims"},
    {"IPouTree", "GetCalledPous", "ppiCalledArray", ParamShape::OutArray, "piArraySize"},
    {"IKorvelPlcOnlineChangesEvent", "OnComputeOnlineChanges", "ppbyChangesBuff", ParamShape::OutArray,
     "plBuffSize"},
};

// Goes from interface to method to parameter, and ends the test at the first name that is missing,
// since each step reads from the result of the one before.
TEST(KorvelTypeLib, BuffersAndOutArraysNameTheirSize) {
    for (const SizedCase& c : kSizedCases) {
        SCOPED_TRACE(std::string(c.method) + "." + c.param);
        const InterfaceInfo* i = FindInterface(KorvelTypeLibImage, c.interfaceName);
        ASSERT_NE(i, nullptr);
        const MethodInfo* m = Find(i->methods, i->methodCount, c.method);
        ASSERT_NE(m, nullptr);
        const ParamInfo* p = Find(m->params, m->paramCount, c.param);
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(p->shape, c.shape);
        // The index is checked before it is used: a negative one would read in front of the
        // parameter table.
        ASSERT_GE(p->sizeParam, 0);
        EXPECT_STREQ(m->params[p->sizeParam].name, c.sizedBy);
    }
    // The status blocks are fixed buffers of their records' sizes.
    const InterfaceInfo* sys = FindInterface(KorvelTypeLibImage, "ITarnPlcSysCommunication");
    // These two have a constant length, 12 and 272, instead of a counting parameter. They are
    // addressed by position, the first method's first parameter and the sixth method's second, so
    // a reordered method would show up here too.
    EXPECT_EQ(sys->methods[0].params[0].arrayLength, 12u);
    EXPECT_EQ(sys->methods[5].params[1].arrayLength, 272u);
}

// Ids are written out in full because clients, servers and registrations find each other by them.
// A changed id would not break the build; it would make the request for the interface fail at run
// time.
TEST(KorvelTypeLib, IdsOfTheMovedDeclarationsKept) {
    EXPECT_EQ(platform::GuidToString(IID_ITarnCompileServices), "{CE446467-841C-4F44-B82D-97CDBF089D52}");
    EXPECT_EQ(platform::GuidToString(IID_ISymbolMngrGet), "{8A45F59C-20CF-4208-8801-5E27E3FF490B}");
    EXPECT_EQ(platform::GuidToString(IID_IConnectedPlc), "{C26677F4-9761-498C-A665-64C34EB7B4D5}");
    EXPECT_EQ(platform::GuidToString(IID_IConnectedPlc2), "{848105F1-F80C-43DE-894C-72E23C5B3DF5}");
    EXPECT_EQ(platform::GuidToString(CLSID_OrdanixSimulatorServer), "{C5B4E4EA-4A7C-44FE-A427-BCD921863BDC}");
    // The two categories must differ, because a search for the components of one would otherwise
    // also find those of the other.
    EXPECT_NE(CATID_KorvelBand, CATID_KorvelCommunBand);
}

// Each name must be found in the second library and must be absent from the first, so moving an
// interface between them fails one of the two checks.
TEST(KorvelTypeLib, SecondLibraryHoldsTheServersAndOurOwn) {
    EXPECT_STREQ(KorvelLocalTypeLibImage.name, "KorvelLocal");
    for (const char* name : {"IConnectedPlc2", "IOrdanixPlcSimulControl", "ISerialLineSettings", "IUsbSettings",
                             "IEthernetSettings", "IEthernetSettings2", "IEthernetSettings3", "ISymbolMngrText"}) {
        EXPECT_NE(FindInterface(KorvelLocalTypeLibImage, name), nullptr) << name;
        EXPECT_EQ(FindInterface(KorvelTypeLibImage, name), nullptr) << name;
    }
    // IConnectedPlc2 extends IConnectedPlc: its one method follows the seven.
    const InterfaceInfo* batch = FindInterface(KorvelLocalTypeLibImage, "IConnectedPlc2");
    // Its base is IConnectedPlc and not IUnknown. The base has three inherited and seven own
    // methods in slots 0 to 9, so the first added method stands in slot 10. A method added to the
    // base would push it further.
    EXPECT_STREQ(batch->base, "IConnectedPlc");
    EXPECT_EQ(batch->methods[0].slot, 3 + 7);
}

// The same library as type information: what plug-ins and scripts read through ITypeLib and ITypeInfo.
using platform::ComPtr;

// Builds the type library from the image for each test that asks for it. The failure is reported
// without ending the test, since the assertions that return early can be used just in functions
// without a return value.
ComPtr<ITypeLib> KorvelTypeLib() {
    ComPtr<ITypeLib> lib;
    // The second image is passed as a library to look into for types that the first one refers to,
    // such as the standard COM interfaces.
    EXPECT_EQ(platform::CreateTypeLibFromImage(KorvelTypeLibImage, {&ComStandInTypeLibImage}, lib.GetAddressOf()),
              S_OK);
    return lib;
}

// Takes over the string and frees it, so the caller must not use or free it afterwards. A null
// string becomes "<null>", which lets a test tell a missing text from an empty one.
std::string Text(BSTR b) {
    std::string s = b ? platform::Utf8FromBstr(b) : "<null>";
    SysFreeString(b);
    return s;
}

// The type of that name in the library.
ComPtr<ITypeInfo> TypeNamed(ITypeLib* lib, const char* name) {
    // Goes through the library by index and asks for the name alone; the null arguments leave the
    // other texts out. Text() frees each name, also those that do not match.
    for (UINT i = 0; i < lib->GetTypeInfoCount(); ++i) {
        BSTR n = nullptr;
        lib->GetDocumentation(static_cast<INT>(i), &n, nullptr, nullptr, nullptr);
        if (Text(n) == name) {
            ComPtr<ITypeInfo> ti;
            EXPECT_EQ(lib->GetTypeInfo(i, ti.GetAddressOf()), S_OK);
            return ti;
        }
    }
    // Marks the test as failed and goes on, so the empty pointer still reaches the caller. Callers
    // that run through a table assert on it before they use it.
    ADD_FAILURE() << "no type " << name;
    return {};
}

// Ties the attribute block to a scope. COM requires it to be given back to the type information it
// came from, also when an assertion leaves the test early, so the destructor does it and the
// structure keeps its own pointer to that object until then.
struct Attr {
    ComPtr<ITypeInfo> ti;
    TYPEATTR* a = nullptr;
    explicit Attr(ComPtr<ITypeInfo> t) : ti(std::move(t)) { EXPECT_EQ(ti->GetTypeAttr(&a), S_OK); }
    ~Attr() { ti->ReleaseTypeAttr(a); }
    const TYPEATTR* operator->() const { return a; }
};

// The name of each type a coclass implements, with its flags.
std::vector<std::pair<std::string, INT>> Implemented(ITypeInfo* coclass) {
    // Filled in the order of the coclass, because the tests compare positions as well as names.
    std::vector<std::pair<std::string, INT>> out;
    Attr attr{ComPtr<ITypeInfo>(coclass)};
    for (UINT i = 0; i < attr->cImplTypes; ++i) {
        // An implemented type is reached in two steps: the index gives a reference number, and the
        // number gives the type. Such a number has a meaning just for the type information that
        // issued it, so both calls go to the same object.
        HREFTYPE href = 0;
        // Starts at -1 so that a call that wrote nothing is not mistaken for an interface without
        // flags, which reads as 0.
        INT flags = -1;
        EXPECT_EQ(coclass->GetRefTypeOfImplType(i, &href), S_OK);
        EXPECT_EQ(coclass->GetImplTypeFlags(i, &flags), S_OK);
        ComPtr<ITypeInfo> ref;
        EXPECT_EQ(coclass->GetRefTypeInfo(href, ref.GetAddressOf()), S_OK);
        BSTR name = nullptr;
        ref->GetDocumentation(MEMBERID_NIL, &name, nullptr, nullptr, nullptr);
        out.emplace_back(Text(name), flags);
    }
    return out;
}

// Reads the library's own data through COM, where the test above read the same facts straight from
// the image.
TEST(KorvelTypeInfo, LibraryVersionLocaleAndHelp) {
    auto lib = KorvelTypeLib();
    TLIBATTR* attr = nullptr;
    ASSERT_EQ(lib->GetLibAttr(&attr), S_OK);
    EXPECT_EQ(attr->guid, LIBID_Korvel);
    EXPECT_EQ(attr->wMajorVerNum, 1);
    EXPECT_EQ(attr->wMinorVerNum, 0);
    EXPECT_EQ(attr->lcid, 1033u);
    EXPECT_EQ(attr->syskind, SYS_WIN32);
    // The block belongs to the library and has to be given back to it once the last field has been
    // read.
    lib->ReleaseTLibAttr(attr);
    BSTR name = nullptr, doc = nullptr;
    // Index -1 asks for the texts of the library itself instead of one of its types.
    ASSERT_EQ(lib->GetDocumentation(-1, &name, &doc, nullptr, nullptr), S_OK);
    EXPECT_EQ(Text(name), "Korvel");
    EXPECT_EQ(Text(doc), "Korvel application");
}

TEST(KorvelTypeInfo, CoclassesListTheirInterfacesWithFlags) {
    auto lib = KorvelTypeLib();
    ComPtr<ITypeInfo> app;
    // Found by its class id, the way a client that holds the object's id would look it up; the
    // other coclasses below are found by name.
    ASSERT_EQ(lib->GetTypeInfoOfGuid(CLSID_KorvelApp, app.GetAddressOf()), S_OK);
    EXPECT_EQ(Attr(app)->typekind, TKIND_COCLASS);
    const auto appTypes = Implemented(app.Get());
    ASSERT_EQ(appTypes.size(), 20u);
    for (int i = 0; i < 20; ++i) {
        EXPECT_EQ(appTypes[i].first, kAppInterfaces[i]);
        // The image's default flag must arrive as COM's own default flag, and an entry without
        // flags as 0.
        EXPECT_EQ(appTypes[i].second, i == 0 ? IMPLTYPEFLAG_FDEFAULT : 0);
    }
    // The temporary pointer lives to the end of the full expression, so the type stays valid
    // during the whole call.
    const auto events = Implemented(TypeNamed(lib.Get(), "KorvelEvents").Get());
    ASSERT_EQ(events.size(), 15u);
    EXPECT_EQ(events[0], std::make_pair(std::string("ITarnPlugin"), IMPLTYPEFLAG_FDEFAULT | IMPLTYPEFLAG_FSOURCE));
    for (std::size_t i = 1; i < events.size(); ++i)
        EXPECT_EQ(events[i].second, IMPLTYPEFLAG_FSOURCE) << events[i].first;
    // Checks the last place by name, so that together with the count and the first entry both ends
    // of the list are fixed.
    EXPECT_EQ(events[14].first, "IKorvelPlcOnlineChangesEvent");
    BSTR doc = nullptr;
    app->GetDocumentation(MEMBERID_NIL, nullptr, &doc, nullptr, nullptr);
    EXPECT_EQ(Text(doc), "KorvelApp Object");

    ComPtr<ITypeInfo> services = TypeNamed(lib.Get(), "KorvelAutomationServices");
    // Comparing whole lists also proves the count: a second interface on this coclass would fail
    // the test.
    EXPECT_EQ(Implemented(services.Get()),
              (std::vector<std::pair<std::string, INT>>{{"IKorvelAutomation", IMPLTYPEFLAG_FDEFAULT}}));
    // The variable is used again without being cleared, which works because Text() has freed the
    // previous string and the call writes a new one.
    services->GetDocumentation(MEMBERID_NIL, nullptr, &doc, nullptr, nullptr);
    EXPECT_EQ(Text(doc), "Korvel Automation Services");
    ComPtr<ITypeInfo> automation = TypeNamed(lib.Get(), "IKorvelAutomation");
    Attr a(automation);
    EXPECT_EQ(a->wMajorVerNum, 1);
    EXPECT_EQ(a->wMinorVerNum, 0);
    automation->GetDocumentation(MEMBERID_NIL, nullptr, &doc, nullptr, nullptr);
    EXPECT_EQ(Text(doc), "Korvel automation intrerface");
}

// Uses the same rows as the image test. If that one passes and this one fails, the image is right
// and the conversion to type information is not.
TEST(KorvelTypeInfo, InterfacesWithVersionHelpAndMethods) {
    auto lib = KorvelTypeLib();
    for (const InterfaceCase& c : kInterfaceCases) {
        SCOPED_TRACE(c.name);
        ComPtr<ITypeInfo> ti = TypeNamed(lib.Get(), c.name);
        ASSERT_TRUE(ti);
        Attr a(ti);
        EXPECT_EQ(a->typekind, TKIND_INTERFACE);
        EXPECT_EQ(a->wMajorVerNum, c.major);
        EXPECT_EQ(a->wMinorVerNum, c.minor);
        // Methods inherited from IUnknown are not counted here, so the number is the same as in
        // the image.
        EXPECT_EQ(a->cFuncs, c.methods);
        // No type flags: the interfaces are described as neither dual nor dispatchable, so a
        // client calls them through their table of operations.
        EXPECT_EQ(a->wTypeFlags, 0);
        BSTR doc = nullptr;
        ASSERT_EQ(ti->GetDocumentation(MEMBERID_NIL, nullptr, &doc, nullptr, nullptr), S_OK);
        // An interface without help must give a null string, which Text() turns into "<null>"; an
        // empty string would fail for a row such as ITarnCpm.
        EXPECT_EQ(Text(doc), c.help ? c.help : "<null>");
    }
}

// Follows one method through the description, because its four parameters cover a plain input,
// outputs by pointer and the return value.
TEST(KorvelTypeInfo, FunctionsGiveSlotKindAndParameters) {
    auto lib = KorvelTypeLib();
    ComPtr<ITypeInfo> ti;
    ASSERT_EQ(lib->GetTypeInfoOfGuid(IID_ITarnCompileServices, ti.GetAddressOf()), S_OK);
    const InterfaceInfo* image = FindInterface(KorvelTypeLibImage, "ITarnCompileServices");
    // AnalyseOperand(in LPSTR, out int*, out int*, out retval int*) as the image has it.
    int m = 0;
    // The method is searched by name instead of using a fixed number. The index found in the image
    // is the one the type information uses too.
    while (std::strcmp(image->methods[m].name, "AnalyseOperand") != 0)
        ++m;
    FUNCDESC* f = nullptr;
    ASSERT_EQ(ti->GetFuncDesc(static_cast<UINT>(m), &f), S_OK);
    EXPECT_EQ(f->invkind, INVOKE_FUNC);
    // COM gives the place in the table of operations in bytes, the image as a slot number. Slot 3,
    // for example, is offset 24 with 8-byte pointers and 12 with 4-byte ones.
    EXPECT_EQ(f->oVft, static_cast<SHORT>(image->methods[m].slot * sizeof(void*)));
    // The function itself returns the HRESULT. Its logical return value stays in the parameter
    // list and is recognised by the flag checked for the fourth parameter.
    EXPECT_EQ(f->elemdescFunc.tdesc.vt, VT_HRESULT);
    ASSERT_EQ(f->cParams, 4);
    EXPECT_EQ(f->lprgelemdescParam[0].tdesc.vt, VT_LPSTR);
    EXPECT_EQ(f->lprgelemdescParam[0].paramdesc.wParamFlags, PARAMFLAG_FIN);
    // An output is described as a pointer and then, one level down, as the type it points to. The
    // text in the first parameter has a type of its own and needs no such second level.
    EXPECT_EQ(f->lprgelemdescParam[1].tdesc.vt, VT_PTR);
    EXPECT_EQ(f->lprgelemdescParam[1].tdesc.lptdesc->vt, VT_I4);
    EXPECT_EQ(f->lprgelemdescParam[1].paramdesc.wParamFlags, PARAMFLAG_FOUT);
    EXPECT_EQ(f->lprgelemdescParam[3].paramdesc.wParamFlags, PARAMFLAG_FOUT | PARAMFLAG_FRETVAL);
    // One place more than expected. With five places, a surplus sixth name could not show up in
    // the count.
    BSTR names[6] = {};
    UINT count = 0;
    ASSERT_EQ(ti->GetNames(f->memid, names, 6, &count), S_OK);
    // The method's own name comes first and the four parameter names follow, which makes five.
    ASSERT_EQ(count, 5u);
    EXPECT_EQ(Text(names[0]), "AnalyseOperand");
    EXPECT_EQ(Text(names[1]), "lpszVarName");
    // The strings belong to the caller. Text() has freed the first two, and the remaining three
    // are freed here without being read.
    for (UINT i = 2; i < count; ++i)
        SysFreeString(names[i]);
    // The member's id by name, without regard to case; an unknown one is refused.
    std::u16string lower = u"analyseoperand", unknown = u"NoSuchMember";
    LPOLESTR n1[] = {lower.data()};
    MEMBERID id = 0;
    EXPECT_EQ(ti->GetIDsOfNames(n1, 1, &id), S_OK);
    EXPECT_EQ(id, f->memid);
    LPOLESTR n2[] = {unknown.data()};
    EXPECT_EQ(ti->GetIDsOfNames(n2, 1, &id), DISP_E_UNKNOWNNAME);
    // A refused name also overwrites the id, so a caller that overlooks the error does not go on
    // with the one found before.
    EXPECT_EQ(id, DISPID_UNKNOWN);
    // Given back before the variable is used for the next request, which would otherwise overwrite
    // the pointer that has to be released.
    ti->ReleaseFuncDesc(f);
    // Valid indexes end one below the method count, so the count itself is the first one that must
    // be refused.
    EXPECT_EQ(ti->GetFuncDesc(static_cast<UINT>(image->methodCount), &f), TYPE_E_ELEMENTNOTFOUND);
}

// Reads the table of values a second time, now through COM, where an enumeration is a type whose
// members are constant variables.
TEST(KorvelTypeInfo, EnumerationValuesReadBack) {
    auto lib = KorvelTypeLib();
    for (const EnumCase& c : kEnumCases) {
        SCOPED_TRACE(std::string(c.enumName) + "::" + c.member);
        ComPtr<ITypeInfo> ti = TypeNamed(lib.Get(), c.enumName);
        ASSERT_TRUE(ti);
        Attr a(ti);
        EXPECT_EQ(a->typekind, TKIND_ENUM);
        bool found = false;
        // Stops after the member has been found. A name that does not occur leaves the flag at
        // false, which is reported after the loop.
        for (UINT v = 0; v < a->cVars && !found; ++v) {
            VARDESC* d = nullptr;
            ASSERT_EQ(ti->GetVarDesc(v, &d), S_OK);
            BSTR name = nullptr;
            UINT count = 0;
            // Room for one name is enough, since a constant has no parameters whose names could
            // follow.
            ti->GetNames(d->memid, &name, 1, &count);
            if (Text(name) == c.member) {
                found = true;
                // The kind decides which part of a union is valid: a constant has a pointer to its
                // value there, a field of a record its offset.
                EXPECT_EQ(d->varkind, VAR_CONST);
                // Unsigned enumerations store their values as VT_UI4, the others are read as
                // signed 32-bit numbers. Reading -1 through the unsigned part would give
                // 4294967295 and fail the comparison.
                const long long value = d->lpvarValue->vt == VT_UI4 ? static_cast<long long>(d->lpvarValue->ulVal)
                                                                    : d->lpvarValue->lVal;
                EXPECT_EQ(value, c.expected);
            }
            // Released in each round, also in the one that finds the member, because the loop ends
            // at its condition and not with a break.
            ti->ReleaseVarDesc(d);
        }
        EXPECT_TRUE(found);
    }
}

// The same offsets as in the image test, read the way a client would that has nothing but the type
// library to lay out a record.
TEST(KorvelTypeInfo, RecordOffsetsReadBack) {
    auto lib = KorvelTypeLib();
    for (const FieldCase& c : kFieldCases) {
        SCOPED_TRACE(std::string(c.record) + "." + c.field);
        ComPtr<ITypeInfo> ti = TypeNamed(lib.Get(), c.record);
        ASSERT_TRUE(ti);
        Attr a(ti);
        EXPECT_EQ(a->typekind, TKIND_RECORD);
        // The size has to come along with the offsets, because the space after the last field is
        // part of the record: for tagKvBasicPlcInfo that is 36, although its last field ends at
        // 33.
        EXPECT_EQ(a->cbSizeInstance, FindRecord(KorvelTypeLibImage, c.record)->size);
        bool found = false;
        for (UINT v = 0; v < a->cVars; ++v) {
            VARDESC* d = nullptr;
            ASSERT_EQ(ti->GetVarDesc(v, &d), S_OK);
            BSTR name = nullptr;
            ti->GetDocumentation(d->memid, &name, nullptr, nullptr, nullptr);
            if (Text(name) == c.field) {
                found = true;
                // Checked before the offset, since the offset shares its storage with the pointer
                // that a constant would have.
                EXPECT_EQ(d->varkind, VAR_PERINSTANCE);
                EXPECT_EQ(d->oInst, c.offset);
            }
            ti->ReleaseVarDesc(d);
        }
        EXPECT_TRUE(found);
    }
}

// Each request lies just outside what exists and must be refused with the same error code, so a
// client can walk a list until it is told to stop.
TEST(KorvelTypeInfo, UnknownIdsAndIndexesAreNotFound) {
    auto lib = KorvelTypeLib();
    ComPtr<ITypeInfo> ti;
    // IUnknown is the base of the library's interfaces but not one of its own types, so its id is
    // not found here.
    EXPECT_EQ(lib->GetTypeInfoOfGuid(IID_IUnknown, ti.GetAddressOf()), TYPE_E_ELEMENTNOTFOUND);
    // Indexes run from 0 to the count less one, so the count is the first invalid index.
    EXPECT_EQ(lib->GetTypeInfo(lib->GetTypeInfoCount(), ti.GetAddressOf()), TYPE_E_ELEMENTNOTFOUND);
    EXPECT_EQ(platform::SystemErrorText(static_cast<DWORD>(TYPE_E_ELEMENTNOTFOUND)), "Element not found.");
    ComPtr<ITypeInfo> app = TypeNamed(lib.Get(), "KorvelApp");
    HREFTYPE href = 0;
    // The application object lists 20 interfaces at indexes 0 to 19, so 20 is one too many.
    EXPECT_EQ(app->GetRefTypeOfImplType(20, &href), TYPE_E_ELEMENTNOTFOUND);
    VARDESC* d = nullptr;
    // This record has two fields, Low at index 0 and High at index 1, so index 2 is refused.
    EXPECT_EQ(TypeNamed(lib.Get(), "tagKvSubrangeDescription")->GetVarDesc(2, &d), TYPE_E_ELEMENTNOTFOUND);
}

} // namespace
