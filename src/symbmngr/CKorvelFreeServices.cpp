/*
 * Offers a COM object through which callers declare symbols, look them up and fetch texts from the
 * shared symbol tables. GetInstance creates the one shared instance on demand, and the last
 * Release destroys it. Table calls pass through OnSymbolTables, which finds the registered tables
 * and turns their exceptions into result codes; calls that yield an id go through IdResult, which
 * splits one signed result into code and id. Error reports, operands and language questions go to
 * the compile services host instead. Strings made by CopyOut come from CoTaskMemAlloc and are the
 * caller's to free.
 */
#include "CKorvelFreeServices.h"

#include "platform/com/Apartment.h"
#include "compiler/Compiler380.h"
#include "EKvSymbolTable.h"
#include "KvCompileServicesHost.h"
#include "kvutils/KvMsgTable.h"
#include "KvSymbolTables.h"
#include "KvSymbolTextHandles.h"
#include "platform/win/Sync.h"
#include "SymbMngrResults.h"
#include "platform/com/TaskMemory.h"

#include <cstring>
#include <mutex>
#include <new>
#include <string>
#include <vector>

namespace {

// Guards g_pInstance and also the drop of the count to 0 in Release, which must be one step as
// seen by GetInstance.
std::mutex g_InstanceMutex;
// Holds no reference of its own: the callers' references keep the object alive, and Release clears
// the pointer before the delete.
CKorvelFreeServices* g_pInstance = nullptr;

constexpr int kMaxMessageText = 511;

bool Present(const char* text) {
    return text != nullptr && *text != '\0';
}

// Null is copied as an empty string, so a successful call gives the caller a block to free with
// CoTaskMemFree; "abc" takes 4 bytes. On failure *out is not written, so callers set it to null
// beforehand.
HRESULT CopyOut(const char* text, char** out) {
    const std::size_t size = std::strlen(text ? text : "") + 1;
    auto* copy = static_cast<char*>(CoTaskMemAlloc(size));
    if (copy == nullptr)
        return E_OUTOFMEMORY;
    std::memcpy(copy, text ? text : "", size);
    *out = copy;
    return S_OK;
}

// Runs one operation on the registered symbol manager: index faults become 0xC0040001.
template <class F> HRESULT OnSymbolTables(F&& operation) {
    // Without registered tables the operation is not run at all.
    KvSymbolTables* sm = GetSymbolTables();
    if (sm == nullptr)
        return E_FAIL;
    // C++ exceptions must not cross a COM interface, so these two kinds are turned into codes. The
    // tables' index checks can therefore throw, and an operation need not test an id before it
    // looks up the record.
    try {
        return operation(*sm);
    } catch (const EKvSymbolTable&) {
        return SM_E_INVALID_ID;
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    }
}

// The common shape: a negative result is the HRESULT with the id 0, else the id and S_OK.
template <class F> HRESULT IdResult(int* out, F&& operation) {
    // Tested before the operation runs, so a call without a place for the id declares nothing.
    if (out == nullptr)
        return E_INVALIDARG;
    *out = 0;
    return OnSymbolTables([&](KvSymbolTables& sm) -> HRESULT {
        const HRESULT result = operation(sm);
        // Works because failure codes have the top bit set and are negative as a signed int, while
        // ids are not. 17 gives id 17 and S_OK; 0xC0040001 gives id 0 and that code; a result of 0
        // is a success with id 0.
        if (result < 0)
            return result;
        *out = result;
        return S_OK;
    });
}

// The record kind of a typed declaration, or 0xC004000B.
HRESULT ChooseKind(tagEnumDefDecl defDecl, int structRecId, const char* absoluteAddress) {
    int kind;
    // The record id is tested first: a declaration with a structure id is a member whatever
    // defDecl says.
    if (structRecId > 0)
        kind = skStructMember;
    else if (defDecl == ddDeclareType)
        kind = skDeclaration;
    else if (defDecl == ddExternalInstance)
        kind = skExternal;
    else if (defDecl == ddAlias)
        kind = skAlias;
    else
        kind = skInstance;
    // An address is allowed only for what would be a plain instance. ddDefineGlobal with an
    // address becomes skAbsoluteInstance; ddExternalInstance with one is refused.
    if (Present(absoluteAddress) && defDecl != ddAlias) {
        if (kind != skInstance)
            return SM_E_ONLY_INSTANCE_ABSOLUTE;
        kind = skAbsoluteInstance;
    }
    return kind;
}

// A typed declaration with its kind rule and the global rule: a global declared while a unit is
// open is also declared there as external, and that record's id is the answer.
template <class Add> HRESULT DeclareTyped(tagEnumDefDecl defDecl, int structRecId, const char* absoluteAddress,
                                          ULONG flags, int* iId, Add&& add) {
    return IdResult(iId, [&](KvSymbolTables& sm) -> HRESULT {
        // Settled before the first add, so a refused combination leaves the tables unchanged.
        const HRESULT kind = ChooseKind(defDecl, structRecId, absoluteAddress);
        if (kind < 0)
            return kind;
        const bool global = defDecl == ddDefineGlobal;
        const HRESULT id = add(sm, global, kind, static_cast<int>(flags));
        // With table 0 current the root record is the only one. With table 3 current, say, a
        // global is first added to the root and then again as skExternal in the open unit, and the
        // caller gets the second id.
        if (id < 0 || !global || sm.GetCurrentTable() == 0)
            return id;
        return add(sm, false, skExternal, static_cast<int>(flags | SM_FLAG_GLOBAL));
    });
}

std::string MessageStringOf(HRESULT code) {
    // The program's own text comes first, then the system's text for a failure code. A code that
    // is not negative names no error itself, so the thread's last error is described.
    if (const int id = GetSymbMngrMessageId(code))
        return GetMsgStr(id);
    if (code < 0)
        return platform::SystemErrorText(static_cast<DWORD>(code));
    return platform::SystemErrorText(GetLastError());
}

// The answer of a request byte of GetSpecifiedSymbolInfo; false for a byte without one.
bool AnswerOf(const KvSymbolTables& sm, int id, const KvSymbolRecord& record, unsigned char request,
              std::string& out) {
    auto text = [&](const char* t) {
        out = t ? t : "";
        return true;
    };
    switch (request) {
    case 0:
        return text(record.GetName());
    case 1:
        return text(record.GetTypeName());
    case 2:
        return text(record.GetAbsAddress());
    case 3:
        return text(record.GetInitValue());
    case 4:
        return text(record.GetComment());
    case 5:
        return text(sm.GetFileName(record.m_nFileIndex));
    case 6:
        // A failed build still counts as answered, with an empty text.
        return sm.BuildInstanceText(id, out) >= 0 || text("");
    case 7:
        return text(record.GetAsmName());
    default:
        // False leaves the caller's slot null, which tells an unknown request from a known one
        // whose text is empty.
        return false;
    }
}

} // namespace

