/*
 * Keeps two lists in one tool window: the open files, fed by messages in WndProc, and the windows
 * that are not docked, found by walking the screen's form list. m_OpenFiles stands behind the
 * upper list and m_RowWindows behind the lower, index for index, so rows and vectors must change
 * together. Menu actions, double clicks and the Enter and Delete keys end in the same four
 * methods, which start from the current row. For a file these send a message to all forms; for a
 * window they act on its widget.
 */
#include "TKvOpenFilesForm.h"

#include "kvutils/KvBroadcast.h"
#include "kvutils/KvMsgTable.h"
#include "kvutils/KvPaths.h"
#include "kvutils/controls/TxListBox.h"
#include "platform/vcl/TScreen.h"
#include "platform/win/AsciiText.h"
#include "projects/KvMainFileDirectives.h"
#include "projects/KvMainFileEditorMessages.h"
#include "shell/KvShellMessages.h"
#include "IKvShellMainWindow.h"
#include "KvHeaderCellsDelegate.h"
#include "KvIdeAccessors.h"
#include "TKvMainForm.h"
#include "TKvSelectFromListDlg.h"

#include <QAction>
#include <QApplication>
#include <QHeaderView>
#include <QKeyEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QSplitter>
#include <QStandardItemModel>
#include <QVBoxLayout>

namespace {

constexpr int kNameRole = KvHeaderCellsDelegate::kNameRole;
constexpr int kLocationRole = KvHeaderCellsDelegate::kLocationRole;

// Docked means sitting in a page control or a frame. A widget without dock data gives a null str
// and counts as not docked, so plain forms go on to the visibility test in RefreshWindowList.
bool IsDockedForm(QWidget* widget) {
    KvDockStr* str = KvDockStr::IsKvDockStr(widget);
    return str && (str->PageControl() || str->Frame());
}

// The text is also a key: RefreshWindowList compares it to see whether the rows are stale, and
// SelectedWindow to check that a row still fits its window. Rows must therefore be filled with
// this function's result.
QString Caption(QWidget* widget) {
    if (auto* form = dynamic_cast<TxDockForm*>(widget))
        return QString::fromStdString(form->DockStr()->GetNumberedCaption());
    return widget->windowTitle();
}

} // namespace

