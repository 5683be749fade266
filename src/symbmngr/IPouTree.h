// The POU call tree of the type library; the compile services object does not implement it.
#pragma once

#include "KvCompileServicesTypes.h"
#include "platform/com/Unknown.h"
#include "platform/com/Variant.h"

// As with COM interfaces in general, callers bind to the position of each method, so reordering or
// inserting one breaks clients built against the same interface id.
struct IPouTree : IUnknown {
    STDMETHOD(CreatePouNode)(tagEnumPouType TypeOfPou, LPCSTR lpszPouName, int iParentPouId, int* piPouNodeId) = 0;
    STDMETHOD(GetPouNode)(LPCSTR lpszPouName, tagEnumPouType* pTypeOfPou, int* piPouNodeId) = 0;
    // The caller is given by node id but the called unit by name.
    STDMETHOD(AddPouNodeCallRefference)(int iPouNodeId, LPCSTR lpszCalledPouName) = 0;
    STDMETHOD(SetPouAsUsed)(LPCSTR lpszPouName) = 0;
    STDMETHOD(GetPouNodeInfo)(int iPouNodeId, LPSTR* ppszPouName, tagEnumPouType* pTypeOfPou, int* piCalledCount,
                              VARIANT_BOOL* pbUsed) = 0;
    STDMETHOD(GetPouNodesCount)(int* piPouNodecCnt) = 0;
    // The array comes with its length in piArraySize, as ids rather than names.
    STDMETHOD(GetCalledPous)(int iPouNodeId, int* piArraySize, int** ppiCalledArray) = 0;
};
KORVEL_INTERFACE_ID(IPouTree, IUnknown, "CC84A6C2-134D-4AE7-9472-AB821056AA4A")
