/*
 * Shows banks of watches in a docked grid, where a watch fills one or more rows and one bank is
 * current. Rows are not stored: WatchOfRow finds the watch by adding up visible rows, so code that
 * changes the rows calls RebuildGrid. SelectBank sets the combo box index, and BankChanged then
 * stops the old bank and starts the new one. Work on watches that a communication pass may be
 * using goes through m_Changes.Apply, and what has to wait is taken up at PassDone. Outside events
 * enter through m_TarnSink and WndProc.
 */
#include "TKvWatch2Form.h"

#include "dataviews/TKvWatch2Banks.h"
#include "dataviews/TKvWatch2Object.h"
#include "kvutils/KvBroadcast.h"
#include "kvutils/KvMessageBox.h"
#include "kvutils/KvMsgTable.h"
#include "kvutils/controls/TxComboBox.h"
#include "platform/vcl/FileDialogs.h"
#include "platform/vcl/QtKeys.h"
#include "platform/synedit/TSynEdit.h"
#include "platform/vcl/WindowLayer.h"
#include "plccomm/TPlcClass.h"
#include "plccomm/TPlcCommThread.h"
#include "shell/KvFileDialogs.h"
#include "shell/windows/IKvShellMainWindow.h"
#include "shell/windows/KvIdeAccessors.h"
#include "shell/windows/TKvEnterTextDlg.h"
#include "shell/windows/TKvMainForm.h"
#include "shell/windows/TMainForm.h"
#include "KvFormShortCuts.h"
#include "KvWatch2GridParts.h"
#include "TKvWatch2EditDlg.h"
#include "TKvWatch2Grid.h"

#include <QActionGroup>
#include <QApplication>
#include <QFontDialog>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QPainter>
#include <QScrollBar>
#include <QStaticText>
#include <QStandardItemModel>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>
#include <cstring>

namespace {

QString Text(int id) { return QString::fromStdString(GetMsgStr(id)); }
// A hint's short part: the text before "|".
QString ShortHint(int id) { return Text(id).section('|', 0, 0); }

constexpr BYTE kBankFileType = 30;
// Smallest section widths in pixels, indexed by header section: 0 context mark, 1 name, 2 type, 3
// value, 4 preset. Code that sets widths by hand has to apply them itself, as SetHeaderWidths
// does.
constexpr int kSectionMinimum[5] = {14, 10, 10, 10, 60};

// The pictures of a row by its kind bits, in drawing order.
std::vector<int> IconsOfKind(unsigned attributes) {
    std::vector<int> icons;
    if (attributes & 0x0008)
        icons.push_back(13);
    // Bits 8 to 10 form one number and bits 0 to 1 another, and each number gives at most one
    // picture. For example 0x0109 has bit 3 set, 1 in the upper field and 1 in the lower one,
    // which gives the pictures 13, 3 and 6. Picture 9 needs bit 2, a lower field of 0 and an upper
    // field outside 1 to 4. A number added here also has to be added to the list in the
    // constructor that fills m_IecIcons.
    const unsigned cls = (attributes >> 8) & 7;
    if (cls == 1)
        icons.push_back(3);
    else if (cls == 2)
        icons.push_back(18);
    else if (cls == 3)
        icons.push_back(1);
    const unsigned io = attributes & 3;
    if (io == 1)
        icons.push_back(6);
    else if (io == 2)
        icons.push_back(8);
    else if (io == 3)
        icons.push_back(7);
    else if ((attributes & 4) && (cls < 1 || cls > 4))
        icons.push_back(9);
    if (attributes & 0x0010)
        icons.push_back(12);
    return icons;
}

// A tool button's picture: a glyph drawn in the button text's colour.
QIcon GlyphIcon(const QString& glyph, const QColor& color) {
    QPixmap pixmap(16, 16);
    // A new QPixmap has undefined pixels, so it is made transparent before the glyph is drawn.
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    QFont font = p.font();
    font.setPixelSize(14);
    font.setBold(true);
    p.setFont(font);
    p.setPen(color);
    p.drawText(QRect(0, 0, 16, 16), Qt::AlignCenter, glyph);
    return QIcon(pixmap);
}

// Set at the end of the constructor and cleared in the destructor if it still points to that form,
// so GetTheWatch2Form returns null when there is none.
TKvWatch2Form* g_Form = nullptr;

} // namespace

TKvWatch2Form* GetTheWatch2Form() { return g_Form; }

// The order of construction matters. The widgets come first, then BuildMenus, which creates the
// bank combo box and the actions. The event sink is filled in before it is advised. ResetBanks
// comes late because it selects a bank, and that runs BankChanged, which needs the grid, the
// header, the actions and the combo box.
TKvWatch2Form::TKvWatch2Form(QWidget* parent) : TxDockForm(parent) {
    ImageListIndex = 71;
    setObjectName("KvWatch2Form");

    auto* client = new QWidget(this);
    auto* column = new QVBoxLayout(client);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    m_pToolBar = new QToolBar(client);
    m_pToolBar->setObjectName("ToolBar");
    m_pToolBar->setIconSize(QSize(16, 16));
    m_pToolBar->setToolButtonStyle(Qt::ToolButtonIconOnly);
    column->addWidget(m_pToolBar);

    m_pPanel = new QWidget(client);
    m_pPanel->setObjectName("Panel");
    auto* inPanel = new QVBoxLayout(m_pPanel);
    inPanel->setContentsMargins(0, 0, 0, 0);
    inPanel->setSpacing(0);
    m_pHeaderModel = new QStandardItemModel(0, 5, this);
    m_pHeader = new QHeaderView(Qt::Horizontal, m_pPanel);
    m_pHeader->setObjectName("HdrCtrl");
    m_pHeader->setModel(m_pHeaderModel);
    m_pHeader->setSectionsClickable(false);
    m_pHeader->setSectionsMovable(false);
    m_pHeader->setHighlightSections(false);
    m_pHeader->setMinimumSectionSize(10);
    m_pHeader->setStretchLastSection(false);
    m_pHeader->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    m_pHeader->setSectionResizeMode(QHeaderView::Interactive);
    m_pHeader->setSectionResizeMode(0, QHeaderView::Fixed);
    m_pHeader->resizeSection(0, 14);
    // The last section is made far wider than the window, so the preset column reaches the right
    // edge at any window width. This is also why SetHeaderWidths and the saved settings leave it
    // out.
    m_pHeader->resizeSection(4, 10000);
    m_pHeader->setFixedHeight(m_pHeader->fontMetrics().height() + 6);
    SetHeaderWidths(120, 60, 200);
    inPanel->addWidget(m_pHeader);
    m_pGrid = new TKvWatch2Grid(m_pPanel);
    inPanel->addWidget(m_pGrid, 1);
    m_pBottom = new QWidget(m_pPanel);
    m_pBottom->setObjectName("BottomSubP");
    auto* bottom = new QHBoxLayout(m_pBottom);
    bottom->setContentsMargins(0, 0, 0, 0);
    bottom->setSpacing(0);
    m_pHScroll = new QScrollBar(Qt::Horizontal, m_pBottom);
    m_pHScroll->setObjectName("HScrollBar");
    // The bar counts characters of the row text, not pixels: its value goes to
    // ScrollWatch2RowText. A plain step therefore moves one character and a page five.
    m_pHScroll->setRange(0, 999);
    m_pHScroll->setPageStep(5);
    m_pHScroll->setSingleStep(1);
    bottom->addWidget(m_pHScroll, 1);
    m_pBottomRight = new QWidget(m_pBottom);
    m_pBottomRight->setObjectName("BottomSubRightP");
    // Filler as wide as the vertical scroll bar of the grid, so that the horizontal bar ends where
    // the cells end. ShowCorner decides when it is shown.
    m_pBottomRight->setFixedWidth(m_pGrid->verticalScrollBar()->sizeHint().width());
    bottom->addWidget(m_pBottomRight);
    inPanel->addWidget(m_pBottom);
    column->addWidget(m_pPanel, 1);
    setCentralWidget(client);

    BuildMenus();

    // The grid itself handles rows and input; what a row means is answered by these callbacks.
    m_pGrid->OnDrawCell = [this](QPainter& p, int row, const QRect& r, bool focused, bool selected) {
        DrawCell(p, row, r, focused, selected);
    };
    m_pGrid->OnMouseDown = [this](Qt::MouseButton button, const QPoint& at) { GridMouseDown(button, at); };
    m_pGrid->OnDoubleClick = [this] { EditWatchAtRow(-1); };
    m_pGrid->OnKey = [this](QKeyEvent* e) { return GridKey(e); };
    m_pGrid->OnRowChanged = [this] { UpdateActions(-1); };
    // A name dropped on the grid is added quietly, without the dialog.
    m_pGrid->OnDropName = [this](const std::string& name) { EditWatch(true, name, 0, true); };
    connect(m_pHScroll, &QScrollBar::valueChanged, this, [this] { m_pGrid->viewport()->update(); });
    // ClampSection may resize the section again, which raises this signal a second time; that ends
    // there, because the width then equals the minimum. A new width of the value section sends the
    // text back to its start.
    connect(m_pHeader, &QHeaderView::sectionResized, this, [this](int section, int, int) {
        ClampSection(section);
        if (section == 3)
            m_pHScroll->setValue(m_pHScroll->minimum());
        m_pGrid->viewport()->update();
    });

    OnShortCut = [this](TWMKey& message, bool& handled) { ShortCut(message, handled); };

    m_TarnSink.HolderControl = this;
    m_TarnSink.Use_TarnProject = true;
    m_TarnSink.Use_TarnDesktop = true;
    m_TarnSink.Use_TarnDock = true;
    m_TarnSink.Use_CommunicationState = true;
    m_TarnSink.Use_TextEditorAction = true;
    m_TarnSink.On_Project_ProjectOpened = [this](tagEnumCpmType) { ProjectOpened(); };
    m_TarnSink.On_CommunicationState_OnOff = [this](bool on, tagKvBasicPlcInfo*) { SetCommunication(on); };
    m_TarnSink.On_CommunicationState_Changed = [this](bool on, tagKvBasicPlcInfo*) { SetCommunication(on); };
    // Docking changes connect or disconnect the watches of the current bank but leave their
    // registration alone.
    m_TarnSink.On_Dock_DockChange = [this](bool visible) { ActivateBank(visible, false); };
    m_TarnSink.On_Dock_GetForm = [this](TForm*& form) { form = this; };
    m_TarnSink.On_Desktop_Save = [this](KvOFStream& out) { SaveDesktopSection(out); };
    m_TarnSink.On_Desktop_Load = [this](SectionFileTokenizer& in) { LoadDesktopSection(in); };
    // Walks up from the editor widget to the nearest form and asks the editor owner for the file
    // of that form. Without a valid editor or a file the stored name becomes empty, which disables
    // Bind. The bank may change only when a file was found.
    m_TarnSink.On_CurrentTextEditorChanged = [this](TSynEdit* editor, bool valid) {
        std::string file;
        if (valid && editor)
            for (QWidget* w = static_cast<QWidget*>(editor); w; w = w->parentWidget())
                if (TCustomForm* form = TCustomForm::OfWidget(w)) {
                    TMainForm* main = GetMainForm();
                    ULONG line = 0, handle = 0;
                    if (main && main->Owners().editor)
                        main->Owners().editor->EditorWindowState(form->Handle(), file, line, handle);
                    break;
                }
        m_CurrentEditorFile = file;
        if (!file.empty())
            CurrentEditorChanged(file);
    };
    // Advise comes after the handlers are set, so an event cannot meet a half-filled sink. The
    // server was given a pointer to m_TarnSink, so the destructor drops the server before anything
    // else.
    m_pSinkServer = std::make_unique<TKvTarnSinkServer>(&m_TarnSink);
    m_pSinkServer->Advise();

    // Drawn once and kept, since the cells ask for these pictures at each repaint. The list covers
    // the numbers that IconsOfKind can return.
    for (int picture : {1, 3, 6, 7, 8, 9, 12, 13, 18})
        m_IecIcons[picture] = DrawWatch2KindIcon(picture, 12);

    g_Form = this;
    IdeWindows().watch2 = this;
    ResetBanks(false);
    Localize();
    ApplyRowHeight();
    setToolTip(windowTitle());
}

