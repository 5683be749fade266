// ITarnDialogs, ITarnProject, ITarnCompiler and ITarnCpm of the application object: each method is thin
// over the project and its libraries, the compiler and its symbol table, the program identification,
// the controller object and the main window; changes of the file list are told to the windows by
// their private messages.
#include "CKorvel.h"
#include "KvAppServicesEnvironment.h"
#include "KvFireFunctions.h"
#include "compiler/CompileResults.h"
#include "compiler/KvTarnLibrary.h"
#include "compiler/ProgSpaceClass.h"
#include "compiler/adapter/XCompiler380.h"
#include "compiler/lookup/KvLookupTable.h"
#include "kvutils/KvBroadcast.h"
#include "kvutils/KvExpression.h"
#include "kvutils/KvMsgTable.h"
#include "kvutils/KvPaths.h"
#include "plccomm/TPlcClass.h"
#include "platform/win/AsciiText.h"
#include "projects/KvLibraries.h"
#include "projects/KvProgramIdentification.h"
#include "projects/KvProject.h"
#include "projects/KvTextLines.h"
#include "shell/KvFileTypeRegistry.h"

#include <cstring>
#include <memory>

namespace {

// Caps both ways GetProgramName finds a name: the stored identification is cut to this length, and
// the scan of a "#program" line stops at it.
constexpr int kProgramNameLength = 16;

// Indexes are zero-based, and the count is read afresh on each call, so an answer holds only until
// the file list changes. An empty project refuses every index.
bool IsFileIndex(int index) {
    return index >= 0 && index < GetCurrentProject().GetCount();
}

// May be null when no main commands are registered; callers check before use and then answer as if
// the command had said no.
IKvAppMainCommands* Commands() {
    return GetKvAppServicesEnvironment().commands;
}

bool IsBlank(char c) {
    return c == ' ' || c == '\t';
}

// Characters the compiler accepts in identifiers.
bool IsIdentifierChar(unsigned char c) {
    return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_' || c == '?' ||
           c == '@' || (c >= 0x80 && c <= 0xAB);
}

// A flag of a project entry set as asked: the result tells how the flag was before (S_OK set,
// S_FALSE clear); a change rewrites the directive block.
template <class Get, class Set> HRESULT SetEntryFlag(int index, VARIANT_BOOL value, Get get, Set set) {
    // The index must be checked before the entry is taken by reference below.
    if (!IsFileIndex(index))
        return E_INVALIDARG;
    KvPrjObject& entry = GetCurrentProject()[index];
    const bool before = (entry.*get)();
    // Comparing with "value != 0" makes 1 and -1 both mean set. With the flag clear and value -1,
    // the setter gets true, the directives are written and the result is S_FALSE, which here
    // reports the old state and not a refusal. Asking for the state the flag already has sends no
    // message.
    if (before != (value != 0)) {
        (entry.*set)(value != 0);
        SendMessageToAllForms(0, appmsg::WriteDirectives, 0, 0);
    }
    return before ? S_OK : S_FALSE;
}

// Reads a flag through the member function passed in. True is written as 1, not as the -1 that
// GetProgramCompiledOK uses, so a caller should test for nonzero. On a bad index the output is
// left untouched.
template <class Get> HRESULT GetEntryFlag(int index, VARIANT_BOOL* out, Get get) {
    if (!out || !IsFileIndex(index))
        return E_INVALIDARG;
    *out = (GetCurrentProject()[index].*get)() ? 1 : 0;
    return S_OK;
}

// The outputs of GetOperDescr for an absolute operand.
void DescribeOperand(const ParsedAbsOperand& operand, int* area, int* modifier, int* length) {
    *area = static_cast<unsigned char>(operand.area);
    *modifier = operand.width == 'F' ? 2 : 0;
    // The order of the tests matters: a bit number other than 255 settles the length as 0 whatever
    // the width. With bit 255, width 'W' gives 2, no width gives 1, and every other width gives 4,
    // so 'F' yields modifier 2 with length 4.
    if (operand.bit != 255)
        *length = 0;
    else if (operand.width == 'W')
        *length = 2;
    else if (operand.width == 0)
        *length = 1;
    else
        *length = 4;
}

// The expanded text as a constant: modifier 3 and the value when it evaluates with nothing but blanks
// after it.
HRESULT DescribeConstant(const char* text, int* modifier, int* length) {
    // The evaluator reports how many characters it used, and 0 as its result means success. If it
    // stops after two characters of "12 x", the scan below meets the x and answers S_FALSE. Both
    // S_FALSE exits leave the outputs as the caller preset them.
    int used = 0;
    DWORD value = 0;
    if (EvaluateIntExpression(text, &used, &value) != 0)
        return S_FALSE;
    for (const char* p = text + used; *p; ++p)
        if (!IsBlank(*p))
            return S_FALSE;
    *modifier = 3;
    *length = static_cast<int>(value);
    // For a constant the length output carries the value itself. A DWORD above 2147483647 turns
    // negative there, 4294967295 becoming -1, so modifier 3 and S_OK are what mark it as a value.
    return S_OK;
}

// The symbol table's expansion of the text in place; false when it failed.
bool Expand(KvLookupTable& table, char* buffer, int size) {
    // Cleared first because the test below reads the last message: one left by an earlier lookup
    // would make this expansion count as failed.
    table.SetLastMessage(0);
    return table.ExpandExpression(buffer, size, false, false, true) != 0 && table.GetLastMessage() == 0;
}

} // namespace