TKvOpenFilesForm::TKvOpenFilesForm(QWidget* parent) : TxDockForm(parent) {
    IdeWindows().openFiles = this;
    setObjectName("KvOpenFilesForm");
    ImageListIndex = 22;

    auto* subP = new QWidget(this);
    subP->setObjectName("SubP");
    auto* layout = new QVBoxLayout(subP);
    layout->setContentsMargins(0, 0, 0, 0);
    m_pSplitter = new QSplitter(Qt::Vertical, subP);
    m_pSplitter->setObjectName("VSplitter");
    m_pSplitter->setHandleWidth(3);
    m_pSplitter->setChildrenCollapsible(false);
    layout->addWidget(m_pSplitter);

    auto* top = new QWidget(m_pSplitter);
    top->setObjectName("TopSubPanel");
    auto* topLayout = new QVBoxLayout(top);
    topLayout->setContentsMargins(0, 0, 0, 0);
    topLayout->setSpacing(0);
    m_pHeader = MakeHeaderCells(top, "HdrCtrl");
    topLayout->addWidget(m_pHeader);
    m_pFiles = new TxListBox(top);
    m_pFiles->setObjectName("FilesListBox");
    m_pFiles->setItemDelegate(new KvHeaderCellsDelegate(m_pHeader, m_pFiles));
    m_pFiles->setUniformItemSizes(true);
    topLayout->addWidget(m_pFiles);
    // The header lies above the list in the same panel, so its height counts too. With a header of
    // 20 the top needs 13 + 20 + 4 = 37 and the bottom 17, which makes subP's minimum 37 + 17 + 3
    // + 4 = 61.
    top->setMinimumHeight(13 + m_pHeader->sizeHint().height() + 4);
    // The header and the list are separate widgets, so a resized column repaints the rows only
    // through this connection.
    connect(m_pHeader, &QHeaderView::sectionResized, m_pFiles->viewport(), qOverload<>(&QWidget::update));

    auto* bottom = new QWidget(m_pSplitter);
    bottom->setObjectName("BottomSubPanel");
    auto* bottomLayout = new QVBoxLayout(bottom);
    bottomLayout->setContentsMargins(0, 0, 0, 0);
    m_pWindows = new TxListBox(bottom);
    m_pWindows->setObjectName("WindowsListBox");
    bottomLayout->addWidget(m_pWindows);
    bottom->setMinimumHeight(13 + 4);
    // Below both lists' least heights the window cannot be made smaller.
    subP->setMinimumHeight(top->minimumHeight() + bottom->minimumHeight() + m_pSplitter->handleWidth() + 4);
    m_pSplitter->setStretchFactor(0, 3);
    m_pSplitter->setStretchFactor(1, 1);
    setCentralWidget(subP);

    m_pFilesMenu = new QMenu(this);
    m_pFilesMenu->setObjectName("FilesPopupMenu");
    m_pShowFile = m_pFilesMenu->addAction("Show file");
    m_pShowFile->setObjectName("LM_ShowFile");
    m_pFilesMenu->addSeparator();
    m_pOpenFile = m_pFilesMenu->addAction("Open file...");
    m_pOpenFile->setObjectName("LM_OpenFile");
    m_pOpenFile->setShortcut(QKeySequence("Ctrl+O"));
    m_pCloseFile = m_pFilesMenu->addAction("Close file");
    m_pCloseFile->setObjectName("LM_CloseFile");
    m_pWindowsMenu = new QMenu(this);
    m_pWindowsMenu->setObjectName("WindowsPopupMenu");
    m_pShowWindow = m_pWindowsMenu->addAction("Show window");
    m_pShowWindow->setObjectName("LM_ShowWindow");
    m_pCloseWindow = m_pWindowsMenu->addAction("Close window");
    m_pCloseWindow->setObjectName("LM_CloseWindow");
    m_pFiles->SetPopupMenu(m_pFilesMenu);
    m_pWindows->SetPopupMenu(m_pWindowsMenu);
    // The filter goes on the box and on its viewport because Qt delivers keys and focus to the box
    // but mouse presses to the viewport. The menu position also comes in viewport coordinates,
    // hence the mapping through the viewport.
    for (TxListBox* box : {m_pFiles, m_pWindows}) {
        box->setContextMenuPolicy(Qt::CustomContextMenu);
        connect(box, &QWidget::customContextMenuRequested, this, [box](const QPoint& at) {
            box->PopupMenu()->popup(box->viewport()->mapToGlobal(at));
        });
        box->installEventFilter(this);
        box->viewport()->installEventFilter(this);
    }
    connect(m_pShowFile, &QAction::triggered, this, &TKvOpenFilesForm::ShowFile);
    connect(m_pCloseFile, &QAction::triggered, this, &TKvOpenFilesForm::CloseFile);
    connect(m_pShowWindow, &QAction::triggered, this, &TKvOpenFilesForm::ShowWindow);
    connect(m_pCloseWindow, &QAction::triggered, this, &TKvOpenFilesForm::CloseWindow);
    connect(m_pFiles, &QListWidget::itemDoubleClicked, this, &TKvOpenFilesForm::ShowFile);
    connect(m_pWindows, &QListWidget::itemDoubleClicked, this, &TKvOpenFilesForm::ShowWindow);
    connect(m_pFiles, &QListWidget::currentRowChanged, this, &TKvOpenFilesForm::UpdateFileCommands);
    connect(m_pWindows, &QListWidget::currentRowChanged, this, &TKvOpenFilesForm::UpdateWindowCommands);

    // Flags and handlers are set before Advise, so an event that arrives as soon as the sink is
    // connected finds them in place.
    m_TarnSink.HolderControl = this;
    m_TarnSink.Use_TarnProject = true;
    m_TarnSink.Use_TarnDesktop = true;
    m_TarnSink.On_Project_ProjectOpened = [this](tagEnumCpmType) { RefreshWindowList(); };
    m_TarnSink.On_Desktop_Save = [this](KvOFStream& out) { StoreDesktop(out); };
    m_TarnSink.On_Desktop_Load = [this](SectionFileTokenizer& in) { LoadDesktop(in); };
    // A failed advise throws EOleSysError out of the constructor.
    m_pSinkServer = std::make_unique<TKvTarnSinkServer>(&m_TarnSink);
    m_pSinkServer->Advise();

    // No row is current yet, so these two calls disable the show and close actions. Localize comes
    // last because it writes to the header, lists and actions made above.
    UpdateFileCommands();
    UpdateWindowCommands();
    Localize();
}

