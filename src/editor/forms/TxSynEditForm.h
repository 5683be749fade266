// The dockable window that shows one source or text file: its editor control, the status line with
// the debug button and five panels, the local menu, the highlighters chosen by file type, the file's
// load, reload and save questions, save as, bookmarks, printing, the private messages the rest of
// the environment reaches it with and the environment's events it follows.
#pragma once

#include "editor/IKvEditorGraphicView.h"
#include "editor/highlighters/TSynMultiIECSyn.h"
#include "editor/highlighters/TSynTarnBaseSyn.h"
#include "editor/windows/TxTextFileSynEdit.h"
#include "kvutils/controls/TKvTarnSink.h"
#include "shell/windows/TxDockForm.h"

#include <QPixmap>
#include <QPoint>
#include <QRect>
#include <QSize>

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <utility>

class KvOFStream;
class QAction;
class QComboBox;
class QLabel;
class QMenu;
class QPainter;
class QPrinter;
class QSplitter;
class QTabBar;
class QToolBar;
class QToolButton;
class SectionFileTokenizer;
class TKvTarnSinkServer;
class TxDebugSupportPlugin;
class TxFindDialog;
class TxReplaceDialog;
class TxSynDebugInfo;

// The private messages of the editor window (the directive block's ones are in
// projects/KvMainFileEditorMessages.h, the commands' in shell/KvShellMessages.h).
namespace edmsg {
constexpr UINT MainWindowClosing = 33832, BuildStart = 33818, BuildEnd = 33819, CommPassDone = 33843, CloseAll = 33847, CanCloseAll = 33848,
               SetHint = 33855, GetFileName = 33856, RefreshDebugLines = 33871, WordAtCaret = 33968,
               Undo = 33972, Redo = 33973, Cut = 33974, Copy = 33975, Paste = 33976, Delete = 33977,
               IndexCut = 33978, IndexCopy = 33979, IndexPaste = 33980, SelectAll = 33981, CommonModified = 33982,
               DebugOff = 33985, DebugOn = 33986, IsModified = 33990, ProgPtrItem = 33993, Trap = 34052,
               Step = 34053, TrapOnOff = 34054, Save = 34168, SaveAs = 34169, SaveAll = 34170, Print = 34171,
               Find = 34178, Replace = 34179, SearchAgain = 34180, GoToLine = 34181, GoToPosition = 34182,
               OptionsChanged = 34268, RelayOptionsChanged = 34269, TraceStep = 34270, FindFile = 35418,
               HasFocus = 35420, CheckFile = 35421, GetText = 35423, SetText = 35424, ToggleReadOnly = 35425,
               SetModified = 35426, ShowCaret = 35427, GraphicView = 35428, IecAssistant = 35429,
               IecManager = 35430, DefineIecVariable = 35432, InsertVariable = 35433, GraphicClick = 35435;
}

class TxSynEditForm : public TxDockForm {
    Q_OBJECT
public:
    // The file is loaded when it can be read; an empty name makes a NONAME file. A failed advise of
    // the event component throws EOleSysError. Check NameRefused() after construction: with every
    // NONAME number in use the window has no file and must not be shown.
    TxSynEditForm(QWidget* owner, TxSynDebugInfo* debugInfo, const std::string& fileName);
    ~TxSynEditForm() override;

    // True when a new file got no NONAME number (the refusal was shown).
    bool NameRefused() const { return m_NameRefused; }

    // True for the main file, assembler sources, configurations, libraries and library headers, and
    // for a project file marked machine-generated.
    static bool IsReadOnlySourceFile(const std::string& fileName);
    // The folder list editor of the find dialogs' browse button: true with the new folder text.
    static bool BrowseFolders(QWidget* owner, std::string& folders);
    // The search of the find dialog's find-in-files page, the main window's; none: OK keeps the histories.
    static std::function<void(TxFindDialog&)> FindInFilesHandler;

    void Localize() override;
    std::string GetMyFileName() const override { return Editor->FileName(); }
    const char* GetStreamSectionName() const override { return "txedwin"; }