TKvWatch2Form::~TKvWatch2Form() {
    // Dropping the server first stops sink events from reaching a form that is being taken down.
    m_pSinkServer.reset();
    if (IdeWindows().watch2 == this)
        IdeWindows().watch2 = nullptr;
    if (g_Form == this)
        g_Form = nullptr;
    // What still waits is applied now when the loop lets us; what is left goes with the window.
    ActivateBank(false, true);
    m_Changes.TakePassEnd();
    // The bank list is reached through GetTheWatch2Banks and is not a member of this form, so it
    // has to be emptied here. The second TakePassEnd gives this last removal its chance to be
    // applied.
    RetireAllBanks();
    m_Changes.TakePassEnd();
}

QAction* TKvWatch2Form::MakeAction(const char* name, const QKeySequence& key) {
    return MakeNamedAction(this, m_Actions, name, key);
}

QAction* TKvWatch2Form::Action(const std::string& name) const { return FindNamedAction(m_Actions, name); }

void TKvWatch2Form::BuildMenus() {
    // Creates the named actions first, then connects them, then places them in the tool bar and
    // the menus, which share the same action objects. The name is the key for Action(), so
    // Localize, UpdateActions and the settings code depend on its spelling. The actions get their
    // texts in Localize.
    QAction* add = MakeAction("AddWatch_Action", Qt::Key_Insert);
    QAction* edit = MakeAction("EditWatch_Action", Qt::Key_Return);
    QAction* remove = MakeAction("DeleteWatch_Action", Qt::Key_Delete);
    QAction* up = MakeAction("MoveUp_Action", Qt::CTRL | Qt::Key_Up);
    QAction* down = MakeAction("MoveDown_Action", Qt::CTRL | Qt::Key_Down);
    QAction* modify = MakeAction("ModifyValue_Action", Qt::CTRL | Qt::Key_Return);
    QAction* collapse = MakeAction("LM_CollapseAll");
    QAction* autoSize = MakeAction("LM_AutoSizeNameAndValue");
    autoSize->setCheckable(true);
    QAction* align = MakeAction("LM_AlignNumbers");
    align->setCheckable(true);
    align->setChecked(true);
    QAction* showError = MakeAction("LM_ShowOperAnalyseError");
    showError->setCheckable(true);
    QAction* setContext = MakeAction("LM_SetAllContext");
    QAction* clearContext = MakeAction("LM_ClearAllContext");
    QAction* font = MakeAction("LM_Font");
    QAction* showToolbar = MakeAction("LM_ShowToolbar");
    showToolbar->setCheckable(true);
    showToolbar->setChecked(true);
    QAction* toolbarShow = MakeAction("Toolbar_LM_Show");
    toolbarShow->setCheckable(true);
    toolbarShow->setChecked(true);
    QAction* asPointer = MakeAction("GoToMemoryAsPointer_Action", Qt::CTRL | Qt::Key_M);
    QAction* asIndex = MakeAction("GoToMemoryAsIndex_Action", Qt::CTRL | Qt::Key_I);
    QAction* newBank = MakeAction("NewBank_Action");
    QAction* cloneBank = MakeAction("CloneBank_Action");
    QAction* renameBank = MakeAction("RenameBank_Action");
    QAction* removeBank = MakeAction("RemoveBank_Action");
    QAction* loadBank = MakeAction("LoadBank_Action");
    QAction* previous = MakeAction("PreviousBank_Action", Qt::CTRL | Qt::Key_0);
    QAction* bind = MakeAction("Bind_Action");
    QAction* unbind = MakeAction("Unbind_Action");
    QAction* bound = MakeAction("LM_BindedFile");

    auto* formatGroup = new QActionGroup(this);
    for (const KvFormatMenuItem& item : kFormatMenuItems) {
        QAction* a = MakeAction(item.Name, item.Command == KvFormatCommand::Default ? QKeySequence(Qt::CTRL | Qt::Key_E)
                                                                                     : QKeySequence());
        a->setCheckable(true);
        formatGroup->addAction(a);
        // Connected to triggered, which setChecked does not raise. UpdateFormatChecks can
        // therefore move the check mark without applying a format to the row.
        connect(a, &QAction::triggered, this, [this, c = item.Command] { ApplyFormat(c); });
    }

    connect(add, &QAction::triggered, this, [this] { AddWatch(""); });
    connect(edit, &QAction::triggered, this, [this] { EditWatchAtRow(-1); });
    connect(remove, &QAction::triggered, this, [this] { DeleteCurrentWatch(); });
    connect(up, &QAction::triggered, this, [this] { MoveCurrentWatch(true); });
    connect(down, &QAction::triggered, this, [this] { MoveCurrentWatch(false); });
    connect(modify, &QAction::triggered, this, [this] { ModifyValue(); });
    connect(collapse, &QAction::triggered, this, [this] { CollapseAll(CollapseMode::Collapse); });
    // Turning the option on sizes the columns at once through RebuildGrid. Turning it off leaves
    // the widths as they are.
    connect(autoSize, &QAction::triggered, this, [this](bool on) {
        if (on)
            RebuildGrid();
    });
    // Both options go to every watch of the bank as its display options.
    for (QAction* option : {align, showError})
        connect(option, &QAction::triggered, this, [this] {
            if (TKvWatch2Collection* bank = CurrentBank())
                for (int i = 0; i < bank->GetCount(); ++i)
                    ApplyDisplayOptions(*(*bank)[i]);
            m_pGrid->viewport()->update();
        });
    auto setAllContext = [this](bool on) {
        TKvWatch2Collection* bank = CurrentBank();
        if (!bank)
            return;
        // The registry sorts by the flag: the objects leave it before the change and come back after.
        for (int i = 0; i < bank->GetCount(); ++i) {
            TKvWatch2Object& w = *(*bank)[i];
            // A watch whose area byte has its top bit set does not get the flag, even when it is
            // switched on for the whole bank. EditWatch keeps the same rule for new watches.
            const bool wanted = on && !(static_cast<unsigned char>(w.m_Area) & 0x80);
            if (w.GetContextFlag() != wanted) {
                // Remembers whether the watch was registered, so that changing the flag does not
                // register one that was not.
                const bool registered = w.GetCommObject().IsRegistered();
                w.GetCommObject().SetRegistered(false);
                w.SetContextFlag(wanted);
                if (registered)
                    w.GetCommObject().SetRegistered(true);
            }
        }
        m_pGrid->viewport()->update();
    };
    connect(setContext, &QAction::triggered, this, [setAllContext] { setAllContext(true); });
    connect(clearContext, &QAction::triggered, this, [setAllContext] { setAllContext(false); });
    connect(font, &QAction::triggered, this, [this] {
        bool ok = false;
        const QFont chosen = QFontDialog::getFont(&ok, m_pGrid->font(), this);
        if (!ok)
            return;
        m_pGrid->setFont(chosen);
        // Must follow setFont: drawing uses the font height, the metrics and the laid-out texts
        // kept by this form, and ApplyRowHeight renews them along with the row height.
        ApplyRowHeight();
        // Runs the PassDone branch of WndProc at once, which takes up waiting changes and
        // repaints.
        Perform(watchmsg::PassDone);
    });
    for (QAction* a : {showToolbar, toolbarShow})
        connect(a, &QAction::triggered, this, [this] {
            // Two actions stand for the same switch, one in the list menu and one in the menu of
            // the tool bar. Both marks are taken from the tool bar itself, so they agree whichever
            // was used.
            m_pToolBar->setVisible(!m_pToolBar->isVisible());
            Action("LM_ShowToolbar")->setChecked(m_pToolBar->isVisible());
            Action("Toolbar_LM_Show")->setChecked(m_pToolBar->isVisible());
            UpdateActions(-1);
        });
    connect(asPointer, &QAction::triggered, this, [this] { GoToMemoryAsPointer(); });
    connect(asIndex, &QAction::triggered, this, [this] { GoToMemoryAsIndex(); });
    connect(newBank, &QAction::triggered, this, [this] { NewBank(false); });
    connect(cloneBank, &QAction::triggered, this, [this] { CloneBank(); });
    connect(renameBank, &QAction::triggered, this, [this] { RenameBank(); });
    connect(removeBank, &QAction::triggered, this, [this] { RemoveBank(); });
    connect(loadBank, &QAction::triggered, this, [this] { LoadBanks(); });
    connect(previous, &QAction::triggered, this, [this] { PreviousBank(); });
    connect(bind, &QAction::triggered, this, [this] { Bind(); });
    connect(unbind, &QAction::triggered, this, [this] { Unbind(); });
    connect(bound, &QAction::triggered, this, [this] { ShowBoundFile(); });

    // Tool bar.
    m_pPrevBankTB = new QToolButton(m_pToolBar);
    m_pPrevBankTB->setObjectName("PrevBankTB");
    m_pPrevBankTB->setDefaultAction(previous);
    m_pPrevBankTB->setArrowType(Qt::LeftArrow);
    m_pPrevBankTB->setToolButtonStyle(Qt::ToolButtonIconOnly);
    m_pToolBar->addWidget(m_pPrevBankTB);
    auto* sub = new QWidget(m_pToolBar);
    sub->setObjectName("ToolSubP");
    auto* subRow = new QHBoxLayout(sub);
    subRow->setContentsMargins(2, 0, 2, 0);
    subRow->setSpacing(2);
    m_pBankCB = new TxComboBox(sub);
    m_pBankCB->setObjectName("BankCB");
    m_pBankCB->setMinimumWidth(110);
    m_pBankCB->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    m_pBankCB->setFocusPolicy(Qt::ClickFocus);
    m_pShortCutPanel = new QLabel(sub);
    m_pShortCutPanel->setObjectName("ShortCutPanel");
    m_pShortCutPanel->setFixedWidth(18);
    m_pShortCutPanel->setAlignment(Qt::AlignCenter);
    m_pShortCutPanel->setFrameShape(QFrame::StyledPanel);
    subRow->addWidget(m_pBankCB);
    subRow->addWidget(m_pShortCutPanel);
    m_pToolBar->addWidget(sub);
    m_pToolBar->addSeparator();
    const QColor ink = palette().color(QPalette::ButtonText);
    const std::pair<QAction*, QString> glyphs[] = {{add, "+"},
                                                   {edit, QString::fromUtf8("\xE2\x80\xA6")},
                                                   {remove, QString::fromUtf8("\xE2\x88\x92")},
                                                   {up, QString::fromUtf8("\xE2\x86\x91")},
                                                   {down, QString::fromUtf8("\xE2\x86\x93")},
                                                   {Action("Format_Default_Action"), "D"}};
    for (const auto& [action, glyph] : glyphs) {
        action->setIcon(GlyphIcon(glyph, ink));
        action->setIconVisibleInMenu(false);
    }
    for (QAction* a : {add, edit, remove, up, down})
        m_pToolBar->addAction(a);
    m_pToolBar->addSeparator();
    m_pToolBar->addAction(Action("Format_Default_Action"));
    m_pGotoMemoryTB = new QToolButton(m_pToolBar);
    m_pGotoMemoryTB->setObjectName("GotoMemoryTB");
    m_pGotoMemoryMenu = new QMenu(m_pGotoMemoryTB);
    m_pGotoMemoryMenu->addAction(asPointer);
    m_pGotoMemoryMenu->addAction(asIndex);
    m_pGotoMemoryTB->setMenu(m_pGotoMemoryMenu);
    m_pGotoMemoryTB->setPopupMode(QToolButton::MenuButtonPopup);
    m_pGotoMemoryTB->setToolButtonStyle(Qt::ToolButtonTextOnly);
    connect(m_pGotoMemoryTB, &QToolButton::clicked, this, [this] { GoToMemory(); });
    m_pToolBar->addWidget(m_pGotoMemoryTB);
    // Changes of the selected item arrive in BankChanged whether the user or the program made
    // them. QComboBox raises activated for user choices only, and the connection below passes
    // those on to SetTxItemIndex, the call SelectBank uses too.
    m_pBankCB->OnItemChanged = [this](QObject*) { BankChanged(); };
    connect(m_pBankCB, &QComboBox::activated, this, [this](int index) { m_pBankCB->SetTxItemIndex(index); });
    m_pToolbarMenu = new QMenu(this);
    m_pToolbarMenu->setObjectName("ToolbarPopupMenu");
    m_pToolbarMenu->addAction(toolbarShow);
    m_pToolBar->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(m_pToolBar, &QWidget::customContextMenuRequested, this, [this](const QPoint& at) {
        Action("Toolbar_LM_Show")->setChecked(m_pToolBar->isVisible());
        m_pToolbarMenu->popup(m_pToolBar->mapToGlobal(at));
    });

    // Format menus.
    m_pFormatMenu = new QMenu(this);
    m_pFormatMenu->setObjectName("FormatPopupMenu");
    m_pFormatSubMenu = new QMenu(this);
    m_pFormatSubMenu->setObjectName("LM_Format");
    for (const KvFormatMenuItem& item : kFormatMenuItems) {
        m_pFormatMenu->addAction(Action(item.Name));
        m_pFormatSubMenu->addAction(Action(item.Name));
    }
    m_pFormatMenu->setDefaultAction(Action("Format_Default_Action"));
    m_pFormatMenu->addSeparator();
    m_pFormatMenu->addAction(modify);
    // The check marks depend on the row in m_FormatTarget, so they are set as either menu opens.
    connect(m_pFormatMenu, &QMenu::aboutToShow, this, [this] { UpdateFormatChecks(); });
    connect(m_pFormatSubMenu, &QMenu::aboutToShow, this, [this] { UpdateFormatChecks(); });

    // The list menu.
    m_pListMenu = new QMenu(this);
    m_pListMenu->setObjectName("ListViewPopupMenu");
    for (QAction* a : {add, edit, remove, up, down})
        m_pListMenu->addAction(a);
    m_pListMenu->addSeparator();
    m_pListMenu->addAction(modify);
    m_pListMenu->addMenu(m_pFormatSubMenu);
    m_pListMenu->addSeparator();
    m_pListMenu->addAction(collapse);
    m_pListMenu->addSeparator();
    m_pBankMenu = m_pListMenu->addMenu("");
    m_pBankMenu->setObjectName("LM_BankControl");
    for (QAction* a : {newBank, cloneBank, renameBank, removeBank, loadBank, previous})
        m_pBankMenu->addAction(a);
    m_pSelectBankMenu = m_pListMenu->addMenu("");
    m_pSelectBankMenu->setObjectName("LM_SelectBank");
    m_pHotKeyMenu = m_pListMenu->addMenu("");
    m_pHotKeyMenu->setObjectName("LM_SetShortCut");
    auto* hotKeys = new QActionGroup(this);
    for (int digit = 1; digit <= 9; ++digit) {
        QAction* a = m_pHotKeyMenu->addAction(QString::number(digit));
        a->setObjectName(QString("LM_SetShortCut%1").arg(digit));
        a->setCheckable(true);
        a->setShortcut(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key(Qt::Key_0 + digit)));
        // Widget context ties this key to the menu itself. While the focus is in the grid,
        // ShortCut handles Ctrl+Shift+digit.
        a->setShortcutContext(Qt::WidgetShortcut);
        hotKeys->addAction(a);
        connect(a, &QAction::triggered, this, [this, a] {
            // RebuildBankMenus may have put a bank name behind the digit, so only the first
            // character counts: "3  Pump" gives 3. A leading "&" marks a mnemonic in Qt and is
            // removed before that.
            QString caption = a->text();
            if (caption.startsWith('&'))
                caption.remove(0, 1);
            const int digit = caption.left(1).toInt();
            if (digit >= 1 && digit <= 9)
                AssignHotKey(digit);
        });
    }
    m_pBindingMenu = m_pListMenu->addMenu("");
    m_pBindingMenu->setObjectName("LM_Binding");
    m_pBindingMenu->setToolTipsVisible(true);
    for (QAction* a : {bind, unbind, bound})
        m_pBindingMenu->addAction(a);
    m_pListMenu->addSeparator();
    m_pSettingsMenu = m_pListMenu->addMenu("");
    m_pSettingsMenu->setObjectName("LM_Settings");
    for (QAction* a : {autoSize, align, showError, setContext, clearContext, font, showToolbar})
        m_pSettingsMenu->addAction(a);
    m_pListMenu->addSeparator();
    m_pListMenu->addAction(asPointer);
    m_pListMenu->addAction(asIndex);
    connect(m_pListMenu, &QMenu::aboutToShow, this, [this] {
        // The list menu is brought up to date each time it opens: bank names and hot keys, the
        // bound file in the tool tips, and what is enabled. Bind needs a file in the current
        // editor; Unbind and the bound file entry need a bank that has one.
        RebuildBankMenus();
        const TKvWatch2Collection* bank = CurrentBank();
        const QString file = bank ? QString::fromStdString(bank->BoundFile) : QString();
        const bool boundNow = bank && !bank->BoundFile.empty();
        Action("Bind_Action")->setToolTip(ShortHint(7254) + file);
        Action("Unbind_Action")->setToolTip(ShortHint(7256) + file);
        Action("LM_BindedFile")->setToolTip(ShortHint(7258) + file);
        m_pBindingMenu->menuAction()->setToolTip(file);
        Action("Bind_Action")->setEnabled(!m_CurrentEditorFile.empty());
        Action("Unbind_Action")->setEnabled(boundNow);
        Action("LM_BindedFile")->setEnabled(boundNow);
        Action("LM_ShowToolbar")->setChecked(m_pToolBar->isVisible());
        UpdateActions(-1);
    });
}

