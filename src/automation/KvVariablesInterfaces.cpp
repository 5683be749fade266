// ITarnVariables, ITarnMessages, ITarnLanguage and ITarnPlcConfiguration of the application object:
// operand names through the data views' analyser and the compiler's symbol table, lines into the
// messages windows, texts of the message table, the modules dialog.
#include "CKorvel.h"
#include "KvAppServicesEnvironment.h"
#include "compiler/CompileResults.h"
#include "compiler/lookup/KvLookupTable.h"
#include "dataviews/KvSymbolAnalyser.h"
#include "editor/highlighters/TSynTarnBaseSyn.h"
#include "kvutils/KvMsgTable.h"
#include "platform/vcl/WindowLayer.h"
#include "platform/win/AsciiText.h"

#include <cstdlib>
#include <cstring>
#include <mutex>

namespace {

// Guards g_scanExtensions. RegisterScanExtension and GetScanExtensions both take it, so the list
// can be extended and read from different threads.
std::mutex g_scanLock;
std::vector<std::string> g_scanExtensions;

// Window numbers that the counting methods accept.
bool IsMessagesWindowNumber(int which) {
    return which >= 0 && which <= 2;
}

// The add and clear messages: sent on the user-interface thread, so they are handled before the call
// returns, posted from any other thread. S_OK when the window answered non-zero or the post went.
HRESULT SendOrPost(HWND window, UINT msg, WPARAM wParam, LPARAM lParam) {
    platform::IWindowLayer& layer = platform::GetWindowLayer();
    if (layer.IsUserInterfaceThread())
        return layer.SendMessage(window, msg, wParam, lParam) != 0 ? S_OK : S_FALSE;
    // A posted message is handled later, so S_OK on this path says only that it was queued, not
    // that the window acted on it.
    return layer.PostMessage(window, msg, wParam, lParam) ? S_OK : S_FALSE;
}

// The type code of SplitVariable for the analyser's type id (below 8: the bit number).
unsigned short SplitTypeCode(int typeId, int bit) {
    // Only type id 1 passes the bit on: id 1 with bit 5 gives 5, while ids 2, 6, 7 and 21 give 8
    // whatever the bit is. An id without a case gives 255.
    switch (typeId) {
    case 1: return static_cast<unsigned short>(bit);
    case 2: case 6: case 7: case 21: return 8;
    case 3: case 8: case 9: return 9;
    case 4: case 10: case 11: case 16: case 17: case 19: return 10;
    case 14: return 11;
    case 5: case 12: case 13: return 12;
    case 15: case 18: case 20: return 13;
    default: return 255;
    }
}

// Maps the analyser's area letter to the number handed out: 'R' gives 3. A letter without a case
// gives 255, and so does a lower-case 'r', because the match is exact.
unsigned char SplitAreaCode(char area) {
    switch (area) {
    case 'X': return 0;
    case 'Y': return 1;
    case 'S': return 2;
    case 'R': return 3;
    case 'T': return 4;
    default: return 255;
    }
}

// The public IEC export's splitter: the application object's own.
class KvAppVariables final : public IXVariables {
public:
    HRESULT SplitVariable(const char* name, std::uint8_t& area, std::uint16_t& type, std::uint32_t& index,
                          int& size) override {
        // SplitOperandName writes through a ULONG pointer, which need not be the same type as
        // std::uint32_t, hence the local. It starts at 0, so index becomes 0 when the name cannot
        // be analysed.
        ULONG address = 0;
        const HRESULT hr = SplitOperandName(name, &area, &type, &address, &size);
        index = address;
        return hr;
    }
};

} // namespace

// Analyses the name and fills the outputs the caller asked for; each output pointer may be null.
// An invalid name gives E_FAIL with size 0 and the other outputs untouched. A valid name fills
// them in both remaining cases: S_OK means an absolute operand, S_FALSE anything else, so S_FALSE
// must not be read as a failure.
HRESULT SplitOperandName(const char* name, unsigned char* area, unsigned short* type, ULONG* index, int* size) {
    if (size)
        *size = 0;
    KvSymbolAnalyser analyser(name ? name : "");
    if (!analyser.IsValid())
        return E_FAIL;
    if (area)
        *area = SplitAreaCode(analyser.m_Area);
    if (type)
        *type = SplitTypeCode(analyser.GetTypeId(), analyser.m_nBit);
    if (size)
        *size = analyser.m_nWidth;
    if (index)
        *index = analyser.m_Address;
    return analyser.IsAbsoluteOperand() ? S_OK : S_FALSE;
}