CKorvelFreeServices::CKorvelFreeServices() {
    // Aggregating the free-threaded marshaler lets other apartments of this process call the
    // object directly instead of through a proxy. The destructor and QueryOtherInterface both
    // allow for a null marshaler.
    CoCreateFreeThreadedMarshaler(Identity(), &m_pMarshaler);
}

CKorvelFreeServices::~CKorvelFreeServices() {
    if (m_pMarshaler)
        m_pMarshaler->Release();
}

// Finding, creating and publishing happen under one lock, so two threads that ask at once get the
// same object. If the allocation fails the result is a null pointer, and the next call tries
// again.
platform::ComPtr<CKorvelFreeServices> CKorvelFreeServices::GetInstance() {
    std::lock_guard lock(g_InstanceMutex);
    if (g_pInstance)
        return platform::ComPtr<CKorvelFreeServices>(g_pInstance);
    auto* object = new (std::nothrow) CKorvelFreeServices;
    g_pInstance = object;
    return platform::ComPtr<CKorvelFreeServices>::Adopt(object);
}

bool CKorvelFreeServices::HasInstance() {
    std::lock_guard lock(g_InstanceMutex);
    return g_pInstance != nullptr;
}

ULONG CKorvelFreeServices::AddRef() {
    // Needs no lock, as whoever calls it already holds a reference or, in GetInstance, the lock.
    // Relaxed order is enough for an increment, since nothing is read on the strength of it.
    return m_nRefs.fetch_add(1, std::memory_order_relaxed) + 1;
}

ULONG CKorvelFreeServices::Release() {
    // Under the lock, so that GetInstance never hands out an object whose count reached 0.
    std::unique_lock lock(g_InstanceMutex);
    const ULONG n = m_nRefs.fetch_sub(1, std::memory_order_acq_rel) - 1;
    if (n == 0) {
        if (g_pInstance == this)
            g_pInstance = nullptr;
        // Given up before the delete, so that the marshaler's Release does not run under the lock.
        // GetInstance can no longer hand the object out, since g_pInstance does not name it any
        // more.
        lock.unlock();
        delete this;
    }
    return n;
}

HRESULT CKorvelFreeServices::QueryOtherInterface(REFIID riid, void** ppv) {
    if (riid == IID_IMarshal && m_pMarshaler)
        return m_pMarshaler->QueryInterface(riid, ppv);
    return E_NOINTERFACE;
}

// --- ITarnCompileServices ---

