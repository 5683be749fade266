/*
 * Ties one text panel's editor, its document and its live objects into a dockable window, and also
 * provides a hidden variant that serves as the panel clipboard. Keys, mouse, menu and tool bar all
 * end in a few shared actions, which test debug mode and the read-only flag before they edit cells
 * or objects. The communication loop shares the panel's objects, so steps that register, activate,
 * replace or destroy them go through m_Changes, which may hold them until a pass ends. Painting
 * reads copies kept in m_Shown instead of the live objects; the end of a pass refreshes those
 * copies and repaints the objects in view. Other windows drive the panel by messages, sorted in
 * HandleMessage. Cells, rectangles and list indexes count from 0, while caret lines and columns
 * count from 1.
 */
#include "TKvPanelForm.h"

#include "KvSemiGraphRenderer.h"
#include "TKvPanelObjectForm.h"
#include "TKvSemiGraphCharSelection.h"

#include "automation/windows/TKvTarnSinkServer.h"
#include "dataviews/KvSymbolAnalyser.h"
#include "kvutils/KvBroadcast.h"
#include "kvutils/KvCellCodePage.h"
#include "kvutils/KvMessageBox.h"
#include "kvutils/KvMsgTable.h"
#include "kvutils/KvOFStream.h"
#include "panels/KvPanelWindowRules.h"
#include "platform/vcl/QtColors.h"
#include "platform/vcl/QtText.h"
#include "platform/vcl/WindowLayer.h"
#include "platform/win/Files.h"
#include "plccomm/KvCommCollection.h"
#include "plccomm/TCommContext.h"
#include "plccomm/TPlcClass.h"
#include "projects/KvProject.h"
#include "shell/KvFileDialogs.h"
#include "shell/KvFileTypeRegistry.h"
#include "shell/KvShellMessages.h"
#include "shell/KvWindowNumbers.h"
#include "shell/windows/KvIdeAccessors.h"
#include "shell/windows/TKvMainForm.h"

#include <QAction>
#include <QActionGroup>
#include <QCloseEvent>
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <memory>

#include <strings.h>
#include <unistd.h>

namespace {

constexpr WORD kVkApps = 0x5D;
constexpr WORD kVkF6 = 0x75;
// How long a destructor waits for the communication loop before it leaves its registered objects
// to g_Orphans. The removal at a pass's end uses a zero wait instead, so it cannot stall the
// window.
constexpr DWORD kLockTimeoutMs = 5000;
constexpr int kChannelTimeoutMs = 2000;

// Set by the clipboard constructor and cleared by that window's destructor, so null means that no
// clipboard panel exists. It is a plain pointer and owns nothing.
TKvPanelForm* g_Clipboard = nullptr;
// Objects of panel windows that went while another holder kept the communication loop: they stay
// registered until a pass's end frees the loop.
std::vector<std::unique_ptr<TKvPanelObject>> g_Orphans;
// The expression posted to the evaluate window lives until it has read it.
std::string g_PostedExpression;

std::string Text(int id, const char* withoutTable) { return GetMsgStrOr(id, withoutTable); }
QString QText(int id, const char* withoutTable) { return platform::ToQString(Text(id, withoutTable)); }

// Rectangles are half open: Right and Bottom lie one past the last cell, so neighbours that merely
// touch do not meet. Columns 0 to 5 and 5 to 8 in the same row give 5 < 5, which is false; 0 to 6
// and 5 to 8 share column 5 and meet.
bool Meets(const TKvPanelRect& a, const TKvPanelRect& b) {
    return a.Left < b.Right && b.Left < a.Right && a.Top < b.Bottom && b.Top < a.Bottom;
}

// The foreground modes' buttons and menu items: name, caption id, text without a table.
struct ModeItem {
    const char* button;
    const char* item;
    int buttonText;
    const char* buttonDefault;
    int itemText;
    const char* itemDefault;
};
// The position in this table is the mode number handed to SetForegroundMode and stored in
// m_ForegroundMode, so the order carries meaning. The loops over buttons and menu items count to
// five and have to change together with the table. Entry 0 is the one mode that stays available in
// debug mode.
constexpr ModeItem kModes[] = {
    {"ForegAsValueBtn", "LM_ShowForegroundAs_Value", 19642, "Hodnoty", 19658, "&Skutečná hodnota"},
    {"ForegAsValue1Btn", "LM_ShowForegroundAs_1", 19643, "Hodnota 1", 19659, "&Nenulová hodnota"},
    {"ForegAsValue0Btn", "LM_ShowForegroundAs_0", 19644, "Hodnota 0", 19660, "N&ulová hodnota"},
    {"ForegAsNameBtn", "LM_ShowForegroundAs_Name", 19645, "Jména", 19661, "&Jméno proměnné"},
    {"ForegAsAbsoluteBtn", "LM_ShowForegroundAs_Absolute", 19646, "Operand", 19662, "&Absolutní operand"},
};

// The pattern panel: a double click opens the character dialog.
class PatternPanel : public QLabel {
public:
    // May stay empty; the double click is then ignored.
    std::function<void()> OnDoubleClick;
    using QLabel::QLabel;

protected:
    void mouseDoubleClickEvent(QMouseEvent* event) override {
        if (event->button() == Qt::LeftButton && OnDoubleClick && isEnabled())
            OnDoubleClick();
    }
};

} // namespace

// ---- creation and destruction ----

TKvPanelForm::TKvPanelForm(QWidget* owner) : TxDockForm(owner) {
    // The clipboard variant starts empty, keeps the handler that loads desktop sections and stays
    // hidden. It registers itself in two places: KvPanelEditorDocument::XClip for the document and
    // g_Clipboard for the window.
    Construct(true);
    // Construct has already run a refresh through Localize, which stored a view. Zeroing it makes
    // the next RefreshObjects take any real view as changed.
    ViewState = {0, 0, 0, 0};
    ClearPanel();
    Document().SetFileName("XClip-Panel");
    KvPanelEditorDocument::XClip = &Document();
    g_Clipboard = this;
    m_SinkServer = std::make_unique<TKvTarnSinkServer>(&TarnSink);
    if (const HRESULT hr = m_SinkServer->Advise(); FAILED(hr))
        CheckOleResult(hr);
    hide();
}

// Opens a panel by name. An empty name or one that cannot be read gives an empty panel under that
// name instead of an error, while a name the document refuses ends the construction early with
// m_NameRefused set.
TKvPanelForm::TKvPanelForm(QWidget* owner, const std::string& fileName) : TxDockForm(owner) {
    Construct(false);
    // Cleared before Advise connects the sink, so a window opened by name never answers a desktop
    // load; the clipboard window keeps the handler that Construct installed.
    TarnSink.On_Desktop_Load = nullptr;
    m_SinkServer = std::make_unique<TKvTarnSinkServer>(&TarnSink);
    if (const HRESULT hr = m_SinkServer->Advise(); FAILED(hr))
        CheckOleResult(hr);
    WindowNumbers().AssignWindowNumber(DockStr(), -1);
    if (!Document().SetFileName(fileName)) {
        // The window exists from here on without a usable name. The destructor reads this flag to
        // take the document out of the noname set instead of storing recovery parameters, and
        // closeEvent reads it to skip the question about saving.
        m_NameRefused = true;
        return;
    }
    // Opening runs LoadFile through the document's handler and replaces the objects, hence the
    // detour through m_Changes.
    if (!fileName.empty() && IsReadableFile(fileName))
        m_Changes.Apply([this] { Document().SetIsOpen(true); });
    else
        ClearPanel();
    // Filling or clearing the panel is not an edit by the user, so the modified mark is taken off
    // before the caption and the status are built from it.
    Document().SetModified(false);
    Document().CheckModifTime(true, true);
    if (m_OfferConversion) {
        m_OfferConversion = false;
        OfferConversion();
    }
    FileNameChanged(Document().GetFileName());
    // Kept in a member because the message carries a bare pointer to its characters; the text has
    // to outlive the expression that produced it.
    m_OpenedName = Document().GetFileName();
    SendMessageToAllForms(Handle(), WM_KV_FILE_OPENED, reinterpret_cast<WPARAM>(m_OpenedName.c_str()), 0);
}

// The order matters. CreateControls puts the editor into the layout, so the editor must exist
// first. Localize writes to buttons, menu items and block controls without testing for null, so
// all three creators run before it, and through ShowStatus it already reaches the tool bar and the
// object refresh.
void TKvPanelForm::Construct(bool clipboard) {
    m_Clipboard = clipboard;
    setObjectName(clipboard ? "KvClipboardPanelForm" : "KvPanelForm");
    setWindowTitle("Panel");
    Editor = new TKvTextPanelEditor(m_Panel);
    Document().Window = Handle();
    CreateControls();
    CreateMenu();
    CreateBlockControls();
    InstallEditorHandlers();
    InstallSinkHandlers();
    Localize();
    UpdateToolBar();
    resize(760, 520);
}