IXVariables& AppVariables() {
    // Built at the first call and shared by all callers; the class keeps no fields of its own.
    static KvAppVariables variables;
    return variables;
}

// Returns a copy made under the lock, so the caller can walk it while another thread registers
// more.
std::vector<std::string> GetScanExtensions() {
    std::lock_guard lock(g_scanLock);
    return g_scanExtensions;
}

// ---- ITarnVariables

HRESULT CKorvel::RegisterScanExtension(LPCSTR lpszExtension) {
    // Extensions are kept with their leading dot: "abc" is stored as ".abc", and ".abc" stays as
    // it is.
    std::string extension = lpszExtension ? lpszExtension : "";
    if (extension.empty() || extension[0] != '.')
        extension.insert(0, ".");
    // The search and the append run under one lock, so two threads cannot both add the same
    // extension. One that is already known, compared without regard to case, also answers S_OK.
    std::lock_guard lock(g_scanLock);
    for (const std::string& known : g_scanExtensions)
        if (platform::EqualsNoCase(known, extension))
            return S_OK;
    g_scanExtensions.push_back(extension);
    return S_OK;
}

HRESULT CKorvel::SelectVariable(LPCSTR, LPSTR*) {
    return E_NOTIMPL;
}

HRESULT CKorvel::VariableExists(LPCSTR, VARIANT_BOOL* bExists) {
    // The answer is cleared even though the method is not implemented, so a caller that ignores
    // the result reads false.
    if (bExists)
        *bExists = 0;
    return E_NOTIMPL;
}

HRESULT CKorvel::NewVariable(LPCSTR, LPSTR*) {
    return E_NOTIMPL;
}

HRESULT CKorvel::AddVariable(LPCSTR) {
    return E_NOTIMPL;
}

// Turns a symbolic name into its absolute operand by letting the symbol table expand it. The
// output is set to null before any other check, so a later error return leaves null there. A null,
// empty or blank name gives E_INVALIDARG, as does one that the expansion leaves unchanged.
HRESULT CKorvel::GetAbsoluteName(LPCSTR lpszSymbName, LPSTR* lpszAbsName) {
    if (!lpszAbsName)
        return E_INVALIDARG;
    *lpszAbsName = nullptr;
    if (!lpszSymbName || !*lpszSymbName)
        return E_INVALIDARG;
    const std::string name = platform::TrimBlanks(lpszSymbName);
    if (name.empty())
        return E_INVALIDARG;
    KvSymbolAnalyser analyser(name.c_str());
    if (!analyser.IsValid())
        return E_FAIL;
    KvLookupTable* table = GetTheLookupTable();
    char buffer[1024];
    const std::string& operand = analyser.m_OperandText;
    // The expansion works in place in the fixed buffer, so the operand has to fit together with
    // its terminating zero: 1023 characters is the longest accepted.
    if (!table || operand.size() >= sizeof buffer)
        return E_FAIL;
    std::memcpy(buffer, operand.c_str(), operand.size() + 1);
    table->SetLastMessage(0);
    table->ExpandExpression(buffer, sizeof buffer, false, false, true);
    const std::string expanded = platform::TrimBlanks(buffer);
    if (platform::EqualsNoCase(expanded, operand))
        return E_INVALIDARG; // already absolute, or nothing to expand
    return HandOutText(expanded, lpszAbsName);
}

HRESULT CKorvel::SplitVariable(LPCSTR lpszVarName, unsigned char* pbArea, unsigned short* piType, ULONG* piIndex,
                               int* piSize) {
    // KvAppVariables goes through the same routine, so both interfaces split a name alike.
    return SplitOperandName(lpszVarName, pbArea, piType, piIndex, piSize);
}

HRESULT CKorvel::GetForbiddenNames(LPSTR* plpszNames) {
    if (!plpszNames)
        return E_INVALIDARG;
    // An IEC project is given the same list: its names may not be keywords either.
    return HandOutText(ForbiddenVariableNames(), plpszNames);
}

// ---- ITarnMessages

