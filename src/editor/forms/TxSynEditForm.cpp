/*
 * Runs the editor window of one source file: a text editor, a graphic pane that can take its
 * place, a status strip and the local menus. The constructor builds the controls and installs the
 * editor's callbacks first, then names and loads the file, so naming and loading already report to
 * the handlers here. Later commands mostly arrive as window messages in HandleMessage, which
 * directs them to the text editor or the active graphic view. Debug data is reached through
 * LiveDebugInfo, because the main window may have dropped it. Closing saves, frees the graphic
 * view, leaves the debug state and announces the closed file.
 */
#include "TxSynEditForm.h"

#include "automation/KorvelTypeLib.h"
#include "automation/KvFireFunctions.h"
#include "automation/windows/TKvTarnSinkServer.h"
#include "compiler/CompileResults.h"
#include "compiler/KvTarnLibrary.h"
#include "compiler/TraceClass.h"
#include "debugger/model/KvFullBreakCondition.h"
#include "editor/KvEditorDebugDisplay.h"
#include "editor/KvEditorDesktopReader.h"
#include "editor/KvSearchDialogState.h"
#include "editor/TxSynDebugInfo.h"
#include "editor/windows/KvGutterGlyphs.h"
#include "editor/windows/TxSearchDialogs.h"
#include "editor/windows/TxDebugSupportPlugin.h"
#include "kvutils/KvBroadcast.h"
#include "kvutils/KvMessageBox.h"
#include "kvutils/KvMsgTable.h"
#include "kvutils/KvOFStream.h"
#include "kvutils/SectionFileTokenizer.h"
#include "platform/com/ClassObjects.h"
#include "platform/com/TaskMemory.h"
#include "platform/com/Unknown.h"
#include "platform/com/EOleSysError.h"
#include "platform/vcl/QtText.h"
#include "platform/vcl/WindowLayer.h"
#include "platform/win/Files.h"
#include "plccomm/TPlcClass.h"
#include "projects/KvMainFileEditorMessages.h"
#include "projects/KvPrjObject.h"
#include "projects/KvProject.h"
#include "shell/KvFileDialogs.h"
#include "shell/KvFileTypeRegistry.h"
#include "shell/KvShellMessages.h"
#include "shell/windows/KvIdeAccessors.h"
#include "shell/windows/TKvDirectoriesBuilderDlg.h"
#include "shell/windows/TKvMainForm.h"
#include "shell/windows/TMainForm.h"
#include "shell/windows/TMainFormCommands.h"

#include <QAction>
#include <QCloseEvent>
#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QPrinter>
#include <QSignalBlocker>
#include <QSplitter>
#include <QScreen>
#include <QTabBar>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <tuple>

#include <strings.h>

namespace {

namespace fs = std::filesystem;

// CreateControls takes the first four as fixed pixel widths and lets the fifth panel stretch.
// Panel 1 gets 5 pixels on top, so its 15 becomes 20.
constexpr int kPanelWidths[5] = {70, 15, 40, 30, 10000};
// LoadFile puts one of these two texts into the editor in place of a library's own text, so a
// damaged library still opens and its window says what is wrong.
constexpr const char* kBadLibraryCrc = "!!! Bad library file CRC !!!";
constexpr const char* kInvalidLibrary = "!!! Invalid library file !!!";

// The file types the window tells apart.
enum : int {
    // These numbers are the type ids that GetFileTypeExt takes and FileTypeId returns, so they
    // cannot be renumbered here alone.
    ftMain = 3, ftAsm = 5, ftConfig = 24, ftText = 25, ftLibrary = 26, ftLibHeader = 27, ftSt = 31, ftTypes = 32,
    ftIl = 33, ftLadder = 34, ftFbd = 35, ftPql = 37
};

// Compares without regard to case. An empty extension on either side is no match; otherwise a file
// without an extension would match a type that has none registered.
bool HasExtensionOfType(const std::string& fileName, int type) {
    const std::string ext = GetFileTypeExt(type);
    const std::string own = fs::path(fileName).extension().string();
    return !ext.empty() && !own.empty() && strcasecmp(ext.c_str(), own.c_str()) == 0;
}

std::string FileNameOnly(const std::string& path) { return fs::path(path).filename().string(); }

// The local menu: item name, caption id (0: none), shortcut.
struct MenuItemDef {
    // Becomes the action's object name, by which MenuItem finds it again, so it has to be unique
    // within the window.
    const char* name;
    // With 0, Localize takes the caption from its own English and Czech pairs instead of the
    // message tables.
    int id;
    const char* shortcut;
};
// The order here does not shape the menus, since CreateMenu looks the entries up by name. That
// lookup falls back to the first entry, so a name used there must be listed here or the menu gets
// a second LM_IECAssistant.
constexpr MenuItemDef kMenuItems[] = {
    {"LM_IECAssistant", 6911, "Ctrl+J"},     {"LM_DefineIECVariable", 6912, "Ctrl+D"},
    {"LM_InsertVariable", 6913, "Ctrl+Shift+V"}, {"LM_CompleteCode", 0, "Ctrl+Space"},
    {"LM_Debug", 6914, "Alt+F6"},
    {"LM_Relays", 6915, "Alt+F5"},           {"LM_GotoHiLangFile", 6923, "Ctrl+Shift+G"},
    {"LM_Undo", 3044, ""},                   {"LM_Redo", 3046, ""},
    {"LM_Cut", 3048, ""},                    {"LM_Copy", 3050, ""},
    {"LM_Paste", 3052, ""},                  {"LM_Delete", 3054, ""},
    {"LM_SelectAll", 3056, ""},              {"LM_Search_Find", 6917, ""},
    {"LM_Search_Replace", 6918, ""},         {"LM_Search_InFiles", 6919, ""},
    {"LM_Search_AsOutput", 6920, ""},        {"LM_Search_SymbDef", 6921, ""},
    {"LM_Search_IECManager", 6922, "Ctrl+I"}, {"LM_ReadOnly", 6926, ""},
    {"LM_SmartTabs", 6927, ""},              {"LM_ColumnBlocks", 6928, ""},
    {"LM_EnableTrap", 3177, ""},             {"LM_EditTrap", 3171, ""},
    {"LM_LayTrap", 3169, ""},                {"LM_ClearTrap", 0, ""},
    {"LM_Options", 6929, ""},                {"LM_Relay_Options", 6929, ""},
    {"LM_Relay_ShowText", 6930, ""},         {"LM_Relay_Debug", 6914, ""},
    {"LM_Relay_ActivateInterfaceEditor", 6931, "Shift+Tab"},
    {"LM_Interface_ActivateSchemeEditor", 6932, "Shift+Tab"},
};

// The items that only an IEC project offers.
constexpr const char* kIecItems[] = {"LM_IECAssistant", "LM_DefineIECVariable", "LM_CompleteCode"};

// The main window's action a local-menu item stands for.
struct BoundItem {
    // The click handler in CreateMenu finds the main window's action by its name at the moment of
    // the click and triggers it if it is enabled.
    const char* item;
    const char* action;
};
constexpr BoundItem kBoundItems[] = {
    {"LM_Search_Find", "Search_Find_Action"},         {"LM_Search_Replace", "Search_Replace_Action"},
    {"LM_Search_InFiles", "Search_FindInFiles_Action"}, {"LM_Search_AsOutput", "Search_FindAsOutput_Action"},
    {"LM_Search_SymbDef", "Search_SymbolDefinition_Action"},
    {"LM_EnableTrap", "Debug_TrapOnOff_Action"},      {"LM_EditTrap", "Debug_ConditionalTrap_Action"},
    {"LM_LayTrap", "Debug_Trap_Action"},
};

// The colour pair of the editor options for a rule's answer.
std::pair<TColor, TColor> ColourPair(kvdebugdisplay::LineColours colours) {
    using C = kvdebugdisplay::LineColours;
    using O = KvTextEditorOptions;
    // None gives a pair of clNone. SpecialLineColors returns before it gets here in that case, so
    // the editor keeps its own colours for such a line.
    switch (colours) {
    case C::Error: return {O::GlobalErrorlineColor, O::GlobalErrorlineBackg};
    case C::CursorHighlight: return {O::GlobalCursorHighlightColor, O::GlobalCursorHighlightBackg};
    case C::BreakNoCode: return {O::GlobalBreakNocodelineColor, O::GlobalBreakNocodelineBackg};
    case C::DisabledTrap: return {O::GlobalDisabledTraplineColor, O::GlobalDisabledTraplineBackg};
    case C::Trap: return {O::GlobalTraplineColor, O::GlobalTraplineBackg};
    case C::Break: return {O::GlobalBreaklineColor, O::GlobalBreaklineBackg};
    case C::None: break;
    }
    return {clNone, clNone};
}

} // namespace

// When the editor refuses the name, the constructor stops half way: the sink is connected and the
// window has a number, but there is no editor handle, the debug state does not know the editor and
// no opened message goes out. The creator has to ask NameRefused and delete the window, as
// LoadDesktopEditors does.
TxSynEditForm::TxSynEditForm(QWidget* owner, TxSynDebugInfo* debugInfo, const std::string& fileName)
    : TxDockForm(owner), DebugInfo(debugInfo) {
    setObjectName("TxSynEditForm");
    ImageListIndex = 0;
    // The Alt pair colours the text inside the schemes of SynMultiSyn, the plain pair the text
    // outside them. SetHighlighter later chooses the ST or the IL pair by file type.
    AltSynHighlighterIEC_STSyn.AltFlag = true;
    AltSynHighlighterIEC_ILSyn.AltFlag = true;
    SynMultiSyn.SetDefaultHighlighter(&SynHighlighterIEC_STSyn);
    AddIECDeclarationSchemes(SynMultiSyn, &AltSynHighlighterIEC_STSyn);
    // The order matters: CreateMenu connects to the editors that CreateControls makes, and
    // Localize sets captions on the actions and tabs made by both.
    CreateControls();
    CreateMenu();
    CreateGutterImages();
    Localize();

    // The plugin attaches to Editor, so it can be made no earlier than here; the destructor frees
    // it while Editor still exists.
    m_DebugPlugin = std::make_unique<TxDebugSupportPlugin>(Editor);
    m_DebugPlugin->OnAfterPaint = [this](QPainter& painter, const QRect&, int first, int last) {
        PaintGutterGlyphs(painter, first, last);
    };
    Editor->OnSpecialLineColors = [this](TSynEdit&, int line, TColor& fg, TColor& bg) {
        return SpecialLineColors(line, fg, bg);
    };
    // The debug state is asked by file name and line number. It has to hear of inserted and
    // deleted lines, or its answers would belong to the wrong lines after an edit.
    m_DebugPlugin->OnLinesInserted = [this](TxDebugSupportPlugin&, int first, int count) {
        if (TxSynDebugInfo* debug = LiveDebugInfo())
            debug->LinesInserted(Editor->FileName(), first, count);
    };
    m_DebugPlugin->OnLinesDeleted = [this](TxDebugSupportPlugin&, int first, int count) {
        if (TxSynDebugInfo* debug = LiveDebugInfo())
            debug->LinesDeleted(Editor->FileName(), first, count);
    };

    // The handlers are set before Advise, because events can arrive as soon as the connection
    // stands.
    InstallSinkHandlers();
    m_SinkServer = std::make_unique<TKvTarnSinkServer>(&TarnSink);
    if (const HRESULT hr = m_SinkServer->Advise(); FAILED(hr))
        CheckOleResult(hr);

    // The window number comes before the name, because FileNameChanged puts it into the caption.
    // The editor's handlers are installed before SetFileName and LoadFromFile for the same reason:
    // the file type, the caption, the highlighter and the text itself are set by those callbacks.
    WindowNumbers().AssignWindowNumber(DockStr(), -1);
    InstallEditorHandlers();
    if (!Editor->SetFileName(fileName)) {
        m_NameRefused = true;
        return;
    }
    Editor->SetSyntaxHighlight(TxTextFileSynEdit::GlobalSyntaxHighlight);
    // A name without a readable file is no error: the window opens with an empty text under that
    // name.
    if (!fileName.empty() && IsReadableFile(fileName))
        Editor->LoadFromFile(fileName);
    // Disabling the item also blocks edmsg::ToggleReadOnly, since that message triggers the item
    // only while it is enabled.
    MenuItem("LM_ReadOnly")->setEnabled(Editor->FileTypeId() != ftLibrary && Editor->FileTypeId() != ftLibHeader);
    // Loading is not an edit, so a modified flag it may have set is taken back before the caption
    // and panels are brought up to date.
    Editor->SetModified(false);
    Editor->CheckModifTime(true, true);
    UpdateRelayTab(true);
    MenuItem("LM_GotoHiLangFile")
        ->setVisible(LiveDebugInfo() && IsIecProject() && IsAsmSwitchOn() && Editor->FileTypeId() == ftAsm);
    if (TxSynDebugInfo* debug = LiveDebugInfo())
        debug->AddEditor(Editor);
    // The handle stands for the editor in queries to other windows and in fired events. It is made
    // once the name is accepted, hence the test for it in the destructor.
    m_EditorHandle = AddEditorHandle(Editor);
    // The opened message carries a raw pointer to the characters of this member, so it points to a
    // text that lives as long as the window and not to a temporary.
    m_OpenedName = Editor->FileName();
    UpdateWindowStatus();
    SendMessageToAllForms(Handle(), WM_KV_FILE_OPENED, reinterpret_cast<WPARAM>(m_OpenedName.c_str()), 0);
}