// Takes the window apart in a fixed order: document bookkeeping, then the sink, then the objects.
// Registered objects may be destroyed only while the loop's lock is held, so they are first
// gathered in a local vector that can be freed, or handed to g_Orphans, as a whole.
TKvPanelForm::~TKvPanelForm() {
    if (m_Clipboard) {
        Document().StoreRecoveryParams();
        if (g_Clipboard == this)
            g_Clipboard = nullptr;
    } else if (m_NameRefused)
        Document().RemoveFromNonameSet();
    else
        Document().StoreRecoveryParams();
    // Disconnected before the objects go, because the sink's handlers capture this window and walk
    // its object list.
    if (m_SinkServer)
        m_SinkServer->Unadvise();
    m_SinkServer.reset();
    // What waits for the loop goes unapplied: the objects leave the registry below, the unregistered
    // ones simply go.
    std::vector<std::unique_ptr<TKvPanelObject>> objects;
    objects.reserve(static_cast<std::size_t>(m_Panel.Objects.GetCount()));
    while (m_Panel.Objects.GetCount() > 0) {
        // The vector owns the object from here; RemoveAt then drops the list's entry for it.
        // Taking the first entry each time ends the loop when the count reaches 0.
        objects.emplace_back(m_Panel.Objects[0]);
        m_Panel.Objects.RemoveAt(0);
    }
    for (auto& o : m_Discarded)
        objects.push_back(std::move(o));
    m_Discarded.clear();
    const bool registered =
        std::any_of(objects.begin(), objects.end(), [](const auto& o) { return o->IsRegistered(); });
    // Objects that were never registered, or a program without a communication collection, need no
    // lock; the vector frees them when the destructor returns.
    if (registered && GetCommCollection()) {
        KvSmartUnlockEnsure lock(kLockTimeoutMs);
        if (!lock.Locked) {
            // Never out of the registry without the lock: a later pass's end removes them.
            for (auto& o : objects)
                g_Orphans.push_back(std::move(o));
            objects.clear();
            return;
        }
        // Freed while the lock is still held, and the collection is marked afterwards so that the
        // loop notices the objects have gone.
        objects.clear();
        MarkCommCollectionChanged();
    }
    // Once the clipboard window is going or already gone, the orphans get a waiting attempt here.
    // While it is still there, the zero-wait attempt at each PassDone message is left to deal with
    // them.
    if (g_Clipboard == nullptr || g_Clipboard == this)
        RemoveOrphans(true);
}

TKvPanelForm* TKvPanelForm::ClipboardWindow() { return g_Clipboard; }

// Frees the orphans under the loop's lock. With wait false the lock is tried with a zero timeout,
// and if it is not obtained the orphans simply stay for a later call. Without a collection there
// is no loop to guard against, so they are freed at once.
void TKvPanelForm::RemoveOrphans(bool wait) {
    if (g_Orphans.empty())
        return;
    if (!GetCommCollection()) {
        g_Orphans.clear();
        return;
    }
    KvSmartUnlockEnsure lock(wait ? kLockTimeoutMs : 0);
    if (!lock.Locked)
        return;
    g_Orphans.clear();
    MarkCommCollectionChanged();
}

std::string TKvPanelForm::GetMyFileName() const { return m_Clipboard ? std::string() : Document().GetFileName(); }

// ---- controls ----

void TKvPanelForm::CreateControls() {
    auto* central = new QWidget(this);
    auto* layout = new QVBoxLayout(central);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    ToolBar = new QToolBar(central);
    ToolBar->setObjectName("ToolBar");
    ToolBar->setToolButtonStyle(Qt::ToolButtonTextOnly);
    ToolBar->setIconSize(QSize(16, 16));
    // Builds a tool button and returns it so that the caller can connect it. The object name is
    // set here; the visible text comes later from Localize.
    auto button = [this](const char* name, bool checkable) {
        auto* b = new QToolButton(ToolBar);
        b->setObjectName(name);
        b->setCheckable(checkable);
        b->setAutoRaise(true);
        ToolBar->addWidget(b);
        return b;
    };
    DebugBtn = button("DebugBtn", true);
    connect(DebugBtn, &QToolButton::clicked, this, [this] {
        SetDebug(!Debug());
        // A click flips a checkable button by itself, whether or not SetDebug took effect.
        // UpdateToolBar sets the check mark back to the real state.
        UpdateToolBar();
    });
    ToolBar->addSeparator();
    auto* pattern = new PatternPanel(ToolBar);
    pattern->setObjectName("ShowTextColorsP");
    pattern->setFixedWidth(36);
    pattern->setAlignment(Qt::AlignCenter);
    pattern->setAutoFillBackground(true);
    pattern->setFrameShape(QFrame::Panel);
    pattern->setFrameShadow(QFrame::Sunken);
    pattern->OnDoubleClick = [this] { SelectChar(); };
    ShowTextColorsP = pattern;
    ToolBar->addWidget(pattern);
    ToolBar->addSeparator();
    for (int i = 0; i < 5; ++i) {
        QToolButton* b = button(kModes[i].button, true);
        ForegButtons[static_cast<std::size_t>(i)] = b;
        // Clicking the mode that is already on makes Qt uncheck its button, and SetForegroundMode
        // returns early because nothing changes. The UpdateToolBar call that follows is what
        // checks the button again.
        connect(b, &QToolButton::clicked, this, [this, i] {
            SetForegroundMode(i);
            UpdateToolBar();
        });
    }
    ToolBar->addSeparator();
    SetValueBtn = button("SetValueBtn", false);
    // Shares its handler with the properties button. EditorDblClick decides by debug mode whether
    // to write a value or open the properties, and UpdateToolBar never enables both buttons at
    // once.
    connect(SetValueBtn, &QToolButton::clicked, this, [this] { EditorDblClick(); });
    ToolBar->addSeparator();
    NewObjectBtn = button("NewObjectBtn", false);
    connect(NewObjectBtn, &QToolButton::clicked, this, [this] { NewObject(); });
    ObjectPropertiesBtn = button("ObjectPropertiesBtn", false);
    connect(ObjectPropertiesBtn, &QToolButton::clicked, this, [this] { EditorDblClick(); });
    DeleteObjectBtn = button("DeleteObjectBtn", false);
    connect(DeleteObjectBtn, &QToolButton::clicked, this, [this] { DeleteObject(true); });
    layout->addWidget(ToolBar);

    // The editor was created in Construct without a parent; from here the central widget owns it.
    Editor->setParent(central);
    layout->addWidget(Editor, 1);

    StatusBar = new QWidget(central);
    StatusBar->setObjectName("StatusBar");
    auto* status = new QHBoxLayout(StatusBar);
    status->setContentsMargins(2, 1, 2, 1);
    status->setSpacing(2);
    // A width of 0 means no fixed width and a stretch of 1, so the fifth label, which shows the
    // expression at the caret, takes whatever the other four leave.
    static constexpr int kWidths[5] = {70, 60, 60, 80, 0};
    for (int i = 0; i < 5; ++i) {
        auto* label = new QLabel(StatusBar);
        label->setFrameShape(QFrame::Panel);
        label->setFrameShadow(QFrame::Sunken);
        if (kWidths[i])
            label->setFixedWidth(kWidths[i]);
        status->addWidget(label, kWidths[i] ? 0 : 1);
        m_Panels[static_cast<std::size_t>(i)] = label;
    }
    layout->addWidget(StatusBar);
    setCentralWidget(central);
}

void TKvPanelForm::CreateMenu() {
    ObjectLocalMenu = new QMenu(this);
    ObjectLocalMenu->setObjectName("ObjectLocalMenu");
    // Creates an item without text and files it under its object name, which is how Localize and
    // LocalMenuPopup find it again. A name changed here must change there too.
    auto item = [this](const char* name, QMenu* menu, const QKeySequence& key = {}) {
        QAction* a = menu->addAction(QString());
        a->setObjectName(name);
        if (!key.isEmpty()) {
            // Shown in the menu; the window's key handler runs them.
            a->setShortcut(key);
            a->setShortcutContext(Qt::WidgetShortcut);
        }
        m_MenuItems[name] = a;
        return a;
    };
    QAction* debug = item("LM_Debug", ObjectLocalMenu, QKeySequence(Qt::ALT | Qt::Key_F6));
    debug->setCheckable(true);
    connect(debug, &QAction::triggered, this, [this] { SetDebug(!Debug()); });
    ObjectLocalMenu->addSeparator();
    connect(item("LM_NewObject", ObjectLocalMenu, QKeySequence(Qt::Key_Insert)), &QAction::triggered, this,
            [this] { NewObject(); });
    connect(item("LM_Object_Delete", ObjectLocalMenu, QKeySequence(Qt::Key_Delete)), &QAction::triggered, this,
            [this] { DeleteObject(true); });
    // In debug mode, with an object at the caret, this opens the properties for viewing only,
    // because a double click there would write a value. Otherwise it does the same as a double
    // click. EditorKeyDown reaches this code by triggering the item.
    connect(item("LM_Object_ViewOptions", ObjectLocalMenu, QKeySequence(Qt::CTRL | Qt::Key_Return)),
            &QAction::triggered, this, [this] {
                if (TKvPanelObject* o = ObjectAtCaret(); o && Debug())
                    EditObject(*o, true);
                else
                    EditorDblClick();
            });
    connect(item("LM_ModifyValueOrOptions", ObjectLocalMenu, QKeySequence(Qt::Key_Return)), &QAction::triggered,
            this, [this] { EditorDblClick(); });
    connect(item("LM_SelectChar", ObjectLocalMenu, QKeySequence(Qt::CTRL | Qt::Key_Space)), &QAction::triggered,
            this, [this] { SelectChar(); });
    ObjectLocalMenu->addSeparator();
    QMenu* modes = ObjectLocalMenu->addMenu(QString());
    modes->menuAction()->setObjectName("LM_ShowForegroundAs");
    m_MenuItems["LM_ShowForegroundAs"] = modes->menuAction();
    // An action group is exclusive by default, so checking the current mode in LocalMenuPopup
    // unchecks the previous one.
    m_ForegGroup = new QActionGroup(this);
    for (int i = 0; i < 5; ++i) {
        QAction* a = item(kModes[i].item, modes);
        a->setCheckable(true);
        m_ForegGroup->addAction(a);
        connect(a, &QAction::triggered, this, [this, i] { SetForegroundMode(i); });
    }
    // States and one caption depend on the caret, debug mode and the read-only flag, so they are
    // worked out anew right before the menu appears.
    connect(ObjectLocalMenu, &QMenu::aboutToShow, this, [this] { LocalMenuPopup(); });
}

