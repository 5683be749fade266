/*
 * Shows the group files and projects known to a project manager as rows of a list, and turns
 * clicks, keys and window messages into calls back to that manager. The rows and the selection
 * live in m_Rows; ShowRows copies them into the list widget, and a changed list row is written
 * back into m_Rows. News from the manager comes in through the event sink or a window message and
 * runs inside Guarded, which turns an EOleSysError into a message box. A new groups folder goes
 * through SetGroupsFolder, ScanGroups, InsertCurrentGroupProjects and ShowRows in that order.
 * OpenGroup and OpenProject report failure by their return value instead.
 */
#include "TKvProjectsForm.h"

#include "automation/KvAppEnvironment.h"
#include "projects/KvProjectGroup.h"
#include "projects/KvTextLines.h"
#include "kvutils/KvMessageBox.h"
#include "kvutils/KvMsgTable.h"
#include "kvutils/KvPathMacros.h"
#include "kvutils/KvPaths.h"
#include "kvutils/controls/TxListBox.h"
#include "platform/com/Com.h"
#include "platform/vcl/QtText.h"
#include "platform/win/UserFolders.h"
#include "shell/KvFileTypeRegistry.h"
#include "shell/windows/KvIdeAccessors.h"
#include "shell/windows/TAppDataModule.h"
#include "shell/windows/TKvMainForm.h"
#include "shell/windows/TMainForm.h"
#include "shell/windows/TMainFormCommands.h"

#include <QAction>
#include <QKeyEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <QStyledItemDelegate>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>

namespace {

// The lowest row height; the delegate makes rows taller when the font needs it.
constexpr int kRowHeight = 13;
// The file type number whose registered extension GroupExt returns.
constexpr int kGroupFileType = 20;
const QColor kLightCyan(200, 247, 249);
const QColor kLightOrange(240, 202, 166);

// Takes over a string that the manager allocated: copies it and frees it, so the caller's pointer
// must not be used afterwards. Null gives an empty string.
std::string Take(LPSTR text) {
    std::string result = text ? text : "";
    if (text)
        CoTaskMemFree(text);
    return result;
}

// The manager's lines, the empty ones left out.
std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines = SplitTextLines(text);
    lines.erase(std::remove(lines.begin(), lines.end(), std::string()), lines.end());
    return lines;
}

// A failed call of the project manager that the user interface shows.
[[noreturn]] void Fail() { throw EOleSysError("The project manager does not answer.", E_FAIL); }

// Asked for afresh on each call, as there may be no main window or no manager yet; callers must
// handle null.
ITarnProjectManager* Manager() {
    TMainForm* main = GetMainForm();
    return main ? main->PrjMngr() : nullptr;
}

IKvControlPrjMngr* ControlManager() {
    TMainForm* main = GetMainForm();
    return main ? main->ControlPrjMngr() : nullptr;
}