TxSynEditForm::~TxSynEditForm() {
    // The views draw into the window's editors: they go first.
    RelayView.reset();
    LadderView.reset();
    // After a normal close this finds nothing, because closeEvent has already removed the editor
    // and cleared DebugInfo. It does its work for a window that is deleted without being closed.
    if (TxSynDebugInfo* debug = LiveDebugInfo())
        debug->RemoveEditor(Editor);
    DebugInfo = nullptr;
    // A window with a refused name has no file whose parameters could be stored; it gives its
    // place in the set of unnamed files back instead.
    if (!m_NameRefused)
        Editor->StoreRecoveryParams();
    else
        Editor->RemoveFromNonameSet();
    if (m_EditorHandle)
        RemoveEditorHandle(m_EditorHandle);
    // Unadvise comes before the server is freed, so that no event reaches the handlers of a window
    // that is going away.
    if (m_SinkServer)
        m_SinkServer->Unadvise();
    m_SinkServer.reset();
    m_DebugPlugin.reset();
    // Editor is a child widget, so Qt deletes it in the base class destructor, after this body. It
    // must not still point to a highlighter of this window by then.
    Editor->SetHighlighter(nullptr);
}

// With no main window the pointer is taken as it stands; with one, it counts only while it is
// still that window's own debug state. The handlers ask anew at each use and test for null, so
// they go on working when the state disappears between two events.
TxSynDebugInfo* TxSynEditForm::LiveDebugInfo() const {
    // The main window frees its debug state when it closes; a window that outlives it lets it be.
    if (!DebugInfo)
        return nullptr;
    const TMainForm* main = GetMainForm();
    return !main || main->SynDebugInfo() == DebugInfo ? DebugInfo : nullptr;
}

// ---- controls ----

void TxSynEditForm::CreateControls() {
    auto* client = new QWidget(this);
    auto* column = new QVBoxLayout(client);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    auto* views = new QWidget(client);
    auto* viewRow = new QHBoxLayout(views);
    viewRow->setContentsMargins(0, 0, 0, 0);
    viewRow->setSpacing(0);
    // The text editor and the graphic pane share one row with equal stretch. ArrangeGraphicPane
    // hides one when it shows the other, so the visible one fills the row.
    Editor = new TxTextFileSynEdit(views);
    Editor->setObjectName("Editor");
    Editor->SetTabWidth(4);
    Editor->SetOptions(eoAutoIndent | eoTabIndent | eoTabsToSpaces | eoSmartTabDelete | eoTrimTrailingSpaces |
                       eoGroupUndo | eoScrollPastEol | eoRightMouseMovesCursor | eoKeepCaretX | eoShowScrollHint);
    Editor->MakeBackup = true;
    Editor->ShowBreakLine = true;
    Editor->ShowHiLine = true;
    Editor->setContextMenuPolicy(Qt::CustomContextMenu);
    viewRow->addWidget(Editor, 1);
    CreateGraphicPane(views);
    viewRow->addWidget(GraphicPane, 1);
    column->addWidget(views, 1);

    StatusBarP = new QWidget(client);
    StatusBarP->setObjectName("StatusBarP");
    StatusBarP->setFixedHeight(19);
    auto* row = new QHBoxLayout(StatusBarP);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(2);
    Debug_Btn = new QToolButton(StatusBarP);
    Debug_Btn->setObjectName("Debug_Btn");
    Debug_Btn->setFixedSize(19, 19);
    Debug_Btn->setCheckable(true);
    Debug_Btn->setAutoRaise(true);
    Debug_Btn->setText("D");
    // The signal is clicked and not toggled: OnDebugChanged sets the check mark from code, which
    // emits toggled as well and would switch the mode straight back.
    connect(Debug_Btn, &QToolButton::clicked, this, [this] { DebugClick(); });
    row->addWidget(Debug_Btn);
    TabSet = new QTabBar(StatusBarP);
    TabSet->setObjectName("TabSet");
    TabSet->setShape(QTabBar::RoundedSouth);
    TabSet->addTab(QString());
    TabSet->addTab(QString());
    TabSet->setStyleSheet("QTabBar::tab:selected { background: rgb(240, 202, 166); }");
    TabSet->hide();
    // Connected after both tabs exist, because adding the first tab to an empty bar changes the
    // current index to 0 and would already run TabSetChange.
    connect(TabSet, &QTabBar::currentChanged, this, [this](int index) { TabSetChange(index); });
    row->addWidget(TabSet);
    StatusBarL = new QLabel(StatusBarP);
    StatusBarL->setObjectName("StatusBarL");
    StatusBarL->setStyleSheet("color: green;");
    row->addWidget(StatusBarL, 1);
    StatusBar = new QWidget(StatusBarP);
    StatusBar->setObjectName("StatusBar");
    auto* panels = new QHBoxLayout(StatusBar);
    panels->setContentsMargins(0, 0, 0, 0);
    panels->setSpacing(1);
    for (int i = 0; i < 5; ++i) {
        auto* label = new QLabel(StatusBar);
        label->setFrameShape(QFrame::Panel);
        label->setFrameShadow(QFrame::Sunken);
        if (i < 4)
            label->setFixedWidth(kPanelWidths[i] + (i == 1 ? 5 : 0));
        if (i < 3)
            label->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        // The index is what StatusPanelText takes: 0 is line and column, 1 the star of a modified
        // text, 2 the debug mode, 3 insert or overwrite.
        m_Panels[static_cast<std::size_t>(i)] = label;
        panels->addWidget(label, i == 4 ? 1 : 0);
    }
    row->addWidget(StatusBar, 0);
    column->addWidget(StatusBarP);
    setCentralWidget(client);
    setFocusProxy(Editor);
}

void TxSynEditForm::CreateGraphicPane(QWidget* parent) {
    GraphicPane = new QWidget(parent);
    GraphicPane->setObjectName("GraphicPane");
    auto* layout = new QVBoxLayout(GraphicPane);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    LadderToolBar = new QToolBar(GraphicPane);
    LadderToolBar->setObjectName("LadderToolBar");
    GraphFontSizeCB = new QComboBox(LadderToolBar);
    GraphFontSizeCB->setObjectName("GraphFontSizeCB");
    for (int size : {6, 7, 8, 9, 10, 11, 12, 14, 16, 18, 20})
        GraphFontSizeCB->addItem(QString::number(size));
    // Adding the first size selects it, so the selection is cleared here and the handler is
    // connected afterwards. Building the list therefore changes no font, and the handler's test
    // for a negative index covers a selection cleared later.
    GraphFontSizeCB->setCurrentIndex(-1);
    connect(GraphFontSizeCB, &QComboBox::currentIndexChanged, this, [this](int index) {
        // The size applies to a ladder view's diagram; without one the choice has no effect.
        if (!IsLadderViewActive() || index < 0)
            return;
        GraphicEditor->BeginUpdate();
        GraphicEditor->SetEditorFont(GraphicEditor->FontName(), GraphFontSizeCB->itemText(index).toInt());
        GraphicEditor->EndUpdate();
    });
    LadderToolBar->addWidget(GraphFontSizeCB);
    layout->addWidget(LadderToolBar);
    LadderSplitter = new QSplitter(Qt::Vertical, GraphicPane);
    LadderSplitter->setObjectName("LadderSplitter");
    GraphicsInterfaceEditor = new TSynEdit(LadderSplitter);
    GraphicsInterfaceEditor->setObjectName("GraphicsInterfaceEditor");
    GraphicEditor = new TSynEdit(LadderSplitter);
    GraphicEditor->setObjectName("GraphicEditor");
    GraphicEditor->setContextMenuPolicy(Qt::CustomContextMenu);
    GraphicsInterfaceEditor->setContextMenuPolicy(Qt::CustomContextMenu);
    // The interface editor beside a ladder view fills the status panels while it changes.
    GraphicsInterfaceEditor->OnStatusChange = [this](TSynEdit& editor, TSynStatusChanges) {
        const TBufferCoord caret = editor.CaretXY();
        m_Panels[0]->setText(QString("%1:%2").arg(caret.Line).arg(caret.Char));
        m_Panels[1]->setText(editor.Modified() ? "*" : "");
        m_Panels[2]->setText(IsLadderViewActive() && LadderView->Debug() ? "Debug" : "");
        m_Panels[3]->setText(editor.InsertMode() ? "Ins" : "Ovr");
        // The listener gets the window's text editor together with the interface editor's caret,
        // because the text editor is what stands for the window outside.
        if (OnCaretStatus)
            OnCaretStatus(*Editor, caret.Line, caret.Char);
    };
    LadderSplitter->addWidget(GraphicsInterfaceEditor);
    LadderSplitter->addWidget(GraphicEditor);
    layout->addWidget(LadderSplitter, 1);
    // The text view at first: the pane has no width, only the text is reached by Tab.
    LadderToolBar->hide();
    GraphicsInterfaceEditor->hide();
    GraphicPane->hide();
    GraphicEditor->setFocusPolicy(Qt::NoFocus);
    GraphicsInterfaceEditor->setFocusPolicy(Qt::NoFocus);
}

void TxSynEditForm::CreateGutterImages() {
    // The pixmap of glyph number i sits at index i, which lets PaintGutterGlyphs use the glyph
    // value directly as the index.
    for (int i = 0; i < kvdebugdisplay::kGlyphCount; ++i)
        GutterImageList[static_cast<std::size_t>(i)] = GutterGlyphPixmap(i);
}