// Gives null for a name that CreateMenu did not file. Callers in this window use the result
// without a test, so they may pass known names only.
QAction* TKvPanelForm::MenuItem(const std::string& name) const {
    const auto it = m_MenuItems.find(name);
    return it == m_MenuItems.end() ? nullptr : it->second;
}

void TKvPanelForm::Localize() {
    DebugBtn->setText("Debug");
    DebugBtn->setToolTip("Edit/Debug");
    ShowTextColorsP->setText(QText(19640, "Vzor"));
    // At least the form's 36 pixels, and room for the word.
    ShowTextColorsP->setFixedWidth(std::max(36, ShowTextColorsP->fontMetrics().horizontalAdvance(ShowTextColorsP->text()) + 12));
    ShowTextColorsP->setToolTip(QText(19641, "Výběr znaku a barvy"));
    for (int i = 0; i < 5; ++i)
        ForegButtons[static_cast<std::size_t>(i)]->setText(QText(kModes[i].buttonText, kModes[i].buttonDefault));
    SetValueBtn->setText(QText(19647, "Nastavit"));
    SetValueBtn->setToolTip(SetValueBtn->text() + " (Ctrl+F5)");
    NewObjectBtn->setText(QText(19648, "Nový"));
    NewObjectBtn->setToolTip(NewObjectBtn->text() + " (Ins)");
    ObjectPropertiesBtn->setText(QText(19649, "Vlastnosti"));
    ObjectPropertiesBtn->setToolTip(ObjectPropertiesBtn->text() + " (Ctrl+Enter)");
    DeleteObjectBtn->setText(QText(19650, "Vypustit"));
    DeleteObjectBtn->setToolTip(DeleteObjectBtn->text() + " (Del)");
    MenuItem("LM_Debug")->setText("Debug");
    MenuItem("LM_NewObject")->setText(QText(19651, "Nový objekt..."));
    MenuItem("LM_Object_Delete")->setText(QText(19652, "Zrušit objekt"));
    MenuItem("LM_Object_ViewOptions")->setText(QText(19653, "Zobrazit vlastnosti objektu..."));
    MenuItem("LM_SelectChar")->setText(QText(19656, "Vybrat znak pozadí..."));
    MenuItem("LM_ShowForegroundAs")->setText(QText(19657, "Popředí zobrazovat jako"));
    for (const ModeItem& mode : kModes)
        MenuItem(mode.item)->setText(QText(mode.itemText, mode.itemDefault));
    LocalizeBlocks();
    // LM_ModifyValueOrOptions has no line above because its caption depends on debug mode;
    // LocalMenuPopup sets it. The call also ends a running drag and stores the caret as the
    // remembered position.
    LocalMenuPopup();
    // Rewrites the status labels as well, since the object count is a text from the message table.
    ShowStatus(Editor->CaretLine(), Editor->CaretColumn());
}

void TKvPanelForm::InstallEditorHandlers() {
    KvPanelEditorDocument& d = Document();
    // The document decides when to load, save or ask, and these callbacks do the work for it.
    // Results go back through reference parameters, such as ok for a save and answer for the
    // question about changes.
    d.OnLoadFile = [this](KvPanelEditorDocument&, const std::string& name) { LoadFile(name); };
    d.OnSaveFile = [this](KvPanelEditorDocument&, const std::string& path, bool& ok) { ok = SaveFile(path); };
    d.OnSaveChangesQuestion = [this](KvPanelEditorDocument&, int& answer) {
        ShowIdeWindow(this);
        answer = ShowMessageBoxStr(Handle(), GetMsgStr(6900) + Document().GetFileName() + "'?",
                                   MB_YESNOCANCEL | MB_ICONQUESTION);
    };
    d.OnFileDateTimeChangedCanLoad = [this](KvPanelEditorDocument&, bool& canLoad) {
        canLoad = ShowMessageBoxStr(Handle(), GetMsgStr(6901) + " " + Document().GetFileName() + " " + GetMsgStr(6902),
                                    MB_YESNO | MB_ICONINFORMATION) == IDYES;
    };
    d.OnShowFormRequest = [this](KvPanelEditorDocument&) { ShowIdeWindow(this); };
    d.OnFileNameChanged = [this](const std::string& name) { FileNameChanged(name); };
    d.OnDebugChanged = [this](KvPanelEditorDocument&) { DebugChanged(); };
    d.OnShowStatus = [this](KvPanelEditorDocument*, int line, int column) { ShowStatus(line, column); };
    Editor->OnDrawLine = [this](QPainter& painter, int line, const std::string& text, int first, int columns,
                                const QRect& row) { return EditorDrawLine(painter, line, text, first, columns, row); };
    Editor->OnKeyDown = [this](WORD key, TShiftState shift, bool& handled) { EditorKeyDown(key, shift, handled); };
    Editor->OnKeyPress = [this](std::uint8_t code) { EditorKeyPress(code); };
    Editor->OnDblClick = [this] { EditorDblClick(); };
    // The position is remembered before EditorMouseDown runs, so whatever the click starts already
    // finds it. DeleteObject from a button or the menu moves the caret back to this place before
    // it looks for the object.
    Editor->OnMouseDown = [this](int line, int column, Qt::MouseButton button, TShiftState shift) {
        RememberedLine = line;
        RememberedColumn = column;
        EditorMouseDown(line, column, button, shift);
    };
    Editor->OnMouseMove = [this](int line, int column, TShiftState shift) { EditorMouseMove(line, column, shift); };
    Editor->OnMouseUp = [this](int line, int column, Qt::MouseButton button, TShiftState shift) {
        EditorMouseUp(line, column, button, shift);
    };
    Editor->OnKeyUp = [this](WORD key, TShiftState shift) { EditorKeyUp(key, shift); };
    Editor->OnContextMenu = [this](const QPoint& global) {
        ObjectLocalMenu->popup(global);
    };
    // Scrolling or resizing brings other objects into view. RefreshObjects compares the view with
    // the last one and, in debug mode, activates the objects that have come in.
    Editor->OnViewChanged = [this] { RefreshObjects(false); };
    // Entering the editor brings the main window's status and actions to this panel.
    Editor->AfterEnter = [this] { ShowStatus(Editor->CaretLine(), Editor->CaretColumn()); };
}

void TKvPanelForm::InstallSinkHandlers() {
    // Each handler captures this window, so the sink must be disconnected before the window's
    // members go; the destructor does that with Unadvise.
    TarnSink.HolderControl = this;
    TarnSink.Use_TarnDock = true;
    TarnSink.Use_CommunicationState = true;
    TarnSink.Use_TarnDesktop = true;
    TarnSink.On_Desktop_Save = [this](KvOFStream& out) { StoreDesktopSection(out); };
    TarnSink.On_Desktop_Load = [this](SectionFileTokenizer& in) { LoadDesktopSections(in); };
    TarnSink.On_Dock_DockChange = [this](bool visible) { SetAllObjectsActive(visible); };
    TarnSink.On_Dock_GetForm = [this](TForm*& form) { form = this; };
    TarnSink.On_CommunicationState_Changed = [this](bool on, tagKvBasicPlcInfo*) { CommunicationStateChanged(on); };
    TarnSink.On_CommunicationState_OnOff = [this](bool, tagKvBasicPlcInfo*) { CommunicationOnOff(); };
}

// ---- the panel ----

void TKvPanelForm::ClearPanel() {
    // Objects vanish here, so everything that points at them is reset in the same step:
    // DragObject, and m_Shown, whose keys are object addresses. A key left behind could match a
    // new object allocated at the same address.
    m_Changes.Apply([this] {
        m_Panel.ClearPanel();
        DragObject = nullptr;
        m_Shown.clear();
        MarkCommCollectionChanged();
    });
    Editor->PanelResized();
    Editor->ResetScrollBars();
    Editor->SetCaret(1, 1);
}

// Fills the panel from the file and reports trouble in a message box. Pointers and copies of
// earlier objects are dropped whatever the result, because the load may have replaced objects even
// when it ended in an error.
void TKvPanelForm::LoadFile(const std::string& fileName) {
    // Runs inside the document's SetIsOpen, itself under the loop's lock.
    const KvPanelLoadResult result = m_Panel.LoadPanelFile(fileName);
    DragObject = nullptr;
    m_Shown.clear();
    MarkCommCollectionChanged();
    switch (result.Status) {
    case KvPanelLoadResult::Loaded:
        if (result.OldBinary) {
            // A file in the old binary format opens read-only. OfferConversion lifts the flag once
            // the panel has a new name, so the old file is not overwritten by a save under its own
            // name.
            Document().SetReadOnlyFlag(true);
            // Asked once the loop's lock is given back.
            m_OfferConversion = true;
        }
        // Damage is a status of its own: the panel counts as loaded, the user gets a warning and
        // the document is marked, unlike the error cases below.
        if (!result.Damage.empty()) {
            ShowMessageBoxStr(Handle(), result.Error, MB_OK | MB_ICONWARNING);
            Document().MarkLoadedWithDamage();
        }
        break;
    case KvPanelLoadResult::NotPanelFile:
        ShowMessageBoxStr(Handle(), NotPanelFileText(fileName), MB_OK | MB_ICONERROR);
        break;
    default:
        ShowMessageBoxStr(Handle(), result.Error, MB_OK | MB_ICONERROR);
        break;
    }
    Editor->PanelResized();
    Editor->ResetScrollBars();
}

