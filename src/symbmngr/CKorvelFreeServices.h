// The compile services object: the translators' way back into the environment and everyone's
// COM view of the symbol manager. A thin layer: each method converts its arguments, calls one
// operation of the registered symbol manager (or of the host) and copies the results out.
#pragma once

#include "automation/KorvelLocalTypeLib.h"
#include "platform/com/Unknown.h"

#include <atomic>


// Presents the symbol manager through six COM interfaces on one process-wide object. A client
// reaches it through GetInstance or the class object, and its life is governed by its own
// reference count rather than the base class's. Symbols are addressed by integer ids: the define,
// declare and add calls hand an id out through iId, and later calls take ids back to add members
// or to query. Results leave through out pointers, with the HRESULT carrying success or failure.
// An aggregated free-threaded marshaler lets threads of other apartments call the object directly,
// so calls can overlap.
class CKorvelFreeServices final
    : public platform::ComObject<ITarnCompileServices, ISymbolMngrSet, ISymbolMngrGet, IPouTree, ITarnLanguage,
                                 ISymbolMngrText> {
public:
    // The one object of the process, made on the first request; null only when it cannot be made.
    // The caller owns the reference it gets.
    static platform::ComPtr<CKorvelFreeServices> GetInstance();
    // Whether the object exists now (for tests of its lifetime).
    static bool HasInstance();

    // AddRef and Release are overridden as a pair because the count lives in m_nRefs. Overriding
    // only one would take references on one counter and drop them on another.
    ULONG AddRef() override;
    ULONG Release() override;

    // ITarnCompileServices
    HRESULT SendError(VARIANT_BOOL bError, LPCSTR lpszFileName, LPCSTR lpszMsgIntro, LPCSTR lpszMessage, int iLine,
                      int iColumn) override;
    HRESULT AnalyseOperand(LPCSTR lpszVarName, int* iArea, int* iModifier, int* iLength) override;
    HRESULT AbsoluteOperand(LPCSTR lpszSymbName, LPSTR* lpszAbsName) override;
    HRESULT GetMessageText(int iMsgId, LPSTR* lpszMsgText) override;
    HRESULT GetCpm(tagEnumCpmType* eCpm) override;
    HRESULT RefreshCompilerWindow(int CurLineInFile) override;
    HRESULT SetTotalLines(int TotalLinesInFile) override;

    // ISymbolMngrSet
    HRESULT DefineProgram(LPCSTR Name, LPCSTR Comment, LPCSTR DefFile, int DefLine, int* iId) override;
    // SystemFunction is a VARIANT_BOOL, whose true value is -1 and not 1, so pass VARIANT_TRUE and
    // test against VARIANT_FALSE.
    HRESULT DefineFunction(LPCSTR Name, LPCSTR Type, VARIANT_BOOL SystemFunction, LPCSTR Comment, LPCSTR DefFile,
                           int DefLine, int* iId) override;
    HRESULT DeclareFunctionBlock(LPCSTR Name, LPCSTR Comment, LPCSTR DefFile, int DefLine, int* iId) override;
    HRESULT EndOrgUnit(int OrgUnitId, int* RestoredOrgUnitId) override;
    HRESULT AddSimpleType(tagEnumDefDecl DefDecl, ULONG Flags, int StructRecId, LPCSTR Name, LPCSTR Type,
                          LPCSTR AbsoluteAddress, LPCSTR InitString, LPCSTR Comment, LPCSTR DefFile, int DefLine,
                          int* iId) override;
    // Range, passed by value, is a single subrange; NumOfDims and Ranges are a separate counted
    // array, the same pair that AddArray takes. Swapping the two still involves the same struct
    // type, so keep them apart with care.
    HRESULT AddSubrange(tagEnumDefDecl DefDecl, ULONG Flags, int StructRecId, LPCSTR Name, LPCSTR Type,
                        LPCSTR AbsoluteAddress, tagKvSubrangeDescription Range, int NumOfDims,
                        const tagKvSubrangeDescription* Ranges, LPCSTR InitString, LPCSTR Comment, LPCSTR DefFile,
                        int DefLine, int* iId) override;
    HRESULT AddArray(tagEnumDefDecl DefDecl, ULONG Flags, int StructRecId, LPCSTR Name, LPCSTR Type,
                     LPCSTR AbsoluteAddress, int NumOfDims, const tagKvSubrangeDescription* Ranges, LPCSTR InitString,
                     LPCSTR Comment, LPCSTR DefFile, int DefLine, int* iId) override;
    HRESULT DeclareEnumeration(ULONG Flags, LPCSTR Name, LPCSTR InitString, LPCSTR Comment, LPCSTR DefFile,
                               int DefLine, int* iId) override;
    // Here iId is an input, the enumeration's id, and the new member's id comes back in iItemId.
    // In the declaring calls iId is the output.
    HRESULT DefineEnumMember(int iId, LPCSTR Name, LPCSTR Comment, int DefLine, int* iItemId) override;
    HRESULT DeclareStructure(ULONG Flags, LPCSTR Name, LPCSTR InitString, LPCSTR Comment, LPCSTR DefFile,
                             int DefLine, int* iId) override;
    HRESULT EndDefineMembers(int iId) override;
    // Both ISymbolMngrSet's and ISymbolMngrGet's.
    HRESULT GetMessageString(HRESULT hres, LPSTR* lpszMsgString) override;

    // ISymbolMngrGet
    HRESULT GetSymbolId(LPCSTR Name, char SearchInParent, int* iId) override;
    HRESULT GetMemberId(int iTypeId, LPCSTR MemberName, int* iId) override;
    HRESULT GetAllMembersId(int iParentId, int* NumberOfIDs, int** iIdArray) override;
    HRESULT GetMemberParentId(int iMemberId, int* iParentId) override;
    HRESULT GetAsmName(int iId, LPSTR* AsmName) override;
    HRESULT GetInstantion(int iId, LPSTR* InstanceBuffer) override;
    HRESULT GetSpecifiedSymbolInfo(int iId, int RequestCnt, const unsigned char* RequestArray,
                                   tagEnumSymbolType* SymbolType, tagEnumParamType* ParamType, ULONG* Flags,
                                   tagEnumPrimitiveType* TypeId, int* DefFile, int* DefLine, int* AnswerCnt,
                                   LPSTR** AnswerStrings) override;
    HRESULT GetAllSymbolInfo2(int iId, tagKvSymbolInfoStr* SymbolInfo) override;
    HRESULT GetSymbolRanges(int iId, int* NumOfDims, tagKvSubrangeDescription** Ranges) override;
    HRESULT GetFileName(int FileIndex, LPSTR* FileName) override;
    // The result is a ULONG, not a character pointer, whatever the parameter's name suggests.
    // ULONG stays 32 bits on Windows even in a 64-bit process, so it cannot carry a full pointer
    // there.
    HRESULT GetSymbolName(int iId, ULONG* constlpszSymbolNameStrings) override;
    HRESULT GetEnumerationValueName(int iId, int iEnumVal, ULONG* constlpszEnumNameString) override;
    HRESULT GetEnumerationId(LPCSTR lpszTypeName, int* piEnumId) override;
    HRESULT GetGlobalTableItemsCount(int* piItemsCnt) override;
    // iItemIx is a position in the global table, not a symbol id; this call turns it into the id
    // that the other getters take.
    HRESULT GetGlobalTableIdAtIx(int iItemIx, int* piId) override;

    // IPouTree: not implemented.
    HRESULT CreatePouNode(tagEnumPouType TypeOfPou, LPCSTR lpszPouName, int iParentPouId, int* piPouNodeId) override;
    HRESULT GetPouNode(LPCSTR lpszPouName, tagEnumPouType* pTypeOfPou, int* piPouNodeId) override;
    HRESULT AddPouNodeCallRefference(int iPouNodeId, LPCSTR lpszCalledPouName) override;
    HRESULT SetPouAsUsed(LPCSTR lpszPouName) override;
    HRESULT GetPouNodeInfo(int iPouNodeId, LPSTR* ppszPouName, tagEnumPouType* pTypeOfPou, int* piCalledCount,
                           VARIANT_BOOL* pbUsed) override;
    HRESULT GetPouNodesCount(int* piPouNodecCnt) override;
    HRESULT GetCalledPous(int iPouNodeId, int* piArraySize, int** ppiCalledArray) override;

    // ITarnLanguage
    HRESULT GetLanguageId(int* iLangId) override;
    HRESULT GetLocaleId(unsigned int* uLocaleId) override;
    HRESULT GetResourceString(int iResId, LPSTR* ppszResString) override;

    // ISymbolMngrText
    HRESULT GetHandleText(ULONG hText, LPSTR* lpszText) override;
    // Fills one struct supplied by the caller, unlike GetSymbolRanges, which hands back a pointer
    // to an array with its count.
    HRESULT GetHandleRange(ULONG hRange, tagKvSubrangeDescription* Range) override;

protected:
    HRESULT QueryOtherInterface(REFIID riid, void** ppv) override;

private:
    // Private, so other code can neither put an instance on the stack nor delete one; it has to go
    // through GetInstance and Release.
    CKorvelFreeServices();
    ~CKorvelFreeServices() override;

    // Starts at 1, so the creator already owns a reference and must adopt it; an extra AddRef
    // would make it 2 with one owner, and the object would never be destroyed. Atomic because
    // threads may add and release at the same time.
    std::atomic<ULONG> m_nRefs{1};
    // A raw pointer, so nothing releases it automatically.
    IUnknown* m_pMarshaler = nullptr; // the aggregated free-threaded marshaler's inner object
};