// ---- ITarnDialogs

HRESULT CKorvel::RegisterFileExtension(LPCSTR lpszExtension, LPCSTR lpszDescription, VARIANT_BOOL bCanOpen,
                                       LPCSTR, SyntaxHighlightingProperties eSyntaxHighlighting,
                                       ULONG* ulCookie) {
    // Brings the extension to wildcard form: ".abc" and "abc" both become "*.abc", "*.abc" stays
    // as it is, and a null or empty one becomes "*.".
    std::string pattern = lpszExtension ? lpszExtension : "";
    if (!pattern.empty() && pattern[0] == '.')
        pattern.insert(0, "*");
    else if (pattern.empty() || pattern[0] != '*')
        pattern.insert(0, "*.");
    // The flags split in two: fepAsmComments travels as a bool of its own, while any other bit
    // asks for a reserved-word list. With fepAsmComments alone, the list pointer stays null.
    const unsigned flags = static_cast<unsigned>(eSyntaxHighlighting);
    // The reserved-word text is not read: a highlighted type starts with an empty list.
    std::unique_ptr<KvReservedWordsList> words;
    if (flags & ~static_cast<unsigned>(fepAsmComments))
        words = std::make_unique<KvReservedWordsList>();
    const BYTE type = ::RegisterFileType(lpszDescription ? lpszDescription : "", pattern, bCanOpen != 0, words,
                                         (flags & fepAsmComments) != 0);
    // The cookie is simply the type number. It is written before the result is judged, so after a
    // refusal it holds 255.
    if (ulCookie)
        *ulCookie = type;
    return type == 255 ? S_FALSE : S_OK;
}

// S_FALSE covers both the option being off and there being no main commands to ask.
HRESULT CKorvel::GetSaveBeforeCompileOption() {
    IKvAppMainCommands* commands = Commands();
    return commands && commands->SaveBeforeCompile() ? S_OK : S_FALSE;
}

// ---- ITarnProject

HRESULT CKorvel::GetFileList(LPSTR* lpszFileList) {
    if (!lpszFileList)
        return E_INVALIDARG;
    const KvProject& project = GetCurrentProject();
    std::string list;
    // Entries without a name are skipped, so a line's position in the text need not equal its file
    // index. Each path is made absolute and ends with CR LF, the last one too; an empty project
    // gives an empty text.
    for (int i = 0; i < project.GetCount(); ++i)
        if (const char* name = project.FileAt(i))
            list += project.SetAbsPath(name) + "\r\n";
    return HandOutText(list, lpszFileList);
}