// The sink is disconnected first, since its handlers capture this and would reach into a form
// being torn down. The global entry is cleared only if it still names this form, so another one
// registered since stays registered.
TKvOpenFilesForm::~TKvOpenFilesForm() {
    m_pSinkServer.reset();
    if (IdeWindows().openFiles == this)
        IdeWindows().openFiles = nullptr;
}


void TKvOpenFilesForm::Localize() {
    setWindowTitle(QString::fromStdString(GetMsgStr(10800)));
    // The cast is unchecked: MakeHeaderCells has to give the header a QStandardItemModel.
    auto* model = static_cast<QStandardItemModel*>(m_pHeader->model());
    model->setHorizontalHeaderLabels(
        {QString::fromStdString(GetMsgStr(10801)), QString::fromStdString(GetMsgStr(10802))});
    // Only the part before the first '|' becomes the tooltip: "Files|Open files" gives "Files".
    // Without a '|' find returns npos and substr takes the whole text.
    auto hint = [](int id) {
        std::string text = GetMsgStr(id);
        return QString::fromStdString(text.substr(0, text.find('|')));
    };
    m_pFiles->setToolTip(hint(10803));
    m_pWindows->setToolTip(hint(10804));
    m_pShowFile->setText(QString::fromStdString(GetMsgStr(10806)));
    m_pOpenFile->setText(QString::fromStdString(GetMsgStr(10807)));
    m_pCloseFile->setText(QString::fromStdString(GetMsgStr(10808)));
    m_pShowWindow->setText(QString::fromStdString(GetMsgStr(10809)));
    m_pCloseWindow->setText(QString::fromStdString(GetMsgStr(10810)));
}

// Rebuilds all rows from m_OpenFiles and keeps the selection by row number, not by path: with A,
// B, C, D listed and row 2 current, closing B leaves row 2 current, now showing D. If the old row
// is past the new end, nothing is selected and the file actions go grey.
void TKvOpenFilesForm::RefillFiles() {
    const int selected = m_pFiles->currentRow();
    m_pFiles->clear();
    for (const std::string& path : m_OpenFiles) {
        const PathParts parts = SplitPath(path);
        auto* item = new QListWidgetItem(QString::fromStdString(path), m_pFiles);
        item->setData(kNameRole, QString::fromStdString(parts.name + parts.ext));
        item->setData(kLocationRole, QString::fromStdString(parts.dir));
    }
    if (selected >= 0 && selected < m_pFiles->count())
        m_pFiles->setCurrentRow(selected);
    UpdateFileCommands();
}

void TKvOpenFilesForm::UpdateFileCommands() {
    m_pShowFile->setEnabled(m_pFiles->currentRow() >= 0);
    m_pCloseFile->setEnabled(m_pShowFile->isEnabled());
}

void TKvOpenFilesForm::UpdateWindowCommands() {
    const bool selected = m_pWindows->currentRow() >= 0;
    m_pShowWindow->setEnabled(selected);
    m_pCloseWindow->setEnabled(selected);
}

// Lists each undocked form that is visible, is the main window or is dockable, so a hidden
// dockable window can be brought back from here. Afterwards the current row is the active form's,
// or none if that form is not listed; an earlier choice in the list does not survive a refresh.
void TKvOpenFilesForm::RefreshWindowList() {
    const HWND main = ShellMainWindowHandle();
    std::vector<QWidget*> floating;
    for (TCustomForm* form : Screen()->FormList()) {
        QWidget* widget = form->Widget();
        if (IsDockedForm(widget))
            continue;
        // Without the test of main, a null main handle would match a form whose own handle is
        // null.
        if (widget->isVisible() || (main && form->Handle() == main) || KvDockStr::IsDockable(widget))
            floating.push_back(widget);
    }
    // Equal counts are checked first, so the loop can index both sides. Rows "A", "B" against
    // windows "A", "C" differ at index 1 and the list is refilled; equal captions leave the items
    // alone.
    bool same = m_pWindows->count() == static_cast<int>(floating.size());
    for (int i = 0; same && i < m_pWindows->count(); ++i)
        same = m_pWindows->item(i)->text() == Caption(floating[static_cast<std::size_t>(i)]);
    if (!same) {
        m_pWindows->clear();
        for (QWidget* widget : floating)
            m_pWindows->addItem(Caption(widget));
    }
    // Assigned even when the rows were kept, because other windows may now bear the same captions
    // in the same order.
    m_RowWindows.assign(floating.begin(), floating.end());
    TCustomForm* active = Screen()->ActiveForm();
    int row = -1;
    for (std::size_t i = 0; active && i < floating.size(); ++i)
        if (floating[i] == active->Widget())
            row = static_cast<int>(i);
    m_pWindows->setCurrentRow(row);
    UpdateWindowCommands();
}