// Makes the three local menus first by name and connects them by name afterwards. An action has to
// be added before its handler is attached, since the helper that connects looks it up with
// MenuItem and expects to find it.
void TxSynEditForm::CreateMenu() {
    EditorPopupMenu = new QMenu(this);
    EditorPopupMenu->setObjectName("EditorPopupMenu");
    auto add = [this](QMenu* menu, const MenuItemDef& def) {
        auto* action = new QAction(this);
        action->setObjectName(def.name);
        if (*def.shortcut) {
            action->setShortcut(QKeySequence(def.shortcut));
            // The action is also added to the window itself, with a context limited to the window
            // and its children. The shortcut thus works while the menu is closed, and the same
            // keys in another editor window do not collide with it.
            action->setShortcutContext(Qt::WidgetWithChildrenShortcut);
            addAction(action);
        }
        menu->addAction(action);
        return action;
    };
    auto item = [&](const char* name) -> const MenuItemDef& {
        for (const MenuItemDef& def : kMenuItems)
            if (std::string_view(def.name) == name)
                return def;
        return kMenuItems[0];
    };
    QMenu* m = EditorPopupMenu;
    for (const char* name : {"LM_IECAssistant", "LM_DefineIECVariable", "LM_InsertVariable", "LM_CompleteCode"})
        add(m, item(name));
    m->addSeparator();
    for (const char* name : {"LM_Debug", "LM_Relays", "LM_GotoHiLangFile"})
        add(m, item(name))->setCheckable(std::string_view(name) != "LM_GotoHiLangFile");
    m->addSeparator();
    for (const char* name : {"LM_EnableTrap", "LM_EditTrap", "LM_LayTrap", "LM_ClearTrap"}) {
        QAction* trap = add(m, item(name));
        trap->setCheckable(std::string_view(name) == "LM_EnableTrap");
        // Hidden until PopupMenuPopup has looked at the caret line and the controller.
        trap->setVisible(false);
    }
    m->addSeparator();
    for (const char* name : {"LM_Undo", "LM_Redo"})
        add(m, item(name));
    m->addSeparator();
    for (const char* name : {"LM_Cut", "LM_Copy", "LM_Paste", "LM_Delete", "LM_SelectAll"})
        add(m, item(name));
    m->addSeparator();
    QMenu* search = m->addMenu(QString());
    search->menuAction()->setObjectName("LM_Search");
    for (const char* name : {"LM_Search_Find", "LM_Search_Replace", "LM_Search_InFiles", "LM_Search_AsOutput",
                             "LM_Search_SymbDef", "LM_Search_IECManager"})
        add(search, item(name));
    QMenu* setMark = m->addMenu(QString());
    setMark->menuAction()->setObjectName("LM_SetBookmark");
    QMenu* gotoMark = m->addMenu(QString());
    gotoMark->menuAction()->setObjectName("LM_GotoBookmark");
    gotoMark->menuAction()->setEnabled(false);
    // The Goto entries start disabled and are enabled by PopupMenuPopup once it finds the bookmark
    // in the editor.
    for (int n = 0; n < 8; ++n) {
        QAction* set = setMark->addAction(QString::number(n));
        set->setObjectName(QString("LM_SetBookmark_%1").arg(n));
        connect(set, &QAction::triggered, this, [this, n] { SetBookmark(n); });
        QAction* go = gotoMark->addAction(QString::number(n));
        go->setObjectName(QString("LM_GotoBookmark_%1").arg(n));
        go->setEnabled(false);
        connect(go, &QAction::triggered, this, [this, n] { GotoBookmark(n); });
    }
    m->addSeparator();
    for (const char* name : {"LM_ReadOnly", "LM_SmartTabs", "LM_ColumnBlocks"})
        add(m, item(name))->setCheckable(true);
    m->addSeparator();
    add(m, item("LM_Options"));

    auto on = [this](const char* name, std::function<void()> run) {
        connect(MenuItem(name), &QAction::triggered, this, std::move(run));
    };
    // The editor goes by its handle, the window by its window handle: both reach other processes' sinks.
    on("LM_IECAssistant", [this] { SendIecQuery(edmsg::IecAssistant, m_EditorHandle); });
    on("LM_Search_IECManager", [this] { SendIecQuery(edmsg::IecManager, m_EditorHandle); });
    on("LM_DefineIECVariable", [this] { SendIecQuery(edmsg::DefineIecVariable, Handle()); });
    on("LM_InsertVariable", [this] { SendIecQuery(edmsg::InsertVariable, Handle()); });
    // The IEC plug-in completes the code at the caret; request 0 asks for that.
    on("LM_CompleteCode", [this] { FireTextEditorCommandRequest(m_EditorHandle, 0); });
    on("LM_Debug", [this] { DebugClick(); });
    on("LM_Relays", [this] { ShowGraphicView(); });
    on("LM_ClearTrap", [this] { ClearTrap(); });
    on("LM_GotoHiLangFile", [this] {
        if (TxSynDebugInfo* debug = LiveDebugInfo())
            debug->GotoSourceLine(Editor->FileName(), Editor->CaretY());
    });
    // The editing items send the window its own messages instead of calling the editor, so a menu
    // click runs the same branches of HandleMessage as a command sent from elsewhere.
    const std::pair<const char*, UINT> edits[] = {{"LM_Undo", edmsg::Undo},   {"LM_Redo", edmsg::Redo},
                                                  {"LM_Cut", edmsg::Cut},     {"LM_Copy", edmsg::Copy},
                                                  {"LM_Paste", edmsg::Paste}, {"LM_Delete", edmsg::Delete},
                                                  {"LM_SelectAll", edmsg::SelectAll}};
    for (const auto& [name, msg] : edits)
        on(name, [this, msg = msg] { Perform(msg, 0, 0); });
    // The main window and its commands are looked up at the click, not while the menu is built. If
    // either is missing then, or the action is disabled, the click does nothing.
    for (const BoundItem& bound : kBoundItems)
        on(bound.item, [action = bound.action] {
            if (TMainForm* main = GetMainForm(); main && main->Commands())
                if (QAction* a = main->Commands()->Action(action); a && a->isEnabled())
                    a->trigger();
        });
    // The new value is derived from the editor and not from the item's check mark, which
    // PopupMenuPopup refreshes only before the menu opens.
    on("LM_ReadOnly", [this] { Editor->SetReadOnlyFlag(!Editor->ReadOnlyFlag()); });
    on("LM_SmartTabs", [this] { Editor->SetOptions(Editor->Options() ^ eoSmartTabs); });
    on("LM_ColumnBlocks", [this] {
        // The option bit is flipped first and the selection mode then follows the new bit, so the
        // two cannot drift apart.
        Editor->SetOptions(Editor->Options() ^ eoColumnBlocks);
        Editor->SetSelectionMode((Editor->Options() & eoColumnBlocks) ? TSynSelectionMode::smColumn
                                                                       : TSynSelectionMode::smNormal);
    });
    connect(Editor, &QWidget::customContextMenuRequested, this, [this](const QPoint& at) {
        // The items are brought up to date before the menu opens, because checks, visibility and
        // trap entries depend on the caret line at this moment.
        PopupMenuPopup();
        EditorPopupMenu->popup(Editor->mapToGlobal(at));
    });

    // The graphic view's local menu.
    GraphicPopupMenu = new QMenu(this);
    GraphicPopupMenu->setObjectName("GraphicPopupMenu");
    for (const char* name : {"LM_Relay_ShowText", "LM_Relay_Debug", "LM_Relay_ActivateInterfaceEditor"})
        add(GraphicPopupMenu, item(name));
    GraphicPopupMenu->addSeparator();
    add(GraphicPopupMenu, item("LM_Relay_Options"));
    // The display options of one editor: an ".ld" file's text shows the IL sheet, the graphic pane's
    // editor the sheet of its own type.
    on("LM_Options", [this] {
        if (ShowOptionsDialog)
            ShowOptionsDialog(*this, Editor, Editor->FileTypeId() == kvdebugdisplay::kLadderType ? 1 : -1);
    });
    on("LM_Relay_Options", [this] {
        if (ShowOptionsDialog)
            ShowOptionsDialog(*this, GraphicEditor, -1);
    });
    MenuItem("LM_Relay_Debug")->setCheckable(true);
    MenuItem("LM_Relay_ActivateInterfaceEditor")->setVisible(false);
    on("LM_Relay_ShowText", [this] { ShowGraphicView(); });
    on("LM_Relay_Debug", [this] { DebugClick(); });
    on("LM_Relay_ActivateInterfaceEditor", [this] {
        // One item serves both directions: from the interface editor the focus goes to the
        // diagram, from elsewhere to the interface editor, provided that one is visible.
        if (GraphicsInterfaceEditor->hasFocus())
            GraphicEditor->setFocus();
        else if (GraphicsInterfaceEditor->isVisible())
            GraphicsInterfaceEditor->setFocus();
    });
    connect(GraphicEditor, &QWidget::customContextMenuRequested, this, [this](const QPoint& at) {
        // With neither view active this is null, and the debug item is shown unchecked.
        IKvEditorGraphicView* view = IsRelayViewActive() ? RelayView.get() : LadderView.get();
        MenuItem("LM_Relay_Debug")->setChecked(view && view->Debug());
        MenuItem("LM_Relay_Options")->setEnabled(static_cast<bool>(ShowOptionsDialog));
        GraphicPopupMenu->popup(GraphicEditor->mapToGlobal(at));
    });

    // The interface editor's local menu: back to the diagram.
    InterfacePopupMenu = new QMenu(this);
    InterfacePopupMenu->setObjectName("InterfacePopupMenu");
    add(InterfacePopupMenu, item("LM_Interface_ActivateSchemeEditor"));
    on("LM_Interface_ActivateSchemeEditor", [this] { GraphicEditor->setFocus(Qt::BacktabFocusReason); });
    connect(GraphicsInterfaceEditor, &QWidget::customContextMenuRequested, this, [this](const QPoint& at) {
        InterfacePopupMenu->popup(GraphicsInterfaceEditor->mapToGlobal(at));
    });
    // Both items show Shift+Tab, which the ladder view takes in either editor; as shortcuts they would
    // stand in each other's way.
    for (const char* name : {"LM_Relay_ActivateInterfaceEditor", "LM_Interface_ActivateSchemeEditor"})
        MenuItem(name)->setShortcutContext(Qt::WidgetShortcut);
    EnableIecItems();
}

void TxSynEditForm::EnableIecItems() {
    const bool iec = IsIecProject();
    for (const char* name : kIecItems)
        MenuItem(name)->setEnabled(iec);
}

// Looks in two places because the actions have different parents. The submenu entries and the
// numbered bookmark items are children of the menus below EditorPopupMenu, while the items made
// from kMenuItems are children of the window. An unknown name gives null, and many callers use the
// result without a test, so the names have to match exactly.
QAction* TxSynEditForm::MenuItem(const std::string& name) const {
    for (QAction* action : EditorPopupMenu->findChildren<QAction*>())
        if (action->objectName() == platform::ToQString(name))
            return action;
    for (QAction* action : findChildren<QAction*>())
        if (action->objectName() == platform::ToQString(name))
            return action;
    return nullptr;
}

void TxSynEditForm::Localize() {
    // Entries with id 0 are skipped here; their captions come from the pairs below.
    for (const MenuItemDef& def : kMenuItems)
        if (QAction* action = MenuItem(def.name); action && def.id)
            action->setText(platform::ToQString(GetMsgStr(def.id)));
    // The form's own captions (the tables have none), English or Czech as the tables are.
    const std::tuple<const char*, const char*, const char*> own[] = {
        {"LM_ClearTrap", "Clear trap", "Zru\xC5\xA1it past"},
        {"LM_CompleteCode", "Complete code", "Dokon\xC4\x8Dit k\xC3\xB3" "d"},
    };
    // A message 2900 that reads "0" selects the Czech captions, other text the English ones. The
    // Czech strings are UTF-8 bytes, and the last one is split before its d because the hex escape
    // would otherwise take the d in as another digit.
    const bool english = GetMsgStr(2900) != "0";
    for (const auto& [name, en, cs] : own)
        MenuItem(name)->setText(english ? QString(en) : QString::fromUtf8(cs));
    const std::pair<const char*, int> menus[] = {{"LM_Search", 6916}, {"LM_SetBookmark", 6924}, {"LM_GotoBookmark", 6925}};
    for (const auto& [name, id] : menus)
        if (QAction* action = MenuItem(name))
            action->setText(platform::ToQString(GetMsgStr(id)));
    TabSet->setTabText(0, platform::ToQString(GetMsgStr(6909)));
    TabSet->setTabText(1, platform::ToQString(GetMsgStr(6910)));
}

// Runs just before the text editor's menu opens and copies the current state into the items, so
// the handlers need not keep check marks in step themselves.
void TxSynEditForm::PopupMenuPopup() {
    MenuItem("LM_ReadOnly")->setChecked(Editor->ReadOnlyFlag());
    MenuItem("LM_SmartTabs")->setChecked((Editor->Options() & eoSmartTabs) != 0);
    MenuItem("LM_ColumnBlocks")->setChecked((Editor->Options() & eoColumnBlocks) != 0);
    MenuItem("LM_Options")->setEnabled(static_cast<bool>(ShowOptionsDialog));
    MenuItem("LM_Debug")->setChecked(Editor->Debug());
    MenuItem("LM_Relays")->setChecked(IsGraphicViewActive());
    MenuItem("LM_Relays")->setVisible(m_RelayTabShown);
    // The trap items follow the caret line, on a controller that can lay traps.
    TxSynDebugInfo* debug = LiveDebugInfo();
    const std::uint16_t state =
        debug ? debug->GetLineState(Editor->FileName(), Editor->CaretY(), nullptr, Editor->IsIecSource()) : 0;
    // Without debug state the line state is 0 and the first argument false, and the firmware is
    // not asked at all. The rule then decides on the visibility of the four trap items from these
    // two values.
    const kvdebugdisplay::TrapItems traps = kvdebugdisplay::TrapMenuItems(debug && IsNewPlcFirmware(), state);
    MenuItem("LM_EnableTrap")->setVisible(traps.enableVisible);
    MenuItem("LM_EnableTrap")->setEnabled(traps.enableEnabled);
    MenuItem("LM_EnableTrap")->setChecked(traps.enableChecked);
    MenuItem("LM_EditTrap")->setVisible(traps.editVisible);
    MenuItem("LM_EditTrap")->setEnabled(traps.editEnabled);
    MenuItem("LM_LayTrap")->setVisible(traps.layVisible);
    MenuItem("LM_ClearTrap")->setVisible(traps.clearVisible);
    // An item once enabled stays enabled.
    for (int n = 0; n < 8; ++n)
        if (Editor->IsBookmark(n)) {
            MenuItem("LM_GotoBookmark_" + std::to_string(n))->setEnabled(true);
            MenuItem("LM_GotoBookmark")->setEnabled(true);
        }
}