HRESULT CKorvel::AddFile(LPCSTR lpszFileName, ProjectFileProperties Properties, ULONG, int* iFileIndex) {
    if (!lpszFileName || !iFileIndex)
        return E_INVALIDARG;
    KvProject& project = GetCurrentProject();
    // The project is searched by the same relative name that the message carries, so the string
    // has to live until the lookup after the query.
    const std::string relative = project.SetRelPath(lpszFileName);
    // Kept to tell a new file (S_OK) from one that was already listed (S_FALSE); the flags are
    // brought in line with Properties in both cases.
    const int before = project.GetCount();
    QueryAllForms(0, appmsg::AddProjectFile, reinterpret_cast<WPARAM>(relative.c_str()), 0, false);
    *iFileIndex = project.IndexOfFile(relative.c_str());
    // The project-files window did not take the file (no window, or it refused it).
    if (!IsFileIndex(*iFileIndex))
        return E_FAIL;
    // Taken only now, since before the query a new file has no entry to refer to.
    KvPrjObject& entry = project[*iFileIndex];
    bool changed = false;
    // Machine-generated and goes-to-library are treated as exclusive here. A library file added
    // again as machine-generated gets the first flag set and the second cleared; any other
    // property clears the machine-generated mark.
    if (Properties == pfpMachineGenerated) {
        if (!entry.IsMachineGenerated()) {
            entry.SetMachineGenerated(true);
            entry.SetIncludeToLib(false);
            changed = true;
        }
    } else {
        if (entry.IsMachineGenerated()) {
            entry.SetMachineGenerated(false);
            changed = true;
        }
        // Reached with the machine-generated mark already cleared. A property other than
        // pfpGoesToLibrary takes the file out of the library.
        if (Properties == pfpGoesToLibrary) {
            if (!entry.IsIncludeToLib()) {
                entry.SetIncludeToLib(true);
                entry.SetMachineGenerated(false);
                changed = true;
            }
        } else if (entry.IsIncludeToLib()) {
            entry.SetIncludeToLib(false);
            changed = true;
        }
    }
    // One message covers however many flags changed, and adding a file again with the properties
    // it already has sends none.
    if (changed)
        SendMessageToAllForms(0, appmsg::WriteDirectives, 0, 0);
    return project.GetCount() > before ? S_OK : S_FALSE;
}

HRESULT CKorvel::LockQcfRemoveProtection(VARIANT_BOOL RemoveProtection) {
    if (RemoveProtection)
        GetCurrentProject().LockSecurityLock();
    else
        GetCurrentProject().UnlockSecurityLock();
    return S_OK;
}

HRESULT CKorvel::RemoveFile(int iFileIndex, VARIANT_BOOL bShowMsgBox) {
    if (!IsFileIndex(iFileIndex))
        return E_INVALIDARG;
    // The removal is left to the window that gets the message, which may decline, so success is
    // judged by whether the count has dropped.
    const int before = GetCurrentProject().GetCount();
    // The message carries the index plus one: file 0 goes out as 1, and 0 is never sent from here.
    SendMessageToAllForms(0, appmsg::RemoveProjectFile, static_cast<WPARAM>(iFileIndex + 1), bShowMsgBox ? 1 : 0);
    return GetCurrentProject().GetCount() < before ? S_OK : S_FALSE;
}

HRESULT CKorvel::MoveFile(int iCurFileIndex, int iNewFileIndex, VARIANT_BOOL) {
    // Both places must exist beforehand, so the last index is the furthest target; one past the
    // end is refused.
    if (!IsFileIndex(iCurFileIndex) || !IsFileIndex(iNewFileIndex))
        return E_INVALIDARG;
    KvProject& project = GetCurrentProject();
    // A copy, not a reference, because the entry is freed before it is inserted again.
    const KvPrjObject entry = project[iCurFileIndex];
    project.Free(iCurFileIndex);
    // The target counts in the list as it stands after the removal. Moving 0 to 2 in A, B, C, D
    // first leaves B, C, D and then gives B, C, A, D.
    project.Insert(iNewFileIndex, entry);
    // The list was changed directly here and not by a window, so the windows have to be told.
    SendMessageToAllForms(0, appmsg::ProjectFilesChanged, 0, 0);
    return S_OK;
}