// Writes the panel to the given path and returns false if the stream cannot be opened or ends in a
// state other than 0. The message names the document's file, since the user has never seen the
// temporary name.
bool TKvPanelForm::SaveFile(const std::string& path) {
    // Only the temporary file handed over is written; the rename puts it in the file's place.
    KvOFStream out(path);
    if (!out.IsOpen()) {
        ShowCannotCreateFileBox(Handle(), Document().GetFileName());
        return false;
    }
    m_Panel.WritePanel(out);
    const bool ok = out.GetState() == 0;
    out.Close();
    return ok;
}

// True means that the caller may go on. The clipboard panel always answers true, so it never holds
// up a close or a save of all windows.
bool TKvPanelForm::SaveWithQuestion(bool ask) {
    if (m_Clipboard)
        return true;
    // A new panel is saved under a name the user gives.
    Document().OnSaveAs = [this](KvPanelEditorDocument&, bool& ok) { ok = AskSaveAs(); };
    return Document().SaveWithQuestion(ask);
}

// Yes first tries the derived file name. If that file exists already, the user is asked for a name
// instead, so nothing is overwritten unasked. After No the panel stays open and read-only.
void TKvPanelForm::OfferConversion() {
    const std::string file = Document().GetFileName();
    if (ShowMessageBoxStr(Handle(), PanelConversionQuestion(file), MB_YESNO | MB_ICONQUESTION) == IDYES) {
        const std::string target = ConvertedPanelFileName(file);
        if (!platform::FileExists(target)) {
            // The name changes first, then the read-only flag falls, then the save runs. In this
            // order the save goes to the new file and leaves the old one alone.
            if (Document().SetFileName(target)) {
                SendMessageToAllForms(Handle(), WM_KV_FILE_RENAMED, reinterpret_cast<WPARAM>(file.c_str()),
                                      reinterpret_cast<LPARAM>(target.c_str()));
                Document().SetReadOnlyFlag(false);
                Document().Save();
            }
        } else if (AskSaveAs()) {
            Document().Save();
        }
    }
    SetCaret(1, 1);
    UpdateToolBar();
}

void TKvPanelForm::SetHintText(const std::string& text) {
    setToolTip(platform::ToQString(text));
    if (const HWND main = GetApplicationMainWindow())
        platform::GetWindowLayer().SendMessage(main, panelmsg::HintText, 0, 0);
}

// Asks for a name and gives it to the document, but does not write; callers save after a true
// result. False covers a cancelled dialog, a target that refuses writing and a name the document
// rejects, and the old name stays in those cases.
bool TKvPanelForm::AskSaveAs() {
    const std::filesystem::path current(Document().GetFileName());
    std::string folder = current.parent_path().string();
    if (folder.empty())
        folder = GetCurrentPlcDir();
    static constexpr BYTE kTypes[] = {8};
    const std::string name =
        ExecuteSaveDialog(Handle(), current.stem().string(), kTypes, 8, Text(19682, "Uložit Panel pod jiným jménem"),
                          folder, 1, platform::ofOverwritePrompt | platform::ofPathMustExist | platform::ofEnableSizing);
    if (name.empty())
        return false;
    // Nothing is deleted first: the save's rename replaces the file. One that may not be written stays.
    if (PanelFileRefusesWriting(name)) {
        ShowCannotCreateFileBox(Handle(), name);
        return false;
    }
    // Copied before the name changes, because the message to the other windows carries both the
    // old and the new name.
    const std::string old = Document().GetFileName();
    if (!Document().SetFileName(name))
        return false;
    SendMessageToAllForms(Handle(), WM_KV_FILE_RENAMED, reinterpret_cast<WPARAM>(old.c_str()),
                          reinterpret_cast<LPARAM>(name.c_str()));
    const std::string ext = std::filesystem::path(name).extension().string();
    std::string panelExt = GetFileTypeExt(8);
    if (panelExt.empty())
        panelExt = KvPanelEditorDocument::DefaultExt;
    // A panel saved under a foreign extension becomes read-only. Letter case does not matter in
    // the comparison, but the dot does: extension() keeps it, so the registered extension has to
    // carry it as well.
    Document().SetReadOnlyFlag(strcasecmp(ext.c_str(), panelExt.c_str()) != 0);
    UpdateToolBar();
    return true;
}

void TKvPanelForm::SetCaret(int line, int column) {
    line = std::min(line, static_cast<int>(m_Panel.Lines.size()));
    column = std::min(column, static_cast<int>(m_Panel.LineWidth));
    if (!Editor->SetCaret(line, column))
        Editor->SetCaret(std::max(1, static_cast<int>(m_Panel.Lines.size()) - 1), 1);
}

// For window number 3 and a file plan.x the result is "3: plan.x", or "3* plan.x" when modified.
// Without a positive number it is "plan.x" or "* plan.x".
std::string TKvPanelForm::CaptionOf(bool modified) const {
    const std::string name = std::filesystem::path(Document().GetFileName()).filename().string();
    const int number = DockStr()->GetWindowNumber();
    if (number > 0)
        return std::to_string(number) + (modified ? "* " : ": ") + name;
    return modified ? "* " + name : name;
}

void TKvPanelForm::FileNameChanged(const std::string&) {
    if (m_Clipboard)
        return;
    // The caption is written without the star and the flag is set to match. ShowStatus then
    // compares the flag with the document and puts the star back if there are unsaved changes.
    m_CaptionModified = false;
    DockStr()->SetNumberedCaption(CaptionOf(false));
    setWindowTitle(platform::ToQString(CaptionOf(false)));
    ShowStatus(0, 0);
}

// ---- status and tool bar ----

void TKvPanelForm::ShowStatus(int line, int column) {
    // A zero line or column means that the caret position is not known: position, modified mark,
    // debug mark and object count keep their text, while the rest is still updated.
    if (line != 0 && column != 0) {
        m_Panels[0]->setText(QString("%1:%2").arg(line).arg(column));
        m_Panels[1]->setText(Document().IsModified() ? "Modified" : "");
        m_Panels[2]->setText(Debug() ? "Debug" : "");
        m_Panels[3]->setText(platform::ToQString(
            GetMsgStrWith(19664, std::to_string(m_Panel.Objects.GetCount()))));
    }
    const TKvPanelObject* o = ObjectAtCaret();
    m_Panels[4]->setText(o ? platform::ToQString(o->Expression + (o->Protected ? " (Read only)" : "")) : QString());
    // m_CaptionModified holds what the caption shows now, so the title is rewritten only when the
    // modified state flips and not at every caret move.
    if (!m_Clipboard && m_CaptionModified != Document().IsModified()) {
        m_CaptionModified = Document().IsModified();
        DockStr()->SetNumberedCaption(CaptionOf(m_CaptionModified));
        setWindowTitle(platform::ToQString(CaptionOf(m_CaptionModified)));
    }
    // The hidden clipboard panel changes under the others' edit commands: it keeps the main window's
    // status for them.
    if (StatusCallback && (!m_Clipboard || isVisible()))
        StatusCallback(*Editor, line, column);
    UpdateToolBar();
    RefreshObjects(false);
}

std::string TKvPanelForm::StatusPanelText(int panel) const {
    if (panel < 0 || panel >= 5)
        return {};
    return platform::FromQString(m_Panels[static_cast<std::size_t>(panel)]->text());
}

void TKvPanelForm::UpdateToolBar() {
    const bool debug = Debug();
    const bool readOnly = Document().GetReadOnlyFlag();
    DebugBtn->setChecked(debug);
    // Debug mode wins over read-only, and read-only over design, so a read-only panel in debug
    // mode reads "Debug".
    DebugBtn->setText(debug ? "Debug" : readOnly ? "Read only" : "Design");
    QPalette palette = ShowTextColorsP->palette();
    palette.setColor(QPalette::Window, platform::ToQColor(PatternBackColor));
    palette.setColor(QPalette::WindowText, platform::ToQColor(PatternForeColor));
    ShowTextColorsP->setPalette(palette);
    ShowTextColorsP->setEnabled(!debug);
    for (int i = 0; i < 5; ++i) {
        QToolButton* b = ForegButtons[static_cast<std::size_t>(i)];
        // In debug mode only mode 0 can be chosen, the same rule that SetForegroundMode enforces.
        b->setEnabled(i == 0 || !debug);
        b->setChecked(i == m_ForegroundMode);
    }
    SetValueBtn->setEnabled(debug);
    const bool atObject = ObjectAtCaret() != nullptr;
    const bool editable = !debug && !readOnly;
    // New needs a free cell while properties and delete need an object, so New is never enabled
    // together with the other two. A read-only panel or debug mode disables all three.
    NewObjectBtn->setEnabled(editable && !atObject);
    ObjectPropertiesBtn->setEnabled(editable && atObject);
    DeleteObjectBtn->setEnabled(editable && atObject);
    UpdatePaintBlock();
}