void TxSynEditForm::SendIecQuery(UINT msg, LPARAM target) {
    QueryAllForms(Handle(), msg, 0, target, false);
}

// ---- the editor's events ----

void TxSynEditForm::InstallEditorHandlers() {
    Editor->OnStatusChange = [this](TSynEdit&, TSynStatusChanges) {
        const TBufferCoord caret = Editor->CaretXY();
        // Status changes are also reported when the caret stays put, for example on a switch
        // between insert and overwrite. The comparison keeps the error line marked through those
        // and clears it once the caret really moves.
        if (caret != m_LastCaret) {
            m_LastCaret = caret;
            if (TxSynDebugInfo* debug = LiveDebugInfo())
                debug->ClearErrorLine(Editor->FileName());
        }
        UpdateWindowStatus();
    };
    Editor->OnDblClick = [this](TSynEdit&) {
        const TBufferCoord start = Editor->WordStart();
        const TBufferCoord end = Editor->WordEnd();
        Editor->SetSelection(end, start);
    };
    Editor->OnSetSyntaxHighlighter = [this](TxTextFileSynEdit&, bool on) { SetHighlighter(on); };
    Editor->OnLoadFromFile = [this](TxTextFileSynEdit&, const std::string& name) { LoadFile(name); };
    Editor->OnFileDateTimeChangedCanLoad = [this](TxTextFileSynEdit&, bool& reload) { FileChangedCanLoad(reload); };
    Editor->OnFileDateTimeChangedAfterLoad = [this](TxTextFileSynEdit&) { FileChangedAfterLoad(); };
    Editor->OnSaveChangesQuestion = [this](TxTextFileSynEdit& editor, int& result) {
        // The window comes to the front first, so the user sees the text the question is about.
        // The closing quote is added here, which means message 6900 has to supply the opening one.
        ShowIdeWindow(this);
        const int answer = ShowMessageBoxStr(Handle(), GetMsgStr(6900) + editor.FileName() + "'?",
                                             MB_YESNOCANCEL | MB_ICONQUESTION);
        // Whatever is neither yes nor no, such as a closed message box, counts as cancel.
        result = answer == IDYES ? TxTextFileSynEdit::AnswerYes
                 : answer == IDNO ? TxTextFileSynEdit::AnswerNo
                                  : IDCANCEL;
    };
    Editor->OnSaveAs = [this](TxTextFileSynEdit&, bool& save) { save = SaveAs(); };
    Editor->OnBeforeSave = [this](TxTextFileSynEdit&, bool& save) {
        // The ladder goes first, so that the EditorBeforeSave hook meets a text already rebuilt
        // from the diagram. If the ladder refuses, the hook is not asked; either of them can stop
        // the save.
        if (!LadderBeforeSave() || (EditorBeforeSave && !EditorBeforeSave(*this)))
            save = false;
    };
    Editor->OnAfterSave = [this](TxTextFileSynEdit&) { FireTextEditorContentModified(m_EditorHandle); };
    Editor->OnReplaceText = [this](TSynEdit&, const std::string& search, const std::string&, int line, int column) {
        return EditorReplaceText(search, line, column);
    };
    Editor->OnFileNameChanged = [this](const std::string& name) { FileNameChanged(name); };
    Editor->OnShowFormRequest = [this](TxTextFileSynEdit&) { ShowIdeWindow(this); };
    Editor->OnDebugChanged = [this](TxTextFileSynEdit& editor) {
        Debug_Btn->setChecked(editor.Debug());
        // Gutter glyphs and line colours depend on the debug mode, so a change of the mode has to
        // repaint them.
        editor.RepaintDebugLines();
    };
}

// Detaches the old highlighter before choosing, which leaves plain text when highlighting is off
// or the type is ftText. The ST-like and IL-like types share SynMultiSyn, set up anew for the
// type; types not listed get the assembler highlighter.
void TxSynEditForm::SetHighlighter(bool on) {
    Editor->SetHighlighter(nullptr);
    if (!on)
        return;
    switch (Editor->FileTypeId()) {
    case ftConfig:
    case ftLibrary:
    case ftLibHeader:
    case ftSt:
    case ftTypes:
    case ftPql:
        SynMultiSyn.SetDefaultHighlighter(&SynHighlighterIEC_STSyn);
        // Both layers have to change together. For an ".il" or ladder text the default becomes the
        // IL highlighter and the schemes get the alternative IL one; leaving the schemes alone
        // would keep the ST colours of an earlier file type inside them.
        for (int i = 0; i < SynMultiSyn.SchemeCount(); ++i)
            SynMultiSyn.GetItems(i)->Highlighter = &AltSynHighlighterIEC_STSyn;
        break;
    case ftIl:
    case ftLadder:
    case ftFbd:
        SynMultiSyn.SetDefaultHighlighter(&SynHighlighterIEC_ILSyn);
        for (int i = 0; i < SynMultiSyn.SchemeCount(); ++i)
            SynMultiSyn.GetItems(i)->Highlighter = &AltSynHighlighterIEC_ILSyn;
        break;
    case ftText:
        return;
    default:
        Editor->SetHighlighter(&SynTarnAsmSyn);
        return;
    }
    // The scheme borders look like the alternative keywords.
    MarkIECSchemesLike(SynMultiSyn, *TSynTarnBaseSyn::AltKeyAttri());
    Editor->SetHighlighter(&SynMultiSyn);
}

// Fills the editor from the file, by way of OnLoadFromFile. A library is not shown byte for byte:
// its text is extracted, and a bad trailer, a missing body or a wrong checksum puts a message in
// its place.
void TxSynEditForm::LoadFile(const std::string& fileName) {
    if (HasExtensionOfType(fileName, ftLibrary)) {
        KvTarnLibrary library(fileName.c_str());
        std::string text = kInvalidLibrary;
        if (library.ReadTrailer()) {
            bool ok = false;
            // ReadText hands over an array that is released with delete[], hence the array form of
            // unique_ptr. A null body keeps the text for an invalid library, while a body with ok
            // false is replaced by the CRC text.
            if (std::unique_ptr<char[]> body(library.ReadText(ok)); body) {
                text = body.get();
                if (!ok)
                    text = kBadLibraryCrc;
                else if (TxTextFileSynEdit::GlobalLibRemoveExtensions)
                    StripLibraryDeclMarkers(text);
            }
        }
        Editor->SetText(text);
        return;
    }
    // The whole file is read before the editor is touched, so a file that cannot be opened or
    // breaks off with a read error leaves the present text as it was.
    std::ifstream in;
    if (!platform::OpenInput(in, fileName))
        return;
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (!in.bad())
        Editor->SetText(bytes);
}

// Derives from the name what depends on it: file type, IEC flag, caption and highlighter. An
// extension that belongs to no known type keeps the type the editor had before.
void TxSynEditForm::FileNameChanged(const std::string& fileName) {
    const BYTE type = GetFileTypeOfFileName(fileName);
    if (type != kNoFileType)
        Editor->SetFileTypeId(type);
    Editor->SetIecSource(IsIecSourceFile(fileName));
    m_CaptionModified = Editor->Modified();
    setWindowTitle(platform::ToQString(CaptionPrefix(m_CaptionModified) + (m_CaptionModified ? "* " : "") +
                                       FileNameOnly(fileName)));
    // From now on UpdateWindowStatus may rewrite the caption; before a name is set it leaves the
    // caption alone.
    m_CaptionSet = true;
    // A new type may want another highlighter.
    if (Editor->GetSyntaxHighlight() || (type == ftText && TxTextFileSynEdit::GlobalSyntaxHighlight))
        SetHighlighter(TxTextFileSynEdit::GlobalSyntaxHighlight);
    UpdateWindowStatus();
}

// The prefix gives up its trailing space for a modified file, since the callers then insert a star
// and a space. Window 3 with pump.st reads "3: pump.st", and "3:* pump.st" once modified. Without
// a positive number the prefix is empty.
std::string TxSynEditForm::CaptionPrefix(bool modified) const {
    const int number = DockStr()->GetWindowNumber();
    if (number <= 0)
        return {};
    std::string prefix = std::to_string(number) + ": ";
    if (modified)
        prefix.pop_back();
    return prefix;
}

void TxSynEditForm::UpdateWindowStatus() {
    const TBufferCoord caret = Editor->CaretXY();
    int viewLine = 0, viewColumn = 0;
    // An active view may have no caret of its own to report. StatusCaret then returns false and
    // the panels show the text editor's values.
    IKvEditorGraphicView* view = ActiveGraphicView();
    if (view && view->StatusCaret(viewLine, viewColumn)) {
        // The view's own caret (the ladder view's focused editor); only a ladder view is edited.
        m_Panels[0]->setText(QString("%1:%2").arg(viewLine).arg(viewColumn));
        m_Panels[1]->setText(view->GetModified() ? "*" : "");
        m_Panels[2]->setText(view->Debug() ? "Debug" : "");
    } else {
        m_Panels[0]->setText(QString("%1:%2").arg(caret.Line).arg(caret.Char));
        m_Panels[1]->setText(Editor->Modified() ? "*" : "");
        m_Panels[2]->setText(Editor->Debug() ? "Debug" : "");
    }
    m_Panels[3]->setText(Editor->InsertMode() ? "Ins" : "Ovr");
    // Passes on the text editor's caret even while a view fills the panels, so a listener that
    // wants the view's caret has to ask the view.
    if (OnCaretStatus)
        OnCaretStatus(*Editor, caret.Line, caret.Char);
    const bool modified = Editor->Modified();
    // Status changes come with each move of the caret, so the title is rewritten only when the
    // modified flag has really changed.
    if (m_CaptionSet && modified != m_CaptionModified) {
        m_CaptionModified = modified;
        setWindowTitle(platform::ToQString(CaptionPrefix(modified) + (modified ? "* " : "") +
                                           FileNameOnly(Editor->FileName())));
    }
}

std::string TxSynEditForm::StatusPanelText(int panel) const {
    if (panel < 0 || panel >= 5)
        return {};
    return platform::FromQString(m_Panels[static_cast<std::size_t>(panel)]->text());
}

// The tab needs two things: a view can be made, and the rule for file type, project and assembler
// switch allows it. Without a MakeGraphicView hook there is no tab; a missing CanMakeGraphicView
// hook counts as consent. The menu entry that leads back to the text follows its own rule.
void TxSynEditForm::UpdateRelayTab(bool show) {
    const int type = Editor->FileTypeId();
    const bool iec = IsIecProject(), asmSwitch = IsAsmSwitchOn();
    const bool made = MakeGraphicView && (!CanMakeGraphicView || CanMakeGraphicView(type == ftLadder));
    m_RelayTabShown = made && kvdebugdisplay::RelayTabShown(show, type, iec, asmSwitch);
    TabSet->setVisible(m_RelayTabShown);
    MenuItem("LM_Relays")->setVisible(m_RelayTabShown);
    MenuItem("LM_Relays")->setEnabled(m_RelayTabShown);
    MenuItem("LM_Relay_ShowText")->setVisible(kvdebugdisplay::RelayShowTextVisible(type, iec, asmSwitch));
}

bool TxSynEditForm::IsMainFile() const {
    return GetCurrentProject().HasPrjFile() && GetCurrentProject().FileIsMainFile(Editor->FileName());
}

// Decides by extension first, which works without a project. For other types the file has to be in
// the open project and marked there as machine generated; a file the project does not know is
// editable.
bool TxSynEditForm::IsReadOnlySourceFile(const std::string& fileName) {
    for (int type : {ftMain, ftAsm, ftConfig, ftLibrary, ftLibHeader})
        if (HasExtensionOfType(fileName, type))
            return true;
    const KvProject& project = GetCurrentProject();
    if (!project.HasPrjFile())
        return false;
    const int index = project.IndexOfFile(fileName.c_str());
    return index >= 0 && project[index].IsMachineGenerated();
}

// ---- files ----

void TxSynEditForm::FileChangedCanLoad(bool& reload) {
    // A main file shown read-only and an assembler file are reloaded without asking. In the other
    // cases the user chooses between the text in the window and the one on disk.
    if ((IsMainFile() && Editor->ReadOnlyFlag()) || Editor->FileTypeId() == ftAsm) {
        reload = true;
        return;
    }
    const std::string text = GetMsgStr(6901) + " " + Editor->FileName() + " " + GetMsgStr(6902);
    reload = ShowMessageBoxStr(Handle(), text, MB_YESNO | MB_ICONINFORMATION) == IDYES;
}