HRESULT CKorvelFreeServices::SendError(VARIANT_BOOL bError, LPCSTR lpszFileName, LPCSTR lpszMsgIntro,
                                       LPCSTR lpszMessage, int iLine, int iColumn) {
    KvCompileServicesHost* host = GetCompileServicesHost();
    if (host == nullptr)
        return E_FAIL;
    // VARIANT_BOOL true is -1, so it is compared with 0 rather than with 1; DefineFunction does
    // the same.
    return host->SendError(bError != 0, lpszFileName, lpszMsgIntro, lpszMessage, iLine, iColumn);
}

HRESULT CKorvelFreeServices::AnalyseOperand(LPCSTR lpszVarName, int* iArea, int* iModifier, int* iLength) {
    if (iArea == nullptr || iModifier == nullptr || iLength == nullptr)
        return E_INVALIDARG;
    KvCompileServicesHost* host = GetCompileServicesHost();
    if (host == nullptr)
        return E_FAIL;
    return host->GetOperDescr(lpszVarName, iArea, iModifier, iLength);
}

HRESULT CKorvelFreeServices::AbsoluteOperand(LPCSTR lpszSymbName, LPSTR* lpszAbsName) {
    if (lpszAbsName == nullptr)
        return E_INVALIDARG;
    *lpszAbsName = nullptr;
    KvCompileServicesHost* host = GetCompileServicesHost();
    if (host == nullptr)
        return E_FAIL;
    return host->GetAbsoluteName(lpszSymbName, lpszAbsName);
}

HRESULT CKorvelFreeServices::GetMessageText(int iMsgId, LPSTR* lpszMsgText) {
    if (lpszMsgText == nullptr)
        return E_INVALIDARG;
    *lpszMsgText = nullptr;
    // A negative id gives S_FALSE with a null text, so a caller must not take every success code
    // for a string.
    if (iMsgId < 0)
        return S_FALSE;
    // Room for 511 characters and the terminator. CopyOut copies the text again, since the buffer
    // ends with this call.
    char buffer[kMaxMessageText + 1];
    const char* text = GetMsgChars(iMsgId, buffer, sizeof buffer);
    return CopyOut(text ? text : "", lpszMsgText);
}

HRESULT CKorvelFreeServices::GetCpm(tagEnumCpmType* eCpm) {
    if (eCpm == nullptr)
        return E_INVALIDARG;
    // Without a compiler the type is -1. The range test lets only 0 to cpm240G through the cast,
    // and other values are reported as cpmTypeUnknown, still with S_OK.
    const int type = TheCompiler380 ? TheCompiler380->m_CpmOptions.type : -1;
    *eCpm = type >= 0 && type <= cpm240G ? static_cast<tagEnumCpmType>(type) : cpmTypeUnknown;
    return S_OK;
}

HRESULT CKorvelFreeServices::RefreshCompilerWindow(int CurLineInFile) {
    if (KvCompileServicesHost* host = GetCompileServicesHost())
        host->PostCompilerProgress(CurLineInFile, 0);
    return S_OK;
}

HRESULT CKorvelFreeServices::SetTotalLines(int) {
    return S_OK;
}

// --- ISymbolMngrSet ---

HRESULT CKorvelFreeServices::DefineProgram(LPCSTR Name, LPCSTR Comment, LPCSTR DefFile, int DefLine, int* iId) {
    return IdResult(iId, [&](KvSymbolTables& sm) { return sm.DefineProgram(Name, Comment, DefFile, DefLine); });
}

HRESULT CKorvelFreeServices::DefineFunction(LPCSTR Name, LPCSTR Type, VARIANT_BOOL SystemFunction, LPCSTR Comment,
                                            LPCSTR DefFile, int DefLine, int* iId) {
    return IdResult(iId, [&](KvSymbolTables& sm) {
        return sm.DefineFunction(Name, Type, SystemFunction != 0, Comment, DefFile, DefLine);
    });
}

HRESULT CKorvelFreeServices::DeclareFunctionBlock(LPCSTR Name, LPCSTR Comment, LPCSTR DefFile, int DefLine,
                                                  int* iId) {
    return IdResult(iId,
                    [&](KvSymbolTables& sm) { return sm.DeclareFunctionBlock(Name, Comment, DefFile, DefLine); });
}

HRESULT CKorvelFreeServices::EndOrgUnit(int OrgUnitId, int* RestoredOrgUnitId) {
    return IdResult(RestoredOrgUnitId, [&](KvSymbolTables& sm) { return sm.EndOrgUnit(OrgUnitId); });
}