// Gives null when no row is current, when the window has been destroyed (the QPointer is then
// null) or when its caption has changed since the row was filled. Callers then do nothing.
QWidget* TKvOpenFilesForm::SelectedWindow() const {
    const int row = m_pWindows->currentRow();
    if (row < 0 || row >= static_cast<int>(m_RowWindows.size()))
        return nullptr;
    QWidget* widget = m_RowWindows[static_cast<std::size_t>(row)];
    // Still the window the row shows.
    if (!widget || Caption(widget) != m_pWindows->item(row)->text())
        return nullptr;
    return widget;
}

void TKvOpenFilesForm::ShowFile() {
    const int row = m_pFiles->currentRow();
    if (row < 0 || row >= static_cast<int>(m_OpenFiles.size()))
        return;
    // A copy, because its pointer travels in the message: a form that answers may send file
    // messages back to WndProc, which change m_OpenFiles and could free the string.
    const std::string path = m_OpenFiles[static_cast<std::size_t>(row)];
    QueryAllForms(Handle(), WM_KV_OPEN_FILE_AT_LINE, reinterpret_cast<WPARAM>(path.c_str()), 0, false);
}

// Asks the forms which window holds the file and closes that one. The row is not removed here but
// when WM_KV_FILE_CLOSED arrives, so a window that refuses to close keeps its row.
void TKvOpenFilesForm::CloseFile() {
    const int row = m_pFiles->currentRow();
    if (row < 0 || row >= static_cast<int>(m_OpenFiles.size()))
        return;
    const std::string path = m_OpenFiles[static_cast<std::size_t>(row)];
    const HWND window = static_cast<HWND>(
        QueryAllForms(Handle(), WM_KV_FIND_FILE_WINDOW, reinterpret_cast<WPARAM>(path.c_str()), 0, false));
    if (TCustomForm* form = TCustomForm::FromHandle(window))
        form->Widget()->close();
}

void TKvOpenFilesForm::ShowWindow() {
    if (QWidget* widget = SelectedWindow()) {
        if (KvDockStr::IsDockable(widget))
            ShowIdeWindow(widget);
        else
            widget->show();
    }
}

// A dockable window that is only hidden by closing stays in the list, as RefreshWindowList takes
// dockable ones whether visible or not.
void TKvOpenFilesForm::CloseWindow() {
    if (QWidget* widget = SelectedWindow())
        widget->close();
}

// Offers the rows as they stand, without refreshing them first. The chosen index equals the row
// number, so making it current is enough for ShowWindow to find the window.
void TKvOpenFilesForm::ChooseWindow() {
    TCustomForm* main = TCustomForm::FromHandle(ShellMainWindowHandle());
    TKvSelectFromListDlg dialog(main ? main->Widget() : nullptr);
    dialog.setWindowTitle(QString::fromStdString(GetMsgStr(10805)));
    dialog.HasHeader = false;
    std::vector<std::string> rows;
    for (int i = 0; i < m_pWindows->count(); ++i)
        rows.push_back(m_pWindows->item(i)->text().toStdString());
    dialog.SetItems(rows);
    dialog.SetSelectedIndex(0);
    if (!dialog.Execute())
        return;
    // Checked against the present count, as the list may have been refilled while the dialog was
    // open.
    const int chosen = dialog.GetSelectedIndex();
    if (chosen < 0 || chosen >= m_pWindows->count())
        return;
    m_pWindows->setCurrentRow(chosen);
    ShowWindow();
}

// Returns the first match, ignoring case, or -1. For a file listed twice, closing or renaming
// therefore takes the earlier entry: "A.kv" in {"a.kv", "b.kv", "a.kv"} gives 0.
static int FindPath(const std::vector<std::string>& files, const char* path) {
    for (std::size_t i = 0; i < files.size(); ++i)
        if (platform::EqualsNoCase(files[i], path))
            return static_cast<int>(i);
    return -1;
}