void TxSynEditForm::FileChangedAfterLoad() {
    // The other windows draw on the main file's directives, so they are told to read them again
    // after the reload.
    if (IsMainFile())
        SendMessageToAllForms(Handle(), WM_KV_READ_MAIN_FILE_DIRECTIVES, 1, 0);
    FireTextEditorContentModified(m_EditorHandle);
}

// Gives the editor a new name but writes nothing: the caller saves afterwards, as the SaveAs
// branch of HandleMessage does. False means that the user backed out or that the editor refused
// the name, and the old name stays.
bool TxSynEditForm::SaveAs() {
    const std::string current = Editor->FileName();
    const std::string proposed = FileNameOnly(current);
    std::string folder = fs::path(current).parent_path().string();
    if (folder.empty()) {
        // A new file goes to the current project's folder, as the application object tells it.
        platform::ComPtr<ITarnProjectManager> manager;
        if (SUCCEEDED(CoCreateInstance(CLSID_KorvelApp, nullptr, CLSCTX_INPROC_SERVER | CLSCTX_LOCAL_SERVER,
                                       IID_ITarnProjectManager, manager.GetVoidAddressOf()))) {
            LPSTR dir = nullptr;
            if (SUCCEEDED(manager->GetCurProjectDir(&dir)) && dir)
                folder = dir;
            // The string was allocated by the called object and belongs to the caller. Freeing it
            // outside the success test is harmless, because CoTaskMemFree ignores null.
            CoTaskMemFree(dir);
        }
        // Drops trailing separators of either kind but keeps a lone one: "/proj/" becomes "/proj",
        // while "/" stays the root.
        while (folder.size() > 1 && (folder.back() == '/' || folder.back() == '\\'))
            folder.pop_back();
    }
    static constexpr BYTE kTypes[] = {2, 25};
    const std::string chosen =
        ExecuteSaveDialog(Handle(), proposed, kTypes, 1, "", folder, 1,
                          platform::ofOverwritePrompt | platform::ofPathMustExist | platform::ofEnableSizing);
    if (chosen.empty())
        return false;
    std::error_code error;
    if (fs::exists(chosen, error) &&
        ShowMessageBoxStr(Handle(), GetMsgStr(2917) + chosen + GetMsgStr(2918), MB_YESNOCANCEL | MB_ICONQUESTION) !=
            IDYES)
        return false;
    // SetFileName replaces the editor's name, but the renamed message needs both, so the old one
    // is kept until the message has been handled.
    const std::string old = current;
    if (!Editor->SetFileName(chosen))
        return false;
    const TPlcClass* plc = GetCurrentPlc();
    // The new extension can change the file type, and with it whether a graphic view is offered.
    UpdateRelayTab(kvdebugdisplay::RelayTabRequested(plc ? plc->GetType() : 0));
    SendMessageToAllForms(Handle(), WM_KV_FILE_RENAMED, reinterpret_cast<WPARAM>(old.c_str()),
                          reinterpret_cast<LPARAM>(chosen.c_str()));
    return true;
}

// Replaces the text from outside without making the view jump: caret and top line are noted first
// and set again inside one update, after SetText. A null pointer gives an empty text.
void TxSynEditForm::TakeText(const char* text, bool modified) {
    const TBufferCoord caret = Editor->CaretXY();
    const int top = Editor->TopLine();
    Editor->BeginUpdate();
    Editor->SetText(text ? text : "");
    Editor->SetModified(modified);
    Editor->SetModifTimeFromFile();
    Editor->SetTopLine(top);
    Editor->SetCaretXY(caret);
    Editor->EndUpdate();
    UpdateWindowStatus();
    Editor->setFocus();
}

void TxSynEditForm::SetBookmark(int number) {
    Editor->SetBookMark(number, Editor->CaretX(), Editor->CaretY());
}

void TxSynEditForm::GotoBookmark(int number) {
    if (Editor->IsBookmark(number))
        Editor->GotoBookMark(number);
}

// The debug mode belongs to the view that is showing. SetGraphicView copies it back to the text
// editor when a graphic view closes, so switching to the text does not lose it.
void TxSynEditForm::SetDebugInActiveView(bool on) {
    if (IsRelayViewActive())
        RelayView->SetDebug(on);
    else if (IsLadderViewActive())
        LadderView->SetDebug(on);
    else
        Editor->SetDebug(on);
}

// Reads the mode from the active view and not from the button, since the same handler serves the
// menu items, and a checkable button has already flipped itself when it is clicked.
void TxSynEditForm::DebugClick() {
    bool debug = Editor->Debug();
    if (IsRelayViewActive())
        debug = RelayView->Debug();
    else if (IsLadderViewActive())
        debug = LadderView->Debug();
    SetDebugInActiveView(!debug);
    if (TxSynDebugInfo* state = LiveDebugInfo())
        state->RefreshFile(Editor->FileName(), 0, false);
}

// ---- the debug display ----

void TxSynEditForm::PaintGutterGlyphs(QPainter& painter, int firstLine, int lastLine) {
    TxSynDebugInfo* debug = LiveDebugInfo();
    if (!debug || !Editor->GutterVisible())
        return;
    using namespace kvdebugdisplay;
    const int height = Editor->LineHeight();
    int y = (height - kGlyphHeight) / 2 + (firstLine - Editor->TopLine()) * height;
    const int count = Editor->GetLineCount();
    // The painted range can reach past the end of the text, hence the second bound.
    for (int line = firstLine; line <= lastLine && line <= count; ++line, y += height) {
        const Glyph glyph =
            GutterGlyph(debug->GetLineState(Editor->FileName(), line, nullptr, Editor->IsIecSource()), Editor->Debug());
        if (glyph != GlyphNone)
            painter.drawPixmap(kGlyphX, y, GutterImageList[static_cast<std::size_t>(glyph)]);
    }
}

// False leaves both colours untouched and the line keeps its normal look. With true, both have
// been replaced from the pair that ColourPair finds in the options.
bool TxSynEditForm::SpecialLineColors(int line, TColor& foreground, TColor& background) {
    TxSynDebugInfo* debug = LiveDebugInfo();
    if (!debug)
        return false;
    const std::uint16_t state = debug->GetLineState(Editor->FileName(), line, nullptr, Editor->IsIecSource());
    const kvdebugdisplay::LineColours colours = kvdebugdisplay::SpecialLineColours(
        state, {Editor->Debug(), Editor->ShowHiLine, Editor->ShowBreakLine, Editor->MarkCursorLine});
    if (colours == kvdebugdisplay::LineColours::None)
        return false;
    std::tie(foreground, background) = ColourPair(colours);
    return true;
}

namespace {
// The trace item of a line when it has a code address.
const TraceInfo* CodeItemOfLine(const std::string& fileName, int line, bool iecSource) {
    TraceClass* trace = GetTheTraceClass();
    const TraceInfo* item = trace ? trace->FindByLine(fileName.c_str(), line, iecSource) : nullptr;
    // An address with all bits set marks an item without code, so it is treated like a missing
    // item.
    return item && item->address != 0xFFFFFFFFu ? item : nullptr;
}
} // namespace

// On a line with code and an address, a trap is laid there. On a line without them the command
// instead removes a trap that is still registered, so one left behind by an edit or a build can be
// cleared.
void TxSynEditForm::LayTrap(bool conditional) {
    TxSynDebugInfo* debug = LiveDebugInfo();
    if (!debug)
        return;
    const std::string file = Editor->FileName();
    const int line = Editor->CaretY();
    const bool iec = Editor->IsIecSource();
    IKvBreakCondition* found = debug->GetBreakCondition(file, line, nullptr);
    if (debug->LineHasCode(file, line, iec))
        if (const TraceInfo* item = CodeItemOfLine(file, line, iec)) {
            KvTrapLocation location;
            location.Init(Handle(), kvdebugdisplay::LayTrapLocationFlags(iec), nullptr);
            location.CodeAddress = item->address;
            debug->AddBreakCondition(file, line, nullptr, &location, 0, "", conditional);
            return;
        }
    if (found)
        debug->DeleteBreakCondition(found, 0);
}

// Works on an existing trap and does nothing on a line without one. If the line has lost its code
// the trap is deleted, since there is nothing left for it to stop at.
void TxSynEditForm::TrapOnOff() {
    TxSynDebugInfo* debug = LiveDebugInfo();
    if (!debug)
        return;
    const std::string file = Editor->FileName();
    IKvBreakCondition* found = debug->GetBreakCondition(file, Editor->CaretY(), nullptr);
    if (!found)
        return;
    if (debug->LineHasCode(file, Editor->CaretY(), Editor->IsIecSource()))
        debug->EditBreakCondition(found);
    else
        debug->DeleteBreakCondition(found, 0);
}

void TxSynEditForm::ClearTrap() {
    if (TxSynDebugInfo* debug = LiveDebugInfo())
        if (IKvBreakCondition* found = debug->GetBreakCondition(Editor->FileName(), Editor->CaretY(), nullptr))
            debug->DeleteBreakCondition(found, 0);
}

void TxSynEditForm::QueryTrapLocation(int line, std::string& text, bool& layable, std::uint32_t*& addresses,
                                      int& count) {
    // The results are cleared before the first return, so the caller gets defined values even when
    // there is no debug state.
    text.clear();
    count = 0;
    addresses = nullptr;
    layable = false;
    TxSynDebugInfo* debug = LiveDebugInfo();
    if (!debug)
        return;
    const std::string file = Editor->FileName();
    const bool iec = Editor->IsIecSource();
    // Three conditions have to hold: no trap on the line yet, code on the line, and a trace item
    // with an address. The last two are also what LayTrap needs to lay one.
    layable = !debug->GetBreakCondition(file, line, nullptr) && debug->LineHasCode(file, line, iec) &&
              CodeItemOfLine(file, line, iec);
}

// ---- the graphic views ----

void TxSynEditForm::SetGraphicView(bool on) {
    // Does its work only when the wanted state differs from the present one, so a repeated call
    // merely sets the tab again.
    const bool exists = RelayView || LadderView;
    if (exists != on) {
        if (on) {
            GraphicViewClosing = false;
            const bool ladder = Editor->FileTypeId() == ftLadder;
            // The factory hook may be missing or return null. Nothing has been rearranged at that
            // point, so the text stays visible and the tab falls back to 0 below.
            if (std::unique_ptr<IKvEditorGraphicView> view = MakeGraphicView ? MakeGraphicView(*this, ladder) : nullptr) {
                (ladder ? LadderView : RelayView) = std::move(view);
                // Bookmarks of the diagram outlive the view in GraphicBookmarks, kept as column
                // and line, and a pair of zeros means unset. Desktop entries keep theirs the other
                // way round, as line and column.
                for (int n = 0; n < 10; ++n)
                    if (const auto [column, line] = GraphicBookmarks[static_cast<std::size_t>(n)]; column && line)
                        GraphicEditor->SetBookMark(n, column, line);
                ArrangeGraphicPane(true);
            }
        } else {
            // The order is fixed: the pane is hidden, then debug mode and bookmarks are taken
            // over, and the view is freed last. Its debug mode cannot be read after the reset.
            GraphicViewClosing = true;
            ArrangeGraphicPane(false);
            Editor->SetDebug((RelayView ? RelayView : LadderView)->Debug());
            for (int n = 0; n < 10; ++n) {
                int column = 0, line = 0;
                GraphicBookmarks[static_cast<std::size_t>(n)] =
                    GraphicEditor->GetBookMark(n, column, line) ? std::make_pair(column, line) : std::make_pair(0, 0);
            }
            if (RelayView)
                RelayView.reset();
            else
                LadderView.reset();
        }
    }
    // Without the blocker, setting the index would run TabSetChange, which moves the focus.
    const QSignalBlocker quiet(TabSet);
    TabSet->setCurrentIndex(IsGraphicViewActive() ? 1 : 0);
}