HRESULT CKorvelFreeServices::AddSimpleType(tagEnumDefDecl DefDecl, ULONG Flags, int StructRecId, LPCSTR Name,
                                           LPCSTR Type, LPCSTR AbsoluteAddress, LPCSTR InitString, LPCSTR Comment,
                                           LPCSTR DefFile, int DefLine, int* iId) {
    // An alias bypasses ChooseKind and the global rule and has its own table method. StructRecId
    // and InitString are not passed on.
    if (DefDecl == ddAlias)
        return IdResult(iId, [&](KvSymbolTables& sm) {
            return sm.DefineAlias(static_cast<int>(Flags), Name, DefLine, DefFile, Comment, AbsoluteAddress, Type);
        });
    return DeclareTyped(DefDecl, StructRecId, AbsoluteAddress, Flags, iId,
                        [&](KvSymbolTables& sm, bool inRoot, int kind, int flags) {
                            return sm.AddSimpleType(inRoot, kind, DefLine, DefFile, Comment, InitString,
                                                    AbsoluteAddress, Type, Name, StructRecId, flags);
                        });
}

HRESULT CKorvelFreeServices::AddSubrange(tagEnumDefDecl DefDecl, ULONG Flags, int StructRecId, LPCSTR Name,
                                         LPCSTR Type, LPCSTR AbsoluteAddress, tagKvSubrangeDescription Range,
                                         int NumOfDims, const tagKvSubrangeDescription* Ranges, LPCSTR InitString,
                                         LPCSTR Comment, LPCSTR DefFile, int DefLine, int* iId) {
    // Ranges may be null only when NumOfDims is 0, which declares one subrange value instead of an
    // array.
    if (iId == nullptr || NumOfDims < 0 || (NumOfDims > 0 && Ranges == nullptr))
        return E_INVALIDARG;
    *iId = 0;
    // Of the three typed declarations only AddSimpleType takes aliases; the id is already 0 for
    // this refusal.
    if (DefDecl == ddAlias)
        return SM_E_ALIAS_NOT_HERE;
    if (NumOfDims == 0)
        return DeclareTyped(DefDecl, StructRecId, AbsoluteAddress, Flags, iId,
                            [&](KvSymbolTables& sm, bool inRoot, int kind, int flags) {
                                return sm.AddSubrange(inRoot, kind, DefLine, DefFile, Comment, InitString,
                                                      AbsoluteAddress, Range.Low, Range.High, Type, Name,
                                                      StructRecId, flags);
                            });
    // An array of a subrange type: the dimensions, then the element subrange as one more pair.
    std::vector<std::int32_t> pairs;
    pairs.reserve(2 * (static_cast<std::size_t>(NumOfDims) + 1));
    for (int i = 0; i < NumOfDims; ++i) {
        pairs.push_back(Ranges[i].Low);
        pairs.push_back(Ranges[i].High);
    }
    // The element range has to stay last. For dimensions 1..10 and 0..3 with element range 5..7
    // the vector ends as 1, 10, 0, 3, 5, 7 and is passed on as 3 pairs.
    pairs.push_back(Range.Low);
    pairs.push_back(Range.High);
    // VF_ARRAY_OF_SUBR tells this record from a plain array that has one more dimension and the
    // same pairs.
    return DeclareTyped(DefDecl, StructRecId, AbsoluteAddress, Flags | VF_ARRAY_OF_SUBR, iId,
                        [&](KvSymbolTables& sm, bool inRoot, int kind, int flags) {
                            return sm.AddArray(inRoot, kind, DefLine, DefFile, Comment, InitString, pairs.data(),
                                               NumOfDims + 1, AbsoluteAddress, Type, Name, StructRecId, flags);
                        });
}

HRESULT CKorvelFreeServices::AddArray(tagEnumDefDecl DefDecl, ULONG Flags, int StructRecId, LPCSTR Name,
                                      LPCSTR Type, LPCSTR AbsoluteAddress, int NumOfDims,
                                      const tagKvSubrangeDescription* Ranges, LPCSTR InitString, LPCSTR Comment,
                                      LPCSTR DefFile, int DefLine, int* iId) {
    if (iId == nullptr)
        return E_INVALIDARG;
    *iId = 0;
    if (DefDecl == ddAlias)
        return SM_E_ALIAS_NOT_HERE;
    std::vector<std::int32_t> pairs;
    // Null Ranges skips the loop and is passed on as null together with NumOfDims, not replaced by
    // made-up bounds.
    for (int i = 0; Ranges != nullptr && i < NumOfDims; ++i) {
        pairs.push_back(Ranges[i].Low);
        pairs.push_back(Ranges[i].High);
    }
    // The lambda can run twice, for the root and for the open unit, so pairs is captured by
    // reference and has to outlive the whole call.
    return DeclareTyped(DefDecl, StructRecId, AbsoluteAddress, Flags, iId,
                        [&](KvSymbolTables& sm, bool inRoot, int kind, int flags) {
                            return sm.AddArray(inRoot, kind, DefLine, DefFile, Comment, InitString,
                                               Ranges ? pairs.data() : nullptr, NumOfDims, AbsoluteAddress, Type,
                                               Name, StructRecId, flags);
                        });
}