HRESULT CKorvel::OpenFile(int iFileIndex, int iLine) {
    if (!IsFileIndex(iFileIndex))
        return E_INVALIDARG;
    const KvProject& project = GetCurrentProject();
    const std::string path = project.SetAbsPath(project.FileAt(iFileIndex));
    // The message takes a pointer into the path, which therefore needs a named string that
    // outlives the call. The result serves only as yes or no; OpenTextEditorFile uses the same
    // answer as a form handle.
    const LRESULT taken =
        QueryAllForms(0, appmsg::OpenFileAtLine, reinterpret_cast<WPARAM>(path.c_str()), iLine, false);
    return taken ? S_OK : S_FALSE;
}

HRESULT CKorvel::IsIECProject() {
    const KvProject& project = GetCurrentProject();
    // Without a project file the answer is S_FALSE, whatever the setting says.
    return project.HasPrjFile() && project.IsIECProject() ? S_OK : S_FALSE;
}

HRESULT CKorvel::GetFileMachineGenerated(int iFileIndex, VARIANT_BOOL* pvbIsGenerated) {
    return GetEntryFlag(iFileIndex, pvbIsGenerated, &KvPrjObject::IsMachineGenerated);
}

HRESULT CKorvel::SetFileMachineGenerated(int iFileIndex, VARIANT_BOOL vbIsGenerated) {
    // Calls this one setter alone, whereas AddFile also clears the library flag when it marks a
    // file as machine-generated.
    return SetEntryFlag(iFileIndex, vbIsGenerated, &KvPrjObject::IsMachineGenerated,
                        &KvPrjObject::SetMachineGenerated);
}

HRESULT CKorvel::GetFileGoesToLibrary(int iFileIndex, VARIANT_BOOL* pvbItGoes) {
    return GetEntryFlag(iFileIndex, pvbItGoes, &KvPrjObject::IsIncludeToLib);
}

HRESULT CKorvel::SetFileGoesToLibrary(int iFileIndex, VARIANT_BOOL vbItGoes) {
    return SetEntryFlag(iFileIndex, vbItGoes, &KvPrjObject::IsIncludeToLib, &KvPrjObject::SetIncludeToLib);
}

HRESULT CKorvel::GetLibraryList(LPSTR* lpszLibList) {
    if (!lpszLibList)
        return E_INVALIDARG;
    const KvLibraries& libraries = GetCurrentLibraries();
    std::string list;
    // Unlike in GetFileList, the paths are given just as the library list holds them; entries
    // without one are skipped.
    for (int i = 0; i < libraries.GetCount(); ++i)
        if (const char* path = libraries.FileAt(i))
            list += std::string(path) + "\r\n";
    return HandOutText(list, lpszLibList);
}

HRESULT CKorvel::GetLibraryHeader(LPCSTR szLibFullFileName, LPSTR* lpszLibHdr) {
    if (!lpszLibHdr)
        return E_INVALIDARG;
    *lpszLibHdr = nullptr;
    if (!szLibFullFileName)
        return E_INVALIDARG;
    KvTarnLibrary library(szLibFullFileName);
    // The trailer has to be read successfully before the text is asked for; a file that fails here
    // gives E_FAIL and a null output.
    if (!library.ReadTrailer())
        return E_FAIL;
    bool ok = false;
    // The array belongs to this method, and the smart pointer frees it on every exit. A buffer
    // that comes with ok still false is thrown away, not handed out.
    std::unique_ptr<char[]> body(library.ReadText(ok));
    if (!body || !ok)
        return E_FAIL;
    return HandOutText(body.get(), lpszLibHdr);
}

// ---- ITarnCompiler

HRESULT CKorvel::GetProgramCompiledOK(VARIANT_BOOL* pbProgOK) {
    if (!pbProgOK)
        return E_INVALIDARG;
    *pbProgOK = 0;
    IKvAppMainCommands* commands = Commands();
    // Not compiled is E_FAIL, while compiled with a missing or empty image is S_OK with 0. Only an
    // image longer than zero gives -1.
    if (!commands || !commands->IsProgramCompiled())
        return E_FAIL;
    const ProgSpaceClass* image = GetTheProgSpace();
    *pbProgOK = image && image->GetLength() > 0 ? -1 : 0;
    return S_OK;
}

