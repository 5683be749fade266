// Queries of the symbol manager. Texts handed out are task-allocator copies, except the 32-bit
// symbol-text handles of GetAllSymbolInfo2, GetSymbolName and GetEnumerationValueName, read
// through ISymbolMngrText.
#pragma once

#include "KvCompileServicesTypes.h"
#include "platform/com/Unknown.h"

// Two kinds of number appear here: positions in the global table, and the record ids that the
// other queries take. GetGlobalTableIdAtIx leads from the first to the second.
struct ISymbolMngrGet : IUnknown {
    STDMETHOD(GetSymbolId)(LPCSTR Name, signed char SearchInParent, int* iId) = 0;
    STDMETHOD(GetMemberId)(int iTypeId, LPCSTR MemberName, int* iId) = 0;
    // The caller owns the returned array; the header generator copies it and releases it with
    // CoTaskMemFree.
    STDMETHOD(GetAllMembersId)(int iParentId, int* NumberOfIDs, int** iIdArray) = 0;
    STDMETHOD(GetMemberParentId)(int iMemberId, int* iParentId) = 0;
    STDMETHOD(GetAsmName)(int iId, LPSTR* AsmName) = 0;
    STDMETHOD(GetInstantion)(int iId, LPSTR* InstanceBuffer) = 0;
    STDMETHOD(GetSpecifiedSymbolInfo)(int iId, int RequestCnt, const unsigned char* RequestArray,
                                      tagEnumSymbolType* SymbolType, tagEnumParamType* ParamType, ULONG* Flags,
                                      tagEnumPrimitiveType* TypeId, int* DefFile, int* DefLine, int* AnswerCnt,
                                      LPSTR** AnswerStrings) = 0;
    // Fills a record supplied by the caller. It has room for three range handles only, so
    // RangeCount must be checked before relying on them.
    STDMETHOD(GetAllSymbolInfo2)(int iId, tagKvSymbolInfoStr* SymbolInfo) = 0;
    // Needed for declarations with more than three ranges. The pairs come back by value in a
    // task-allocator array, not as handles.
    STDMETHOD(GetSymbolRanges)(int iId, int* NumOfDims, tagKvSubrangeDescription** Ranges) = 0;
    STDMETHOD(GetFileName)(int FileIndex, LPSTR* FileName) = 0;
    // The same operation as ISymbolMngrSet::GetMessageString.
    STDMETHOD(GetMessageString)(HRESULT hres, LPSTR* lpszMsgString) = 0;
    STDMETHOD(GetSymbolName)(int iId, ULONG* constlpszSymbolNameStrings) = 0;
    STDMETHOD(GetEnumerationValueName)(int iId, int iEnumVal, ULONG* constlpszEnumNameString) = 0;
    STDMETHOD(GetEnumerationId)(LPCSTR lpszTypeName, int* piEnumId) = 0;
    // Gives the number of entries in the global table, a count of positions and not a highest
    // record id.
    STDMETHOD(GetGlobalTableItemsCount)(int* piItemsCnt) = 0;
    STDMETHOD(GetGlobalTableIdAtIx)(int iItemIx, int* piId) = 0;
};
KORVEL_INTERFACE_ID(ISymbolMngrGet, IUnknown, "8A45F59C-20CF-4208-8801-5E27E3FF490B")