HRESULT CKorvelFreeServices::DeclareEnumeration(ULONG Flags, LPCSTR Name, LPCSTR InitString, LPCSTR Comment,
                                                LPCSTR DefFile, int DefLine, int* iId) {
    return IdResult(iId, [&](KvSymbolTables& sm) {
        return sm.DeclareEnumeration(static_cast<int>(Flags), Name, DefLine, DefFile, Comment, InitString);
    });
}

HRESULT CKorvelFreeServices::DefineEnumMember(int iId, LPCSTR Name, LPCSTR Comment, int DefLine, int* iItemId) {
    return IdResult(iItemId, [&](KvSymbolTables& sm) { return sm.DefineEnumMember(iId, Name, DefLine, Comment); });
}

HRESULT CKorvelFreeServices::DeclareStructure(ULONG Flags, LPCSTR Name, LPCSTR InitString, LPCSTR Comment,
                                              LPCSTR DefFile, int DefLine, int* iId) {
    return IdResult(iId, [&](KvSymbolTables& sm) {
        return sm.DeclareStructure(static_cast<int>(Flags), Name, DefLine, DefFile, Comment, InitString);
    });
}

HRESULT CKorvelFreeServices::EndDefineMembers(int iId) {
    return OnSymbolTables([&](KvSymbolTables& sm) -> HRESULT {
        // There is no id to return, so any result that is not negative becomes S_OK.
        const HRESULT result = sm.EndDefineMembers(iId);
        return result < 0 ? result : S_OK;
    });
}

HRESULT CKorvelFreeServices::GetMessageString(HRESULT hres, LPSTR* lpszMsgString) {
    if (lpszMsgString == nullptr)
        return E_INVALIDARG;
    *lpszMsgString = nullptr;
    // Does not need the symbol tables, so it bypasses OnSymbolTables and catches a failed string
    // allocation itself.
    try {
        return CopyOut(MessageStringOf(hres).c_str(), lpszMsgString);
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    }
}

// --- ISymbolMngrGet ---

HRESULT CKorvelFreeServices::GetSymbolId(LPCSTR Name, char SearchInParent, int* iId) {
    return IdResult(iId, [&](KvSymbolTables& sm) { return sm.FindInCurrent(Name, SearchInParent != 0); });
}

HRESULT CKorvelFreeServices::GetMemberId(int iTypeId, LPCSTR MemberName, int* iId) {
    return IdResult(iId, [&](KvSymbolTables& sm) { return sm.FindMember(iTypeId, MemberName); });
}

HRESULT CKorvelFreeServices::GetAllMembersId(int iParentId, int* NumberOfIDs, int** iIdArray) {
    if (NumberOfIDs == nullptr || iIdArray == nullptr)
        return E_INVALIDARG;
    *NumberOfIDs = 0;
    *iIdArray = nullptr;
    return OnSymbolTables([&](KvSymbolTables& sm) -> HRESULT {
        // A bad iParentId throws here and becomes SM_E_INVALID_ID in OnSymbolTables. A valid
        // symbol whose member table index is out of range gets the same code from the test below.
        const int tableIndex = sm.SymbolRecordAtAbs(iParentId).m_nMemberTableIndex;
        if (tableIndex < 0 || tableIndex >= sm.GetCount())
            return SM_E_INVALID_ID;
        const KvSymbolTable* table = sm.GetSymbolTable(tableIndex);
        const int count = table->GetCount();
        if (count == 0)
            return S_OK; // nothing to hand out, nothing to free
        // The outputs are set only after the array is filled, so a failure leaves count 0 and a
        // null array. A table with 4 entries gives 4 ids in table order, in one block that the
        // caller frees.
        auto* ids = static_cast<int*>(CoTaskMemAlloc(sizeof(int) * static_cast<std::size_t>(count)));
        if (ids == nullptr)
            return E_OUTOFMEMORY;
        for (int i = 0; i < count; ++i)
            ids[i] = table->GetEntry(i);
        *NumberOfIDs = count;
        *iIdArray = ids;
        return S_OK;
    });
}

HRESULT CKorvelFreeServices::GetMemberParentId(int iMemberId, int* iParentId) {
    return IdResult(iParentId, [&](KvSymbolTables& sm) -> HRESULT {
        const int owner = sm.SymbolRecordAtAbs(iMemberId).m_nOwnerTableIndex;
        // Table 0 is the root and has no owner, so a global symbol answers parent 0 with S_OK;
        // otherwise the parent is the record that owns the table.
        return owner <= 0 ? 0 : sm.GetSymbolTable(owner)->GetOwnerRecord();
    });
}