void TKvPanelForm::LocalMenuPopup() {
    SetDragMode(false);
    // The commands of the menu act on the place where it opened. DeleteObject(true) returns the
    // caret to this position, so without the update it could go back to an earlier click.
    RememberedLine = Editor->CaretLine();
    RememberedColumn = Editor->CaretColumn();
    const bool debug = Debug();
    const bool editable = !debug && !Document().GetReadOnlyFlag();
    const bool atObject = ObjectAt(RememberedLine, RememberedColumn) != nullptr;
    MenuItem("LM_Debug")->setChecked(debug);
    MenuItem("LM_Debug")->setEnabled(!m_Clipboard);
    MenuItem("LM_NewObject")->setEnabled(editable && !atObject);
    MenuItem("LM_Object_Delete")->setEnabled(editable && atObject);
    // Shown in debug mode only, because outside it LM_ModifyValueOrOptions opens the same
    // properties. It is hidden for read-only panels too, where EditObject refuses at once.
    MenuItem("LM_Object_ViewOptions")->setVisible(debug && !Document().GetReadOnlyFlag());
    MenuItem("LM_ModifyValueOrOptions")
        ->setText(debug ? QText(19654, "Nastavit hodnotu...") : QText(19655, "Vlastnosti objektu..."));
    MenuItem("LM_SelectChar")->setEnabled(editable);
    MenuItem("LM_ShowForegroundAs")->setEnabled(!debug);
    MenuItem(kModes[std::clamp(m_ForegroundMode, 0, 4)].item)->setChecked(true);
}

void TKvPanelForm::PopupObjectMenu(int line, int column) {
    const QRect row = Editor->GetRowRect(line - Editor->TopLine());
    const QPoint point(row.left() + Editor->CellWidth() * (column - Editor->LeftColumn()), row.center().y());
    ObjectLocalMenu->popup(Editor->viewport()->mapToGlobal(point));
}

// ---- keys ----

void TKvPanelForm::EditorKeyDown(WORD key, TShiftState shift, bool& handled) {
    // A drag ends on any key but the arrows and the modifiers.
    if (m_DragMode && key != VK_SHIFT && key != VK_CONTROL && key != VK_MENU &&
        (key < VK_LEFT || key > VK_DOWN))
        SetDragMode(false);
    // The local menu's shortcuts, each while its item is enabled.
    if (key == kVkF6 && shift == ssAlt) {
        // The clipboard panel has no debug switch, but the key still counts as handled there.
        if (!m_Clipboard)
            SetDebug(!Debug());
        handled = true;
        return;
    }
    if (key == VK_INSERT && shift == 0) {
        NewObject();
        handled = true;
        return;
    }
    if (key == VK_RETURN && shift == ssCtrl) {
        MenuItem("LM_Object_ViewOptions")->trigger();
        handled = true;
        return;
    }
    if (key == VK_RETURN && shift == 0) {
        EditorDblClick();
        handled = true;
        return;
    }
    if (key == VK_SPACE && shift == ssCtrl) {
        if (!Debug() && !Document().GetReadOnlyFlag())
            SelectChar();
        handled = true;
        return;
    }
    if (key == VK_SPACE) {
        // The space this key types follows and is swallowed.
        if (shift == ssShift) {
            // The character is placed before SkipNextSpace is set. If the pattern itself is a
            // space, the opposite order would make EditorKeyPress swallow the pattern and let the
            // typed space through.
            EditorKeyPress(PatternChar);
            SkipNextSpace = true;
        }
        return;
    }
    const int l = Editor->CaretLine(), c = Editor->CaretColumn();
    // The switch only works out a target position; moving the caret or an object follows below.
    // Page up and page down go to the first and the last line, not by a screenful, and the right
    // arrow has no limit here because SetCaret applies the line width.
    int nl = l, nc = c;
    switch (key) {
    case VK_PRIOR: nl = 1; break;
    case VK_NEXT: nl = Editor->LineCount(); break;
    case VK_HOME: nc = 1; break;
    case VK_END: nc = m_Panel.LineWidth; break;
    case VK_LEFT: if (c > 1) nc = c - 1; break;
    case VK_UP: if (l > 1) nl = l - 1; break;
    case VK_RIGHT: nc = c + 1; break;
    case VK_DOWN: if (l < Editor->LineCount()) nl = l + 1; break;
    case VK_DELETE:
        DeleteObject(false);
        handled = true;
        return;
    case kVkApps:
        PopupObjectMenu(l, c);
        handled = true;
        return;
    case VK_SHIFT:
    case VK_CONTROL:
    case VK_MENU:
        return;
    default:
        return;
    }
    if (nl == l && nc == c)
        return;
    if (!(shift & ssShift) && (shift & ssCtrl)) {
        // An object already being dragged takes precedence over the one under the caret, so a
        // series of arrow keys keeps moving the same object even while it crosses another.
        TKvPanelObject* object = DragObject ? DragObject : ObjectAt(l, c);
        DragObject = object;
        if (object) {
            // Moves the object by the caret's step. With Left 4, caret column 7 and the right
            // arrow, the new left edge is 4 + 8 - 7 = 5. The caret is then read back from the
            // rectangle, plus 1 for its count from 1, so it follows the place the object really
            // took.
            object->MoveTo(object->Rect.Left + nc - c, object->Rect.Top + nl - l);
            nl = object->Rect.Top + 1;
            nc = object->Rect.Left + 1;
            // A moved object is an edit that a save must keep.
            Document().SetModified(true);
            Editor->Refresh();
        }
    }
    RememberedLine = nl;
    RememberedColumn = nc;
    SetCaret(nl, nc);
    handled = true;
}

// Handles typed characters after EditorKeyDown has seen the key. Escape works in every mode, and
// the tests for debug mode and the read-only flag stand before anything that changes a cell.
void TKvPanelForm::EditorKeyPress(std::uint8_t code) {
    if (code == 27) {
        CancelBlock();
        return;
    }
    if (code == 13) {
        if (!Debug())
            EditorDblClick();
        return;
    }
    if (code == ' ' && SkipNextSpace) {
        SkipNextSpace = false;
        return;
    }
    if (Debug() || Document().GetReadOnlyFlag())
        return;
    const int l = Editor->CaretLine(), c = Editor->CaretColumn();
    if (code == 8) {
        // Backspace blanks the cell to the left without shifting the rest of the row. The caret
        // may stand one past the last cell after typing there: at width 80 and column 81, cell 80
        // is cleared. At column 1 nothing happens.
        if (c > 1 && c <= m_Panel.LineWidth + 1) {
            m_Panel.SetCell(l, c - 1, ' ', PatternForeColor, PatternBackColor);
            Document().SetModified(true);
            Editor->SetCaretAndRefreshLine(l, c - 1);
        }
        return;
    }
    // Control codes are dropped here and not in PlaceCharacter, so a character chosen in the
    // dialog can be placed whatever its code.
    if (code >= 32)
        PlaceCharacter(code);
}

void TKvPanelForm::PlaceCharacter(std::uint8_t code) {
    const int l = Editor->CaretLine(), c = Editor->CaretColumn();
    // Outside the row nothing is written and the document stays unmodified, so typing past the
    // right edge has no effect.
    if (c < 1 || c > m_Panel.LineWidth)
        return;
    m_Panel.SetCell(l, c, code, PatternForeColor, PatternBackColor);
    Document().SetModified(true);
    Editor->SetCaretAndRefreshLine(l, c + 1);
}

// ---- objects ----

void TKvPanelForm::NewObject() {
    if (Debug() || Document().GetReadOnlyFlag())
        return;
    const int l = Editor->CaretLine(), c = Editor->CaretColumn();
    RememberedLine = l;
    RememberedColumn = c;
    if (ObjectAt(l, c))
        return;
    auto object = std::make_unique<TKvPanelObject>();
    object->Rect = {c - 1, l - 1, c, l};
    // On cancel the unique_ptr frees the object, which neither the panel nor the loop has seen
    // yet. On success EditObject has already marked the document as modified.
    if (!EditObject(*object, false))
        return;
    // The data buffer is allocated before the object is registered, so the loop never meets a
    // registered object without one. The panel's list takes over ownership from the unique_ptr
    // just below.
    object->AllocData();
    TKvPanelObject* o = object.release();
    m_Panel.Objects.Add(o);
    m_Changes.Apply([o] {
        o->SetRegistered(true);
        MarkCommCollectionChanged();
    });
    ShowStatus(l, c);
    RefreshObjects(true);
}

// Takes an object off the panel at once but destroys it later under the loop's lock. Until then
// m_Discarded owns it. DragObject and the copy in m_Shown are dropped immediately, so neither
// painting nor dragging can reach it. An object not in the list is ignored.
void TKvPanelForm::DiscardObject(TKvPanelObject* object) {
    const int index = m_Panel.Objects.IndexOf(object);
    if (index < 0)
        return;
    m_Panel.Objects.RemoveAt(index);
    if (DragObject == object)
        DragObject = nullptr;
    m_Shown.erase(object);
    m_Discarded.emplace_back(object);
    m_Changes.Apply([this, object] {
        // The object is looked up again when the step runs, and if m_Discarded no longer holds it
        // nothing happens. Erasing the entry is what destroys the object.
        const auto it = std::find_if(m_Discarded.begin(), m_Discarded.end(),
                                     [object](const auto& o) { return o.get() == object; });
        if (it != m_Discarded.end()) {
            m_Discarded.erase(it);
            MarkCommCollectionChanged();
        }
    });
}