HRESULT CKorvel::Compile(int* iWarnings, int* iErrors) {
    // Both counts are optional, and are zeroed first so that they are defined even when there is
    // no compiler object to read them from.
    if (iWarnings)
        *iWarnings = 0;
    if (iErrors)
        *iErrors = 0;
    IKvAppMainCommands* commands = Commands();
    const bool built = commands && commands->CompileOrBuild();
    // Read after the build and regardless of its result, so a failed build still reports its
    // errors and warnings.
    if (const XCompiler380* compiler = GetXCompiler380()) {
        if (iErrors)
            *iErrors = compiler->m_nErrors;
        if (iWarnings)
            *iWarnings = compiler->m_nWarnings;
    }
    return built ? S_OK : S_FALSE;
}

HRESULT CKorvel::SendError(VARIANT_BOOL bError, LPCSTR lpszFileName, LPCSTR lpszMsgIntro, LPCSTR lpszMessage,
                           int iLine, int iColumn) {
    XCompiler380* compiler = GetXCompiler380();
    // An error goes wholly through the compiler and is dropped when there is none. A warning is
    // added to the messages here in either case, so the compiler is needed only to count it. The
    // result is S_OK on all paths.
    if (bError) {
        if (compiler)
            compiler->SendTranslatorError(true, lpszFileName, lpszMsgIntro, lpszMessage, iLine, iColumn);
        return S_OK;
    }
    AddMessage(0, lpszFileName, lpszMsgIntro, lpszMessage, iLine, iColumn, 1, -1);
    if (compiler)
        compiler->CountWarning();
    return S_OK;
}

HRESULT CKorvel::GetOperDescr(LPCSTR lpszVarName, int* iArea, int* iModifier, int* iLength) {
    if (!iArea || !iModifier || !iLength)
        return E_INVALIDARG;
    *iArea = 0;
    *iModifier = 0;
    *iLength = -1;
    // A null name is treated as an empty one. The outputs already hold area 0, modifier 0 and
    // length -1, which is what an S_FALSE answer leaves behind.
    const char* name = lpszVarName ? lpszVarName : "";
    while (IsBlank(*name))
        ++name;
    ParsedAbsOperand operand;
    // A plain absolute operand is answered at once and needs no symbol table.
    if (ParseAbsoluteOperand(name, &operand)) {
        DescribeOperand(operand, iArea, iModifier, iLength);
        return S_OK;
    }
    KvLookupTable* table = GetTheLookupTable();
    char buffer[1024];
    const std::string upper = platform::UpperAscii(name);
    // The 8 spare bytes are for "SIZEOF ", 7 characters, and the closing zero, because the text
    // may be copied again with that prefix. The longest text let through has 1015 characters: 1015
    // + 7 + 1 = 1023 of 1024 bytes.
    if (!table || upper.size() + 8 >= sizeof buffer)
        return S_FALSE;
    std::memcpy(buffer, upper.c_str(), upper.size() + 1);
    if (!Expand(*table, buffer, sizeof buffer))
        return S_FALSE;
    // The expansion overwrites the buffer, so the upper-case copy is what shows whether anything
    // was replaced; case and outer blanks do not count as a change.
    if (platform::EqualsNoCase(platform::TrimBlanks(buffer), platform::TrimBlanks(upper))) {
        // No symbol in the text: it may still be a size ("SIZEOF" of a type).
        std::string sized = platform::StartsWithNoCase(upper, "SIZEOF") ? upper : "SIZEOF " + upper;
        std::memcpy(buffer, sized.c_str(), sized.size() + 1);
        if (!Expand(*table, buffer, sizeof buffer))
            return S_FALSE;
        // A size is reported as a constant: the area stays 0, the modifier is 3 and the length
        // holds the size.
        return DescribeConstant(buffer, iModifier, iLength);
    }
    const char* expanded = buffer;
    while (IsBlank(*expanded))
        ++expanded;
    if (ParseAbsoluteOperand(expanded, &operand)) {
        // Once more through the table, which records the cross reference at the current place.
        const std::string looked = std::strchr(name, '~') ? std::string(expanded) : upper;
        // Called for its side effect alone; the result is not used. A name with '~' is looked up
        // by its expanded text, others by the upper-case original.
        table->FindSymbol(looked.c_str(), 0, true);
        DescribeOperand(operand, iArea, iModifier, iLength);
        return S_OK;
    }
    // A symbol that stands for a number and not an address ends here.
    return DescribeConstant(expanded, iModifier, iLength);
}