// Swaps text and graphic pane, along with focus policy and focus proxy, so Tab and a focused
// window reach the visible editor. It asks isHidden and not isVisible because the latter is false
// as long as the window itself is not shown. A pane already in the wanted state is left as it is.
void TxSynEditForm::ArrangeGraphicPane(bool graphic) {
    const bool ladder = Editor->FileTypeId() == ftLadder;
    if (!graphic) {
        if (GraphicPane->isHidden())
            return;
        GraphicPane->hide();
        LadderToolBar->hide();
        Editor->show();
        Editor->setFocusPolicy(Qt::StrongFocus);
        GraphicEditor->setFocusPolicy(Qt::NoFocus);
        GraphicsInterfaceEditor->setFocusPolicy(Qt::NoFocus);
        setFocusProxy(Editor);
        return;
    }
    if (!GraphicPane->isHidden())
        return;
    Editor->hide();
    GraphicPane->show();
    LadderToolBar->setVisible(ladder);
    GraphicEditor->setFocusPolicy(Qt::StrongFocus);
    setFocusProxy(GraphicEditor);
    QAction* toInterface = MenuItem("LM_Relay_ActivateInterfaceEditor");
    if (ladder) {
        // The split is set when the interface editor first appears, a third for it and the rest
        // for the diagram: 300 pixels give 100 and 200. A height of 0 before the layout is raised
        // to 3, giving 1 and 2 and so the same ratio. Hiding the pane does not hide the interface
        // editor itself, so the user's split survives a trip to the text.
        if (GraphicsInterfaceEditor->isHidden()) {
            GraphicsInterfaceEditor->show();
            const int height = std::max(LadderSplitter->height(), 3);
            LadderSplitter->setSizes({height / 3, height - height / 3});
        }
        GraphicsInterfaceEditor->setFocusPolicy(Qt::StrongFocus);
        toInterface->setVisible(true);
    } else {
        GraphicsInterfaceEditor->hide();
        GraphicsInterfaceEditor->setFocusPolicy(Qt::NoFocus);
        toInterface->setVisible(false);
    }
    Editor->setFocusPolicy(Qt::NoFocus);
}

// Goes on to the other tab, from text to graphic or back, which is why the entry that shows the
// text uses it too. The switch itself happens in TabSetChange, run by the signal of the tab bar.
void TxSynEditForm::ShowGraphicView() {
    if (TabSet->count() > 0)
        TabSet->setCurrentIndex((TabSet->currentIndex() + 1) % TabSet->count());
}

void TxSynEditForm::TabSetChange(int index) {
    const bool graphic = index == 1;
    // The tab can be chosen while the view is already in that state; then nothing is built or
    // freed and just the focus moves.
    if (graphic != IsGraphicViewActive())
        SetGraphicView(graphic);
    // A view that could not be made leaves the text tab selected.
    {
        const QSignalBlocker quiet(TabSet);
        TabSet->setCurrentIndex(IsGraphicViewActive() ? 1 : 0);
    }
    if (IsGraphicViewActive())
        GraphicEditor->setFocus();
    else
        Editor->setFocus();
}

// Turns ladder edits into source text before the file is written. True means that the save may go
// on, also when there was nothing to convert.
bool TxSynEditForm::LadderBeforeSave() {
    if (!IsLadderViewActive() || !LadderView->GetModified())
        return true;
    std::string text;
    if (LadderView->BuildSourceText(text)) {
        Editor->SetText(text);
        // The new text has to count as modified so that it gets written. The two ladder flags are
        // cleared in return, because their edits are now in the text and need not be converted
        // again.
        Editor->SetModified(true);
        LadderView->SetModified(false);
        GraphicsInterfaceEditor->SetModified(false);
        return true;
    }
    // The text would miss the ladder edits: nothing is written and the window stays.
    ShowMessageBoxStr(Handle(), GetMsgStr(6934) + Editor->FileName() + "'.", MB_OK | MB_ICONERROR);
    return false;
}

// ---- closing ----

void TxSynEditForm::closeEvent(QCloseEvent* event) {
    // A refused window has no file to save or to announce, so it skips the questions and messages.
    if (m_NameRefused) {
        TxDockForm::closeEvent(event);
        deleteLater();
        return;
    }
    // When the user cancels or the save fails, the close is refused and the window stays as it
    // was.
    if (!Editor->SaveWithQuestion(true, false)) {
        event->ignore();
        return;
    }
    // A closed editor remembers its graphic page; closing frees the view.
    Editor->SwitchToGraphics = IsGraphicViewActive();
    // Has to follow the line that records the graphic page, since it frees the view and
    // IsGraphicViewActive would then answer false.
    SetGraphicView(false);
    if (Editor->Modified() && IsMainFile())
        SendMessageToAllForms(Handle(), WM_KV_READ_MAIN_FILE_DIRECTIVES, 1, 0);
    // The editor leaves the debug state here and DebugInfo is cleared, so the destructor, which
    // runs later, does not remove it a second time.
    if (TxSynDebugInfo* debug = LiveDebugInfo())
        debug->RemoveEditor(Editor);
    DebugInfo = nullptr;
    const std::string name = Editor->FileName();
    SendMessageToAllForms(Handle(), WM_KV_FILE_CLOSED, reinterpret_cast<WPARAM>(name.c_str()), 0);
    TxDockForm::closeEvent(event);
    // The window is still handling its own event here, so its deletion is left to the event loop.
    deleteLater();
}

// Editor and StatusBar exist only after CreateControls, hence the tests for them. The visibility
// of the status panels is settled in a queued call, because the docking that changes the parent
// may still be under way when the event arrives.
bool TxSynEditForm::event(QEvent* e) {
    if (e->type() == QEvent::Show && Editor) {
        // The flag asks for a single switch to the graphic page, so it is cleared before the
        // switch. A later show then just arranges the pane for the present view.
        if (Editor->SwitchToGraphics) {
            Editor->SwitchToGraphics = false;
            if (!IsGraphicViewActive())
                ShowGraphicView();
        } else {
            ArrangeGraphicPane(IsGraphicViewActive());
        }
    }
    if (e->type() == QEvent::WindowActivate && Editor && Editor->OnEnter)
        Editor->OnEnter(*Editor);
    // A floating window shows its own status panels; a docked one leaves them to the main window's.
    if (e->type() == QEvent::ParentChange && StatusBar)
        QMetaObject::invokeMethod(
            this, [this] { StatusBar->setVisible(DockStr() && DockStr()->IsFloating()); }, Qt::QueuedConnection);
    return TxDockForm::event(e);
}

// ---- printing ----

void TxSynEditForm::Print(QPrinter& printer) {
    QPainter painter;
    if (!painter.begin(&printer))
        return;
    QFont font(platform::ToQString(Editor->FontName()));
    font.setPointSize(std::max(1, Editor->FontSize()));
    painter.setFont(font);
    const QFontMetrics metrics(font, &printer);
    const QRect clip(0, 0, printer.width(), printer.height());
    // Converts the font size from points to printer pixels, with 72 points to the inch, and adds a
    // fifth as line spacing. 10 points at 600 dpi give 83 pixels and a line height of 83 + 16 =
    // 99.
    const int pixels = Editor->FontSize() * printer.logicalDpiY() / 72;
    const int lineHeight = pixels + pixels / 5;
    const int pageWidth = printer.width();
    const QString fileText = "File: " + platform::ToQString(Editor->FileName());
    // Draws the page's first line: file name on the left, page number on the right. A subPage
    // above 0 is added in brackets, so page 2 with 1 reads "Page 2 [1]".
    auto header = [&](int page, int subPage) {
        painter.fillRect(QRect(clip.left(), clip.top(), pageWidth, lineHeight), Qt::white);
        painter.setPen(Qt::black);
        painter.drawText(clip.left(), clip.top() + metrics.ascent(), fileText);
        QString pageText = QString("Page %1").arg(page);
        if (subPage > 0)
            pageText += QString(" [%1]").arg(subPage);
        painter.drawText(pageWidth - 1 - metrics.horizontalAdvance(pageText), clip.top() + metrics.ascent(), pageText);
    };
    const int charWidth = std::max(1, metrics.horizontalAdvance('W'));
    // Measured with the wide W, so the columns fit the page even when the font is not fixed-pitch.
    const int columns = std::max(1, clip.width() / charWidth);
    int page = 1;
    bool longLine = false;
    header(page, 0);
    // Text starts on the third line, leaving a blank one under the header.
    int y = clip.top() + 2 * lineHeight;
    const int count = Editor->GetLineCount();
    for (int i = 0; i < count; ++i) {
        const std::string line = Editor->Lines()[i];
        // Sized for the worst case, a line made of tabs only, plus the closing zero: 5 characters
        // at tab width 4 need 5 * 4 + 1 = 21 bytes. After the expansion the string is cut back at
        // the zero.
        std::string expanded(line.size() * static_cast<std::size_t>(std::max(1, Editor->TabWidth())) + 1, '\0');
        Editor->GetPrintableLine(line, expanded.data(), static_cast<int>(expanded.size()));
        expanded.resize(std::char_traits<char>::length(expanded.c_str()));
        // Checked before drawing, so a line that would cross the lower edge moves to the next page
        // whole.
        if (y + lineHeight > clip.bottom()) {
            if (longLine) {
                printer.newPage();
                header(page, 1);
            }
            longLine = false;
            printer.newPage();
            header(++page, 0);
            y = clip.top() + 2 * lineHeight;
        }
        const QString text = platform::ToQString(expanded);
        if (text.size() > columns)
            longLine = true;
        painter.drawText(clip.left(), y + metrics.ascent(), text.left(columns));
        y += lineHeight;
    }
    if (longLine) {
        printer.newPage();
        header(page, 1);
    }
    painter.end();
}

// ---- messages and events ----

void TxSynEditForm::InstallSinkHandlers() {
    TarnSink.HolderControl = this;
    TarnSink.Use_TarnProject = true;
    TarnSink.Use_TarnDesktop = true;
    TarnSink.Use_TarnCpm = true;
    TarnSink.Use_TextEditorAction = true;
    TarnSink.On_Desktop_Save = [this](KvOFStream& out) { StoreDesktopSection(out); };
    TarnSink.Use_CommunicationState = true;
    // Type 7 asks for no graphic tab, other types leave the decision to UpdateRelayTab. Types 6
    // and 7 use the second relay table, so type 6 has both the tab and that table.
    auto cpuChanged = [this](int type) {
        UpdateRelayTab(type != 7);
        UseSecondRelayTable = type == 6 || type == 7;
    };
    TarnSink.On_Project_ProjectOpened = [this, cpuChanged](tagEnumCpmType type) {
        cpuChanged(type);
        // The new project may or may not be an IEC one, so the items that depend on it are set
        // again.
        EnableIecItems();
    };
    TarnSink.On_Cpm_CpmChanged = [cpuChanged](tagEnumVaskSystem, tagEnumCpmType type, long) { cpuChanged(type); };
    TarnSink.On_CommunicationState_OnOff = [this](bool, tagKvBasicPlcInfo*) {
        // Switching the communication on or off ends debugging for good: the remembered mode is
        // dropped, so a later change of the connection does not bring it back.
        DebugBeforeCommLoss = false;
        SetDebugInActiveView(false);
    };
    TarnSink.On_CommunicationState_Changed = [this](bool on, tagKvBasicPlcInfo*) {
        if (!on) {
            // A lost connection is treated as passing. The text editor's mode is noted before
            // debugging goes off and is restored when the connection returns; the flag is cleared
            // then, so it works once per loss.
            DebugBeforeCommLoss = Editor->Debug();
            SetDebugInActiveView(false);
        } else if (DebugBeforeCommLoss) {
            DebugBeforeCommLoss = false;
            SetDebugInActiveView(true);
        }
    };
}

void TxSynEditForm::WndProc(TMessage& message) {
    // The main window closes: its debug state goes before the windows do.
    if (message.Msg == edmsg::MainWindowClosing) {
        if (TxSynDebugInfo* debug = LiveDebugInfo())
            debug->RemoveEditor(Editor);
        // Cleared at once, so that handlers running between this message and the window's own end
        // no longer reach the freed state. The message is not used up here but goes on through the
        // normal path.
        DebugInfo = nullptr;
    }
    // Numbers from 32768 (WM_APP) upwards are the application's own and are offered to
    // HandleMessage first. Lower ones, and those it does not know, go to the base class.
    if (message.Msg < 32768 || !HandleMessage(message))
        TxDockForm::WndProc(message);
}