    // True when a new name was taken.
    bool SaveAs();
    // The caption, the panels and the caret callback after a change of the editor.
    void UpdateWindowStatus();
    // Prints the text on the printer (header "File: " and "Page ", continuation pages for long lines).
    void Print(QPrinter& printer);
    // The graphic tab set and the Relays item, for the file type; show is the caller's request (not
    // on central-unit type 7). Without a view maker there is no graphic view to offer.
    void UpdateRelayTab(bool show);

    // The active view: a view counts while it exists and is not closing.
    bool IsRelayViewActive() const { return RelayView && !GraphicViewClosing; }
    bool IsLadderViewActive() const { return LadderView && !GraphicViewClosing; }
    bool IsGraphicViewActive() const { return IsRelayViewActive() || IsLadderViewActive(); }
    // The active graphic view (the relay view before the ladder view), or none.
    IKvEditorGraphicView* ActiveGraphicView() const {
        return IsRelayViewActive() ? RelayView.get() : IsLadderViewActive() ? LadderView.get() : nullptr;
    }
    // Switches between the text view and the graphic view.
    void SetGraphicView(bool on);
    void ArrangeGraphicPane(bool graphic);
    // Selects the next tab of the tab set (text <-> graphic).
    void ShowGraphicView();
    // Lays a trap at the caret line (or removes the one there when the line has no code address).
    void LayTrap(bool conditional);
    void TrapOnOff();
    void ClearTrap();
    // The answer when a stored trap is laid again at a line: layable when no condition lies there yet
    // and the line has code with a code address; the text, the holder and the count are emptied.
    void QueryTrapLocation(int line, std::string& text, bool& layable, std::uint32_t*& addresses, int& count);
    void SetBookmark(int number);
    void GotoBookmark(int number);
    // The text of one status panel (0 to 4).
    std::string StatusPanelText(int panel) const;

    // The window's parts by the names of its form definition.
    TxTextFileSynEdit* Editor = nullptr;
    QWidget* StatusBarP = nullptr;
    QToolButton* Debug_Btn = nullptr;
    QTabBar* TabSet = nullptr;
    QLabel* StatusBarL = nullptr;
    QWidget* StatusBar = nullptr;
    QMenu* EditorPopupMenu = nullptr;
    QWidget* GraphicPane = nullptr;
    QToolBar* LadderToolBar = nullptr;
    QComboBox* GraphFontSizeCB = nullptr;
    QSplitter* LadderSplitter = nullptr;
    TSynEdit* GraphicsInterfaceEditor = nullptr;
    TSynEdit* GraphicEditor = nullptr;
    QMenu* GraphicPopupMenu = nullptr;
    QMenu* InterfacePopupMenu = nullptr;
    // The gutter glyphs by index (index 5 unused).
    std::array<QPixmap, 7> GutterImageList;
    TKvTarnSink TarnSink;
    TSynHighlighterIEC_STSyn SynHighlighterIEC_STSyn;
    TSynHighlighterIEC_STSyn AltSynHighlighterIEC_STSyn;
    TSynHighlighterIEC_ILSyn SynHighlighterIEC_ILSyn;
    TSynHighlighterIEC_ILSyn AltSynHighlighterIEC_ILSyn;
    TSynTarnAsmSyn SynTarnAsmSyn;
    TSynMultiIECSyn SynMultiSyn;

    TxSynDebugInfo* DebugInfo = nullptr;
    // Called after every status update with the editor's caret; the main window installs it.
    std::function<void(TxTextFileSynEdit& sender, int line, int column)> OnCaretStatus;
    // Asked before the text is written; false stops the save (the graphic views convert here).
    std::function<bool(TxSynEditForm& form)> EditorBeforeSave;
    bool UseSecondRelayTable = false;
    // The graphic views, owned while shown.
    std::unique_ptr<IKvEditorGraphicView> RelayView;
    std::unique_ptr<IKvEditorGraphicView> LadderView;
    bool GraphicViewClosing = false;
    // The graphic editor's bookmarks 0 to 9 as (column, line), kept while the text view is shown.
    std::array<std::pair<int, int>, 10> GraphicBookmarks{};
    // Makes the relay (ladder false) or ladder view of a window over its graphic editor; the ladder
    // subsystem installs it. Unset: no graphic view.
    static inline std::function<std::unique_ptr<IKvEditorGraphicView>(TxSynEditForm& form, bool ladder)>
        MakeGraphicView;
    // Whether the maker makes the ladder (true) or relay view; unset: both. A tab that would make
    // nothing is not offered.
    static inline std::function<bool(bool ladder)> CanMakeGraphicView;
    // The display options dialog over one of the window's editors (category -1: the editor's own); the
    // option pages install it. Unset: the Options items stay disabled.
    static inline std::function<void(TxSynEditForm& form, TSynEdit* editor, int category)> ShowOptionsDialog;
    bool GraphicViewAtBuild = false;
    bool DebugBeforeCommLoss = false;