// Draws a row by its kind: the open group's projects with a circle (filled for the current one),
// another group's with a triangle for its marked one, the open group's row bold.
class ProjectRowDelegate : public QStyledItemDelegate {
public:
    // Keeps a reference, not a copy, so painting reads the form's present rows. This works because
    // ShowRows adds one list item for each row in the same order.
    ProjectRowDelegate(const KvProjectsRows& rows, QObject* parent) : QStyledItemDelegate(parent), m_Rows(rows) {}
    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
        const int row = index.row();
        // The view may ask for a row the model no longer has; nothing is drawn then.
        if (row < 0 || row >= m_Rows.Count())
            return;
        const std::string& text = m_Rows.Rows()[static_cast<std::size_t>(row)];
        const KvProjectRowKind kind = ProjectRowKind(text);
        const bool selected = option.state & QStyle::State_Selected;
        const QPalette& pal = option.palette;
        const QColor back = selected ? pal.color(QPalette::Highlight) : pal.color(QPalette::Base);
        const QColor fore = selected ? pal.color(QPalette::HighlightedText) : pal.color(QPalette::Text);
        const QRect r = option.rect;
        painter->save();
        painter->fillRect(r, back);
        const int h = r.height();
        // The marker is scaled from the row height. With h = 13, a is 6, l2 is left + 6 and the
        // marker column is 19 wide, so the text starts at left + 20.
        const int a = (h - 1) / 2;
        const int l2 = r.left() + h / 2;
        const int t = r.top();
        int textLeft = r.left() + 1;
        QFont font = option.font;
        const std::string name = SplitPath(ProjectRowPath(text)).name;
        if (kind == KvProjectRowKind::Group) {
            if (m_Rows.IsOpenGroupRow(row)) {
                font.setBold(true);
                // A selected row keeps the highlight colour; the tint would hide it.
                if (!selected)
                    painter->fillRect(r, kLightCyan);
            }
        } else {
            const int column = 3 * h / 2;
            const QRect marker(r.left(), t, column, h);
            if (!selected)
                painter->fillRect(marker, kind == KvProjectRowKind::OpenProject ? kLightCyan : kLightOrange);
            const QColor markerBack = selected ? back : kind == KvProjectRowKind::OpenProject ? kLightCyan : kLightOrange;
            painter->setRenderHint(QPainter::Antialiasing, true);
            if (kind == KvProjectRowKind::OpenProject) {
                painter->setPen(fore);
                // The current project's circle is filled with the text colour. The others are
                // filled with the colour behind them, so that just the outline shows.
                painter->setBrush(m_Rows.IsCurrentProjectRow(row) ? fore : markerBack);
                // Both corner points belong to the rectangle: with h = 13 it runs from top + 3 to
                // top + 10, which is 8 pixels each way.
                painter->drawEllipse(QRect(QPoint(l2, t + a / 2), QPoint(l2 + a + 1, t + a / 2 + a + 1)));
            } else if (kind == KvProjectRowKind::MarkedProject) {
                // A triangle pointing right. With h = 13 its left edge runs from top + 2 to top +
                // 11, and its tip lies at left + 16, top + 6.
                const int y0 = t + a / 2 - 1;
                const int y2 = t + a / 2 + a + 2;
                const QPoint corners[3] = {{l2 + 2, y0}, {l2 + a / 2 + a + 1, (y0 + y2) / 2}, {l2 + 2, y2}};
                painter->setPen(fore);
                painter->setBrush(fore);
                painter->drawPolygon(corners, 3);
            }
            textLeft = r.left() + column + 1;
        }
        painter->setFont(font);
        painter->setPen(fore);
        painter->drawText(QRect(textLeft, t, r.right() - textLeft, h), Qt::AlignLeft | Qt::AlignVCenter,
                          platform::ToQString(name));
        // Gives back the painter's earlier font, pen, brush and render hint, since the view goes
        // on to draw other rows with the same painter.
        painter->restore();
    }
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override {
        // A font 10 pixels high still gets a row of 13, while one 15 pixels high gets 17.
        return {QStyledItemDelegate::sizeHint(option, index).width(),
                std::max(kRowHeight, option.fontMetrics.height() + 2)};
    }

private:
    const KvProjectsRows& m_Rows;
};

} // namespace