void TKvPanelForm::DeleteObject(bool fromControl) {
    // A button or menu command works at the remembered position, so the caret is brought back
    // there first. The Del key passes false and takes the object at the caret as it is.
    if (fromControl)
        SetCaret(RememberedLine, RememberedColumn);
    TKvPanelObject* object = ObjectAtCaret();
    if (!object || Debug() || Document().GetReadOnlyFlag())
        return;
    const std::string question = GetMsgStrWith(19663, object->Expression);
    if (ShowMessageBoxStr(Handle(), question, MB_YESNO | MB_ICONQUESTION) != IDYES)
        return;
    DiscardObject(object);
    // Deleting is an edit that a save must keep.
    Document().SetModified(true);
    Editor->Refresh();
    SetCaret(RememberedLine, RememberedColumn);
    ShowStatus(RememberedLine, RememberedColumn);
}

// Lets the user edit one object and returns true only when it was changed. It is used for new,
// still unregistered objects as well as for those the loop is reading, and the two differ in how
// the operand is stored. View-only mode always returns false.
bool TKvPanelForm::EditObject(TKvPanelObject& object, bool viewOnly) {
    if (Document().GetReadOnlyFlag())
        return false;
    TKvPanelObjectForm dialog(this);
    dialog.SetObject(object, Editor->font());
    if (viewOnly)
        dialog.SetViewOnly();
    std::string name;
    int type = -1;
    bool resolved = false;
    // Repeats until the expression resolves or the user decides. Yes accepts the unresolved name,
    // No goes back to the dialog with the entries still in it, and any other answer gives up and
    // leaves the object untouched.
    for (;;) {
        if (dialog.ShowModal() != mrOk || viewOnly)
            return false;
        name = dialog.Name();
        // The object changes only once the user has confirmed: the name is tried on a copy.
        TKvPanelObject probe(object);
        probe.Expression = name;
        resolved = probe.ResolveType(false, nullptr);
        if (resolved) {
            type = PanelDisplayTypeOfItem(dialog.FormatItem(), probe.ItemSize, probe.DisplayType);
            break;
        }
        const int answer = ShowMessageBoxStr(Handle(), GetMsgStr(8202) + name + GetMsgStr(8203),
                                             MB_YESNOCANCEL | MB_ICONINFORMATION);
        if (answer == IDYES) {
            type = dialog.FormatItem() == PanelFormatBit ? TKvPanelObject::TwoStateType : 2;
            break;
        }
        if (answer != IDNO)
            return false;
    }
    // The operand of a registered object changes under the loop's lock.
    auto operand = [&object, name, resolved, type] {
        object.Expression = name;
        // ResolveType stands first in the condition so that it runs in either case. An expression
        // accepted without being resolved gets an item size of 1, set before AllocData so that the
        // buffer fits.
        if (!object.ResolveType(false, nullptr) || !resolved)
            object.ItemSize = 1;
        object.DisplayType = type;
        object.AllocData();
        if (object.IsRegistered())
            MarkCommCollectionChanged();
    };
    if (object.IsRegistered()) {
        // The operand step may have to wait for the loop, yet the display width is measured a few
        // lines below. Setting the display type now gives that measurement the new type.
        object.DisplayType = type;
        m_Changes.Apply(operand);
    } else
        operand();
    dialog.TakeTexts(object);
    // Measured after the type and the texts are in place. At least one cell is kept: with Left 4
    // and a width of 0, Right becomes 5, so the object can still be hit with the caret.
    object.Rect.Right = object.Rect.Left + std::max(1, object.GetDisplayWidth());
    // Drops the painted copy, so ShownCopy builds a fresh one from the changed object.
    m_Shown.erase(&object);
    Document().SetModified(true);
    ShowIdeWindow(this);
    Editor->Refresh();
    return true;
}

// The common handler for double click, Enter and two buttons. Outside debug mode it edits the
// object at the caret or, on a free cell, opens the character dialog. In debug mode it needs an
// active object: a protected one gives a warning, one with a bit mask is written directly, and the
// others go to the evaluate window.
void TKvPanelForm::EditorDblClick() {
    TKvPanelObject* object = ObjectAtCaret();
    if (!Debug()) {
        if (object)
            EditObject(*object, false);
        else
            SelectChar();
        return;
    }
    if (!object || !object->IsActive())
        return;
    if (object->Protected) {
        ShowMessageBoxStr(Handle(), GetMsgStr(8200), MB_OK | MB_ICONWARNING);
        return;
    }
    if (object->BitMask) {
        WriteBit(*object);
        return;
    }
    g_PostedExpression = object->Expression;
    PostMessageToAllForms(Handle(), panelmsg::EvaluateModify, reinterpret_cast<WPARAM>(g_PostedExpression.c_str()),
                          0);
}

void TKvPanelForm::WriteBit(TKvPanelObject& object) {
    TPlcClass* plc = DataViewsCurrentPlc();
    if (!plc)
        return;
    TCommContext ctx;
    plc->AttachServer(ctx);
    // A non-zero result means that the channel was not obtained in time; nothing is written, and
    // there is nothing to release.
    if (plc->RequestSemaphore(ctx, kChannelTimeoutMs) != 0) {
        ShowMessageBoxStr(Handle(), GetMsgStr(5727), MB_OK | MB_ICONERROR);
        return;
    }
    // The cast reaches the window's own copy in m_Shown, not the live object that the loop fills.
    // The new bit is worked out from the value the user sees and stored back in the copy, so the
    // panel can show it before the next pass.
    TKvPanelObject& shown = const_cast<TKvPanelObject&>(ShownCopy(object));
    const std::uint8_t value = ToggledBitByte(shown.DataSize ? shown.Value()[0] : 0, object.BitMask);
    if (shown.DataSize)
        shown.Value()[0] = value;
    plc->setValue(static_cast<char>(object.Area), object.Address, object.BitMask, &value, 1, false, ctx);
    plc->ReleaseSemaphore(ctx);
}

void TKvPanelForm::SelectChar() {
    if (Debug())
        return;
    TKvSemiGraphCharSelection dialog(this);
    dialog.SetChar(PatternChar);
    dialog.CharColor = PatternForeColor;
    dialog.BackgColor = PatternBackColor;
    dialog.SetExampleFont(Editor->font());
    dialog.ShowPlaceButton(true);
    const TModalResult result = dialog.ShowModal();
    // OK takes over the character and colours as the pattern. Yes, from the place button, does
    // that and then also puts the character at the caret.
    if (result != mrOk && result != mrYes)
        return;
    PatternChar = dialog.GetChar();
    PatternForeColor = dialog.CharColor;
    PatternBackColor = dialog.BackgColor;
    UpdateToolBar();
    // On a read-only panel the pattern can still be chosen, only not placed. Debug mode is tested
    // again because it may have changed while the dialog was open.
    if (result == mrYes && !Debug() && !Document().GetReadOnlyFlag())
        PlaceCharacter(PatternChar);
}

void TKvPanelForm::SetForegroundMode(int mode) {
    // Refuses numbers outside the table, anything but mode 0 in debug mode, and the current mode,
    // which would only cause a needless repaint.
    if (mode < 0 || mode > 4 || (Debug() && mode != 0) || mode == m_ForegroundMode)
        return;
    m_ForegroundMode = mode;
    UpdateToolBar();
    Editor->Refresh();
    RefreshObjects(true);
}

// ---- live values ----

void TKvPanelForm::DebugChanged() {
    SetDragMode(false);
    ActivateVisibleObjects(Debug());
    // Set directly because both directions of the switch return to mode 0, the only one allowed in
    // debug mode; the repaint follows below.
    m_ForegroundMode = 0;
    UpdateToolBar();
    Editor->Refresh();
    RefreshObjects(true);
}

// A null rectangle means every object, otherwise those that meet it. Objects already in the wanted
// state are skipped, and the collection is marked only if something really changed.
void TKvPanelForm::SetObjectsActive(const TKvPanelRect* rect, bool active) {
    const bool all = rect == nullptr;
    // Copied because the step may run after this method has returned, when the caller's rectangle,
    // a local in ActivateVisibleObjects, no longer exists.
    const TKvPanelRect area = rect ? *rect : TKvPanelRect{};
    m_Changes.Apply([this, all, area, active] {
        bool changed = false;
        for (int i = 0; i < m_Panel.Objects.GetCount(); ++i) {
            TKvPanelObject* o = m_Panel.Objects[i];
            if ((all || Meets(o->Rect, area)) && o->IsActive() != active) {
                o->SetActive(active);
                changed = true;
            }
        }
        if (changed)
            MarkCommCollectionChanged();
    });
}

// Not symmetric: on activates only the objects in view, off deactivates all of them. Objects
// scrolled out of view stay active until debug mode ends.
void TKvPanelForm::ActivateVisibleObjects(bool on) {
    if (!on) {
        SetObjectsActive(nullptr, false);
        return;
    }
    const TKvPanelRect view =
        PanelViewRect(Editor->TopLine(), Editor->LeftColumn(), Editor->VisibleColumns(), Editor->VisibleRows());
    SetObjectsActive(&view, true);
}

