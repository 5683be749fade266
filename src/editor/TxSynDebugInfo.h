// The debug marks every source text shows alike: which lines have code, where break conditions lie and
// in which state, the caret line of the active editor and the line of the selected compiler error. One
// object for the run (the main window's); editors register with it, ask it for the state of the lines
// they paint and report the lines their edits insert and delete. It keeps no breakpoints of its own:
// the debugger installs the handlers through which it asks for, adds, edits and deletes them. It keeps
// the stored copies of the breakpoints of closed POU inspectors and writes them to the desktop
// ("syndebug").
#pragma once

#include "debugger/IKvBreakCondition.h"
#include "debugger/KvCompactTrapObject.h"
#include "IKvDebugLineEditor.h"
#include "platform/win/WinTypes.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

class KvInstanceContext;
class KvOFStream;
class KvTrapLocation;
class SectionFileTokenizer;

// Posted to the window holding a registered editor to have its lines repainted; the line (0: all) in
// the first parameter.
inline constexpr UINT WM_KV_REFRESH_DEBUG_LINES = 33871;

class TxSynDebugInfo {
public:
    // Bits of GetLineState.
    enum : std::uint16_t {
        LineCode = 0x0001,
        LineCursor = 0x0002,
        LineCondition = 0x0008,       // a break condition not standing at a source line
        LineSourceCondition = 0x0010, // a break condition at the source line
        LineError = 0x0020,
        LineLaid = 0x0040,
        LineNotLaid = 0x0080,
        LineUsesContext = 0x0100,
        LineMoved = 0x0200,
        LineDisabled = 0x0400,
    };

    // Asked when a stored trap is applied to a window: may set the text and number given to the
    // restored condition, refuse it (accept), or give it an instance context.
    using TrapCallback = std::function<void(const std::string& callbackText, int line, std::string& text,
                                            bool& accept, KvInstanceContext*& context,
                                            KvTrapLocation* location, int& number)>;
    // Finds the window a stored trap goes to (0: none) and the callback to apply it with.
    using TrapResolver = std::function<HWND(const std::string& key, TrapCallback& callback,
                                            std::string& callbackText)>;

    TxSynDebugInfo() = default;
    TxSynDebugInfo(const TxSynDebugInfo&) = delete;
    TxSynDebugInfo& operator=(const TxSynDebugInfo&) = delete;

    static bool SameFileName(const std::string& a, const std::string& b);

    // Registration and repainting.
    void AddEditor(IKvDebugLineEditor* editor);
    void RemoveEditor(IKvDebugLineEditor* editor);
    void RefreshFile(const std::string& fileName, int line, bool post);
    void RefreshEditors(bool post);
    IKvDebugLineEditor* FindEditor(const std::string& fileName) const;
    // The registered editor held by that window (an inspector's text), or none.
    IKvDebugLineEditor* FindInspectorText(HWND window) const;
    int GetEditorCount() const { return static_cast<int>(m_Editors.size()); }

    // Lines.
    std::uint16_t GetLineState(const std::string& fileName, int line, const KvInstanceContext* context,
                               bool iecSource);
    bool LineHasCode(const std::string& fileName, int line, bool iecSource) const;
    void SetCursorLine(const std::string& fileName, int line);
    bool IsCursorLine(const std::string& fileName, int line) const;
    void SetErrorLine(const std::string& fileName, int line);
    void ClearErrorLine(const std::string& fileName);
    bool IsErrorLine(const std::string& fileName, int line) const;
    void LinesInserted(const std::string& fileName, int firstLine, int count);
    void LinesDeleted(const std::string& fileName, int firstLine, int count);
    // Asks the window showing the source of an assembler line to go there.
    void GotoSourceLine(const std::string& assemblerFile, int line) const;
    const std::string& GetCursorFile() const { return m_CursorFile; }
    int GetCursorLine() const { return m_CursorLine; }
    const std::string& GetErrorFile() const { return m_ErrorFile; }
    int GetErrorLine() const { return m_ErrorLine; }