TKvProjectsForm::TKvProjectsForm(QWidget* parent) : TxDockForm(parent) {
    // Makes the form reachable for the rest of the program; the destructor takes the entry out
    // again.
    IdeWindows().projects = this;
    setObjectName("KvProjectsForm");
    ImageListIndex = 23;

    auto* subP = new QWidget(this);
    subP->setObjectName("SubP");
    auto* layout = new QVBoxLayout(subP);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    m_pToolBar = new QToolBar(subP);
    m_pToolBar->setObjectName("ToolBar");
    m_pToolBar->setIconSize(QSize(16, 16));
    m_pToolBar->setToolButtonStyle(Qt::ToolButtonIconOnly);
    layout->addWidget(m_pToolBar);
    m_pList = new TxListBox(subP);
    m_pList->setObjectName("ListBox");
    m_pList->setItemDelegate(new ProjectRowDelegate(m_Rows, m_pList));
    m_pList->setUniformItemSizes(true);
    layout->addWidget(m_pList);
    setCentralWidget(subP);

    TAppDataModule* images = AppDataModule();
    TMainForm* main = GetMainForm();
    TMainFormCommands* commands = main ? main->Commands() : nullptr;
    // Gives null when there is no main window or no command module, and the buttons and menu
    // entries built on that action are then left out.
    auto mainAction = [commands](const char* name) { return commands ? commands->Action(name) : nullptr; };
    m_pMenu = new QMenu(this);
    m_pMenu->setObjectName("ListBoxPopupMenu");
    m_pOpenPlc = m_pMenu->addAction(QString());
    m_pOpenPlc->setObjectName("LM_OpenPlc");
    // The key belongs to the menu entry; Return pressed in the list itself is handled by
    // eventFilter.
    m_pOpenPlc->setShortcut(QKeySequence(Qt::Key_Return));
    m_pOpenPlc->setShortcutContext(Qt::WidgetShortcut);
    m_pMenu->addSeparator();
    if (QAction* open = mainAction("Project_OpenProject_Action")) {
        auto* button = new QToolButton(m_pToolBar);
        button->setObjectName("ProjectToolBtn");
        button->setDefaultAction(open);
        button->setAutoRaise(true);
        m_pToolBar->addWidget(button);
        m_pToolBar->addSeparator();
    }
    // The main window's project commands; those without a picture of their own get the file commands'.
    const std::pair<const char*, int> shared[] = {
        {"Project_NewPlc_Action", 16}, {"Project_AddPlc_Action", 14}, {"Project_RemovePlc_Action", 15}};
    const char* buttonNames[] = {"NewToolBtn", "AddToolBtn", "RemoveToolBtn"};
    for (std::size_t i = 0; i < 3; ++i)
        if (QAction* action = mainAction(shared[i].first)) {
            auto* button = new QToolButton(m_pToolBar);
            button->setObjectName(buttonNames[i]);
            button->setAutoRaise(true);
            // The action's own icon comes first, then the numbered picture of the shared image
            // list. Without the data module the button keeps the action's icon even if it is
            // empty.
            button->setIcon(!action->icon().isNull() || !images ? action->icon() : images->AppImageList.Icon(shared[i].second));
            // These buttons do not use setDefaultAction, which would also take over an empty icon.
            // State and tool tip are therefore copied by hand.
            auto follow = [button, action] {
                button->setEnabled(action->isEnabled());
                button->setToolTip(action->toolTip());
            };
            // Run once here, because the changed signal reports later changes and not the present
            // state.
            follow();
            connect(action, &QAction::changed, button, follow);
            connect(button, &QToolButton::clicked, action, &QAction::trigger);
            m_pToolBar->addWidget(button);
            m_pMenu->addAction(action);
        }
    m_pToolBar->addSeparator();
    m_pMenu->addSeparator();
    m_pDisableBtn = new QToolButton(m_pToolBar);
    m_pDisableBtn->setObjectName("DisableCommunToolBtn");
    m_pDisableBtn->setCheckable(true);
    m_pDisableBtn->setAutoRaise(true);
    m_pToolBar->addWidget(m_pDisableBtn);
    m_pDisableCommun = m_pMenu->addAction(QString());
    m_pDisableCommun->setObjectName("LM_DisableCommun");
    m_pDisableCommun->setCheckable(true);
    if (images)
        m_pOpenPlc->setIcon(images->AppImageList.Icon(1));
    // Both controls are checkable, so Qt has already flipped the one that was clicked. The new
    // state is still derived from m_bCommDisabled, and the call then brings both controls in line
    // with it.
    connect(m_pDisableBtn, &QToolButton::clicked, this, [this] { SetCommunicationDisabled(!m_bCommDisabled); });
    connect(m_pDisableCommun, &QAction::triggered, this, [this] { SetCommunicationDisabled(!m_bCommDisabled); });
    connect(m_pOpenPlc, &QAction::triggered, this, &TKvProjectsForm::OpenSelectedGroup);
    m_pList->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(m_pList, &QWidget::customContextMenuRequested, this, [this](const QPoint& at) {
        // Any current row enables the entry, but OpenSelectedGroup acts on group rows alone.
        m_pOpenPlc->setEnabled(m_pList->currentRow() >= 0);
        m_pMenu->popup(m_pList->viewport()->mapToGlobal(at));
    });
    // Keeps the model's selection equal to the list's. ShowRows blocks this signal while it
    // refills the list.
    connect(m_pList, &QListWidget::currentRowChanged, this, [this](int row) { m_Rows.Select(row); });
    // Two filters are needed: key events arrive at the list, mouse events at its viewport.
    m_pList->installEventFilter(this);
    m_pList->viewport()->installEventFilter(this);

    // The handlers are put in place before Advise, so that an event following the registration
    // finds them.
    m_TarnSink.HolderControl = this;
    m_TarnSink.Use_TarnProject = true;
    m_TarnSink.Use_TarnDesktop = true;
    // Capturing the file name by reference is enough, as Guarded runs the step before it returns.
    m_TarnSink.On_Project_GroupChanged = [this](const std::string& file) { Guarded([&] { SetGroupsFolder(file); }); };
    m_TarnSink.On_Project_ProjectOpened = [this](tagEnumCpmType) { Guarded([this] { InsertCurrentGroupProjects(); }); };
    m_TarnSink.On_Desktop_Save = [this](KvOFStream& out) { StoreDesktop(out); };
    m_TarnSink.On_Desktop_Load = [this](SectionFileTokenizer& in) { LoadDesktop(in); };
    m_pSinkServer = std::make_unique<TKvTarnSinkServer>(&m_TarnSink);
    m_pSinkServer->Advise();

    // Gives both controls their first icon and check state, so it has to come after they are
    // created.
    SetCommunicationDisabled(false);
    Localize();
}