void TKvWatch2Form::Localize() {
    setWindowTitle(Text(7200));
    // A 0 stands for a section without a caption, here the narrow one with the context mark.
    const int headers[5] = {0, 7206, 7207, 7208, 7209};
    for (int i = 0; i < 5; ++i)
        m_pHeaderModel->setHeaderData(i, Qt::Horizontal, headers[i] ? Text(headers[i]) : QString());
    struct Caption {
        const char* Name;
        int Text, Hint;
    };
    // Message numbers for text and hint, by action name. A hint of 0 leaves the tool tip unset by
    // this table, and a name without an action is skipped.
    const Caption captions[] = {
        {"AddWatch_Action", 7212, 7213},      {"EditWatch_Action", 7210, 7211},
        {"DeleteWatch_Action", 7214, 7215},   {"MoveUp_Action", 7216, 7201},
        {"MoveDown_Action", 7217, 7202},      {"ModifyValue_Action", 7218, 7219},
        {"LM_CollapseAll", 7203, 7204},       {"LM_AutoSizeNameAndValue", 7220, 0},
        {"LM_AlignNumbers", 7221, 0},         {"LM_ShowOperAnalyseError", 7222, 0},
        {"LM_SetAllContext", 7223, 0},        {"LM_ClearAllContext", 7224, 0},
        {"LM_Font", 7225, 0},                 {"LM_ShowToolbar", 7264, 0},
        {"Toolbar_LM_Show", 7264, 0},         {"GoToMemoryAsPointer_Action", 7269, 0},
        {"GoToMemoryAsIndex_Action", 7270, 0}, {"NewBank_Action", 7227, 7228},
        {"CloneBank_Action", 7229, 7230},     {"RenameBank_Action", 7231, 7232},
        {"RemoveBank_Action", 7233, 7234},    {"LoadBank_Action", 7235, 7236},
        {"PreviousBank_Action", 7239, 7205},  {"Bind_Action", 7253, 0},
        {"Unbind_Action", 7255, 0},           {"LM_BindedFile", 7257, 0},
    };
    for (const Caption& c : captions)
        if (QAction* a = Action(c.Name)) {
            a->setText(Text(c.Text));
            if (c.Hint)
                a->setToolTip(ShortHint(c.Hint));
        }
    for (const KvFormatMenuItem& item : kFormatMenuItems)
        Action(item.Name)->setText(Text(item.Caption));
    Action("Format_Default_Action")->setToolTip(Text(6517));
    m_pFormatSubMenu->setTitle(Text(6504));
    m_pBankMenu->setTitle(Text(7226));
    m_pSelectBankMenu->setTitle(Text(7237));
    m_pHotKeyMenu->setTitle(Text(7249));
    m_pSettingsMenu->setTitle(Text(7238));
    m_pBindingMenu->setTitle(Text(7252));
    m_pBankCB->setToolTip(Text(7245));
    m_pGotoMemoryTB->setText(Text(7268));
    m_pGotoMemoryTB->setToolTip(Text(7267));
    // Kept as strings because ValueText may need them for each row at each repaint.
    m_IndexErrorText = GetMsgStr(7265);
    m_TableErrorText = GetMsgStr(7266);
    KvSymbolAnalyser::LoadErrorTexts();
}

// ---- Rows

TKvWatch2Collection* TKvWatch2Form::CurrentBank() const {
    // Null whenever the index is outside the list, as with -1 while banks are being reset, removed
    // or loaded. Callers have to test the result.
    TKvWatch2Banks& banks = GetTheWatch2Banks();
    if (m_nCurrentBank < 0 || m_nCurrentBank >= banks.GetCount())
        return nullptr;
    return banks[m_nCurrentBank];
}

TKvWatch2Object* TKvWatch2Form::WatchOfRow(int row, int* visibleRow) const {
    // Turns a grid row into a watch and, through visibleRow, the row within that watch. With
    // watches of 1, 3 and 1 visible rows, grid row 2 becomes 1 after the first watch, and since 1
    // is less than 3 it is row 1 of the second. Row 5 lies behind the last watch and gives null,
    // as the blank end row does. On null visibleRow is left as it was.
    TKvWatch2Collection* bank = CurrentBank();
    if (row < 0 || !bank)
        return nullptr;
    for (int i = 0; i < bank->GetCount(); ++i) {
        TKvWatch2Object* w = (*bank)[i];
        if (row < w->GetVisibleRows()) {
            if (visibleRow)
                *visibleRow = row;
            return w;
        }
        row -= w->GetVisibleRows();
    }
    return nullptr;
}

int TKvWatch2Form::WatchIndexOfRow(int row) const {
    // Gives -1 for the blank row, for a row outside the grid and when no bank is current.
    TKvWatch2Object* w = WatchOfRow(row);
    TKvWatch2Collection* bank = CurrentBank();
    return w && bank ? bank->IndexOf(w) : -1;
}

std::string TKvWatch2Form::GetCurrentRowName() const {
    int visible = 0;
    TKvWatch2Object* w = WatchOfRow(m_pGrid->Row(), &visible);
    return w ? w->GetRowName(visible) : std::string();
}

bool TKvWatch2Form::CommConnected() const {
    // The flag from the communication events is the quick answer. Without it the thread of the
    // current PLC is asked, and a missing PLC or thread counts as not connected.
    if (m_bCommOn)
        return true;
    TPlcClass* plc = DataViewsCurrentPlc();
    TPlcCommThread* thread = plc ? plc->GetCommThread() : nullptr;
    return thread && thread->HasServer();
}

std::string TKvWatch2Form::RowText(int row, int size) const {
    int visible = 0;
    TKvWatch2Object* w = WatchOfRow(row, &visible);
    if (!w)
        return {};
    char buffer[1024];
    // The clamp keeps the size within 1 and the buffer length, so the terminator written at size -
    // 1 lands inside the buffer for any argument.
    size = std::clamp(size, 1, int(sizeof buffer));
    // Data is put into the text only while connected and when the watch has both a value and a
    // buffer; otherwise the watch is asked for its text without data.
    const bool data = CommConnected() && w->HasValue() && w->HasDataBuffer();
    w->GetValueText(buffer, size, data, visible);
    buffer[size - 1] = '\0';
    return buffer;
}