void TKvPanelForm::SetAllObjectsActive(bool active) {
    m_Changes.Apply([this, active] {
        for (int i = 0; i < m_Panel.Objects.GetCount(); ++i)
            m_Panel.Objects[i]->SetActive(active);
    });
}

void TKvPanelForm::RefreshObjects(bool force) {
    const std::array<int, 4> view{Editor->TopLine(), Editor->LeftColumn(), Editor->VisibleColumns(),
                                  Editor->VisibleRows()};
    const bool changed = view != ViewState;
    // ShowStatus calls this at each caret move, so an unchanged view without force has to cost
    // next to nothing.
    if (!changed && !force)
        return;
    ViewState = view;
    if (changed && Debug())
        ActivateVisibleObjects(true);
    // The objects in view are drawn again; the rows around them stay as they are.
    const TKvPanelRect cells = PanelViewRect(view[0], view[1], view[2], view[3]);
    const int cw = Editor->CellWidth(), lh = Editor->LineHeight();
    QRegion region;
    for (int i = 0; i < m_Panel.Objects.GetCount(); ++i) {
        const TKvPanelObject* o = m_Panel.Objects[i];
        if (!Meets(o->Rect, cells))
            continue;
        // Clips the object to the view and turns cells into pixels. With 8 by 16 pixel cells and a
        // view from column 10, row 3, an object on columns 8 to 14 of row 5 gives left 0 and right
        // 4, so the area starts at x 0, y 32 and is 32 wide and 16 high.
        const int left = std::max(o->Rect.Left, cells.Left) - cells.Left;
        const int right = std::min(o->Rect.Right, cells.Right) - cells.Left;
        region += QRect(left * cw, (o->Rect.Top - cells.Top) * lh, (right - left) * cw,
                        (o->Rect.Bottom - o->Rect.Top) * lh);
    }
    if (!region.isEmpty())
        Editor->viewport()->update(region);
}

// Refreshes the copies of the objects in view from the live ones, and makes a copy for an object
// that has none yet. Objects out of view keep their older copy until they are seen again.
void TKvPanelForm::TakeSnapshots() {
    // The pass's end: the communication thread waits for it, so the values read now are whole.
    const TKvPanelRect cells =
        PanelViewRect(Editor->TopLine(), Editor->LeftColumn(), Editor->VisibleColumns(), Editor->VisibleRows());
    for (int i = 0; i < m_Panel.Objects.GetCount(); ++i) {
        const TKvPanelObject* o = m_Panel.Objects[i];
        if (!Meets(o->Rect, cells))
            continue;
        auto& shown = m_Shown[o];
        if (!shown)
            shown = std::make_unique<TKvPanelObject>(*o);
        // Two state bits do not belong to the value and are not taken over. The copy is not in the
        // registry, so Registered is cleared. DataOnHeap describes the copy's own buffer, so the
        // copy keeps its own bit; taking the live object's bit would misstate where its data lies.
        shown->State = static_cast<std::uint8_t>((o->State & ~(KvCommObject::Registered | KvCommObject::DataOnHeap)) |
                                                 (shown->State & KvCommObject::DataOnHeap));
        // Different sizes mean that the operand has changed since the copy was made. The bytes are
        // left alone then, and ShownCopy replaces the copy at the next painting.
        if (shown->DataSize == o->DataSize && o->DataSize)
            std::memcpy(shown->Value(), o->Value(), o->DataSize);
    }
}

// Gives painting and WriteBit a copy that the loop does not write to. It is rebuilt when the
// expression, a size or the bit mask differs; otherwise the value stays from the last pass and
// only the user's settings are brought up to date. The reference holds until the entry is erased
// from m_Shown.
const TKvPanelObject& TKvPanelForm::ShownCopy(const TKvPanelObject& object) {
    auto& shown = m_Shown[&object];
    const bool fresh = !shown || shown->Expression != object.Expression || shown->DataSize != object.DataSize ||
                       shown->ItemSize != object.ItemSize || shown->BitMask != object.BitMask;
    if (fresh) {
        shown = std::make_unique<TKvPanelObject>(object);
        if (object.DataSize) {
            // Outside a pass's end: read until two readings agree, so no value is half old, half new.
            std::array<std::uint8_t, 256> first{}, second{};
            // Four tries at most, so painting cannot hang on a value that keeps changing; after
            // the fourth the last first reading is used. Both buffers hold 256 bytes, which
            // DataSize must not exceed.
            for (int tries = 0; tries < 4; ++tries) {
                std::memcpy(first.data(), object.Value(), object.DataSize);
                std::memcpy(second.data(), object.Value(), object.DataSize);
                if (std::memcmp(first.data(), second.data(), object.DataSize) == 0)
                    break;
            }
            std::memcpy(shown->Value(), first.data(), object.DataSize);
        }
    }
    // What the user edits is taken as it stands; only the value waits for a pass.
    shown->State = static_cast<std::uint8_t>((object.State & ~(KvCommObject::Registered | KvCommObject::DataOnHeap)) |
                                             (shown->State & KvCommObject::DataOnHeap));
    shown->DisplayType = object.DisplayType;
    shown->Area = object.Area;
    shown->Address = object.Address;
    shown->Rect = object.Rect;
    shown->TextIn1 = object.TextIn1;
    shown->TextIn0 = object.TextIn0;
    shown->TextIn1Foreg = object.TextIn1Foreg;
    shown->TextIn1Backg = object.TextIn1Backg;
    shown->TextIn0Foreg = object.TextIn0Foreg;
    shown->TextIn0Backg = object.TextIn0Backg;
    shown->Protected = object.Protected;
    return *shown;
}

void TKvPanelForm::UpdateObjects() {
    // Updating can change what an expression stands for, so the copies are dropped in the same
    // step and the collection is marked for the loop.
    m_Changes.Apply([this] {
        for (int i = 0; i < m_Panel.Objects.GetCount(); ++i)
            m_Panel.Objects[i]->Update();
        m_Shown.clear();
        MarkCommCollectionChanged();
    });
    RefreshObjects(true);
}

void TKvPanelForm::CommunicationStateChanged(bool commOn) {
    if (commOn) {
        // Debug mode returns with the communication only if it was on when the communication was
        // lost. The flag is cleared first, so it is used up by one return.
        if (WasDebugBeforeCommOff) {
            WasDebugBeforeCommOff = false;
            SetDebug(true);
        }
        return;
    }
    WasDebugBeforeCommOff = Debug();
    SetDebug(false);
}

// Unlike a lost connection, this also forgets the earlier debug mode, so a later
// CommunicationStateChanged does not switch it back on.
void TKvPanelForm::CommunicationOnOff() {
    WasDebugBeforeCommOff = false;
    SetDebug(false);
}

void TKvPanelForm::showEvent(QShowEvent* event) {
    TxDockForm::showEvent(event);
    SetAllObjectsActive(true);
}

void TKvPanelForm::hideEvent(QHideEvent* event) {
    TxDockForm::hideEvent(event);
    SetAllObjectsActive(false);
}

// ---- painting ----

bool TKvPanelForm::EditorDrawLine(QPainter& painter, int line, const std::string& text, int firstColumn,
                                  int visibleColumns, const QRect& row) {
    // Brush and pen are set before Attach, which measures the cells from the painter's state. They
    // also serve as the colours for cells without an entry in the colour line.
    painter.setBrush(Editor->EditorColor);
    painter.setPen(QPen(platform::ToQColor(PanelSilver), 1));
    KvSemiGraphRenderer renderer;
    renderer.Attach(&painter);
    // Lines count from 1 and the list from 0. A line without a colour entry gives null, and the
    // row is then drawn in the brush and pen set above.
    const KvTarnPanelColorLine* colors =
        line >= 1 && line <= m_Panel.ColorLines.GetCount() ? m_Panel.ColorLines[line - 1] : nullptr;
    // A row with a part of a block is drawn from a copy with the block's marks.
    const bool blockLine = (m_DragMode && !DragObject) ? line >= BlockTarget.Top && line <= BlockTarget.Bottom
                                                       : Block.IsMarked() && line >= Block.Top && line <= Block.Bottom;
    std::string marked;
    KvTarnPanelColorLine markedColors(0);
    if (blockLine) {
        marked = text;
        markedColors = colors ? *colors : KvTarnPanelColorLine(m_Panel.LineWidth);
    }
    // BlockRow writes the marks into the copies and so leaves the panel itself unchanged. If it
    // reports nothing to mark, the row is drawn from the original text and colours.
    if (blockLine && BlockRow(line, marked, markedColors))
        renderer.DrawCells(row, marked, firstColumn, m_Panel.LineWidth - 1, &markedColors);
    else
        renderer.DrawCells(row, text, firstColumn, m_Panel.LineWidth - 1, colors);
    // The layers go from back to front: background cells, then the objects over them, then the
    // mark at the panel's edge.
    DrawObjects(painter, firstColumn, line, visibleColumns, row);
    int cell = 0;
    const std::string mark = PanelEdgeMark(firstColumn + 1, m_Panel.LineWidth, cell);
    const int cw = renderer.CellWidth;
    const int x = row.left() + cw * cell;
    // With a clip that ends to the left of the mark, the mark and the fill behind it are skipped,
    // which keeps repaints of single objects short.
    const bool markInPart = !painter.hasClipping() || painter.clipBoundingRect().toAlignedRect().right() >= x;
    if (x < row.right() && markInPart) {
        painter.setBrush(Editor->MarginColor);
        painter.setPen(QPen(Editor->EditorColor, 1));
        renderer.DrawCells(QRect(x, row.top(), cw * PanelEdgeMarkCells, row.height()), mark + " ", 0,
                           PanelEdgeMarkCells - 1, nullptr);
        const int rest = x + cw * PanelEdgeMarkCells;
        if (rest <= row.right())
            painter.fillRect(QRect(rest, row.top(), row.right() - rest + 1, row.height()), Editor->EditorColor);
    }
    return true;
}