TKvProjectsForm::~TKvProjectsForm() {
    // The sink server points to m_TarnSink, whose handlers use this form, so it is released before
    // anything else is torn down.
    m_pSinkServer.reset();
    // Another form may have registered itself in the meantime; its entry must stay.
    if (IdeWindows().projects == this)
        IdeWindows().projects = nullptr;
}

void TKvProjectsForm::Localize() {
    setWindowTitle(platform::ToQString(GetMsgStr(8600)));
    m_pOpenPlc->setText(platform::ToQString(GetMsgStr(8603)));
    m_pDisableCommun->setText(platform::ToQString(GetMsgStr(8604)));
    m_pDisableCommun->setToolTip(platform::ToQString(GetMsgStr(8605)));
    m_pDisableBtn->setToolTip(platform::ToQString(GetMsgStr(8605)));
}

// Sets the flag and both controls together. setChecked does not emit clicked or triggered, so the
// handlers connected to those signals are not entered again. The flag takes effect later, when
// OpenGroup or OpenProject passes it on with a project.
void TKvProjectsForm::SetCommunicationDisabled(bool on) {
    m_bCommDisabled = on;
    if (TAppDataModule* images = AppDataModule())
        m_pDisableBtn->setIcon(images->AppImageList.Icon(on ? 79 : 78));
    m_pDisableBtn->setChecked(on);
    m_pDisableCommun->setChecked(on);
}

// Empty when nothing is selected, and also for a group row or a project of a group that is not
// open.
std::string TKvProjectsForm::GetSelectedProjectName() const {
    const int row = m_Rows.Selected();
    if (row < 0 || ProjectRowKind(m_Rows.Rows()[static_cast<std::size_t>(row)]) != KvProjectRowKind::OpenProject)
        return {};
    return SplitPath(ProjectRowPath(m_Rows.Rows()[static_cast<std::size_t>(row)])).name;
}

// Follows the same rule as GetSelectedProjectName, but gives the whole path.
std::string TKvProjectsForm::GetSelectedProjectPath() const {
    const int row = m_Rows.Selected();
    if (row < 0 || ProjectRowKind(m_Rows.Rows()[static_cast<std::size_t>(row)]) != KvProjectRowKind::OpenProject)
        return {};
    return ProjectRowPath(m_Rows.Rows()[static_cast<std::size_t>(row)]);
}

void TKvProjectsForm::Guarded(const std::function<void()>& action) {
    // Without a project manager yet there is no group to show.
    if (!Manager() || !ControlManager())
        return;
    // Just EOleSysError ends here; other exceptions go on to the caller.
    try {
        action();
    } catch (const EOleSysError& error) {
        ShowMessageBoxStr(Handle(), error.Message(), MB_ICONERROR);
    }
}