std::string TKvWatch2Form::ValueColumnText(int row) const {
    TKvWatch2Object* w = WatchOfRow(row);
    if (!w)
        return {};
    // Goes the same way as DrawCell, scrolling included, so the result is what the value column
    // shows.
    return ValueText(*w, SplitWatch2RowText(ScrollWatch2RowText(RowText(row), m_pHScroll->value())));
}

std::string TKvWatch2Form::ValueText(const TKvWatch2Object& w, const KvWatch2RowParts& parts) const {
    if (w.m_Error != 0 || !w.HasAddressError())
        return parts.Value;
    if (!Action("LM_ShowOperAnalyseError")->isChecked())
        return "???";
    return w.m_Area == 'T' ? m_TableErrorText : m_IndexErrorText;
}

int TKvWatch2Form::TreeUnit() const { return Watch2TreeUnit(m_nFontHeight); }

const QPixmap& TKvWatch2Form::IecIcon(int picture) const {
    // An unknown picture gives an empty pixmap with width 0, so callers can draw it and add its
    // width without a test. It is static because a reference is returned.
    static const QPixmap none;
    auto it = m_IecIcons.find(picture);
    return it == m_IecIcons.end() ? none : it->second;
}

void TKvWatch2Form::ApplyDisplayOptions(TKvWatch2Object& watch) const {
    // The menu option says "align", the watch asks for "free format", hence the negation.
    watch.SetFreeNumberFormat(!Action("LM_AlignNumbers")->isChecked());
    watch.SetShowAnalysisError(Action("LM_ShowOperAnalyseError")->isChecked());
}

// ---- Adding, editing, deleting

void TKvWatch2Form::AddWatch(const std::string& text) {
    // The query is sent for its result, the handle of the window that answered; the word itself is
    // not used. The dialog needs the handle to find the source file and line. Without a main
    // window it stays 0.
    HWND answering = 0;
    if (HWND main = ShellMainWindowHandle()) {
        std::string word;
        answering = HWND(platform::GetWindowLayer().SendMessage(main, watchmsg::TextAtCursor,
                                                                reinterpret_cast<WPARAM>(&word), 0));
    }
    EditWatch(true, text, answering, false);
}

void TKvWatch2Form::EditWatchAtRow(int row) {
    // A negative row means the current one. EditWatch works on the current row of the grid, so
    // another row has to be selected first.
    if (row < 0)
        row = m_pGrid->Row();
    if (WatchOfRow(row)) {
        m_pGrid->SetRow(row);
        EditWatch(false, "", 0, false);
    }
}

// Adds a watch or replaces the one in the current row. With quiet set no dialog is shown and the
// text is taken as it stands. Otherwise the dialog is filled from the defaults or from the
// existing watch. An edit does not alter the old object: a new one takes its place and the old one
// is retired, since it may still be registered. Without a current row an edit becomes an add.
void TKvWatch2Form::EditWatch(bool add, const std::string& text, HWND answering, bool quiet) {
    TKvWatch2Collection* bank = CurrentBank();
    if (!bank)
        return;
    if (m_pGrid->Row() < 0)
        add = true;
    std::unique_ptr<TKvWatch2EditDlg> dialog;
    int editedIndex = -1;
    if (!quiet) {
        dialog = std::make_unique<TKvWatch2EditDlg>(parentWidget() ? parentWidget() : this);
        dialog->SetNames(m_NameHistory);
        dialog->AnsweringWindow = answering;
        if (add) {
            std::string name = text;
            dialog->SetName(name);
            dialog->SetItemCount(m_nDefaultItemCount);
            dialog->SetContext(m_bDefaultContext);
            dialog->PresetValue.clear();
        } else {
            TKvWatch2Object* w = WatchOfRow(m_pGrid->Row());
            if (!w)
                return;
            editedIndex = bank->IndexOf(w);
            dialog->SetItemCount(w->GetItemCount());
            dialog->SetName(w->GetExpression());
            dialog->SetContext(w->GetContextFlag());
            dialog->PresetValue = w->GetPresetValue();
        }
        if (dialog->RunModal() != mrOk)
            return;
        // The dialog may have run long: the bank may have gone meanwhile.
        bank = CurrentBank();
        if (!bank)
            return;
        // The selection may have moved as well, so the index is looked up anew. If no watch is in
        // the row any more, the entry is added instead of being lost.
        if (!add) {
            TKvWatch2Object* w = WatchOfRow(m_pGrid->Row());
            editedIndex = w ? bank->IndexOf(w) : -1;
            if (editedIndex < 0)
                add = true;
        }
    }
    TKvWatch2Object* watch = nullptr;
    if (dialog) {
        const std::string name = dialog->GetName();
        // The preset value has no field in the dialog and just passes through it: an edited watch
        // keeps its preset, an added one starts with an empty one.
        watch = new TKvWatch2Object(name.c_str(), 0, dialog->GetItemCount(), dialog->PresetValue,
                                    dialog->GetContext());
        m_bDefaultContext = dialog->GetContext();
        // The next add starts with these defaults. The count is read back from the watch, so it is
        // the number the object really holds.
        m_nDefaultItemCount = watch->GetItemCount();
    } else {
        watch = new TKvWatch2Object(text.c_str(), 1);
    }
    // A watch that is not valid is still kept in the bank, so the user can see and correct it. The
    // message box appears only when the option for analysis errors is on; its text is 12300 plus
    // the error number, so error 4 shows message 12304.
    if (watch->IsValid()) {
        if (static_cast<unsigned char>(watch->m_Area) & 0x80)
            watch->SetContextFlag(false);
        watch->PrepareData();
    } else if (watch->m_Error != 0 && Action("LM_ShowOperAnalyseError")->isChecked()) {
        ShowMessageBoxStr(Handle(), GetMsgStr(12300 + int(watch->m_Error)), MB_OK | MB_ICONERROR);
    }
    ApplyDisplayOptions(*watch);
    if (add) {
        bank->Add(watch);
    } else {
        TKvWatch2Object* old = (*bank)[editedIndex];
        // RemoveAt takes the object out of the list without deleting it, because RetireWatch still
        // uses it. Inserting at the same index keeps the place of the watch.
        bank->RemoveAt(editedIndex);
        RetireWatch(old);
        bank->InsertAt(editedIndex, watch);
    }
    m_Changes.Apply([this, watch] { ActivateWatch(*watch, true, true); });
    RebuildGrid();
    ShowIdeWindow(this);
    // Posted rather than called, so the focus is set after the current handling is finished.
    // WndProc then gives it to the grid if the window is visible.
    platform::GetWindowLayer().PostMessage(Handle(), watchmsg::ShowAndFocus, 0, 0);
    if (dialog) {
        const std::string name = dialog->GetName();
        // Newest first and without duplicates: an expression entered again moves to the front.
        // With more than 16 names the oldest drop off the end.
        m_NameHistory.erase(std::remove(m_NameHistory.begin(), m_NameHistory.end(), name), m_NameHistory.end());
        m_NameHistory.insert(m_NameHistory.begin(), name);
        if (m_NameHistory.size() > 16)
            m_NameHistory.resize(16);
    }
}

// Takes ownership of a watch that the caller has already removed from its bank. The caller must
// not use the pointer afterwards.
void TKvWatch2Form::RetireWatch(TKvWatch2Object* watch) {
    // Out of the grid now; it stays registered until its removal is applied under the lock.
    m_Changes.Apply([this, w = std::shared_ptr<TKvWatch2Object>(watch)]() mutable {
        ActivateWatch(*w, false, true);
        // Frees the watch inside the applied change, after it has left the registry, instead of
        // whenever the closure happens to be destroyed.
        w.reset();
    });
}

// Empties the bank list at once but leaves freeing the banks to m_Changes, since their watches may
// still be in use. Pointers to banks or watches taken before the call must not be kept.
void TKvWatch2Form::RetireAllBanks() {
    TKvWatch2Banks& banks = GetTheWatch2Banks();
    std::vector<std::shared_ptr<TKvWatch2Collection>> gone;
    while (banks.GetCount() > 0) {
        gone.emplace_back(banks[0]);
        banks.RemoveAt(0);
    }
    banks.SetCurrentIndex(-1);
    if (!gone.empty())
        m_Changes.Apply([gone]() mutable { gone.clear(); });
}

void TKvWatch2Form::DeleteCurrentWatch() {
    TKvWatch2Collection* bank = CurrentBank();
    const int index = WatchIndexOfRow(m_pGrid->Row());
    if (!bank || index < 0)
        return;
    TKvWatch2Object* watch = (*bank)[index];
    // Out of the bank before it is retired, so the rebuilt grid no longer counts its rows even if
    // the removal itself has to wait.
    bank->RemoveAt(index);
    RetireWatch(watch);
    RebuildGrid();
}

void TKvWatch2Form::MoveCurrentWatch(bool up) {
    TKvWatch2Collection* bank = CurrentBank();
    const int index = WatchIndexOfRow(m_pGrid->Row());
    if (!bank || index < 0)
        return;
    // The first watch cannot go up and the last cannot go down; the same limits enable the two
    // actions in UpdateActions.
    if (up ? index < 1 : index >= bank->GetCount() - 1)
        return;
    const int row = m_pGrid->Row();
    TKvWatch2Object* watch = (*bank)[index];
    bank->RemoveAt(index);
    // The target index holds for the list after the removal. In A, B, C moving A down leaves B, C
    // and inserts at 1, which gives B, A, C.
    bank->InsertAt(up ? index - 1 : index + 1, watch);
    RebuildGrid();
    m_pGrid->SetRow(up ? row - 1 : row + 1);
}

// Switching on connects first, because the address error is tested after that, and only a watch
// without one is registered. The result says whether the watch is usable. With registration false
// just the connection changes, as when the window is shown or hidden. Callers in this form run it
// inside m_Changes.Apply.
bool TKvWatch2Form::ActivateWatch(TKvWatch2Object& watch, bool on, bool registration) {
    if (on) {
        watch.Connect(true);
        if (!watch.HasAddressError() && registration)
            watch.GetCommObject().SetRegistered(true);
        return !watch.HasAddressError();
    }
    watch.Connect(false);
    if (registration)
        watch.GetCommObject().SetRegistered(false);
    return true;
}

void TKvWatch2Form::ActivateBank(bool on, bool registration) {
    TKvWatch2Collection* bank = CurrentBank();
    if (!bank || bank->GetCount() == 0)
        return;
    // The watches are collected now, not when the change is applied. BankChanged switches to
    // another bank right after this call, and a waiting change that asked for the current bank
    // would then act on the wrong one.
    std::vector<TKvWatch2Object*> watches;
    for (int i = 0; i < bank->GetCount(); ++i)
        watches.push_back((*bank)[i]);
    m_Changes.Apply([this, watches, on, registration] {
        for (TKvWatch2Object* w : watches)
            ActivateWatch(*w, on, registration);
    });
}

// Covers the watches of all banks, not just the current one, because a build or a project change
// updates them all. RestoreRowStates is the counterpart and belongs after the updates.
void TKvWatch2Form::SaveRowStates() {
    TKvWatch2Banks& banks = GetTheWatch2Banks();
    for (int b = 0; b < banks.GetCount(); ++b)
        for (int i = 0; i < banks[b]->GetCount(); ++i)
            (*banks[b])[i]->SaveRowFormats();
}

void TKvWatch2Form::RestoreRowStates() {
    TKvWatch2Banks& banks = GetTheWatch2Banks();
    for (int b = 0; b < banks.GetCount(); ++b)
        for (int i = 0; i < banks[b]->GetCount(); ++i)
            (*banks[b])[i]->RestoreRowFormats();
}