    // Break conditions, through the debugger's handlers.
    IKvBreakCondition* GetBreakCondition(const std::string& fileName, int line,
                                         const KvInstanceContext* context) const;
    int AddBreakCondition(const std::string& fileName, int line, const KvInstanceContext* context,
                          KvTrapLocation* location, int number, const std::string& text, bool flag);
    bool EditBreakCondition(IKvBreakCondition* condition);
    void DeleteBreakCondition(IKvBreakCondition* condition, int value);
    void DeleteTrap(int value) { DeleteBreakCondition(nullptr, value); }
    IKvDebugLineEditor* ResolveInspectorText(HWND object, IKvDebugLineEditor* text);
    void SetDebugState(int value);
    int GetDebugState() const { return m_DebugState; }
    bool AskAfterBreak();

    // Stored traps.
    int StoreTrapsOfText(IKvDebugLineEditor* text);
    int ApplyStoredTrap(HWND window, const KvCompactTrapObject& trap, const TrapCallback& callback,
                        const std::string& callbackText);
    int MoveTraps(std::uint32_t oldOwner, HWND newWindow, const TrapCallback& callback,
                  const std::string& callbackText);
    // A trap neither resolver finds stays stored.
    int RestoreTraps(const TrapResolver& byFile, const TrapResolver& byContextName);
    int ClearTraps();
    void StoreTraps(KvOFStream& out) const;
    void LoadTraps(SectionFileTokenizer& in);
    const std::vector<std::unique_ptr<KvCompactTrapObject>>& GetStoredTraps() const { return m_Traps; }
    void AddStoredTrap(std::unique_ptr<KvCompactTrapObject> trap);

    // Handlers.
    std::function<void(TxSynDebugInfo& sender, const std::string& fileName, int, int)> OnConditionsChanged;
    std::function<void(TxSynDebugInfo& sender, int oldState, int newState)> OnStateChanged;
    std::function<void(HWND window)> OnCursorLineChanged;
    std::function<void(const std::string& fileName, int firstLine, bool& changed, int count)> OnLinesInsertedInFile;
    std::function<void(const std::string& fileName, int firstLine, bool& changed, int count)> OnLinesDeletedInFile;
    std::function<void(IKvBreakCondition* condition, int value)> OnRemoveCondition;
    std::function<void(const std::string& fileName, int line, int& result, const KvInstanceContext* context,
                       KvTrapLocation* location, int number, const std::string& text, bool flag)>
        OnAddCondition;
    std::function<void(std::unique_ptr<IKvBreakCondition> condition, const std::string& text, int number)>
        OnConditionRestored;
    std::function<void(IKvBreakCondition* condition, bool& result)> OnEditCondition;
    std::function<void(const std::string& fileName, int line, IKvBreakCondition*& condition,
                       const KvInstanceContext* context)>
        OnGetCondition;
    std::function<void(bool& answer)> OnAskAfterBreak;
    std::function<void(IKvDebugLineEditor* text, IKvBreakCondition*& condition)> OnNextTextCondition;
    std::function<void(HWND object, IKvDebugLineEditor* text, IKvDebugLineEditor*& answer)> OnResolveText;
    // The debugger's side of applying a stored trap: the trap location for the window (with the trap's
    // flags and context names), and the condition rebuilt from the trap with the context and location,
    // none when its texts no longer compile.
    std::function<std::shared_ptr<KvTrapLocation>(HWND window, const KvCompactTrapObject& trap)>
        OnMakeTrapLocation;
    std::function<std::unique_ptr<IKvBreakCondition>(const KvCompactTrapObject& trap, KvInstanceContext* context,
                                                     KvTrapLocation* location)>
        OnRebuildCondition;

private:
    bool IsRegistered(const IKvDebugLineEditor* editor) const;
    void ConditionsMoved(const std::string& fileName, bool changed);

    std::vector<IKvDebugLineEditor*> m_Editors;
    std::vector<std::unique_ptr<KvCompactTrapObject>> m_Traps;
    std::string m_CursorFile;
    int m_CursorLine = -1;
    int m_DebugState = 1;
    std::string m_ErrorFile;
    int m_ErrorLine = -1;
};