HRESULT CKorvelFreeServices::GetAsmName(int iId, LPSTR* AsmName) {
    if (AsmName == nullptr)
        return E_INVALIDARG;
    *AsmName = nullptr;
    return OnSymbolTables([&](KvSymbolTables& sm) { return CopyOut(sm.GetAsmName(iId), AsmName); });
}

HRESULT CKorvelFreeServices::GetInstantion(int iId, LPSTR* InstanceBuffer) {
    if (InstanceBuffer == nullptr)
        return E_INVALIDARG;
    *InstanceBuffer = nullptr;
    return OnSymbolTables([&](KvSymbolTables& sm) -> HRESULT {
        const HRESULT result = sm.GetInstanceText(iId, InstanceBuffer);
        return result < 0 ? result : S_OK;
    });
}

HRESULT CKorvelFreeServices::GetSpecifiedSymbolInfo(int iId, int RequestCnt, const unsigned char* RequestArray,
                                                    tagEnumSymbolType* SymbolType, tagEnumParamType* ParamType,
                                                    ULONG* Flags, tagEnumPrimitiveType* TypeId, int* DefFile,
                                                    int* DefLine, int* AnswerCnt, LPSTR** AnswerStrings) {
    // The arrays may be null when no texts are requested; the places for the single values are
    // required in any case.
    if (!SymbolType || !ParamType || !Flags || !TypeId || !DefFile || !DefLine || !AnswerCnt ||
        (RequestCnt > 0 && (AnswerStrings == nullptr || RequestArray == nullptr)))
        return E_INVALIDARG;
    *SymbolType = stNotInit;
    *ParamType = ptNotUsed;
    *Flags = 0;
    *TypeId = prtNotPrimitiveType;
    *DefFile = 0;
    *DefLine = 0;
    *AnswerCnt = 0;
    if (AnswerStrings)
        *AnswerStrings = nullptr;
    return OnSymbolTables([&](KvSymbolTables& sm) -> HRESULT {
        const KvSymbolRecord& record = sm.SymbolRecordAtAbs(iId);
        *SymbolType = static_cast<tagEnumSymbolType>(record.m_nKind);
        *ParamType = static_cast<tagEnumParamType>(record.m_nClass);
        *Flags = static_cast<ULONG>(record.m_nFlags);
        *TypeId = static_cast<tagEnumPrimitiveType>(KvSymbolTables::GetElementaryTypeId(record.GetTypeName()));
        *DefFile = record.m_nFileIndex;
        *DefLine = record.m_nLine;
        if (RequestCnt <= 0)
            return S_OK;
        const std::size_t count = static_cast<std::size_t>(RequestCnt);
        // This block holds only the pointers. Each answer is a block of its own, so the caller
        // frees the strings first and then the array.
        auto* answers = static_cast<char**>(CoTaskMemAlloc(sizeof(char*) * count));
        if (answers == nullptr)
            return E_OUTOFMEMORY;
        std::string text;
        for (std::size_t i = 0; i < count; ++i) {
            // CoTaskMemAlloc does not clear memory, so each slot is set to null first. Requests 0,
            // 9 and 4 give the name, null and the comment, with AnswerCnt 3: answers stay in step
            // with the requests.
            answers[i] = nullptr;
            if (AnswerOf(sm, iId, record, RequestArray[i], text))
                CopyOut(text.c_str(), &answers[i]); // a failed copy leaves that answer null
        }
        *AnswerCnt = RequestCnt;
        *AnswerStrings = answers;
        return S_OK;
    });
}

HRESULT CKorvelFreeServices::GetAllSymbolInfo2(int iId, tagKvSymbolInfoStr* SymbolInfo) {
    if (SymbolInfo == nullptr)
        return E_INVALIDARG;
    *SymbolInfo = tagKvSymbolInfoStr{};
    SymbolInfo->SymbolType = stNotInit;
    SymbolInfo->ParamType = ptNotUsed;
    return OnSymbolTables([&](KvSymbolTables& sm) -> HRESULT {
        const KvSymbolRecord& record = sm.SymbolRecordAtAbs(iId);
        // Texts are given as handles, not copies: GetHandleText and GetHandleRange fetch the
        // content when it is wanted.
        KvSymbolTextHandles& handles = GetSymbolTextHandles();
        tagKvSymbolInfoStr& info = *SymbolInfo;
        info.SymbolType = static_cast<tagEnumSymbolType>(record.m_nKind);
        info.ParamType = static_cast<tagEnumParamType>(record.m_nClass);
        info.Flags = static_cast<ULONG>(record.m_nFlags);
        info.TypeId = static_cast<tagEnumPrimitiveType>(KvSymbolTables::GetElementaryTypeId(record.GetTypeName()));
        info.DefFile = record.m_nFileIndex;
        info.DefLine = record.m_nLine;
        // The slot number serves both as the index in the answer array and as the part of the
        // symbol that the handle stands for.
        for (int slot : {asName, asTypeName, asAbsAddress, asInitValue, asComment, asFileName, asAsmName})
            info.constlpszAnswerStrings[slot] = handles.Issue(sm, iId, slot);
        info.RangeCount = record.m_nRangeCount;
        // Handles are issued for the first three ranges only, while RangeCount is the record's
        // full number. With a count of 5 the last two have to come from GetSymbolRanges.
        for (int i = 0; i < 3; ++i)
            info.pRanges[i] = handles.Issue(sm, iId, KvSymbolTextHandles::tpRange0 + i);
        return S_OK;
    });
}