    // The local menu's items by name (LM_…), null for an unknown name.
    QAction* MenuItem(const std::string& name) const;

    // Search and replace (the search state all windows share is editor/KvSearchDialogState.h's
    // GetEditorSearchState()). Nothing happens while the editor holds no text.
    void ShowFindDialog();
    void ShowReplaceDialog();
    void SearchAgain();
    void ShowGotoLineDialog();
    // Without a dialog: search again with the shared options, entire scope left out.
    void FindText(TxFindDialog* dialog);
    // "Search string '…' not found." owned by the dialog or window.
    static void ShowNotFound(HWND owner, const std::string& text);
    void ReplaceText(TxReplaceDialog* dialog);
    // Where the question before a replacement goes: below the occurrence at (x, y) in the upper half
    // of the screen, above it in the lower half, kept inside the screen's right edge.
    static QPoint VerifyDialogPlace(QPoint occurrence, int lineHeight, QSize dialog, QRect screen);

    // The window's desktop section "textsyneditor": file, caret, selection, bookmarks, placement and
    // the local display options.
    void StoreDesktopSection(KvOFStream& out);
    // Every "textsyneditor" section of a desktop makes its window; made (when set) gets each window
    // right after its construction. The window that was active when the desktop was saved ends in front.
    static void LoadDesktopEditors(SectionFileTokenizer& in, TxSynDebugInfo* debugInfo,
                                   const std::function<void(TxSynEditForm&)>& made);

protected:
    void WndProc(TMessage& message) override;
    void closeEvent(QCloseEvent* event) override;
    bool event(QEvent* event) override;

private:
    void CreateControls();
    void CreateMenu();
    void InstallEditorHandlers();
    void InstallSinkHandlers();
    bool HandleMessage(TMessage& message);
    void SetHighlighter(bool on);
    void LoadFile(const std::string& fileName);
    void FileNameChanged(const std::string& fileName);
    void FileChangedCanLoad(bool& reload);
    void FileChangedAfterLoad();
    bool IsMainFile() const;
    void SetDebugInActiveView(bool on);
    void TakeText(const char* text, bool modified);
    void SendIecQuery(UINT msg, LPARAM target);
    // The IEC items of the local menu, enabled exactly in an IEC project.
    void EnableIecItems();
    void PopupMenuPopup();
    void CreateGraphicPane(QWidget* parent);
    void CreateGutterImages();
    void PaintGutterGlyphs(QPainter& painter, int firstLine, int lastLine);
    bool SpecialLineColors(int line, TColor& foreground, TColor& background);
    void DebugClick();
    void TabSetChange(int index);
    bool LadderBeforeSave();
    bool LadderModified() const { return IsLadderViewActive() && LadderView->GetModified(); }
    std::string CaptionPrefix(bool modified) const;
    bool HoldsText() const;
    TSynReplaceAction EditorReplaceText(const std::string& search, int line, int column);
    // The debug state while it lives (the main window's, which goes when it closes).
    TxSynDebugInfo* LiveDebugInfo() const;

    bool m_NameRefused = false;
    bool m_CaptionModified = false;
    bool m_CaptionSet = false;
    TBufferCoord m_LastCaret{0, 0};
    std::array<QLabel*, 5> m_Panels{};
    std::unique_ptr<TxDebugSupportPlugin> m_DebugPlugin;
    std::unique_ptr<TKvTarnSinkServer> m_SinkServer;
    ULONG m_EditorHandle = 0;
    std::string m_OpenedName;
    bool m_RelayTabShown = false;
    bool m_InTabSwitch = false;
};