// Throws EOleSysError when there is no manager or the call fails, so a caller needs Guarded or a
// handler of its own.
std::string TKvProjectsForm::ManagerGroupDir() const {
    LPSTR dir = nullptr;
    ITarnProjectManager* manager = Manager();
    if (!manager || FAILED(manager->GetGroupDir(&dir)))
        Fail();
    return Take(dir);
}

std::string TKvProjectsForm::GroupExt() const { return GetFileTypeExt(kGroupFileType); }

void TKvProjectsForm::SetGroupsFolder(const std::string& groupFile) {
    // The manager is asked for its folder only when no group file is given, as the model needs a
    // substitute only then.
    m_Rows.SetGroupsFolder(groupFile, groupFile.empty() ? ManagerGroupDir() : std::string());
    ScanGroups();
}

void TKvProjectsForm::ScanGroups() {
    std::string fallback;
    // The user's projects folder is looked up only while the model has no folder of its own.
    if (m_Rows.GroupsFolder().empty())
        fallback = GetUserProjectsDir(Handle());
    m_Rows.Scan(fallback, GroupExt());
    // The scan deals with the group files; this call adds the open group's projects and also
    // redraws the list.
    InsertCurrentGroupProjects();
}

// Asks the manager for everything before touching m_Rows, so a failed call throws while the rows
// are still as they were.
void TKvProjectsForm::InsertCurrentGroupProjects() {
    ITarnProjectManager* manager = Manager();
    LPSTR names = nullptr;
    LPSTR current = nullptr;
    const std::string dir = ManagerGroupDir();
    if (!manager || FAILED(manager->GetProjectNamesWithPaths(&names)))
        Fail();
    const std::vector<std::string> lines = Lines(Take(names));
    std::string currentFile;
    // Having no current project is no failure: the name stays empty and the projects are listed
    // all the same.
    if (SUCCEEDED(manager->GetCurProjectFile(&current)))
        currentFile = Take(current);
    m_Rows.InsertCurrentGroupProjects(dir, GroupExt(), lines, currentFile);
    ShowRows();
}

// Rebuilds the list widget from m_Rows and restores the selection.
void TKvProjectsForm::ShowRows() {
    // clear and setCurrentRow would otherwise emit currentRowChanged, whose handler would
    // overwrite the selection in m_Rows halfway through.
    const QSignalBlocker blocker(m_pList);
    m_pList->setUpdatesEnabled(false);
    const int selected = m_Rows.Selected();
    m_pList->clear();
    for (const std::string& row : m_Rows.Rows())
        m_pList->addItem(platform::ToQString(ProjectRowText(row)));
    m_pList->setCurrentRow(selected);
    m_Rows.Select(selected);
    EnsureSelectionVisible();
    m_pList->setUpdatesEnabled(true);
}

// Scrolls so that the whole block around the selected row is in view, or at least the row itself
// when the block is too tall. The scroll bar's value is taken as the index of the top row, and
// last as one past the block's end.
void TKvProjectsForm::EnsureSelectionVisible() {
    int row = m_Rows.Selected();
    if (row < 0)
        return;
    int first = 0, last = 0;
    m_Rows.BlockOf(row, first, last);
    // An empty list gives a size hint of -1; the lower bound of 1 keeps the division below valid.
    const int height = std::max(1, m_pList->sizeHintForRow(0));
    const int visible = std::max(1, m_pList->viewport()->height() / height);
    QScrollBar* bar = m_pList->verticalScrollBar();
    const int top = bar->value();
    // For a block with first = 4 and last = 10 in a view of 5 rows, the top becomes 4. If row 9 is
    // selected the top moves on to 5, so that rows 5 to 9 show.
    if (last - first > visible) {
        bar->setValue(first);
        if (row >= first + visible)
            bar->setValue(row - visible + 1);
    } else if (first < top) {
        bar->setValue(first);
    } else if (last > top + visible) {
        // The block's end is brought to the bottom edge: with last = 10 and 8 visible rows, a top
        // of 0 becomes 2.
        bar->setValue(last - visible);
    }
}