HRESULT CKorvel::GetMessageString(int iMsgId, LPSTR* lpszMsgText) {
    if (!lpszMsgText)
        return E_INVALIDARG;
    *lpszMsgText = nullptr;
    // A negative id is S_FALSE with a null text, not an argument error.
    if (iMsgId < 0)
        return S_FALSE;
    return HandOutText(GetMsgStr(iMsgId), lpszMsgText);
}

HRESULT CKorvel::GetProgramName(LPCSTR ProjectName, LPSTR* ResultName) {
    if (!ResultName)
        return E_INVALIDARG;
    *ResultName = nullptr;
    // No project name means the current program: its stored identification is used and no file is
    // read. A name shorter than the limit passes through whole, since substr stops at the end.
    if (!ProjectName || !*ProjectName)
        return HandOutText(GetProgramIdentification().ProgramName.substr(0, kProgramNameLength), ResultName);
    std::string mainFile = ProjectName;
    ChangeFileExtension(mainFile, GetFileTypeExt(3));
    std::string text;
    if (ReadTextFile(mainFile, text)) {
        for (const std::string& line : SplitTextLines(text)) {
            std::size_t at = line.find_first_not_of(" \t");
            // The npos test must come first, because substr with a position past the end throws on
            // a blank line.
            if (at == std::string::npos || !platform::StartsWithNoCase(std::string_view(line).substr(at), "#program"))
                continue;
            // "#program" and its one separator, then blanks.
            at = std::min(line.size(), at + 9);
            // The position was capped at the line's end, so a line of just "#program", 8
            // characters, stops at 8 and not 9, and the name comes out empty.
            while (at < line.size() && IsBlank(line[at]))
                ++at;
            // The first "#program" line decides. The name ends at the first character not allowed
            // in identifiers: "#program  Mixer-2" gives "Mixer".
            std::string name;
            while (at < line.size() && name.size() < kProgramNameLength &&
                   IsIdentifierChar(static_cast<unsigned char>(line[at])))
                name += line[at++];
            return HandOutText(name, ResultName);
        }
    }
    // Reached when the file cannot be read or has no "#program" line. The caller gets an empty
    // text along with E_INVALIDARG, unless handing out the text itself fails.
    const HRESULT handed = HandOutText("", ResultName);
    return FAILED(handed) ? handed : E_INVALIDARG;
}

HRESULT CKorvel::GetProgramDescription(LPSTR* ActionName, LPSTR* ProgrammerName, LPSTR* FirmName,
                                       LPSTR* Copyright) {
    if (!ActionName || !ProgrammerName || !FirmName || !Copyright)
        return E_INVALIDARG;
    const KvProgramIdentification& identification = GetProgramIdentification();
    *ActionName = *ProgrammerName = *FirmName = *Copyright = nullptr;
    // All four outputs were cleared beforehand, so if one text fails, those after it are null
    // while the earlier ones stay handed out. The pairs hold pointers, so no string is copied for
    // the loop.
    for (auto [text, out] : {std::pair{&identification.ActionName, ActionName},
                             std::pair{&identification.Programmer, ProgrammerName},
                             std::pair{&identification.FirmName, FirmName},
                             std::pair{&identification.Copyright, Copyright}})
        if (const HRESULT hr = HandOutText(*text, out); FAILED(hr))
            return hr;
    return S_OK;
}

// ---- ITarnCpm

HRESULT CKorvel::GetSystem(tagEnumVaskSystem* eSystem) {
    if (!eSystem)
        return E_INVALIDARG;
    // No controller is not an error: the answer is tsSystemUnknown with S_OK.
    const TPlcClass* plc = AppServicesPlc();
    *eSystem = plc ? static_cast<tagEnumVaskSystem>(plc->SystemType) : tsSystemUnknown;
    return S_OK;
}