// Returns true when the message is dealt with and false to pass it on. Result starts at 0, so
// branches without an answer need not set it. WParam has a different meaning from message to
// message; ask is merely its test for nonzero.
bool TxSynEditForm::HandleMessage(TMessage& m) {
    const bool ask = m.WParam != 0;
    m.Result = 0;
    switch (m.Msg) {
    case edmsg::BuildStart:
        SetDebugInActiveView(false);
        // Noted at the start of the build, because BuildEnd rebuilds a view only if one was
        // showing when the build began.
        GraphicViewAtBuild = IsGraphicViewActive();
        return true;
    case edmsg::BuildEnd:
        // A ladder view with errors in the build stays as it was; the relay view follows the text.
        if (GraphicViewAtBuild) {
            if (IsLadderViewActive()) {
                if (m.WParam == 0)
                    LadderView->Rebuild();
            } else if (IsRelayViewActive()) {
                RelayView->Rebuild();
            }
        }
        return true;
    case edmsg::CommPassDone:
        if (IsRelayViewActive() && RelayView->Debug())
            RelayView->CommDataUpdated();
        else if (IsLadderViewActive() && LadderView->Debug())
            LadderView->CommDataUpdated();
        return true;
    case edmsg::RelayOptionsChanged:
        if (IKvEditorGraphicView* view = ActiveGraphicView())
            view->ApplyOptions();
        return true;
    case edmsg::TraceStep:
        if (IKvEditorGraphicView* view = ActiveGraphicView())
            view->UpdateTrace(m.WParam != 0);
        return true;
    case edmsg::IndexCut:
    case edmsg::IndexCopy:
    case edmsg::IndexPaste:
    case edmsg::Step:
        // Messages of the ladder view's editing: without it there is nothing to do.
        return true;
    case edmsg::GraphicView:
        SetGraphicView(m.WParam != 0);
        return true;
    case edmsg::Trap:
        LayTrap(m.WParam != 0);
        return true;
    case edmsg::TrapOnOff:
        if (m.LParam == 0)
            TrapOnOff();
        return true;
    case edmsg::GraphicClick: {
        const int line = static_cast<int>((m.WParam >> 16) & 0xFFFF), column = static_cast<int>(m.WParam & 0xFFFF);
        if (static_cast<int>(m.LParam) >= 1 && line >= 1 && column >= 1) {
            GraphicEditor->SetLeftChar(static_cast<int>(m.LParam));
            GraphicEditor->SetCaretXY({column, line});
        }
        // This branch opens no update itself, so it closes one that the sender began. It therefore
        // runs for refused coordinates as well, or the editor would stay locked.
        GraphicEditor->EndUpdate();
        return true;
    }
    case edmsg::CloseAll:
        // A nonzero WParam here means to discard: the modified flag is cleared first, so that
        // closeEvent finds no changes to ask about.
        if (ask) {
            Editor->SetModified(false);
            UpdateWindowStatus();
        }
        close();
        return true;
    case edmsg::CanCloseAll:
        // The result is a veto: 1 means that the window cannot close. The Save branch uses the
        // opposite sense, where 1 stands for success.
        m.Result = Editor->SaveWithQuestion(ask, LadderModified()) ? 0 : 1;
        return true;
    case edmsg::SetHint:
        if (m.WParam)
            setToolTip(platform::ToQString(reinterpret_cast<const char*>(m.WParam)));
        if (const HWND main = GetApplicationMainWindow())
            platform::GetWindowLayer().SendMessage(main, edmsg::SetHint, 0, 0);
        return true;
    case edmsg::GetFileName:
        if (m.WParam)
            *reinterpret_cast<std::string*>(m.WParam) = Editor->FileName();
        return true;
    case edmsg::RefreshDebugLines:
        Editor->RepaintDebugLines();
        return true;
    case edmsg::WordAtCaret:
        // The view is asked first, and the text editor answers if there is none or it has no text
        // to give. Both pointers are filled in place, so the sender must belong to the same
        // process.
        if (IKvEditorGraphicView* view = ActiveGraphicView();
            !view || !view->TopGetText(reinterpret_cast<std::string*>(m.WParam), reinterpret_cast<std::string*>(m.LParam)))
            Editor->TopGetText(reinterpret_cast<std::string*>(m.WParam), reinterpret_cast<std::string*>(m.LParam));
        // The asker learns which window answered (the watch dialog asks it for the POU instance).
        m.Result = LRESULT(Handle());
        return true;
    case edmsg::Undo:
        Editor->Undo();
        return true;
    case edmsg::Redo:
        Editor->Redo();
        return true;
    case edmsg::Cut:
        Editor->CutToClipboard();
        return true;
    case edmsg::Copy:
        Editor->CopyToClipboard();
        return true;
    case edmsg::Paste:
        Editor->PasteFromClipboard();
        return true;
    case edmsg::Delete:
        if (Editor->SelAvail())
            Editor->SetSelText("");
        return true;
    case edmsg::SelectAll:
        Editor->SelectAll();
        return true;
    case edmsg::CommonModified:
        TxTextFileSynEdit::GlobalModif = m.WParam != 0;
        return true;
    case edmsg::DebugOff:
    case edmsg::DebugOn:
        SetDebugInActiveView(m.Msg == edmsg::DebugOn);
        return true;
    case edmsg::IsModified:
        // While a ladder view is active its own flag counts, since its edits reach the text only
        // when LadderBeforeSave converts them.
        m.Result = (IsLadderViewActive() ? LadderView->GetModified() : Editor->Modified()) ? 1 : 0;
        return true;
    case edmsg::Save:
        if (IsMainFile())
            SendMessageToAllForms(Handle(), WM_KV_READ_MAIN_FILE_DIRECTIVES, 1, 0);
        m.Result = Editor->SaveWithQuestion(ask, LadderModified()) ? 1 : 0;
        return true;
    case edmsg::SaveAs:
        // The main file keeps its name, so the command ends in a message. For other files SaveAs
        // merely changes the name and the following Save writes the text.
        if (IsMainFile())
            ShowMessageBoxId(0, 6933, MB_ICONERROR);
        else if (SaveAs())
            Editor->Save();
        return true;
    case edmsg::SaveAll:
        if (Editor->Modified() && IsMainFile())
            SendMessageToAllForms(Handle(), WM_KV_READ_MAIN_FILE_DIRECTIVES, 1, 0);
        Editor->SaveWithQuestion(false, LadderModified());
        return true;
    case edmsg::Print:
        if (m.WParam) {
            // The graphic view may print itself, and Result 1 reports that. If there is none or it
            // declines, the text is printed and Result stays 0.
            IKvEditorGraphicView* view = ActiveGraphicView();
            if (view && view->Print(*reinterpret_cast<QPrinter*>(m.WParam)))
                m.Result = 1;
            else
                Print(*reinterpret_cast<QPrinter*>(m.WParam));
        }
        return true;
    case edmsg::Find:
        ShowFindDialog();
        return true;
    case edmsg::Replace:
        // The relay view is read-only and has no lines of the text to go to.
        if (!IsRelayViewActive())
            ShowReplaceDialog();
        return true;
    case edmsg::SearchAgain:
        // A null dialog tells the view to repeat the last search; if it does not take the search,
        // the text editor does.
        if (IKvEditorGraphicView* view = ActiveGraphicView(); !view || !view->Find(nullptr))
            SearchAgain();
        return true;
    case edmsg::GoToLine:
        if (!IsRelayViewActive())
            ShowGotoLineDialog();
        return true;
    case edmsg::GoToPosition:
        // WParam is the line and LParam the column, while the caret takes the column first: 12 and
        // 3 become {3, 12}. Values below 1 are ignored.
        if (static_cast<int>(m.WParam) >= 1 && static_cast<int>(m.LParam) >= 1)
            Editor->SetCaretXY({static_cast<int>(m.LParam), static_cast<int>(m.WParam)});
        return true;
    case edmsg::OptionsChanged:
        Editor->BeginUpdate();
        Editor->CopyGlobalsToLocals(true);
        // The highlighter is off while the shared attributes change and is attached again
        // afterwards, so that the editor takes up the new colours. The update around it avoids
        // painting the state in between.
        SetHighlighter(false);
        TSynTarnBaseSyn::UpdateAttributes();
        SetHighlighter(TxTextFileSynEdit::GlobalSyntaxHighlight);
        Editor->EndUpdate();
        return true;
    case edmsg::FindFile:
        if (m.WParam && TxSynDebugInfo::SameFileName(reinterpret_cast<const char*>(m.WParam), Editor->FileName()))
            m.Result = static_cast<LRESULT>(Handle());
        return true;
    case edmsg::HasFocus:
        m.Result = Editor->hasFocus() ? 1 : 0;
        return true;
    case edmsg::CheckFile: {
        // No question for a main file shown read-only, in keeping with FileChangedCanLoad, which
        // reloads it without asking.
        const bool mayAsk = ask && !(IsMainFile() && Editor->ReadOnlyFlag());
        m.Result = Editor->CheckModifTime(false, mayAsk) ? 1 : 0;
        return true;
    }
    case edmsg::GetText: {
        const std::string text = Editor->GetEditorBuffer();
        if (m.WParam)
            *reinterpret_cast<int*>(m.WParam) = static_cast<int>(text.size());
        if (m.LParam) {
            // The receiver owns the copy and has to release it with delete[]. It ends in a zero
            // that the length given through WParam does not count; either pointer may be null if
            // that part is not wanted.
            char* copy = new char[text.size() + 1];
            std::memcpy(copy, text.c_str(), text.size() + 1);
            *reinterpret_cast<char**>(m.LParam) = copy;
        }
        m.Result = 1;
        return true;
    }
    case edmsg::SetText:
        TakeText(reinterpret_cast<const char*>(m.LParam), m.WParam != 0);
        m.Result = 1;
        return true;
    case edmsg::ToggleReadOnly:
        if (QAction* item = MenuItem("LM_ReadOnly"); item && item->isEnabled())
            item->trigger();
        return true;
    case edmsg::SetModified:
        Editor->SetModified(m.WParam != 0);
        UpdateWindowStatus();
        return true;
    case edmsg::ShowCaret:
        if (IsGraphicViewActive())
            GraphicEditor->SetCaretXY(GraphicEditor->CaretXY());
        else
            Editor->ForceShowCaret();
        return true;
    default:
        return false;
    }
}

// ---- search and replace ----

bool TxSynEditForm::HoldsText() const {
    // An editor with a single empty line counts as empty, and then the search and line dialogs do
    // not open.
    return Editor->GetLineCount() > 1 || (Editor->GetLineCount() == 1 && !Editor->LineText(1).empty());
}

// Shared by the editor windows, as a find in files does not belong to one text. While it is empty,
// the dialog's request has no effect.
std::function<void(TxFindDialog&)> TxSynEditForm::FindInFilesHandler;

// The folders are changed only when the dialog is confirmed, so a cancelled one leaves the
// caller's text alone.
bool TxSynEditForm::BrowseFolders(QWidget* owner, std::string& folders) {
    TKvDirectoriesBuilderDlg builder(owner);
    builder.SetDirectories(folders);
    if (builder.ShowModal() != mrOk)
        return false;
    folders = builder.GetDirectories();
    return true;
}

void TxSynEditForm::ShowFindDialog() {
    if (!HoldsText())
        return;
    const KvEditorSearchState& state = GetEditorSearchState();
    TxFindDialog dialog(this);
    // Perform returns after the message has been handled, so both texts are filled in before the
    // dialog opens. The route through the message lets an active graphic view supply the word.
    Perform(edmsg::WordAtCaret, reinterpret_cast<WPARAM>(&dialog.CaretText),
            reinterpret_cast<LPARAM>(&dialog.SelectedText));
    // The saved options may stem from a replace, so the bits that belong to replacing are taken
    // out, along with the limit to the selection. If something is selected, searching the entire
    // text is not preset either.
    std::uint8_t options = state.SearchOptions & ~(ssoReplace | ssoReplaceAll | ssoPrompt | ssoSelectedOnly);
    if (Editor->SelAvail())
        options &= ~ssoEntireScope;
    dialog.SetSearchOptions(options);
    dialog.SetFindInFilesOptions(state.FindInFilesOptions);
    dialog.SetDirectory(state.DirHistory);
    dialog.SetFileMask(state.MaskHistory);
    dialog.OnFind = [this](TxFindDialog& d) {
        IKvEditorGraphicView* view = ActiveGraphicView();
        if (!view || !view->Find(&d))
            FindText(&d);
    };
    dialog.OnBrowseFolders = [&dialog](std::string& folders) { return BrowseFolders(&dialog, folders); };
    dialog.OnFindInFiles = [](TxFindDialog& d) {
        if (FindInFilesHandler)
            FindInFilesHandler(d);
    };
    dialog.ShowModal();
}

void TxSynEditForm::ShowReplaceDialog() {
    if (!HoldsText())
        return;
    TxReplaceDialog dialog(this);
    Perform(edmsg::WordAtCaret, reinterpret_cast<WPARAM>(&dialog.CaretText),
            reinterpret_cast<LPARAM>(&dialog.SelectedText));
    // The replace bit is forced on, because SearchAgain and ReplaceText tell a replace from a
    // plain search by it.
    std::uint8_t options = (GetEditorSearchState().SearchOptions | ssoReplace) & ~ssoSelectedOnly;
    if (Editor->SelAvail())
        options &= ~ssoEntireScope;
    dialog.SetSearchOptions(options);
    dialog.OnReplace = [this](TxReplaceDialog& d) { ReplaceText(&d); };
    dialog.ShowModal();
}