HRESULT CKorvelFreeServices::GetSymbolRanges(int iId, int* NumOfDims, tagKvSubrangeDescription** Ranges) {
    if (NumOfDims == nullptr || Ranges == nullptr)
        return E_INVALIDARG;
    *NumOfDims = 0;
    *Ranges = nullptr;
    return OnSymbolTables([&](KvSymbolTables& sm) -> HRESULT {
        const KvSymbolRecord& record = sm.SymbolRecordAtAbs(iId);
        const int count = record.m_nRangeCount;
        // A symbol without ranges is a success with 0 and null, so there is nothing to free.
        if (count <= 0)
            return S_OK;
        auto* pairs = static_cast<tagKvSubrangeDescription*>(
            CoTaskMemAlloc(sizeof(tagKvSubrangeDescription) * static_cast<std::size_t>(count)));
        if (pairs == nullptr)
            return E_OUTOFMEMORY;
        for (int i = 0; i < count; ++i) {
            std::int32_t low = 0, high = 0;
            record.GetBounds(i, low, high);
            pairs[i] = {low, high};
        }
        *NumOfDims = count;
        *Ranges = pairs;
        return S_OK;
    });
}

HRESULT CKorvelFreeServices::GetFileName(int FileIndex, LPSTR* FileName) {
    if (FileName == nullptr)
        return E_INVALIDARG;
    *FileName = nullptr;
    return OnSymbolTables([&](KvSymbolTables& sm) -> HRESULT {
        const char* name = sm.GetFileName(FileIndex);
        if (!Present(name))
            return SM_E_NAME_NOT_FOUND;
        CopyOut(name, FileName); // a failed copy leaves it null
        return S_OK;
    });
}

HRESULT CKorvelFreeServices::GetSymbolName(int iId, ULONG* constlpszSymbolNameStrings) {
    if (constlpszSymbolNameStrings == nullptr)
        return E_INVALIDARG;
    *constlpszSymbolNameStrings = 0;
    return OnSymbolTables([&](KvSymbolTables& sm) -> HRESULT {
        // Called for its check only: a bad iId throws here, before a handle is issued for it.
        sm.SymbolRecordAtAbs(iId);
        *constlpszSymbolNameStrings = GetSymbolTextHandles().Issue(sm, iId, KvSymbolTextHandles::tpName);
        return S_OK;
    });
}

HRESULT CKorvelFreeServices::GetEnumerationValueName(int iId, int iEnumVal, ULONG* constlpszEnumNameString) {
    if (constlpszEnumNameString == nullptr)
        return E_INVALIDARG;
    // The output starts as the handle of the empty text, so that even after a failed lookup the
    // caller does not hold a 0, which GetHandleText refuses.
    KvSymbolTextHandles& handles = GetSymbolTextHandles();
    *constlpszEnumNameString = handles.GetEmptyText();
    return OnSymbolTables([&](KvSymbolTables& sm) -> HRESULT {
        const KvSymbolTable* values = sm.GetSymbolTable(sm.SymbolRecordAtAbs(iId).m_nMemberTableIndex);
        // iEnumVal is the position among the members, counted from 0, not a value assigned to
        // them: with 3 members, 0 to 2 are accepted.
        if (iEnumVal < 0 || iEnumVal >= values->GetCount())
            return SM_E_NAME_NOT_FOUND;
        if (const ULONG handle = handles.Issue(sm, values->GetEntry(iEnumVal), KvSymbolTextHandles::tpName))
            *constlpszEnumNameString = handle;
        return S_OK;
    });
}

