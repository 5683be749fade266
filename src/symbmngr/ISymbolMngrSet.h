// Declarations into the symbol manager, one call per declaration in source order. Ids are record
// ids; failures are the symbol manager's codes (SymbMngrResults.h).
#pragma once

#include "KvCompileServicesTypes.h"
#include "platform/com/Unknown.h"
#include "platform/com/Variant.h"

// Each declaring call returns the new record's id through its last parameter, and the calls that
// add to or close a declaration take such an id back. Method order is part of the binary interface
// and must stay as it is.
struct ISymbolMngrSet : IUnknown {
    STDMETHOD(DefineProgram)(LPCSTR Name, LPCSTR Comment, LPCSTR DefFile, int DefLine, int* iId) = 0;
    STDMETHOD(DefineFunction)(LPCSTR Name, LPCSTR Type, VARIANT_BOOL SystemFunction, LPCSTR Comment,
                              LPCSTR DefFile, int DefLine, int* iId) = 0;
    STDMETHOD(DeclareFunctionBlock)(LPCSTR Name, LPCSTR Comment, LPCSTR DefFile, int DefLine, int* iId) = 0;
    // Takes the id of the unit being closed and hands back another unit id through
    // RestoredOrgUnitId.
    STDMETHOD(EndOrgUnit)(int OrgUnitId, int* RestoredOrgUnitId) = 0;
    // DefDecl tells a type declaration from a variable or alias, so one method serves them all;
    // Flags takes the VF_ bits.
    STDMETHOD(AddSimpleType)(tagEnumDefDecl DefDecl, ULONG Flags, int StructRecId, LPCSTR Name, LPCSTR Type,
                             LPCSTR AbsoluteAddress, LPCSTR InitString, LPCSTR Comment, LPCSTR DefFile,
                             int DefLine, int* iId) = 0;
    // Carries two sorts of range: Range is a single pair passed by value, while Ranges points to
    // NumOfDims further pairs.
    STDMETHOD(AddSubrange)(tagEnumDefDecl DefDecl, ULONG Flags, int StructRecId, LPCSTR Name, LPCSTR Type,
                           LPCSTR AbsoluteAddress, tagKvSubrangeDescription Range, int NumOfDims,
                           const tagKvSubrangeDescription* Ranges, LPCSTR InitString, LPCSTR Comment,
                           LPCSTR DefFile, int DefLine, int* iId) = 0;
    // Has only the counted Ranges, with no separate pair as in AddSubrange.
    STDMETHOD(AddArray)(tagEnumDefDecl DefDecl, ULONG Flags, int StructRecId, LPCSTR Name, LPCSTR Type,
                        LPCSTR AbsoluteAddress, int NumOfDims, const tagKvSubrangeDescription* Ranges,
                        LPCSTR InitString, LPCSTR Comment, LPCSTR DefFile, int DefLine, int* iId) = 0;
    STDMETHOD(DeclareEnumeration)(ULONG Flags, LPCSTR Name, LPCSTR InitString, LPCSTR Comment, LPCSTR DefFile,
                                  int DefLine, int* iId) = 0;
    // The enumeration is named by iId, and the value gets an id of its own in iItemId.
    STDMETHOD(DefineEnumMember)(int iId, LPCSTR Name, LPCSTR Comment, int DefLine, int* iItemId) = 0;
    STDMETHOD(DeclareStructure)(ULONG Flags, LPCSTR Name, LPCSTR InitString, LPCSTR Comment, LPCSTR DefFile,
                                int DefLine, int* iId) = 0;
    STDMETHOD(EndDefineMembers)(int iId) = 0;
    // The text of a result code, as a task-allocator copy.
    STDMETHOD(GetMessageString)(HRESULT hres, LPSTR* lpszMsgString) = 0;
};
KORVEL_INTERFACE_ID(ISymbolMngrSet, IUnknown, "C5DD0B99-83E4-4363-B6EF-DEF46F70AE54")