void TxSynEditForm::SearchAgain() {
    if (!HoldsText())
        return;
    // The saved options tell which kind of search ran last. Null in place of a dialog makes either
    // method work from the saved texts.
    if (GetEditorSearchState().SearchOptions & (ssoReplace | ssoReplaceAll))
        ReplaceText(nullptr);
    else
        FindText(nullptr);
}

void TxSynEditForm::ShowNotFound(HWND owner, const std::string& text) {
    ShowMessageBoxStr(owner, GetMsgStr(6903) + text + GetMsgStr(6904), MB_ICONINFORMATION);
}

void TxSynEditForm::FindText(TxFindDialog* dialog) {
    // TakeSearch comes before the search text is used, because it takes the dialog's entries over
    // into the shared search state.
    const std::uint8_t options = TxFindDialog::TakeSearch(dialog);
    const KvEditorSearchState& state = GetEditorSearchState();
    if (Editor->SearchReplace(state.LastSearchText, std::string(), options) == 0)
        ShowNotFound(dialog != nullptr ? dialog->Handle() : Handle(), state.LastSearchText);
}

void TxSynEditForm::ReplaceText(TxReplaceDialog* dialog) {
    KvEditorSearchState& state = GetEditorSearchState();
    // A repeated replace drops the entire scope, so it goes on from the caret instead of starting
    // over. With a dialog, its own options replace these and are saved for the next repeat.
    std::uint8_t options = state.SearchOptions & ~ssoEntireScope;
    if (dialog != nullptr) {
        state.SearchOptions = options = dialog->GetSearchOptions();
        state.LastSearchText = dialog->GetTextToFind();
        state.LastReplaceText = dialog->GetReplaceText();
        dialog->hide();
    }
    if (!(options & (ssoReplace | ssoReplaceAll)))
        return;
    const HWND owner = dialog != nullptr ? dialog->Handle() : Handle();
    if (!(options & ssoSelectedOnly)) {
        // The search starts at the caret, not at a selection's end.
        Editor->SetCaretXY(Editor->CaretXY());
    } else if (!Editor->SelAvail()) {
        ShowMessageBoxId(owner, 6908, MB_ICONERROR);
        return;
    }
    const int count = Editor->SearchReplace(state.LastSearchText, state.LastReplaceText, options);
    // With prompting the user has seen each replacement, so the total is reported only without it.
    // Zero reports that nothing was found, and a negative result shows no message.
    if (count > 0 && !(options & ssoPrompt))
        ShowMessageBoxStr(owner, GetMsgStr(6906) + ": " + std::to_string(count), MB_OK, GetMsgStr(6905));
    else if (count == 0)
        ShowNotFound(owner, state.LastSearchText);
}

// Puts the dialog half a line below an occurrence in the upper half of the screen, otherwise half
// a line above it. On a 1024 by 768 screen with line height 16, y 100 gives 108, while y 600 with
// a dialog 120 high gives 600 - 24 - 120 = 456. A dialog 200 wide at x 900 would cross the right
// edge and moves to 824.
QPoint TxSynEditForm::VerifyDialogPlace(QPoint occurrence, int lineHeight, QSize dialog, QRect screen) {
    const int y = occurrence.y() < screen.top() + screen.height() / 2
                      ? occurrence.y() + lineHeight / 2
                      : occurrence.y() - lineHeight * 3 / 2 - dialog.height();
    const int x = occurrence.x() + dialog.width() > screen.right() ? screen.right() + 1 - dialog.width() : occurrence.x();
    return {x, y};
}

TSynReplaceAction TxSynEditForm::EditorReplaceText(const std::string& search, int line, int column) {
    TxVerifyReplaceDialog dialog(this, search, GetMsgStr(6907));
    const int x = (Editor->GutterVisible() ? Editor->GutterWidth() : 0) +
                  (Editor->ByteToDisplayColumn(line, column) - Editor->LeftChar()) * Editor->CharWidth();
    const int y = (line - Editor->TopLine() + 1) * Editor->LineHeight();
    const QPoint occurrence = Editor->mapToGlobal(QPoint(x, y));
    const QScreen* screen = Editor->screen();
    const QRect area = screen != nullptr ? screen->geometry() : QRect(0, 0, 1024, 768);
    dialog.move(VerifyDialogPlace(occurrence, Editor->LineHeight(), dialog.size(), area));
    switch (dialog.ShowModal()) {
    case mrYes:
        return TSynReplaceAction::raReplace;
    case mrNo:
        return TSynReplaceAction::raSkip;
    case mrAll:
        return TSynReplaceAction::raReplaceAll;
    // Closing the dialog in some other way ends the whole replace, not just this occurrence.
    default:
        return TSynReplaceAction::raCancel;
    }
}

void TxSynEditForm::ShowGotoLineDialog() {
    if (!HoldsText())
        return;
    TxGotoLineDialog dialog(this);
    dialog.SetMaxLineNumber(Editor->GetLineCount());
    dialog.SetLineNumber(Editor->CaretY());
    if (dialog.ShowModal() == mrOk)
        Editor->SetCaretXY({1, std::max(1, dialog.GetLineNumber())});
}

// ---- the desktop ----

namespace {

// The position has to lie on a character of the text: for "abc" columns 1 to 3 fit, and on an
// empty line none does.
bool FitsText(const TxTextFileSynEdit& editor, int line, int column) {
    if (line < 1 || line > editor.GetLineCount() || column < 1)
        return false;
    return column <= static_cast<int>(editor.Lines()[line - 1].size());
}

} // namespace

void TxSynEditForm::StoreDesktopSection(KvOFStream& out) {
    KvEditorDesktopEntry e;
    // Stored relative to the project, so the desktop still fits after the project folder has
    // moved; LoadDesktopEditors makes the path absolute again.
    e.FileName = GetCurrentProject().SetRelPath(Editor->FileName().c_str());
    e.Active = Editor->hasFocus();
    const TBufferCoord caret = Editor->CaretXY();
    e.CaretLine = caret.Line;
    e.CaretColumn = caret.Char;
    // Without a selection the entry keeps its default begin and end.
    if (Editor->SelAvail()) {
        const TBufferCoord begin = Editor->BlockBegin(), end = Editor->BlockEnd();
        e.BeginLine = begin.Line, e.BeginColumn = begin.Char;
        e.EndLine = end.Line, e.EndColumn = end.Char;
    }
    for (int number = 0; number < KvEditorDesktopEntry::BookmarkCount; ++number) {
        int column = 0, line = 0;
        if (Editor->GetBookMark(number, column, line))
            e.Bookmarks[static_cast<std::size_t>(number)] = {line, column};
    }
    e.MarkCursorLine = Editor->MarkCursorLine;
    e.ShowHiLine = Editor->ShowHiLine;
    e.ShowBookmarks = Editor->BookmarkGlyphsVisible();
    e.ShowGutter = Editor->GutterVisible();
    KvEditorLocalParams& p = e.Params;
    p.MarkCursorLine = Editor->MarkCursorLine;
    p.ShowBookmarks = Editor->BookmarkGlyphsVisible();
    p.ShowHiLine = Editor->ShowHiLine;
    p.ShowBreakLine = Editor->ShowBreakLine;
    p.ShowGutter = Editor->GutterVisible();
    p.GutterWidth = Editor->GutterWidth();
    p.ShowRightMargin = Editor->ShowRightMargin;
    p.RightMarginLine = Editor->RightMarginLine;
    p.SyntaxHighlight = Editor->GetSyntaxHighlight();
    p.TabWidth = Editor->TabWidth();
    p.SmartTabs = (Editor->Options() & eoSmartTabs) != 0;
    p.EnhancedHome = (Editor->Options() & eoEnhanceHomeKey) != 0;
    e.FontName = Editor->FontName();
    e.FontSize = Editor->FontSize();
    e.Graphic = IsGraphicViewActive();
    // The window's own parameters are written by the callback, inside the editor's section, and
    // LoadDesktopEditors reads them back at the matching place.
    StoreEditorDesktopEntry(out, e, [this](KvOFStream& section) { SaveWindowDesktopParams(section); });
}

// Makes a window for each stored entry and restores it in steps: file, window place, font,
// bookmarks, display values, selection, caret and last the graphic view. The stored active window
// comes forward once the others exist.
void TxSynEditForm::LoadDesktopEditors(SectionFileTokenizer& in, TxSynDebugInfo* debugInfo,
                                       const std::function<void(TxSynEditForm&)>& made) {
    KvEditorDesktopReader reader(in);
    QPointer<TxSynEditForm> active;
    KvEditorDesktopEntry e;
    while (reader.Next(e)) {
        if (!e.Local)
            KvTextEditorOptions::GlobalShowHiLine = true;
        // An empty name is passed on as it is, so that it does not turn into the path of the
        // project folder.
        const std::string path = e.FileName.empty() ? e.FileName : GetCurrentProject().SetAbsPath(e.FileName.c_str());
        auto* window = new TxSynEditForm(nullptr, debugInfo, path);
        // The file may already be open or its name unusable. The half-built window is deleted and
        // the next entry follows.
        if (window->NameRefused()) {
            delete window;
            continue;
        }
        if (made)
            made(*window);
        TxTextFileSynEdit* editor = window->Editor;
        // The window and the reader draw on the same tokenizer, so the order has to follow the
        // section: Next reads up to the window's parameters, the window takes its own, and ReadEnd
        // reads the rest.
        window->LoadWindowDesktopParams(in);
        reader.ReadEnd(e);
        if (!e.FontName.empty() && e.FontSize != 0)
            editor->SetEditorFont(e.FontName, e.FontSize);
        // In an IEC project a ladder file opens as a diagram even if the entry does not say so.
        const bool graphic = e.Graphic || (IsIecProject() && editor->FileTypeId() == ftLadder);
        for (int number = 0; number < KvEditorDesktopEntry::BookmarkCount; ++number)
            if (const auto [line, column] = e.Bookmarks[static_cast<std::size_t>(number)]; line != 0 && column != 0)
                editor->SetBookMark(number, column, line);
        if (e.LocalValues >= 0) {
            // The values of the entry are laid over the shared ones of the file type, so a value
            // the entry lacks comes from there.
            const KvEditorLocalParams p = e.ParamsOver(SharedEditorLocalParams(editor->FileTypeId()));
            editor->MarkCursorLine = p.MarkCursorLine;
            editor->SetBookmarkGlyphsVisible(p.ShowBookmarks);
            editor->ShowHiLine = p.ShowHiLine;
            editor->ShowBreakLine = p.ShowBreakLine;
            editor->SetGutterVisible(p.ShowGutter);
            editor->SetGutterWidth(p.GutterWidth);
            editor->ShowRightMargin = p.ShowRightMargin;
            editor->RightMarginLine = p.RightMarginLine;
            // A right edge of 0 switches the margin off, while the stored column is kept in
            // RightMarginLine for later.
            editor->SetRightEdge(p.ShowRightMargin ? p.RightMarginLine : 0);
            editor->SetSyntaxHighlight(p.SyntaxHighlight);
            editor->SetTabWidth(p.TabWidth);
            // Both bits are cleared before they are set again, so a stored "off" overrides an
            // option the editor already had.
            TSynEditorOptions options = editor->Options() & ~(eoSmartTabs | eoEnhanceHomeKey);
            if (p.SmartTabs)
                options |= eoSmartTabs;
            if (p.EnhancedHome)
                options |= eoEnhanceHomeKey;
            editor->SetOptions(options);
        }
        // A selection that no longer fits the text collapses to the start.
        if (!FitsText(*editor, e.BeginLine, e.BeginColumn) || !FitsText(*editor, e.EndLine, e.EndColumn))
            e.BeginLine = e.BeginColumn = e.EndLine = e.EndColumn = 1;
        editor->SetBlockBegin({e.BeginColumn, e.BeginLine});
        editor->SetBlockEnd({e.EndColumn, e.EndLine});
        // The caret is placed after the selection; its line and column are stored separately and
        // need not be an end of the block.
        editor->SetCaretXY({e.CaretColumn, e.CaretLine});
        editor->SetReadOnlyFlag(IsReadOnlySourceFile(e.FileName));
        if (graphic && !window->IsGraphicViewActive())
            window->ShowGraphicView();
        // Held by a QPointer, which turns null if the window is deleted while the remaining
        // entries are loading. It is shown after the loop, since windows made later could
        // otherwise cover it.
        if (e.Active)
            active = window;
    }
    if (active)
        ShowIdeWindow(active.data());
}