HRESULT CKorvelFreeServices::GetEnumerationId(LPCSTR lpszTypeName, int* piEnumId) {
    if (piEnumId == nullptr)
        return E_INVALIDARG;
    *piEnumId = 0;
    return OnSymbolTables([&](KvSymbolTables& sm) -> HRESULT {
        // There are three outcomes: a negative code is a failure, 0 means that the name stands for
        // no enumeration and gives S_FALSE, and a positive id gives S_OK.
        const HRESULT result = sm.ResolveTypeName(lpszTypeName);
        // The lookup only finds declared names; an elementary name itself stands for no
        // enumeration either.
        if (result == SM_E_NAME_NOT_FOUND && KvSymbolTables::GetElementaryTypeId(lpszTypeName) != 0)
            return S_FALSE;
        if (result < 0)
            return result;
        *piEnumId = result;
        return result == 0 ? S_FALSE : S_OK;
    });
}

HRESULT CKorvelFreeServices::GetGlobalTableItemsCount(int* piItemsCnt) {
    // IdResult serves for a count too, since a result that is not negative passes through
    // unchanged. With a count of 8, GetGlobalTableIdAtIx accepts 0 to 7.
    return IdResult(piItemsCnt, [](KvSymbolTables& sm) -> HRESULT { return sm.GetSymbolTable(0)->GetCount(); });
}

HRESULT CKorvelFreeServices::GetGlobalTableIdAtIx(int iItemIx, int* piId) {
    return IdResult(piId, [&](KvSymbolTables& sm) -> HRESULT {
        const KvSymbolTable* root = sm.GetSymbolTable(0);
        if (iItemIx < 0 || iItemIx >= root->GetCount())
            return SM_E_INVALID_ID;
        return root->GetEntry(iItemIx);
    });
}

// --- IPouTree ---

HRESULT CKorvelFreeServices::CreatePouNode(tagEnumPouType, LPCSTR, int, int*) {
    return E_NOTIMPL;
}
HRESULT CKorvelFreeServices::GetPouNode(LPCSTR, tagEnumPouType*, int*) {
    return E_NOTIMPL;
}
HRESULT CKorvelFreeServices::AddPouNodeCallRefference(int, LPCSTR) {
    return E_NOTIMPL;
}
HRESULT CKorvelFreeServices::SetPouAsUsed(LPCSTR) {
    return E_NOTIMPL;
}
HRESULT CKorvelFreeServices::GetPouNodeInfo(int, LPSTR*, tagEnumPouType*, int*, VARIANT_BOOL*) {
    return E_NOTIMPL;
}
HRESULT CKorvelFreeServices::GetPouNodesCount(int*) {
    return E_NOTIMPL;
}
HRESULT CKorvelFreeServices::GetCalledPous(int, int*, int**) {
    return E_NOTIMPL;
}

// --- ITarnLanguage ---

HRESULT CKorvelFreeServices::GetLanguageId(int* iLangId) {
    if (iLangId == nullptr)
        return E_INVALIDARG;
    KvCompileServicesHost* host = GetCompileServicesHost();
    // Without a host the output is left as it was, so only the result code tells the caller.
    return host ? host->GetLanguageId(iLangId) : E_FAIL;
}

HRESULT CKorvelFreeServices::GetLocaleId(unsigned int* uLocaleId) {
    if (uLocaleId == nullptr)
        return E_INVALIDARG;
    KvCompileServicesHost* host = GetCompileServicesHost();
    return host ? host->GetLocaleId(uLocaleId) : E_FAIL;
}

HRESULT CKorvelFreeServices::GetResourceString(int iResId, LPSTR* ppszResString) {
    if (ppszResString == nullptr)
        return E_INVALIDARG;
    *ppszResString = nullptr;
    KvCompileServicesHost* host = GetCompileServicesHost();
    return host ? host->GetResourceString(iResId, ppszResString) : E_FAIL;
}

// --- ISymbolMngrText ---

HRESULT CKorvelFreeServices::GetHandleText(ULONG hText, LPSTR* lpszText) {
    // 0 is refused as an argument error; a non-zero handle that does not resolve gives E_HANDLE
    // further down.
    if (lpszText == nullptr || hText == 0)
        return E_INVALIDARG;
    *lpszText = nullptr;
    return OnSymbolTables([&](KvSymbolTables& sm) -> HRESULT {
        const char* text = GetSymbolTextHandles().ResolveText(sm, hText);
        return text ? CopyOut(text, lpszText) : E_HANDLE;
    });
}

HRESULT CKorvelFreeServices::GetHandleRange(ULONG hRange, tagKvSubrangeDescription* Range) {
    if (Range == nullptr || hRange == 0)
        return E_INVALIDARG;
    return OnSymbolTables([&](KvSymbolTables& sm) -> HRESULT {
        std::int32_t low = 0, high = 0;
        // The bounds go through locals, so *Range stays untouched when the handle does not
        // resolve.
        if (!GetSymbolTextHandles().ResolveRange(sm, hRange, low, high))
            return E_HANDLE;
        *Range = {low, high};
        return S_OK;
    });
}