HRESULT CKorvel::AddMessage(int iMsgWindow, LPCSTR lpszFileName, LPCSTR lpszMsgIntro, LPCSTR lpszMessage,
                            int iLine, int iColumn, VARIANT_BOOL bDisplayFile, int iHelpCtx) {
    IKvMessagesWindows* messages = GetKvAppServicesEnvironment().messages;
    if (!messages)
        return S_FALSE;
    auto record = NewAddMessage(lpszFileName, lpszMsgIntro, lpszMessage, false, iLine, iColumn);
    record->displayFile = bDisplayFile != 0;
    record->helpContext = iHelpCtx;
    record->freeAfterUse = true;
    record->removable = false;
    const HWND window = messages->Window(iMsgWindow);
    // A record the window cannot take is freed here, never left behind.
    if (!window || !messages->QueueRecord(window, std::move(record)))
        return S_FALSE;
    // The record is already queued for the window, so the message carries no pointer. Queueing has
    // to come first, because on the user-interface thread the window handles the message before
    // SendOrPost returns.
    return SendOrPost(window, appmsg::AddMessage, 0, 1);
}

HRESULT CKorvel::ClearMessages(int iMsgWindow, VARIANT_BOOL bSetFixedFont) {
    IKvMessagesWindows* messages = GetKvAppServicesEnvironment().messages;
    // The window number is not range-checked here; a number without a window ends in S_FALSE.
    const HWND window = messages ? messages->Window(iMsgWindow) : 0;
    if (!window)
        return S_FALSE;
    return SendOrPost(window, appmsg::ClearMessages, 1, bSetFixedFont ? 1 : 0);
}

HRESULT CKorvel::GetMessageCount(int iMsgWindow, int* piMessageCnt) {
    // A number outside 0 to 2 is an error here, unlike in AddMessage and ClearMessages. A missing
    // messages service is not: the count is then 0 with S_OK.
    if (!IsMessagesWindowNumber(iMsgWindow) || !piMessageCnt)
        return E_INVALIDARG;
    IKvMessagesWindows* messages = GetKvAppServicesEnvironment().messages;
    *piMessageCnt = messages ? messages->MessageCount(iMsgWindow) : 0;
    return S_OK;
}

HRESULT CKorvel::GetCurrentMessageIx(int iMsgWindow, int* piMessageIx) {
    // Without a messages service the index is -1, which cannot be mistaken for the first message.
    if (!IsMessagesWindowNumber(iMsgWindow) || !piMessageIx)
        return E_INVALIDARG;
    IKvMessagesWindows* messages = GetKvAppServicesEnvironment().messages;
    *piMessageIx = messages ? messages->SelectedMessage(iMsgWindow) : -1;
    return S_OK;
}

HRESULT CKorvel::GetMessage(int, int, LPSTR*, int*, int*, LPSTR*) {
    return E_NOTIMPL;
}

HRESULT CKorvel::SetCurrentMessageIx(int, int) {
    return E_NOTIMPL;
}

// ---- ITarnLanguage

HRESULT CKorvel::GetLanguageId(int* iLangId) {
    // The id is text 2900 of the message table read as a decimal number; atoi gives 0 when the
    // text does not start with one.
    if (!iLangId)
        return E_INVALIDARG;
    *iLangId = std::atoi(GetMsgStr(2900).c_str());
    return S_OK;
}

HRESULT CKorvel::GetLocaleId(unsigned int* uLocaleId) {
    // Text 2901 is converted with base 0, so its prefix chooses the notation: "0x409" and "1033"
    // both give 1033, and a leading 0 means octal.
    if (!uLocaleId)
        return E_INVALIDARG;
    *uLocaleId = static_cast<unsigned int>(std::strtoul(GetMsgStr(2901).c_str(), nullptr, 0));
    return S_OK;
}

HRESULT CKorvel::GetResourceString(int iResId, LPSTR* ppszResString) {
    if (!ppszResString)
        return E_INVALIDARG;
    return HandOutText(GetMsgStr(iResId), ppszResString);
}

// ---- ITarnPlcConfiguration

HRESULT CKorvel::GetModuleList(LPSTR* szModules) {
    // Runs the modules dialog and hands out the text it filled in. The output is nulled first, so
    // a missing dialog or an Execute that returns false leaves null with E_FAIL.
    if (!szModules)
        return E_POINTER;
    *szModules = nullptr;
    IKvModulesDialog* dialog = GetKvAppServicesEnvironment().modulesDialog;
    std::string text;
    if (!dialog || !dialog->Execute(AppServicesPlc(), text))
        return E_FAIL;
    return HandOutText(text, szModules);
}