void TKvWatch2Form::RefreshWatches() {
    TKvWatch2Collection* bank = CurrentBank();
    if (!bank)
        return;
    std::vector<TKvWatch2Object*> watches;
    for (int i = 0; i < bank->GetCount(); ++i)
        watches.push_back((*bank)[i]);
    const int rows = m_pGrid->RowCount();
    const int remembered = WatchIndexOfRow(m_pGrid->Row());
    // The whole refresh is one change: formats saved, watches updated and activated, formats
    // restored. Nothing else can come between these steps, and the formats survive an update that
    // builds the rows anew.
    m_Changes.Apply([this, watches, rows, remembered] {
        SaveRowStates();
        for (TKvWatch2Object* w : watches) {
            w->Update();
            ActivateWatch(*w, true, true);
        }
        RestoreRowStates();
        // Starts at 1 for the blank row at the end, as in RebuildGrid. If the count is what it was
        // before, the row count and the selection are not touched.
        int visible = 1;
        if (TKvWatch2Collection* b = CurrentBank())
            for (int i = 0; i < b->GetCount(); ++i)
                visible += (*b)[i]->GetVisibleRows();
        if (visible != rows) {
            m_pGrid->SetRowCount(visible);
            m_pGrid->SetRow(std::max(0, remembered));
        }
        m_pGrid->viewport()->update();
    });
}

void TKvWatch2Form::ApplyRowHeight() {
    const int ppi = m_pGrid->logicalDpiY();
    QFontInfo info(m_pGrid->font());
    // What drawing measures with, kept for every repaint.
    m_nFontHeight = info.pixelSize();
    m_GridMetrics = QFontMetrics(m_pGrid->font());
    // The kept layouts were made with the old font and would be drawn at the old size.
    m_LaidOut.Clear();
    // Falls back to 9 points when the font reports no positive size. The height is the text height
    // plus a sixth of it plus 1: at 96 dots per inch and 9 points that is 12 + 2 + 1 = 15 pixels.
    const int size = info.pointSize() > 0 ? info.pointSize() : 9;
    m_pGrid->SetDefaultRowHeight(ppi * size / 72 + ppi * size / 432 + 1);
}

void TKvWatch2Form::SetHeaderWidths(int name, int type, int value) {
    // Sets the three sections the user can adjust, none below its minimum. Section 0 is fixed and
    // section 4 takes the rest.
    m_pHeader->resizeSection(1, std::max(kSectionMinimum[1], name));
    m_pHeader->resizeSection(2, std::max(kSectionMinimum[2], type));
    m_pHeader->resizeSection(3, std::max(kSectionMinimum[3], value));
}

void TKvWatch2Form::ClampSection(int section) {
    // Section 0 has a fixed width and needs no check. The resize below calls this method again
    // through the header signal, where the width already fits.
    if (section < 1 || section > 4)
        return;
    if (m_pHeader->sectionSize(section) < kSectionMinimum[section])
        m_pHeader->resizeSection(section, kSectionMinimum[section]);
}

void TKvWatch2Form::ShowCorner() {
    // The filler is needed only when the rows do not fit: 20 rows of 15 pixels need 300, so a grid
    // 200 pixels high shows it.
    m_pBottomRight->setVisible(m_pGrid->height() < m_pGrid->DefaultRowHeight() * m_pGrid->RowCount());
}

// Brings the grid in line with the current bank: display options, row count, column widths if the
// option is on, selection, scroll position and actions. It has to run after each change that adds,
// removes, opens or closes rows, since other methods work from the grid's row numbers.
void TKvWatch2Form::RebuildGrid() {
    const QFontMetrics header(m_pHeader->font());
    const QFontMetrics grid(m_pGrid->font());
    // The captions set the lower limit, so an automatic width does not cut off a heading.
    int name = header.horizontalAdvance(Text(7206));
    int type = header.horizontalAdvance(Text(7207));
    int preset = kSectionMinimum[4];
    const int u = TreeUnit();
    const int iconWidth = IecIcon(1).width();
    int rows = 0;
    if (TKvWatch2Collection* bank = CurrentBank())
        for (int i = 0; i < bank->GetCount(); ++i) {
            TKvWatch2Object& w = *(*bank)[i];
            ApplyDisplayOptions(w);
            for (int v = 0; v < w.GetVisibleRows(); ++v) {
                char buffer[1023];
                // Asks for the text without data, since only name and type are measured. The
                // widths therefore do not jump with the values being read.
                w.GetValueText(buffer, sizeof buffer, false, v);
                const KvWatch2RowParts parts = SplitWatch2RowText(buffer);
                // Matches the place where DrawCell starts the name of an expandable watch. With a
                // unit of 12 and a prefix of two characters it is 4 + 24 = 28 pixels.
                const int indent = w.IsExpandable() ? 4 + u * int(parts.Prefix.size()) : u + 2;
                if (parts.HasType)
                    type = std::max(type, grid.horizontalAdvance(QString::fromStdString(parts.Type)) + iconWidth + 4);
                name = std::max(name, indent + grid.horizontalAdvance(QString::fromStdString(parts.Name)) + 2);
            }
            preset = std::max(preset, header.horizontalAdvance(QString::fromStdString(w.GetPresetValue())));
            rows += w.GetVisibleRows();
        }
    const int oldRow = m_pGrid->Row();
    // One more row than the watches need: the blank row at the end has no watch, and WatchOfRow
    // gives null for it.
    m_pGrid->SetRowCount(rows + 1);
    ShowCorner();
    if (Action("LM_AutoSizeNameAndValue")->isChecked()) {
        const int width = m_pGrid->viewport()->width();
        const KvWatch2Widths w =
            AutoSizeWatch2Columns({name, type, preset}, m_pHeader->sectionPosition(1), width);
        m_pHeader->resizeSection(1, w.Name);
        m_pHeader->resizeSection(2, w.Type);
        // Read after sections 1 and 2 have their new widths, because these move the start of
        // section 3. The value gets what the preset leaves: 600 wide, start at 250 and preset 80
        // give 270.
        m_pHeader->resizeSection(3, std::max(kSectionMinimum[3], width - m_pHeader->sectionPosition(3) - w.Preset));
    }
    // The selection stays if its row still has a watch. Otherwise it is brought into the range up
    // to the blank row: with 3 rows left, an old row 5 becomes 3.
    m_pGrid->SetRow(WatchOfRow(oldRow) ? oldRow : std::min(std::max(0, oldRow), rows));
    // The target holds row numbers of the old grid. UpdateActions below works it out again for the
    // current row.
    m_FormatTarget = {};
    m_pHScroll->setValue(0);
    m_pGrid->viewport()->update();
    UpdateActions(-1);
}

// ---- Actions

void TKvWatch2Form::UpdateActions(int row) {
    // Sets what can be used for a row, a negative one meaning the current row. It is called after
    // changes of selection or banks and again just before a menu or a key uses an action, so the
    // enabled state can be relied on there.
    if (row < 0)
        row = m_pGrid->Row();
    TKvWatch2Collection* bank = CurrentBank();
    const int i = WatchIndexOfRow(m_pGrid->Row());
    const bool watches = bank && bank->GetCount() > 0;
    Action("MoveUp_Action")->setEnabled(i > 0);
    Action("MoveDown_Action")->setEnabled(bank && i >= 0 && i < bank->GetCount() - 1);
    for (const char* name : {"LM_CollapseAll", "LM_SetAllContext", "LM_ClearAllContext"})
        Action(name)->setEnabled(watches);
    // A command that needs a watch needs one in the row.
    const bool rowWatch = row >= 0 && watches && WatchOfRow(row);
    for (const char* name : {"EditWatch_Action", "DeleteWatch_Action", "ModifyValue_Action"})
        Action(name)->setEnabled(rowWatch);
    TKvWatch2Banks& banks = GetTheWatch2Banks();
    // New banks can be made only with a project directory; renaming needs just a current bank.
    const bool project = !GetCurrentPlcDir().empty();
    Action("NewBank_Action")->setEnabled(project);
    Action("CloneBank_Action")->setEnabled(project && bank);
    Action("RenameBank_Action")->setEnabled(bank != nullptr);
    // At least one bank always has to remain, so the last one cannot be removed; RemoveBank tests
    // this again.
    Action("RemoveBank_Action")->setEnabled(bank && banks.GetCount() >= 2);
    m_pSelectBankMenu->menuAction()->setEnabled(banks.GetCount() >= 2);
    // The remembered index must still exist and differ from the current bank, otherwise there is
    // nowhere to go back to.
    Action("PreviousBank_Action")
        ->setEnabled(banks.GetCount() >= 2 && m_nPreviousBank >= 0 && m_nPreviousBank < banks.GetCount() &&
                     m_nPreviousBank != m_nCurrentBank);
    m_pShortCutPanel->setText(bank && bank->HotKey >= 1 && bank->HotKey <= 9 ? QString::number(bank->HotKey)
                                                                             : QString());
    UpdateFormatActions(row);
}

void TKvWatch2Form::UpdateFormatActions(int row) {
    // Everything starts out disabled and without a target, so a blank row, or a row without an
    // item, ends in that state.
    m_FormatTarget = {};
    Action("Format_Default_Action")->setEnabled(false);
    m_pFormatSubMenu->menuAction()->setEnabled(false);
    KvFormatActions actions;
    int visible = 0;
    TKvWatch2Object* w = WatchOfRow(row, &visible);
    if (w) {
        int element = -1;
        const int item = w->VisibleRowToItem(visible, &element);
        if (item >= 0 && item < w->GetRowCount()) {
            actions = FormatActionsOfRow(w->GetRow(item), m_bCommOn, w->IsValid());
            if (actions.Target) {
                TKvWatch2Collection* bank = CurrentBank();
                // The target keeps the index of the watch, the row within the watch and the grid
                // row. ApplyFormat and UpdateFormatChecks find the item again from these numbers
                // instead of holding a pointer that may go stale.
                m_FormatTarget = {bank ? bank->IndexOf(w) : -1, visible, row};
            }
        }
    }
    for (const KvFormatMenuItem& item : kFormatMenuItems)
        Action(item.Name)->setEnabled(actions.Target && actions.IsEnabled(item.Command));
    Action("Format_Default_Action")->setEnabled(actions.Target);
    m_pFormatSubMenu->menuAction()->setEnabled(actions.Target);
    // The two memory commands do not depend on a format target; they follow their own flags for
    // the row.
    Action("GoToMemoryAsPointer_Action")->setEnabled(actions.IsEnabled(KvFormatCommand::AsPointer));
    Action("GoToMemoryAsIndex_Action")->setEnabled(actions.IsEnabled(KvFormatCommand::AsIndex));
    m_pGotoMemoryTB->setEnabled(actions.CanGoToMemory());
}

void TKvWatch2Form::UpdateFormatChecks() {
    // The marks are cleared first, so a row without a matching format shows none.
    for (const KvFormatMenuItem& item : kFormatMenuItems)
        Action(item.Name)->setChecked(false);
    TKvWatch2Object* w = WatchOfRow(m_FormatTarget.Row);
    if (!w || m_FormatTarget.Watch < 0)
        return;
    const int item = w->VisibleRowToItem(m_FormatTarget.VisibleRow);
    if (item < 0 || item >= w->GetRowCount())
        return;
    const KvFormatCommand checked = CheckedFormatOfRow(w->GetRow(item));
    for (const KvFormatMenuItem& f : kFormatMenuItems)
        if (f.Command == checked)
            Action(f.Name)->setChecked(true);
}

void TKvWatch2Form::ApplyFormat(KvFormatCommand command) {
    TKvWatch2Object* w = WatchOfRow(m_FormatTarget.Row);
    // The target was stored earlier, so the watch and the item are looked up again, and the
    // command does nothing if either has gone.
    if (!w || m_FormatTarget.Watch < 0)
        return;
    const int item = w->VisibleRowToItem(m_FormatTarget.VisibleRow);
    if (item < 0 || item >= w->GetRowCount())
        return;
    ApplyFormatToRow(w->GetRow(item), command);
    UpdateFormatChecks();
    m_pGrid->viewport()->update();
}

void TKvWatch2Form::CollapseAll(CollapseMode mode) {
    TKvWatch2Collection* bank = CurrentBank();
    if (!bank || bank->GetCount() == 0)
        return;
    bool changed = false;
    const KvCollapseMode how = mode == CollapseMode::Toggle   ? KvCollapseMode::Toggle
                               : mode == CollapseMode::Expand ? KvCollapseMode::Expand
                                                              : KvCollapseMode::Collapse;
    for (int i = 0; i < bank->GetCount(); ++i)
        changed = CollapseWatcher(*(*bank)[i], how) || changed;
    if (changed)
        RebuildGrid();
}