void TKvPanelForm::DrawObjects(QPainter& painter, int firstColumn, int line, int visibleColumns, const QRect& row) {
    TKvPanelRect cells{firstColumn, line - 1, firstColumn + visibleColumns, line};
    // Only the objects in the part being painted are formatted.
    if (painter.hasClipping()) {
        const QRect clip = painter.clipBoundingRect().toAlignedRect();
        const int cw = std::max(1, Editor->CellWidth());
        // Narrows the columns to the clip. With 8 pixel cells, first column 10 and a clip over
        // pixels 20 to 39, the left end is 10 + 2 = 12 and the right end is 10 + 4 + 1 = 15, one
        // past the last column, so columns 12 to 14 remain.
        cells.Left = std::max(cells.Left, firstColumn + (clip.left() - row.left()) / cw);
        cells.Right = std::min(cells.Right, firstColumn + (clip.right() - row.left()) / cw + 1);
    }
    const bool iec = DataViewsIsIecProject();
    KvSemiGraphRenderer renderer;
    renderer.Attach(&painter);
    for (int i = 0; i < m_Panel.Objects.GetCount(); ++i) {
        const TKvPanelObject* o = m_Panel.Objects[i];
        if (!Meets(o->Rect, cells))
            continue;
        // Starting colours for an object; PanelObjectShownText receives them by reference and may
        // replace them.
        std::uint32_t fg = PanelSilver, bg = PanelBlack;
        const TKvPanelObject& shown = ShownCopy(*o);
        int start = 0;
        // The text is cut to the visible columns. start is the cell within the row where the
        // remaining part begins, and an empty result means that no character of the object is in
        // view.
        const std::string text = CutPanelObjectText(PanelObjectShownText(shown, m_ForegroundMode, iec, fg, bg),
                                                    o->Rect.Left, firstColumn, visibleColumns, start);
        if (text.empty())
            continue;
        const int length = static_cast<int>(text.size());
        painter.setBrush(platform::ToQColor(bg));
        painter.setPen(QPen(platform::ToQColor(fg), 1));
        renderer.DrawCells(QRect(row.left() + renderer.CellWidth * start, row.top(), renderer.CellWidth * length,
                                 row.height()),
                           text, 0, length - 1, nullptr);
    }
}

// ---- messages ----

bool TKvPanelForm::HandleMessage(TMessage& message) {
    // True means that the message is dealt with; WndProc passes the rest to the base class.
    // Queries answer through message.Result with this window's handle, which tells the sender
    // which window replied, or through a std::string whose address is in WParam.
    switch (message.Msg) {
    case panelmsg::BuildEnd:
    case panelmsg::ProjectOpened:
        if (!m_Clipboard)
            UpdateObjects();
        return true;
    case panelmsg::ShowClipboard:
        if (m_Clipboard)
            ShowIdeWindow(this);
        return true;
    case panelmsg::PassDone:
        // Changes that waited for the loop are applied first, then orphans are removed without
        // waiting. The snapshots come last, so they are taken from the updated object list.
        m_Changes.TakePassEnd();
        RemoveOrphans(false);
        if (message.WParam) {
            TakeSnapshots();
            RefreshObjects(true);
        }
        return true;
    case panelmsg::CloseAll:
        // A non-zero WParam discards the changes: with the modified mark gone, the close that
        // follows has nothing to ask about.
        if (message.WParam)
            Document().SetModified(false);
        if (!m_Clipboard)
            close();
        return true;
    case panelmsg::CanCloseAll:
        // The handle in Result names the window that objects to closing; when saving succeeded or
        // was not needed, Result stays as it came.
        if (!SaveWithQuestion(message.WParam != 0))
            message.Result = LRESULT(Handle());
        return true;
    case panelmsg::Save:
        message.Result = SaveWithQuestion(message.WParam != 0) ? 1 : 0;
        return true;
    case panelmsg::SaveAll:
        SaveWithQuestion(false);
        return true;
    case panelmsg::SaveAs:
        if (!m_Clipboard && AskSaveAs())
            Document().Save();
        return true;
    case panelmsg::Print:
        return true;
    case panelmsg::Find:
        ShowFindDialog();
        return true;
    case panelmsg::SearchAgain:
        FindAgain();
        return true;
    case panelmsg::GoToLine:
        GoToLine();
        return true;
    case panelmsg::HintText:
        SetHintText(message.WParam ? reinterpret_cast<const char*>(message.WParam) : "");
        return true;
    case panelmsg::FileName:
        if (message.WParam)
            *reinterpret_cast<std::string*>(message.WParam) = Document().GetFileName();
        return true;
    case panelmsg::ExpressionAtCaret:
        if (const TKvPanelObject* o = ObjectAtCaret(); o && message.WParam) {
            *reinterpret_cast<std::string*>(message.WParam) = o->Expression;
            message.Result = LRESULT(Handle());
        }
        return true;
    case panelmsg::GlobalModif:
        KvPanelEditorDocument::GlobalModif = message.WParam != 0;
        return true;
    case panelmsg::EditorSettings:
        Editor->CopyGlobalsToLocals(true);
        return true;
    case panelmsg::DoubleClickEnd: {
        const int line = static_cast<int>((message.WParam >> 16) & 0xFFFF);
        const int column = static_cast<int>(message.WParam & 0xFFFF);
        if (message.LParam > 0 && line >= 1 && column >= 1) {
            Editor->SetLeftColumn(static_cast<int>(message.LParam));
            SetCaret(line, column);
        }
        // Done even when the position was refused, otherwise the editor would stay without
        // repainting.
        Editor->setUpdatesEnabled(true);
        return true;
    }
    case panelmsg::DebugOff:
        if (!m_Clipboard)
            SetDebug(false);
        return true;
    case panelmsg::DebugOn:
        if (!m_Clipboard)
            SetDebug(true);
        return true;
    case panelmsg::IsModified:
        if (!m_Clipboard && Document().IsModified())
            message.Result = LRESULT(Handle());
        return true;
    case panelmsg::GoToPosition:
        if (message.WParam >= 1 && message.LParam >= 1)
            SetCaret(static_cast<int>(message.WParam), static_cast<int>(message.LParam));
        return true;
    case panelmsg::FindFile:
        if (!m_Clipboard && message.WParam &&
            strcasecmp(reinterpret_cast<const char*>(message.WParam), Document().GetFileName().c_str()) == 0)
            message.Result = LRESULT(Handle());
        return true;
    case panelmsg::CheckFile: {
        // Reloading replaces the objects: under the loop's lock.
        auto reloaded = std::make_shared<bool>(false);
        const bool ask = message.WParam != 0;
        // The step may run after this case has returned, so the result lives in a shared_ptr and
        // not in a local variable. The handle is reported only if the step ran right away and the
        // file was really read again.
        if (m_Changes.Apply([this, ask, reloaded] {
                *reloaded = Document().CheckModifTime(false, ask);
                // A file read again is not offered for conversion a second time.
                m_OfferConversion = false;
                if (*reloaded) {
                    DragObject = nullptr;
                    m_Shown.clear();
                }
            }) &&
            *reloaded)
            message.Result = LRESULT(Handle());
        return true;
    }
    case panelmsg::Cut:
    case panelmsg::CutAlt:
        CutBlock();
        return true;
    case panelmsg::Copy:
    case panelmsg::CopyAlt:
        CopyBlock();
        return true;
    case panelmsg::Paste:
    case panelmsg::PasteAlt:
        PasteBlock();
        return true;
    case panelmsg::Delete:
        DeleteBlock();
        return true;
    case panelmsg::SelectAll:
        SelectAll();
        return true;
    case panelmsg::SetModified:
        Document().SetModified(message.WParam != 0);
        ShowStatus(Editor->CaretLine(), Editor->CaretColumn());
        return true;
    default:
        return false;
    }
}

// Messages known to the panel stop in HandleMessage; the base class sees only the others.
void TKvPanelForm::WndProc(TMessage& message) {
    if (HandleMessage(message))
        return;
    TxDockForm::WndProc(message);
}

void TKvPanelForm::closeEvent(QCloseEvent* event) {
    // The clipboard panel is only hidden; 33824 shows it again.
    if (m_Clipboard) {
        TxDockForm::closeEvent(event);
        return;
    }
    // A refused save or a cancelled question keeps the window open. A window whose name was
    // refused holds no file, so it closes without asking.
    if (!m_NameRefused && !SaveWithQuestion(true)) {
        event->ignore();
        return;
    }
    const std::string name = Document().GetFileName();
    SendMessageToAllForms(Handle(), WM_KV_FILE_CLOSED, reinterpret_cast<WPARAM>(name.c_str()), 0);
    TxDockForm::closeEvent(event);
    // The window is still inside its own event handler, so it is not deleted here but once control
    // is back in the event loop. The other windows have been told about the closed file before
    // that.
    deleteLater();
}