void TKvProjectsForm::ToggleGroupProjects(const std::string& groupFile) {
    std::string dir;
    // Without the manager's folder the model is toggled with empty names and the list redrawn,
    // with no message to the user.
    try {
        dir = ManagerGroupDir();
    } catch (const EOleSysError&) {
        m_Rows.ToggleGroupProjects({}, {});
        ShowRows();
        return;
    }
    const KvProjectsRows::Toggle result = m_Rows.ToggleGroupProjects(groupFile, dir);
    ShowRows();
    if (result == KvProjectsRows::Toggle::Unreadable) {
        ShowMessageBoxStr(Handle(), GetMsgStr(8613) + " '" + groupFile + "'\n" + GetMsgStr(8616), MB_ICONERROR);
        // The group file could not be read, so the folder is scanned again to bring the list up to
        // date with the files there.
        ScanGroups();
    }
}

// Makes the group of groupFile the manager's open one, unless it already is. With openProject it
// also selects the group's marked project if the manager has no current one. False means that a
// manager is missing, a call failed or the group did not open.
bool TKvProjectsForm::OpenGroup(const std::string& groupFile, bool openProject) {
    ITarnProjectManager* manager = Manager();
    IKvControlPrjMngr* control = ControlManager();
    if (!manager || !control)
        return false;
    const std::string folder = GroupFolderOf(groupFile);
    LPSTR dir = nullptr;
    if (FAILED(manager->GetGroupDir(&dir)))
        return false;
    if (Take(dir) != folder) {
        // The callback returns nothing, so the manager's folder is read again afterwards to learn
        // whether the group really changed. If no callback is set, that second check fails and the
        // result is false.
        if (OpenProjectGroupFile)
            OpenProjectGroupFile(groupFile);
        if (FAILED(manager->GetGroupDir(&dir)))
            return false;
        if (Take(dir) != folder)
            return false;
    }
    if (openProject) {
        int current = -1;
        if (FAILED(manager->GetCurProjectIx(&current)))
            return false;
        // The marked entry as the group model counts entries.
        const int marked = MarkedProjectOf(groupFile);
        // A current project is left alone, and a group without a marked entry still counts as
        // opened. The last argument is the inverse of m_bCommDisabled.
        if (current < 0 && marked >= 0 &&
            FAILED(control->SetCurProject(marked, m_bCommDisabled ? VARIANT_FALSE : VARIANT_TRUE)))
            return false;
    }
    return true;
}

bool TKvProjectsForm::OpenProject(const std::string& projectFile) {
    // Passes false because a particular project is wanted, not the group's marked one. OpenGroup
    // also fails when either manager is missing, so both are used below without a check.
    if (!OpenGroup(GroupFileOfProject(projectFile, GroupExt()), false))
        return false;
    ITarnProjectManager* manager = Manager();
    IKvControlPrjMngr* control = ControlManager();
    LPSTR names = nullptr;
    if (FAILED(manager->GetProjectNamesWithPaths(&names)))
        return false;
    const std::vector<std::string> lines = Lines(Take(names));
    // The position among the non-empty lines serves as the project index. If the third line reads
    // "main|/p/a/main.prj" and that path is wanted, SetCurProject gets 2. A line without a bar
    // never matches but still counts.
    for (std::size_t i = 0; i < lines.size(); ++i) {
        const std::size_t bar = lines[i].find('|');
        if (bar != std::string::npos && lines[i].substr(bar + 1) == projectFile) {
            if (FAILED(control->SetCurProject(static_cast<int>(i), m_bCommDisabled ? VARIANT_FALSE : VARIANT_TRUE)))
                return false;
            break;
        }
    }
    LPSTR current = nullptr;
    // The manager has the last word: a project that was not found in the lines, or did not become
    // current, gives false here.
    return SUCCEEDED(manager->GetCurProjectFile(&current)) && Take(current) == projectFile;
}

// Lets the user pick a project through the control manager. Failures are thrown, so it is run
// inside Guarded.
void TKvProjectsForm::ChooseProject() {
    ITarnProjectManager* manager = Manager();
    IKvControlPrjMngr* control = ControlManager();
    int current = -1;
    if (!manager || !control || FAILED(manager->GetCurProjectIx(&current)))
        Fail();
    VARIANT_BOOL disabled = VARIANT_FALSE;
    int chosen = -1;
    if (FAILED(control->SelectPrjFile(current, VARIANT_TRUE, &disabled, &chosen)))
        Fail();
    // Picking the current project again or picking none changes nothing. The communication setting
    // comes from the selection call here, not from m_bCommDisabled.
    if (chosen != current && chosen >= 0)
        control->SetCurProject(chosen, disabled ? VARIANT_FALSE : VARIANT_TRUE);
}