void TKvWatch2Form::ModifyValue() {
    const std::string name = GetCurrentRowName();
    // The message carries a pointer into the local string, so the name has to live until the query
    // has returned.
    if (!name.empty())
        QueryAllForms(Handle(), watchmsg::EvaluateModify, reinterpret_cast<WPARAM>(name.c_str()), 0, false);
}

void TKvWatch2Form::GoToMemory() {
    // The pointer command comes first when both are possible; with neither enabled the button does
    // nothing.
    if (Action("GoToMemoryAsPointer_Action")->isEnabled())
        GoToMemoryAsPointer();
    else if (Action("GoToMemoryAsIndex_Action")->isEnabled())
        GoToMemoryAsIndex();
}

void TKvWatch2Form::GoToMemoryAsIndex() { GoToMemoryOfExpression(GetCurrentRowName()); }

void TKvWatch2Form::GoToMemoryAsPointer() {
    // The address comes from the value as displayed, so a connection and a value that has been
    // read are both needed. GoToMemoryAsIndex needs only the name of the row.
    if (!CommConnected())
        return;
    const int row = m_pGrid->Row();
    int visible = 0;
    TKvWatch2Object* w = WatchOfRow(row, &visible);
    if (!w || !w->HasValue())
        return;
    const int item = w->VisibleRowToItem(visible);
    // Only rows with both low attribute bits set are taken as pointers, the case for which
    // IconsOfKind chooses picture 7.
    if (item < 0 || item >= w->GetRowCount() || (w->GetRow(item).Attributes & 3) != 3)
        return;
    GoToFirstMemoryWindow(PointerOperandOfRowText(RowText(row)));
}

// ---- Drawing

void TKvWatch2Form::DrawCell(QPainter& p, int row, const QRect& rect, bool focused, bool selected) {
    const QPalette& pal = m_pGrid->palette();
    // The background is painted before the watch is looked up, so the blank row at the end also
    // shows focus and selection.
    const QColor pen = FillWatch2Row(p, pal, rect, focused, selected);
    int visible = 0;
    TKvWatch2Object* w = WatchOfRow(row, &visible);
    if (!w)
        return;
    const std::string text = RowText(row);
    if (text.empty())
        return;
    const KvWatch2RowParts parts = SplitWatch2RowText(ScrollWatch2RowText(text, m_pHScroll->value()));
    const QFontMetrics& fm = m_GridMetrics;
    // Centres the text by its ascent and descent. With top 30, height 15, ascent 11 and descent 3
    // the baseline is 30 + 23 / 2 = 41.
    const int baseline = rect.top() + (rect.height() + fm.ascent() - fm.descent()) / 2;
    p.setPen(pen);
    // Each section's text from its left edge, clipped to the section and cut with an ellipsis. Texts are
    // laid out once and kept: most of them stand the same from pass to pass.
    auto drawText = [&](const QRect& area, int from, const QString& s) {
        m_LaidOut.Draw(p, m_pGrid->font(), fm, area, from, baseline, s);
    };
    // Takes position and width from the header at each repaint, so the cells follow the sections
    // while they are being dragged.
    auto span = [&](int section) {
        return QRect(m_pHeader->sectionViewportPosition(section), rect.top(), m_pHeader->sectionSize(section),
                     rect.height());
    };
    // Section 0: the context mark.
    if (visible == 0 && w->GetContextFlag())
        drawText(span(0), 2, "*");
    // Section 1: tree prefix and name.
    {
        const QRect area = span(1);
        int from = 0;
        if (w->IsExpandable()) {
            p.setClipRect(area);
            DrawWatch2TreePrefix(p, m_pGrid->palette(), m_nFontHeight, parts.Prefix, area, focused);
            // The tree drawing may have changed the pen, so it is set again for the name.
            p.setPen(pen);
            // The prefix takes one tree unit per character. The other branch leaves room for one
            // unit, so plain names line up near those of the first level.
            from = 2 + TreeUnit() * int(parts.Prefix.size()) + 2;
        } else {
            from = TreeUnit() + 4;
        }
        drawText(area, from, QString::fromStdString(parts.Name));
    }
    bool whole = false;
    if (parts.HasType) {
        // Section 2: kind icons and the type.
        QRect area = span(2);
        // A type that begins with "!" is a message rather than a type. It loses the mark, runs to
        // the right edge of the row and takes the place of value and preset.
        if (!parts.Type.empty() && parts.Type[0] == '!') {
            whole = true;
            area.setRight(rect.right());
        }
        int from = 2;
        int element = -1;
        const int item = w->VisibleRowToItem(visible, &element);
        if (item >= 0 && item < w->GetRowCount())
            for (int picture : IconsOfKind(w->GetRow(item).Attributes)) {
                const QPixmap& icon = IecIcon(picture);
                p.setClipRect(area);
                p.drawPixmap(area.left() + from, area.top() + (area.height() - icon.height()) / 2, icon);
                // Each picture moves the start of the type to the right by its own width; an
                // unknown picture has width 0 and leaves no gap.
                from += icon.width();
            }
        drawText(area, from + (from > 2 ? 2 : 0), QString::fromStdString(whole ? parts.Type.substr(1) : parts.Type));
    }
    if (parts.HasType && !whole) {
        // Section 3: the value or the error; section 4: the preset.
        drawText(span(3), 2, QString::fromStdString(ValueText(*w, parts)));
        // The preset belongs to the watch as a whole, so only its first row shows it, as with the
        // context mark.
        if (visible == 0)
            drawText(span(4), 2, QString::fromStdString(w->GetPresetValue()));
    }
    // The painter comes from the grid; the clip set for the last section must not stay behind in
    // it.
    p.setClipping(false);
}

char TKvWatch2Form::HitExpandBox(int x, int y) const {
    const int row = m_pGrid->RowAt(y);
    int visible = 0;
    TKvWatch2Object* w = WatchOfRow(row, &visible);
    // Returns the sign in the box that was hit, '+' or '-', or 0 for a miss, so the result can
    // also be used as a yes or no.
    if (!w || !w->IsExpandable())
        return 0;
    int element = -1;
    const int item = w->VisibleRowToItem(visible, &element);
    if (item < 0 || item >= w->GetRowCount())
        return 0;
    const std::string text = RowText(row);
    const KvWatch2RowParts parts = SplitWatch2RowText(text);
    const std::size_t box = parts.Prefix.find_first_of("+-");
    if (box == std::string::npos)
        return 0;
    KvWatch2BoxGeometry g;
    // The row counted from the first visible one gives the top edge: row 7 with top row 5 and
    // height 15 starts at 30.
    g.RowTop = (row - m_pGrid->TopRow()) * m_pGrid->DefaultRowHeight();
    g.RowHeight = m_pGrid->DefaultRowHeight();
    g.Section1Left = m_pHeader->sectionViewportPosition(1);
    g.Section1Right = g.Section1Left + m_pHeader->sectionSize(1);
    g.Unit = TreeUnit();
    // The place of the sign in the prefix is the depth of the box in the tree, counted from 0.
    g.Level = int(box);
    return HitsWatch2ExpandBox(g, x, y) ? parts.Prefix[box] : 0;
}

// ---- Mouse and keys

void TKvWatch2Form::GridMouseDown(Qt::MouseButton button, const QPoint& at) {
    // Comes first because it renews the format target, which decides below between the format menu
    // and the list menu.
    UpdateActions(-1);
    if (button == Qt::RightButton) {
        QMenu* menu = HasFormatTarget() ? m_pFormatMenu : m_pListMenu;
        menu->popup(m_pGrid->viewport()->mapToGlobal(at));
        return;
    }
    if (button != Qt::LeftButton)
        return;
    int visible = 0;
    TKvWatch2Object* w = WatchOfRow(m_pGrid->Row(), &visible);
    // ToggleExpand is called only for a hit on the box, and the grid is rebuilt only if it reports
    // a change. A click elsewhere in the row just selects.
    if (w && w->IsExpandable() && HitExpandBox(at.x(), at.y()) && w->ToggleExpand(visible))
        RebuildGrid();
}

bool TKvWatch2Form::GridKey(QKeyEvent* event) {
    // Returns true for a key that is used up here and false for one the grid should handle itself.
    const bool ctrl = event->modifiers() & Qt::ControlModifier;
    const bool keypad = event->modifiers() & Qt::KeypadModifier;
    const QString text = event->text();
    // On the keypad the three signs act on the whole bank. This test has to come before the next
    // one, because keypad keys produce the same text as the ones on the main keyboard.
    if (keypad && (event->key() == Qt::Key_Asterisk || event->key() == Qt::Key_Plus || event->key() == Qt::Key_Minus)) {
        CollapseAll(event->key() == Qt::Key_Asterisk ? CollapseMode::Toggle
                    : event->key() == Qt::Key_Plus   ? CollapseMode::Expand
                                                     : CollapseMode::Collapse);
        m_pGrid->viewport()->update();
        return true;
    }
    if (text == "*" || text == "+" || text == "-") {
        int visible = 0;
        TKvWatch2Object* w = WatchOfRow(m_pGrid->Row(), &visible);
        if (!w || !w->IsExpandable())
            return false;
        int element = -1;
        const int item = w->VisibleRowToItem(visible, &element);
        if (item >= 0 && item < w->GetRowCount()) {
            const bool expanded = w->GetRow(item).IsExpanded();
            // On the main keyboard "+" only opens, "-" only closes and "*" does either. A sign
            // that does not fit the state changes nothing, but the key still counts as used.
            const bool toggle = text == "*" || (text == "+" && !expanded) || (text == "-" && expanded);
            if (toggle && w->ToggleExpand(visible))
                RebuildGrid();
        }
        return true;
    }
    switch (event->key()) {
    case Qt::Key_Left:
    case Qt::Key_Right: {
        const int step = ctrl ? m_pHScroll->pageStep() : m_pHScroll->singleStep();
        m_pHScroll->setValue(m_pHScroll->value() + (event->key() == Qt::Key_Left ? -step : step));
        m_pGrid->viewport()->update();
        return true;
    }
    case Qt::Key_Home:
        // Without Ctrl, Home and End are left to the grid; with it they scroll the text sideways.
        if (!ctrl)
            return false;
        m_pHScroll->setValue(0);
        m_pGrid->viewport()->update();
        return true;
    case Qt::Key_End: {
        if (!ctrl)
            return false;
        const int length = int(RowText(m_pGrid->Row()).size());
        // Estimates how many characters fit the value section, using the width of an "M"; the
        // lower limit of 1 avoids a division by zero. With 200 pixels and 10 per character 20 fit,
        // so a text of 50 scrolls to 30.
        const int fit = m_pHeader->sectionSize(3) / std::max(1, QFontMetrics(m_pGrid->font()).horizontalAdvance('M'));
        m_pHScroll->setValue(std::max(m_pHScroll->minimum(), length - fit));
        m_pGrid->viewport()->update();
        return true;
    }
    default:
        return false;
    }
}

void TKvWatch2Form::ShortCut(TWMKey& message, bool& handled) {
    QWidget* focus = QApplication::focusWidget();
    const bool inGrid = focus && (focus == m_pGrid || m_pGrid->isAncestorOf(focus));
    // The keys count only while the focus is in the grid or a child of it. Elsewhere, for example
    // in the bank box, handled stays as it was.
    if (!inGrid)
        return;
    const bool ctrl = message.Shift & ssCtrl;
    const bool shift = message.Shift & ssShift;
    // The digits 1 to 9 are taken before the action table: Ctrl selects a bank, Ctrl+Shift assigns
    // the digit. Ctrl+0 is left out of the range and reaches the action for the previous bank
    // below.
    if (ctrl && message.CharCode >= '1' && message.CharCode <= '9' && !(message.Shift & ssAlt)) {
        const int digit = message.CharCode - '0';
        if (shift)
            AssignHotKey(digit);
        else
            SelectBankByHotKey(digit);
        handled = true;
        return;
    }
    for (const auto& [name, action] : m_Actions) {
        if (action->shortcut().isEmpty())
            continue;
        const TWMKey key = platform::KeyMessageOf(action->shortcut()[0]);
        if (key.CharCode != message.CharCode || key.Shift != message.Shift)
            continue;
        // The enabled state may be out of date, so it is renewed before it is tested. The key
        // counts as handled even if the action is disabled, so it does not go on to another
        // receiver.
        UpdateActions(-1);
        if (action->isEnabled())
            action->trigger();
        handled = true;
        return;
    }
}