HRESULT CKorvel::GetCpm(tagEnumCpmType* eCpm) {
    if (!eCpm)
        return E_INVALIDARG;
    const XCompiler380* compiler = GetXCompiler380();
    // Read from the compiler options, not the controller. Both a missing compiler and a type of -1
    // end as cpm380D, whereas GetConnectedCpm passes -1 on.
    const int type = compiler ? compiler->m_CpmOptions.type : -1;
    *eCpm = static_cast<tagEnumCpmType>(type == -1 ? cpm380D : type);
    return S_OK;
}

HRESULT CKorvel::SetSystemAndCpm(tagEnumVaskSystem eSystem, tagEnumCpmType eCpm, LONG lProgramMemorySize,
                                 VARIANT_BOOL* bSuccess) {
    if (!bSuccess)
        return E_INVALIDARG;
    *bSuccess = 0;
    // Only both values unknown is an argument error. An unknown system alone returns S_OK with
    // bSuccess 0, as do a veto and a missing controller, so callers must read bSuccess and not
    // just the result.
    if (eSystem == tsSystemUnknown && eCpm == cpmTypeUnknown)
        return E_INVALIDARG;
    if (eSystem == tsSystemUnknown)
        return S_OK;
    // Listeners are asked before anything is touched, so a refusal leaves the controller as it
    // was.
    if (!FireCanChangeCpm(eSystem, eCpm, lProgramMemorySize))
        return S_OK;
    TPlcClass* plc = AppServicesPlc();
    if (!plc)
        return S_OK;
    plc->SystemType = eSystem;
    bool success = true;
    // On any other channel there is no reconnect: the system type is stored, success stays true,
    // and eCpm is only passed on to the listeners.
    if (plc->Channel == plcConSimul) {
        // The simulated controller is made again for the new central unit.
        const std::int32_t code = plc->ConnectPort(-1, plcConSimul, 0, eCpm);
        // A zero code is not enough; the controller object must also report that it is no dumb
        // one.
        success = code == 0 && !plc->GetDumbPlc();
    }
    *bSuccess = success ? 1 : 0;
    if (success)
        FireCpmChanged(eSystem, eCpm, lProgramMemorySize);
    return S_OK;
}

HRESULT CKorvel::GetConnectedSystem(tagEnumVaskSystem* eSystem) {
    // Reads the same stored field, so a system set through SetSystemAndCpm shows up in both
    // answers.
    return GetSystem(eSystem);
}

HRESULT CKorvel::GetConnectedCpm(tagEnumCpmType* eCpm) {
    if (!eCpm)
        return E_INVALIDARG;
    const TPlcClass* plc = AppServicesPlc();
    *eCpm = static_cast<tagEnumCpmType>(plc ? plc->GetType() : -1);
    return S_OK;
}

HRESULT CKorvel::GetHowRealised(tagEnumPlcConnection* eHowRealised) {
    if (!eHowRealised)
        return E_INVALIDARG;
    // Without a controller the output is -1, still with S_OK.
    const TPlcClass* plc = AppServicesPlc();
    *eHowRealised = static_cast<tagEnumPlcConnection>(plc ? plc->Channel : -1);
    return S_OK;
}

HRESULT CKorvel::SetDataboxSize(int iSize) {
    // Without a controller the size is dropped and S_OK returned; GetDataboxSize then answers 0.
    if (TPlcClass* plc = AppServicesPlc())
        plc->SetDataboxSize(iSize);
    return S_OK;
}

HRESULT CKorvel::GetDataboxSize(int* iSize) {
    if (!iSize)
        return E_INVALIDARG;
    const TPlcClass* plc = AppServicesPlc();
    *iSize = plc ? plc->GetDataboxSize() : 0;
    return S_OK;
}

HRESULT CKorvel::SetPlcRunType(tagEnumPlcRunType eEnumPlcRunType) {
    if (IKvPlcEnvironmentPage* page = GetKvAppServicesEnvironment().plcEnvironmentPage) {
        // The kind is selected first so that the write that follows covers it.
        page->SelectRestartKind(eEnumPlcRunType);
        page->WritePlcSettings();
    }
    return S_OK;
}