// Opens the selected group with its marked project; with no selection or on a project row it does
// nothing. A group row's text is itself the file path.
void TKvProjectsForm::OpenSelectedGroup() {
    const int row = m_Rows.Selected();
    if (row < 0 || ProjectRowKind(m_Rows.Rows()[static_cast<std::size_t>(row)]) != KvProjectRowKind::Group)
        return;
    // A copy: the opening rescans the rows.
    const std::string groupFile = m_Rows.Rows()[static_cast<std::size_t>(row)];
    OpenGroup(groupFile, true);
}

// Takes over the list's mouse handling: a press selects, the release acts, and a double click
// opens the group. Returning true keeps Qt's own handling away from the event.
bool TKvProjectsForm::eventFilter(QObject* watched, QEvent* event) {
    if (watched == m_pList->viewport()) {
        if (event->type() == QEvent::MouseButtonPress) {
            const auto* mouse = static_cast<QMouseEvent*>(event);
            // Any mouse button selects the row under it, so the context menu refers to the row
            // that was clicked.
            const int row = m_pList->indexAt(mouse->position().toPoint()).row();
            if (row >= 0)
                m_pList->setCurrentRow(row);
            return true;
        }
        if (event->type() == QEvent::MouseButtonDblClick) {
            // Qt sends press, release, double click and a second release. The flag makes that
            // second release do nothing; without it the row would be toggled or opened once more.
            m_bDoubleClick = true;
            OpenSelectedGroup();
            ShowIdeWindow(this, m_pList);
            return true;
        }
        if (event->type() == QEvent::MouseButtonRelease) {
            const auto* mouse = static_cast<QMouseEvent*>(event);
            if (m_bDoubleClick) {
                m_bDoubleClick = false;
                return true;
            }
            const int row = m_pList->indexAt(mouse->position().toPoint()).row();
            if (row < 0 || row >= m_Rows.Count())
                return true;
            if (mouse->button() == Qt::LeftButton) {
                // A copy, because toggling or opening can rebuild the rows while the text is still
                // in use.
                const std::string text = m_Rows.Rows()[static_cast<std::size_t>(row)];
                if (ProjectRowKind(text) == KvProjectRowKind::Group)
                    ToggleGroupProjects(text);
                else
                    OpenProject(ProjectRowPath(text));
            }
            ShowIdeWindow(this, m_pList);
            return true;
        }
    }
    if (watched == m_pList && event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        if (key == Qt::Key_Return || key == Qt::Key_Enter) {
            OpenSelectedGroup();
            return true;
        }
        if (key == Qt::Key_Escape) {
            // Escape toggles with an empty group name, then moves the selection to the model's
            // current row. The list is drawn again because the toggle has already shown it with
            // the old selection.
            ToggleGroupProjects({});
            m_Rows.Select(m_Rows.Current());
            ShowRows();
            return true;
        }
    }
    return TxDockForm::eventFilter(watched, event);
}

void TKvProjectsForm::WndProc(TMessage& message) {
    switch (message.Msg) {
    case WM_KV_SHOW_PROJECTS:
        ShowIdeWindow(this, m_pList);
        // The sender gets the window handle as its answer.
        message.Result = static_cast<LRESULT>(Handle());
        return;
    case WM_KV_CHOOSE_FROM_LIST:
        Guarded([this] { ChooseProject(); });
        return;
    case WM_KV_GROUPS_FOLDER: {
        // WParam carries a pointer to the file name, valid only within this process. Zero becomes
        // an empty name, for which SetGroupsFolder asks the manager for its folder.
        const std::string file = message.WParam ? reinterpret_cast<const char*>(message.WParam) : "";
        Guarded([&] { SetGroupsFolder(file); });
        return;
    }
    case WM_KV_PROJECT_LIST_CHANGED:
        // Does the same as the sink's project-opened event: reads the projects again and redraws.
        Guarded([this] { InsertCurrentGroupProjects(); });
        return;
    default:
        TxDockForm::WndProc(message);
    }
}