// ---- Banks

void TKvWatch2Form::AddBankName(const std::string& name) { m_pBankCB->addItem(QString::fromStdString(name)); }

void TKvWatch2Form::RemoveBankName(int index) {
    // Removing an item can move the current index of the combo box. With the signals blocked, its
    // index signals do not pass for a choice of bank.
    QSignalBlocker block(m_pBankCB);
    m_pBankCB->removeItem(index);
}

// Leaves exactly one bank, named with the default text and "1", and selects it. With deactivate
// set, the watches of the current bank are first disconnected and taken out of the registry.
void TKvWatch2Form::ResetBanks(bool deactivate) {
    if (deactivate)
        ActivateBank(false, true);
    RetireAllBanks();
    TKvWatch2Banks& banks = GetTheWatch2Banks();
    banks.ResetToSingleBank(GetMsgStr(7244) + "1");
    {
        QSignalBlocker block(m_pBankCB);
        m_pBankCB->clear();
        m_pBankCB->addItem(QString::fromStdString(banks[0]->Name));
    }
    // The old numbers mean nothing in the new list. With -1 BankChanged finds no bank to stop, and
    // there is none to go back to.
    m_nCurrentBank = -1;
    m_nPreviousBank = -1;
    m_pBankCB->SetTxItemIndex(0);
    m_nPreviousBank = -1;
    RebuildGrid();
}

void TKvWatch2Form::SelectBank(int index) { m_pBankCB->SetTxItemIndex(index); }

void TKvWatch2Form::BankChanged() {
    // The order matters: the old bank is stopped while m_nCurrentBank still names it, then its
    // index is remembered, and only then does the new index take over. The grid is rebuilt before
    // the new watches are started.
    ActivateBank(false, true);
    m_nPreviousBank = m_nCurrentBank;
    m_nCurrentBank = m_pBankCB->currentIndex();
    GetTheWatch2Banks().SetCurrentIndex(m_nCurrentBank);
    if (TKvWatch2Collection* bank = CurrentBank())
        setToolTip(Text(7200) + " (" + QString::fromStdString(bank->Name) + ")");
    RebuildGrid();
    ActivateBank(true, true);
}

void TKvWatch2Form::NewBank(bool cloning) {
    TKvWatch2Banks& banks = GetTheWatch2Banks();
    TKvEnterTextDlg dialog(this);
    dialog.setWindowTitle(Text(cloning ? 7241 : 7240));
    dialog.SetLabel(GetMsgStr(7242));
    dialog.SetText(ProposeWatch2BankName(banks, GetMsgStr(7244)));
    if (dialog.ShowModal() != mrOk)
        return;
    // The cleaned name is used for both the bank and the combo box, so the two stay the same.
    const std::string name = CleanWatch2BankName(dialog.GetText());
    auto* bank = new TKvWatch2Collection(32, 32, name);
    bank->HotKey = banks.GetFreeHotKey();
    const int index = banks.Add(bank);
    m_pBankCB->addItem(QString::fromStdString(name));
    // The appended bank, even when an older one has the same name.
    SelectBank(index);
}

void TKvWatch2Form::CloneBank() {
    TKvWatch2Banks& banks = GetTheWatch2Banks();
    const int from = m_nCurrentBank;
    const int count = banks.GetCount();
    NewBank(true);
    // An unchanged count means that the name dialog was cancelled. Nothing may be copied then,
    // since the current bank is still the source.
    if (banks.GetCount() == count || from < 0 || from >= banks.GetCount())
        return;
    // NewBank has already selected and started the new bank while it was empty. It is stopped and
    // started again around the copying, so that the added watches are connected and registered
    // too.
    ActivateBank(false, true);
    TKvWatch2Collection* source = banks[from];
    TKvWatch2Collection* target = CurrentBank();
    if (target && target != source)
        for (int i = 0; i < source->GetCount(); ++i)
            target->Add(new TKvWatch2Object(*(*source)[i]));
    RebuildGrid();
    ActivateBank(true, true);
}

void TKvWatch2Form::RenameBank() {
    TKvWatch2Collection* bank = CurrentBank();
    if (!bank)
        return;
    TKvEnterTextDlg dialog(this);
    dialog.setWindowTitle(Text(7243));
    dialog.SetLabel(GetMsgStr(7242));
    dialog.SetText(bank->Name);
    if (dialog.ShowModal() != mrOk)
        return;
    bank->Name = CleanWatch2BankName(dialog.GetText());
    {
        QSignalBlocker block(m_pBankCB);
        // Inserts the new name before the old one and then removes the old one, which has moved up
        // by one: for bank 2 the insert is at 2 and the removal at 3. The blocked signals hide the
        // steps in between.
        m_pBankCB->insertItem(m_nCurrentBank, QString::fromStdString(bank->Name));
        m_pBankCB->removeItem(m_nCurrentBank + 1);
        m_pBankCB->setCurrentIndex(m_nCurrentBank);
    }
    // BankChanged stores the current bank as the previous one. Here both are the same bank, so the
    // real previous index is kept and put back.
    const int previous = m_nPreviousBank;
    SelectBank(m_nCurrentBank);
    m_nPreviousBank = previous;
}

void TKvWatch2Form::RemoveBank() {
    TKvWatch2Banks& banks = GetTheWatch2Banks();
    if (!CurrentBank() || banks.GetCount() < 2)
        return;
    ActivateBank(false, true);
    const int removed = m_nCurrentBank;
    TKvWatch2Collection* bank = banks[removed];
    banks.RemoveAt(removed);
    // The closure owns the bank and frees it when the change is applied. By then the stop
    // requested above has been handed to m_Changes as well.
    m_Changes.Apply([gone = std::shared_ptr<TKvWatch2Collection>(bank)]() mutable { gone.reset(); });
    RemoveBankName(removed);
    // Banks behind the removed one move down by one. With bank 1 removed, a previous bank 3
    // becomes 2, a previous bank 0 stays, and bank 1 itself becomes -1.
    int previous = m_nPreviousBank == removed ? -1 : m_nPreviousBank > removed ? m_nPreviousBank - 1 : m_nPreviousBank;
    // The bank that moves into the gap becomes current, or the new last one if the end was
    // removed: with index 3 of 4 removed, this is 2.
    const int current = std::min(removed, banks.GetCount() - 1);
    // The old index now belongs to another bank or to none. With -1 BankChanged does not stop a
    // bank that was not running, and the empty choice in the combo box makes the next one a real
    // change.
    m_nCurrentBank = -1;
    {
        QSignalBlocker block(m_pBankCB);
        m_pBankCB->setCurrentIndex(-1);
    }
    SelectBank(current);
    m_nPreviousBank = previous;
    UpdateActions(-1);
}

void TKvWatch2Form::LoadBanks() {
    const BYTE types[] = {kBankFileType};
    const std::string file =
        ExecuteOpenDialog(Handle(), types, GetMsgStr(7246), kBankFileType, GetCurrentPlcDir(), 1, "",
                          platform::ofHideReadOnly | platform::ofPathMustExist | platform::ofFileMustExist |
                              platform::ofEnableSizing);
    if (file.empty())
        return;
    // An overwritten bank goes with its watches: they leave the registry first, and the load itself
    // waits behind what still waits for the lock, which may hold them.
    ActivateBank(false, true);
    m_Changes.Apply([this, file] {
        TKvWatch2Banks& banks = GetTheWatch2Banks();
        KvWatch2BankFile::LoadBankFile(banks, file, true, this, Handle());
        // Loading can leave the current index outside the list; the last bank is then chosen.
        if (banks.GetCurrentIndex() < 0 || banks.GetCurrentIndex() >= banks.GetCount())
            banks.SetCurrentIndex(banks.GetCount() - 1);
        m_nCurrentBank = -1;
        // Selecting a bank calls m_Changes.Apply itself, so it waits for the next turn of the
        // event loop instead of running inside this change. The index is read again at that time.
        QTimer::singleShot(0, this, [this] { SelectBank(GetTheWatch2Banks().GetCurrentIndex()); });
    });
}

void TKvWatch2Form::PreviousBank() {
    // Renewing the state first lets the enabled flag serve as the range check for the index.
    // BankChanged then remembers the bank just left, so repeated use swaps between two banks.
    UpdateActions(-1);
    if (Action("PreviousBank_Action")->isEnabled())
        SelectBank(m_nPreviousBank);
}

void TKvWatch2Form::AssignHotKey(int digit) {
    TKvWatch2Banks& banks = GetTheWatch2Banks();
    TKvWatch2Collection* current = CurrentBank();
    if (!current)
        return;
    // A digit belongs to one bank at most, so it is taken from its present owner first. The
    // current bank has one key, so a new digit also gives up the old one.
    for (int i = 0; i < banks.GetCount(); ++i)
        if (banks[i]->HotKey == digit)
            banks[i]->HotKey = -1;
    current->HotKey = digit;
    UpdateActions(-1);
    RebuildBankMenus();
}

void TKvWatch2Form::SelectBankByHotKey(int digit) {
    TKvWatch2Banks& banks = GetTheWatch2Banks();
    for (int i = 0; i < banks.GetCount(); ++i)
        if (banks[i]->HotKey == digit) {
            SelectBank(i);
            return;
        }
}

void TKvWatch2Form::RebuildBankMenus() {
    TKvWatch2Banks& banks = GetTheWatch2Banks();
    // Builds the bank list anew and renews the captions of the nine hot key entries. Names, order,
    // hot keys and the current bank may all have changed since the last time.
    m_pSelectBankMenu->clear();
    auto* group = new QActionGroup(m_pSelectBankMenu);
    for (int i = 0; i < banks.GetCount(); ++i) {
        const TKvWatch2Collection* bank = banks[i];
        QAction* a = m_pSelectBankMenu->addAction(QString::fromStdString(bank->Name));
        a->setCheckable(true);
        a->setChecked(i == m_nCurrentBank);
        group->addAction(a);
        if (bank->HotKey >= 1 && bank->HotKey <= 9) {
            a->setShortcut(QKeySequence(Qt::CTRL | Qt::Key(Qt::Key_0 + bank->HotKey)));
            a->setShortcutContext(Qt::WidgetShortcut);
        }
        connect(a, &QAction::triggered, this, [this, a] {
            TKvWatch2Banks& list = GetTheWatch2Banks();
            // SelectByMenuCaption can move the current index of the list. It is put back here,
            // because BankChanged sets it itself as part of the full change.
            const int before = list.GetCurrentIndex();
            const int found = list.SelectByMenuCaption(a->text().toStdString());
            list.SetCurrentIndex(before);
            if (found >= 0)
                SelectBank(found);
        });
    }
    const QList<QAction*> items = m_pHotKeyMenu->actions();
    for (int digit = 1; digit <= 9 && digit <= items.size(); ++digit) {
        QAction* a = items[digit - 1];
        // Each entry falls back to its bare digit first, so a digit that has lost its bank no
        // longer shows the name.
        a->setText(QString::number(digit));
        a->setChecked(false);
    }
    for (int i = 0; i < banks.GetCount(); ++i) {
        const int key = banks[i]->HotKey;
        if (key >= 1 && key <= 9 && key <= items.size()) {
            // The digit has to stay at the front: the handler made in BuildMenus reads it back
            // from the caption.
            items[key - 1]->setText(QString::number(key) + "  " + QString::fromStdString(banks[i]->Name));
            if (i == m_nCurrentBank)
                items[key - 1]->setChecked(true);
        }
    }
}