void TKvOpenFilesForm::WndProc(TMessage& message) {
    // Only the three file messages carry a path in WParam; for WM_KV_OPEN_WINDOWS it is a flag, so
    // this pointer must not be read there.
    const auto* path = reinterpret_cast<const char*>(message.WParam);
    switch (message.Msg) {
    case WM_KV_SHOW_OPEN_FILES:
        ShowIdeWindow(this, m_pFiles);
        message.Result = static_cast<LRESULT>(Handle());
        return;
    case WM_KV_OPEN_WINDOWS:
        // A nonzero WParam only refreshes, whatever LParam is; LParam alone opens the chooser;
        // with both zero this window is shown with the focus in the windows list.
        if (message.WParam) {
            RefreshWindowList();
        } else if (message.LParam) {
            ChooseWindow();
        } else {
            ShowIdeWindow(this, m_pWindows);
        }
        message.Result = static_cast<LRESULT>(Handle());
        return;
    case WM_KV_PROJECT_CLOSED:
        // Rows and the vectors behind them are emptied together, so no row is left pointing at an
        // old entry. The windows list stays empty until the next refresh, for instance when a
        // project opens.
        m_OpenFiles.clear();
        m_pFiles->clear();
        m_pWindows->clear();
        m_RowWindows.clear();
        UpdateFileCommands();
        UpdateWindowCommands();
        return;
    case WM_KV_FILE_OPENED:
        // A null path adds nothing, yet the windows are still refreshed below.
        if (path) {
            m_OpenFiles.emplace_back(path);
            RefillFiles();
        }
        RefreshWindowList();
        return;
    case WM_KV_FILE_CLOSED:
        if (path) {
            const int at = FindPath(m_OpenFiles, path);
            if (at >= 0) {
                m_OpenFiles.erase(m_OpenFiles.begin() + at);
                RefillFiles();
            }
        }
        RefreshWindowList();
        return;
    case WM_KV_FILE_RENAMED:
        if (path && message.LParam) {
            const int at = FindPath(m_OpenFiles, path);
            if (at >= 0) {
                // The new path takes the old one's place, so the opening order is kept.
                m_OpenFiles[static_cast<std::size_t>(at)] = reinterpret_cast<const char*>(message.LParam);
                RefillFiles();
            }
        }
        RefreshWindowList();
        return;
    case WM_KV_MAIN_FILE_DIRECTIVES_CHANGED:
        RefreshWindowList();
        return;
    default:
        TxDockForm::WndProc(message);
    }
}

bool TKvOpenFilesForm::event(QEvent* event) {
    // Catches windows shown, hidden or retitled without a message to this form.
    if (event->type() == QEvent::WindowActivate)
        RefreshWindowList();
    return TxDockForm::event(event);
}

bool TKvOpenFilesForm::eventFilter(QObject* watched, QEvent* event) {
    // Gives the keyboard a row to act on when the list gets the focus with none current. The event
    // is not consumed.
    if (watched == m_pFiles && event->type() == QEvent::FocusIn && m_pFiles->count() > 0 &&
        m_pFiles->currentRow() < 0)
        m_pFiles->setCurrentRow(0);
    if (event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        const bool enter = key == Qt::Key_Return || key == Qt::Key_Enter;
        if (watched == m_pFiles && (enter || key == Qt::Key_Delete)) {
            enter ? ShowFile() : CloseFile();
            // Consumed, so the list does not handle the key as well.
            return true;
        }
        if (watched == m_pWindows && (enter || key == Qt::Key_Delete)) {
            enter ? ShowWindow() : CloseWindow();
            return true;
        }
    }
    // Makes the row under the pointer current before the context menu acts on it. A click on empty
    // space leaves the current row as it was, and the press still goes on to the list.
    if (watched == m_pWindows->viewport() && event->type() == QEvent::MouseButtonPress) {
        auto* mouse = static_cast<QMouseEvent*>(event);
        if (mouse->button() == Qt::RightButton)
            if (QListWidgetItem* item = m_pWindows->itemAt(mouse->position().toPoint()))
                m_pWindows->setCurrentItem(item);
    }
    return TxDockForm::eventFilter(watched, event);
}