void TKvWatch2Form::Bind() {
    TKvWatch2Collection* bank = CurrentBank();
    if (!bank || m_CurrentEditorFile.empty())
        return;
    TKvWatch2Banks& banks = GetTheWatch2Banks();
    // A file is bound to one bank at most, so CurrentEditorChanged has a clear choice. An older
    // binding is removed, and if it was this same bank the next line sets it again.
    const int other = banks.FindByBoundFile(m_CurrentEditorFile);
    if (other >= 0)
        banks[other]->BoundFile.clear();
    bank->BoundFile = m_CurrentEditorFile;
}

void TKvWatch2Form::Unbind() {
    if (TKvWatch2Collection* bank = CurrentBank())
        bank->BoundFile.clear();
}

void TKvWatch2Form::ShowBoundFile() {
    TKvWatch2Collection* bank = CurrentBank();
    if (bank && !bank->BoundFile.empty())
        QueryAllForms(Handle(), watchmsg::OpenFile, reinterpret_cast<WPARAM>(bank->BoundFile.c_str()), 0, false);
}

void TKvWatch2Form::CurrentEditorChanged(const std::string& fileName) {
    m_CurrentEditorFile = fileName;
    // Moving to an editor whose file is bound brings up its bank. A file without a binding, or one
    // bound to the current bank, changes nothing.
    const int index = GetTheWatch2Banks().FindByBoundFile(fileName);
    if (index >= 0 && index != m_nCurrentBank)
        SelectBank(index);
}

// ---- Events

void TKvWatch2Form::ProjectOpened() {
    if (TPlcClass* plc = DataViewsCurrentPlc())
        plc->UpdatePCNotepadCRC(true);
    TKvWatch2Banks& banks = GetTheWatch2Banks();
    // Takes over the index kept in the bank list. Current and previous are made equal, which
    // UpdateActions treats as having no previous bank.
    m_nCurrentBank = m_nPreviousBank = banks.GetCurrentIndex();
    ApplyRowHeight();
    RebuildGrid();
    ActivateBank(true, true);
    RebuildBankMenus();
}

void TKvWatch2Form::ProjectChanged() {
    // Disconnects the current bank without touching its registration, updates the watches of all
    // banks and then starts the current bank again. The registration is renewed at the end because
    // a watch may have gained a usable address through the update.
    ActivateBank(false, false);
    TKvWatch2Banks& banks = GetTheWatch2Banks();
    std::vector<TKvWatch2Object*> all;
    for (int b = 0; b < banks.GetCount(); ++b)
        for (int i = 0; i < banks[b]->GetCount(); ++i)
            all.push_back((*banks[b])[i]);
    m_Changes.Apply([all] {
        for (TKvWatch2Object* w : all)
            w->Update();
    });
    ActivateBank(true, true);
}

void TKvWatch2Form::SetCommunication(bool on) {
    // The flag is set first, since the format actions and the texts of the rows depend on it.
    m_bCommOn = on;
    UpdateFormatActions(m_pGrid->Row());
    if (on)
        RefreshWatches();
    else
        Perform(watchmsg::PassDone);
}

void TKvWatch2Form::SaveDesktopSection(KvOFStream& out) {
    KvWatch2WinSettings s;
    // The settings hold the sections 1 to 3 at the indexes 0 to 2; LoadDesktopSection adds the 1
    // back.
    for (int i = 0; i < 3; ++i)
        s.HeaderWidths[i] = m_pHeader->sectionSize(i + 1);
    const QFont font = m_pGrid->font();
    s.GridFont.Face = font.family().toStdString();
    s.GridFont.Size = QFontInfo(font).pointSize();
    // A negative height means the character height in pixels, as in Windows fonts. The loading
    // side uses the absolute value.
    s.GridFont.Height = -QFontInfo(font).pixelSize();
    s.GridFont.Pitch = font.fixedPitch() ? 1 : 0;
    const QColor color = m_pGrid->palette().color(QPalette::Text);
    // Red goes into the lowest byte, then green, then blue: red 255, green 128 and blue 0 give
    // 0x80FF. LoadDesktopSection takes the bytes apart in the same order.
    s.GridFont.Color = std::uint32_t(color.red()) | std::uint32_t(color.green()) << 8 | std::uint32_t(color.blue()) << 16;
    s.GridFont.Bold = font.bold();
    s.GridFont.Italic = font.italic();
    if (TKvWatch2Collection* bank = CurrentBank())
        s.DefBank = bank->Name;
    // isVisible would also be false while the whole window is hidden. isHidden tells whether the
    // tool bar itself was switched off.
    s.ToolbarVisible = !m_pToolBar->isHidden();
    s.AutoSize = Action("LM_AutoSizeNameAndValue")->isChecked();
    s.AlignNumbers = Action("LM_AlignNumbers")->isChecked();
    s.ShowAnalysisError = Action("LM_ShowOperAnalyseError")->isChecked();
    s.StoredNames = m_NameHistory;
    WriteWatch2WinSection(out, s, [this](KvOFStream& o) { SaveWindowDesktopParams(o); });
    // m_LoadLoss was filled when the banks were loaded and is handed to the save here, so it has
    // to last from one to the other.
    KvWatch2BankFile::SaveBankFile(GetTheWatch2Banks(), KvWatch2BankFile::GetBankFileName(), Handle(), &m_LoadLoss);
}

void TKvWatch2Form::LoadDesktopSection(SectionFileTokenizer& in) {
    m_NameHistory.clear();
    // The old banks are stopped and retired before anything is read, and the combo box is emptied
    // without signals so that BankChanged does not run on a list that has gone.
    ActivateBank(false, true);
    RetireAllBanks();
    {
        QSignalBlocker block(m_pBankCB);
        m_pBankCB->clear();
    }
    KvWatch2WinSettings s;
    if (ReadWatch2WinSection(in, s, [this](SectionFileTokenizer& i) { LoadWindowDesktopParams(i); })) {
        for (int i = 0; i < 3; ++i)
            if (s.HeaderRead[i])
                m_pHeader->resizeSection(i + 1, std::max(kSectionMinimum[i + 1], s.HeaderWidths[i]));
        if (s.FontRead) {
            QFont font(QString::fromStdString(s.GridFont.Face));
            // The pixel height has priority, so the font keeps its size on the screen; the point
            // size serves only when the height is 0.
            if (s.GridFont.Height != 0)
                font.setPixelSize(std::abs(s.GridFont.Height));
            else if (s.GridFont.Size > 0)
                font.setPointSize(s.GridFont.Size);
            font.setBold(s.GridFont.Bold);
            font.setItalic(s.GridFont.Italic);
            m_pGrid->setFont(font);
            QPalette pal = m_pGrid->palette();
            const std::uint32_t c = s.GridFont.Color;
            pal.setColor(QPalette::Text, QColor(int(c & 0xFF), int((c >> 8) & 0xFF), int((c >> 16) & 0xFF)));
            m_pGrid->setPalette(pal);
            ApplyRowHeight();
        }
        m_NameHistory = s.StoredNames;
        if (m_NameHistory.size() > 16)
            m_NameHistory.resize(16);
    }
    TKvWatch2Banks& banks = GetTheWatch2Banks();
    m_LoadLoss = {};
    const int loaded = KvWatch2BankFile::LoadBankFile(banks, KvWatch2BankFile::GetBankFileNameToLoad(), false, this,
                                                      Handle(), &m_LoadLoss);
    // With no bank read, one empty bank is made, since the form expects at least one to select.
    if (loaded == 0 || banks.GetCount() == 0) {
        ResetBanks(false);
    }
    // The first bank is the default; a stored name replaces it if it is found.
    banks.SetCurrentIndex(0);
    if (s.DefBankRead)
        banks.SelectByMenuCaption(s.DefBank);
    if (s.ToolbarRead) {
        m_pToolBar->setVisible(s.ToolbarVisible);
        Action("LM_ShowToolbar")->setChecked(s.ToolbarVisible);
        Action("Toolbar_LM_Show")->setChecked(s.ToolbarVisible);
    }
    if (s.AutoSizeRead)
        Action("LM_AutoSizeNameAndValue")->setChecked(s.AutoSize);
    if (s.AlignRead)
        Action("LM_AlignNumbers")->setChecked(s.AlignNumbers);
    if (s.ShowErrorRead)
        Action("LM_ShowOperAnalyseError")->setChecked(s.ShowAnalysisError);
    // The loaded list has new indexes. BankChanged must find no old bank to stop, and after the
    // selection there is no previous bank either.
    m_nCurrentBank = -1;
    m_nPreviousBank = -1;
    const int current = banks.GetCurrentIndex();
    SelectBank(current);
    m_nPreviousBank = -1;
}

// ---- Window

void TKvWatch2Form::WndProc(TMessage& message) {
    // The base class sees each message first; the cases below add the reactions of this window and
    // may overwrite the result.
    TxDockForm::WndProc(message);
    switch (message.Msg) {
    case watchmsg::ShowAndFocus:
        if (isVisible())
            m_pGrid->setFocus();
        break;
    case watchmsg::BuildStarting:
        // The formats are saved before the rows collapse and restored after ProjectChanged at the
        // end of the build, once the watches have been updated.
        SaveRowStates();
        CollapseAll(CollapseMode::Collapse);
        break;
    case watchmsg::BuildEnded:
        if (TPlcClass* plc = DataViewsCurrentPlc())
            plc->UpdatePCNotepadCRC(true);
        ProjectChanged();
        RestoreRowStates();
        RebuildGrid();
        break;
    case watchmsg::ProjectClosed:
    case watchmsg::ProjectClosed2:
        ResetBanks(true);
        RebuildGrid();
        break;
    case watchmsg::ProjectOpened:
    case watchmsg::ProgramToBeSent:
        ProjectChanged();
        RebuildGrid();
        break;
    case watchmsg::PassDone: {
        // Asked before TakePassEnd, which may empty the queue. A rebuild is needed only if
        // something had waited and is now settled, as such changes can alter the rows. An ordinary
        // pass costs just a repaint, so selection and scroll position stay.
        const bool waited = m_Changes.HasPending();
        const bool settled = m_Changes.TakePassEnd();
        if (waited && settled)
            RebuildGrid();
        if (TKvWatch2Collection* bank = CurrentBank(); bank && bank->GetCount() > 0)
            m_pGrid->viewport()->update();
        break;
    }
    case watchmsg::AddWatch:
        AddWatch(message.WParam ? reinterpret_cast<const char*>(message.WParam) : "");
        break;
    case watchmsg::DeleteWatch:
        DeleteCurrentWatch();
        break;
    case watchmsg::EditWatch:
        // The cast to 32 bits keeps a negative row negative when WParam is wider: 0xFFFFFFFF
        // becomes -1, which means the current row.
        EditWatchAtRow(static_cast<int>(static_cast<std::int32_t>(message.WParam)));
        break;
    case watchmsg::TextAtCursor:
        if (message.WParam)
            *reinterpret_cast<std::string*>(message.WParam) = GetCurrentRowName();
        // The handle is returned even when the row has no name, so the sender learns which window
        // answered.
        message.Result = LRESULT(Handle());
        break;
    case watchmsg::TrapMode:
        RefreshWatches();
        break;
    default:
        break;
    }
}

void TKvWatch2Form::showEvent(QShowEvent* event) {
    TxDockForm::showEvent(event);
    // Showing connects the watches and hiding disconnects them; both leave the registration as it
    // is, so it outlasts a window that is hidden for a while.
    ActivateBank(true, false);
}

void TKvWatch2Form::hideEvent(QHideEvent* event) {
    TxDockForm::hideEvent(event);
    ActivateBank(false, false);
}

void TKvWatch2Form::resizeEvent(QResizeEvent* event) {
    TxDockForm::resizeEvent(event);
    // The height of the grid decides whether all rows fit, so the filler next to the scroll bar is
    // checked again.
    ShowCorner();
}
