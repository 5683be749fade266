/*
 * Runs the shell's two message list windows and carries records to them from other threads. A
 * record goes into a queue keyed by window handle; a posted message then makes the window drain
 * that queue on its own thread, put the records in its store and add the matching rows to the list
 * box. Rows and store lines stay parallel, so a row number is also a store index when a line is
 * opened or stepped to. Global handles name the first, second and current window, and only the
 * current one reports its navigation state to the main window.
 */
#include "TxMessagesForm.h"

#include "kvutils/KvBroadcast.h"
#include "kvutils/KvMessageBox.h"
#include "kvutils/KvMsgTable.h"
#include "kvutils/controls/TxListBox.h"
#include "kvutils/controls/TxPanel.h"
#include "platform/vcl/WindowLayer.h"
#include "platform/win/Files.h"
#include "platform/win/KvAtomicFile.h"
#include "projects/KvMainFileEditorMessages.h"
#include "shell/KvFileDialogs.h"
#include "shell/KvShellMessages.h"
#include "IKvShellMainWindow.h"
#include "KvIdeAccessors.h"

#include <QAction>
#include <QApplication>
#include <QDateTime>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLocale>
#include <QMenu>
#include <QMouseEvent>
#include <QToolButton>
#include <QVBoxLayout>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <deque>
#include <map>
#include <mutex>
#include <fstream>

namespace {

// Handles rather than object pointers, and atomic, because other threads read them when they
// choose a window to post to. 0 means that the window does not exist.
std::atomic<HWND> g_First{0};
std::atomic<HWND> g_Second{0};
std::atomic<HWND> g_Current{0};
// Font family of the second window's list box, taken in its constructor. Clear puts it back in
// either window after a listing in a fixed font.
QString g_DefaultFontName;

// Records handed over by post, per window, until the window takes them.
std::mutex g_QueueLock;
// An entry exists from the window's constructor to its destructor. QueueRecord relies on that: a
// handle without an entry is a window that is gone.
std::map<HWND, std::deque<std::unique_ptr<AddMessageStruct>>> g_Queues;

TxMessagesForm* FormOf(HWND handle) {
    return dynamic_cast<TxMessagesForm*>(TCustomForm::FromHandle(handle));
}

constexpr BYTE kTextFileType = 25;

bool IsReadable(const std::string& file) {
    std::ifstream in;
    return platform::FileExists(file) && platform::OpenInput(in, file);
}

} // namespace

// Any number but 1 counts as 2, so the section name, the object name and the store's limit agree
// on one of two windows.
TxMessagesForm::TxMessagesForm(int number, QWidget* parent)
    : TxDockForm(parent), m_nNumber(number == 1 ? 1 : 2), m_Store(number == 1) {
    ImageListIndex = 80;
    setObjectName(m_nNumber == 1 ? "MessagesForm1" : "MessagesForm2");

    auto* client = new QWidget(this);
    auto* row = new QHBoxLayout(client);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    auto* strip = new QWidget(client);
    strip->setObjectName("MsgBtnPanel");
    strip->setFixedWidth(24);
    auto* buttons = new QVBoxLayout(strip);
    buttons->setContentsMargins(0, 0, 0, 0);
    buttons->setSpacing(0);
    m_pPrev = new QToolButton(strip);
    m_pPrev->setObjectName("PrevSpdBtn");
    m_pPrev->setArrowType(Qt::UpArrow);
    m_pNext = new QToolButton(strip);
    m_pNext->setObjectName("NextSpdBtn");
    m_pNext->setArrowType(Qt::DownArrow);
    for (QToolButton* b : {m_pPrev, m_pNext}) {
        b->setAutoRaise(true);
        b->setFixedSize(23, 22);
        b->setEnabled(false);
        buttons->addWidget(b);
    }
    buttons->addStretch();
    row->addWidget(strip);

    m_pPanel = new TxPanel(client);
    m_pPanel->setObjectName("Panel");
    m_pPanel->setFrameShape(QFrame::Box);
    auto* inPanel = new QVBoxLayout(m_pPanel);
    inPanel->setContentsMargins(0, 0, 0, 0);
    m_pListBox = new TxListBox(m_pPanel);
    m_pListBox->setObjectName("ListBox");
    m_pListBox->setUniformItemSizes(true);
    inPanel->addWidget(m_pListBox);
    row->addWidget(m_pPanel, 1);
    setCentralWidget(client);

    m_pPopup = new QMenu(this);
    m_pPopup->setObjectName("ListBoxPopupMenu");
    m_pOpen = m_pPopup->addAction("&Otev\xC5\x99\xC3\xADt zdrojov\xC3\xBD soubor");
    m_pOpen->setObjectName("Messages_LM_Open");
    m_pOpen->setShortcut(Qt::Key_Return);
    m_pPopup->addSeparator();
    m_pClear = m_pPopup->addAction("&Smazat zpr\xC3\xA1vy");
    m_pClear->setObjectName("Messages_LM_Clear");
    m_pPopup->addSeparator();
    m_pSave = m_pPopup->addAction("&Ulo\xC5\xBEit do souboru...");
    m_pSave->setObjectName("Messages_LM_Save");
    m_pListBox->SetPopupMenu(m_pPopup);
    m_pListBox->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(m_pListBox, &QWidget::customContextMenuRequested, this,
            [this](const QPoint& at) { m_pPopup->popup(m_pListBox->viewport()->mapToGlobal(at)); });

    connect(m_pOpen, &QAction::triggered, this, [this] { GoToMessage(m_pListBox->currentRow()); });
    connect(m_pClear, &QAction::triggered, this, [this] { Clear(true, false); });
    connect(m_pSave, &QAction::triggered, this, [this] { SaveListing(); });
    connect(m_pPrev, &QToolButton::clicked, this, [this] { GoToMessage(m_pListBox->currentRow() - 1); });
    connect(m_pNext, &QToolButton::clicked, this, [this] { GoToMessage(m_pListBox->currentRow() + 1); });
    connect(m_pListBox, &QListWidget::itemDoubleClicked, this,
            [this](QListWidgetItem* item) { GoToMessage(m_pListBox->row(item)); });
    m_pListBox->OnItemChanged = [this](QObject*) { UpdateNavigation(); };
    m_pListBox->OnUpdateControls = [this](QObject*) { UpdateNavigation(); };
    m_pListBox->viewport()->installEventFilter(this);
    m_pListBox->installEventFilter(this);

    // The handlers are set before Advise connects the sink, so a save or load that arrives at once
    // finds them.
    m_TarnSink.HolderControl = this;
    m_TarnSink.Use_TarnDesktop = true;
    m_TarnSink.On_Desktop_Save = [this](KvOFStream& out) { StoreDesktop(out); };
    m_TarnSink.On_Desktop_Load = [this](SectionFileTokenizer& in) { LoadDesktop(in); };
    // A failed advise throws EOleSysError out of the constructor.
    m_pSinkServer = std::make_unique<TKvTarnSinkServer>(&m_TarnSink);
    m_pSinkServer->Advise();

    {
        std::lock_guard<std::mutex> lock(g_QueueLock);
        // The subscript creates the empty queue. It must be there before the handle is published
        // below, or a record posted to the new window would be refused.
        g_Queues[Handle()];
    }
    KvIdeWindows& windows = IdeWindows();
    if (m_nNumber == 1) {
        g_First = Handle();
        windows.firstMessages = this;
        if (!g_Current) {
            g_Current = Handle();
            windows.currentMessages = this;
        }
    } else {
        g_Second = Handle();
        windows.secondMessages = this;
        g_DefaultFontName = m_pListBox->font().family();
    }
    Localize();
    // Comes last, when this window is fully registered. No pointer is kept, because the new window
    // enters itself in g_Second; it makes no further window, so the recursion ends there.
    if (m_nNumber == 1)
        new TxMessagesForm(2, parent);
}

TxMessagesForm::~TxMessagesForm() {
    // The sink goes first, as its handlers capture this and must not be called while the window is
    // being taken down.
    m_pSinkServer.reset();
    HWND self = Handle();
    // A failed compare_exchange_strong writes the value it found into expected, so expected is set
    // again before each exchange. Each global is changed only if it still names this window.
    HWND expected = self;
    g_First.compare_exchange_strong(expected, 0);
    expected = self;
    g_Second.compare_exchange_strong(expected, 0);
    expected = self;
    // Current falls back to the first window. If this is the first one, g_First is already 0 from
    // the exchange above, so g_Current becomes 0 too; closing the second while it is current makes
    // the first current.
    g_Current.compare_exchange_strong(expected, g_First.load() ? g_First.load() : 0);
    KvIdeWindows& windows = IdeWindows();
    if (windows.firstMessages == this)
        windows.firstMessages = nullptr;
    if (windows.secondMessages == this)
        windows.secondMessages = nullptr;
    if (windows.currentMessages == this)
        windows.currentMessages = windows.firstMessages;
    // Filled under the lock but emptied when the destructor ends, so that the records are not
    // freed while other threads wait for g_QueueLock.
    std::deque<std::unique_ptr<AddMessageStruct>> left;
    {
        std::lock_guard<std::mutex> lock(g_QueueLock);
        auto it = g_Queues.find(self);
        if (it != g_Queues.end()) {
            left = std::move(it->second);
            g_Queues.erase(it);
        }
    }
    // What was never taken is freed with the deque.
}

TxMessagesForm* TxMessagesForm::First() { return FormOf(g_First); }
TxMessagesForm* TxMessagesForm::Second() { return FormOf(g_Second); }
TxMessagesForm* TxMessagesForm::Current() { return FormOf(g_Current); }

TxMessagesForm* TxMessagesForm::Choose(int which) {
    return which == 0 ? Current() : which == 1 ? First() : Second();
}

static HWND ChooseHandle(int which) {
    return which == 0 ? g_Current.load() : which == 1 ? g_First.load() : g_Second.load();
}

bool TxMessagesForm::QueueRecord(HWND window, std::unique_ptr<AddMessageStruct> record) {
    std::lock_guard<std::mutex> lock(g_QueueLock);
    auto it = g_Queues.find(window);
    if (it == g_Queues.end())
        return false; // the record goes with this frame
    it->second.push_back(std::move(record));
    return true;
}

// The record is queued before the post, so the window finds it when the message arrives. False
// after a refused post does not mean the record is lost: the next drain still shows it, and a
// caller that sent it again could have it twice.
bool TxMessagesForm::PostRecord(HWND window, std::unique_ptr<AddMessageStruct> record, bool update) {
    if (!QueueRecord(window, std::move(record)))
        return false;
    // A dropped post leaves the record queued: the window frees it when it goes.
    return platform::GetWindowLayer().PostMessage(window, WM_KV_ADD_MESSAGE, 0, update ? 1 : 0);
}

// Takes everything queued, not one record per message. Say three records are queued before the
// first of their three messages is handled: that call adds all three, and the other two find the
// queue empty and do nothing.
void TxMessagesForm::TakePosted(bool update) {
    std::deque<std::unique_ptr<AddMessageStruct>> records;
    {
        std::lock_guard<std::mutex> lock(g_QueueLock);
        auto it = g_Queues.find(Handle());
        if (it != g_Queues.end())
            records.swap(it->second);
    }
    // Added outside the lock, so other threads can go on queueing meanwhile. The update is held
    // back to a single UpdateNavigation after the last record.
    for (const auto& record : records)
        AddMessage(*record, false);
    if (update && !records.empty())
        UpdateNavigation();
}

void TxMessagesForm::Localize() {
    setWindowTitle(QString::fromStdString(GetMsgStr(m_nNumber == 1 ? 5000 : 5001)));
    // The buttons' hints: the design's Czech, or the commands' captions of the table with their keys.
    const bool translated = GetMsgStr(2900) != "0";
    // The literal is split because a hex escape takes in every hex digit that follows: without the
    // break the letters e, d and c would become part of the escape.
    m_pPrev->setToolTip(translated ? QString::fromStdString(GetMsgStr(3074) + " (Alt+F7)")
                                   : QString::fromUtf8("P\xC5\x99" "edchoz\xC3\xAD (Alt+F7)"));
    m_pNext->setToolTip(translated ? QString::fromStdString(GetMsgStr(3076) + " (Alt+F8)")
                                   : QString::fromUtf8("N\xC3\xA1sleduj\xC3\xAD" "c\xC3\xAD (Alt+F8)"));
    if (translated) {
        m_pOpen->setText(QString::fromStdString(GetMsgStr(5004)));
        m_pClear->setText(QString::fromStdString(GetMsgStr(5005)));
        m_pSave->setText(QString::fromStdString(GetMsgStr(5006)));
    }
}

bool TxMessagesForm::AddMessage(const AddMessageStruct& message, bool update) {
    IKvShellMainWindow* main = GetShellMainWindow();
    const int before = m_Store.Count();
    const bool added = m_Store.Add(message, main ? main->ProjectFolder() : std::string());
    for (int i = before; i < m_Store.Count(); ++i)
        m_pListBox->addItem(QString::fromStdString(m_Store.Line(i)));
    if (added && update)
        UpdateNavigation();
    return added;
}

void TxMessagesForm::MakeCurrent() {
    g_Current = Handle();
    IdeWindows().currentMessages = this;
}

// Selects the line, then asks the open forms to open its file and sends the editor that answers to
// the position. A line without a file is only selected.
void TxMessagesForm::GoToMessage(int index) {
    if (index < 0 || index >= m_Store.Count())
        return;
    m_pListBox->SetTxItemIndex(index);
    // A local copy, because its c_str() travels in message parameters and must stay valid until
    // the synchronous calls below return.
    const std::string file = m_Store.FileOf(index);
    if (file.empty())
        return;
    const KvMsgObject& record = m_Store.Record(index);
    platform::IWindowLayer& layer = platform::GetWindowLayer();
    const HWND editor = static_cast<HWND>(QueryAllForms(Handle(), WM_KV_OPEN_FILE_AT_LINE,
                                                        reinterpret_cast<WPARAM>(file.c_str()),
                                                        static_cast<LPARAM>(record.line), false));
    if (!editor)
        return;
    layer.SendMessage(editor, WM_KV_GO_TO_POSITION, static_cast<WPARAM>(record.line),
                      static_cast<LPARAM>(record.column));
    if (record.error)
        if (HWND main = ShellMainWindowHandle())
            layer.SendMessage(main, WM_KV_MARK_ERROR_LINE, reinterpret_cast<WPARAM>(file.c_str()),
                              static_cast<LPARAM>(record.line));
}

void TxMessagesForm::Clear(bool update, bool fixedFont) {
    m_Store.Clear();
    QFont font = m_pListBox->font();
    if (fixedFont) {
        font.setFamily("Courier");
        font.setStyleHint(QFont::TypeWriter);
    } else if (!g_DefaultFontName.isEmpty()) {
        font.setFamily(g_DefaultFontName);
    }
    m_pListBox->setFont(font);
    m_pListBox->clear();
    if (update)
        UpdateNavigation();
}

// Needs calling after a change of lines or selection. With 5 lines, row 0 enables only Next, row 4
// only Previous, and row -1 neither.
void TxMessagesForm::UpdateNavigation() {
    const int selected = m_pListBox->currentRow();
    const int count = m_pListBox->count();
    m_pPrev->setEnabled(selected > 0);
    m_pNext->setEnabled(selected >= 0 && selected < count - 1);
    // Both windows keep their own buttons right, but only the current one may report, or the main
    // window's commands would follow the wrong list.
    if (g_Current != Handle())
        return;
    const HWND main = ShellMainWindowHandle();
    if (!main)
        return;
    const bool docked = !DockStr()->IsFloating() && isVisible();
    // A docked window is not the active window itself, since its host is; then focus inside it
    // counts as active.
    const bool active = TCustomForm::OfWidget(QApplication::activeWindow()) == this ||
                        (QApplication::focusWidget() && isAncestorOf(QApplication::focusWidget()));
    const KvMsgNavigation n = GetMsgNavigation(selected, count, docked && active);
    platform::GetWindowLayer().SendMessage(main, WM_KV_MSG_NAVIGATION, n.bits, n.position);
}

void TxMessagesForm::WriteChosenFile(const std::string& file, const std::string& text) {
    if (!WriteFileAtomically(file, text)) {
        // Read at once, before the string work below can change errno. With 0 there is no system
        // reason to add, and the box shows only the file name.
        const int error = errno;
        std::string message = file + "\n";
        if (error)
            message += std::strerror(error);
        ShowMessageBoxStr(Handle(), message, MB_OK | MB_ICONERROR);
    }
}

void TxMessagesForm::SaveListing() {
    IKvShellMainWindow* main = GetShellMainWindow();
    const BYTE types[] = {kTextFileType};
    const std::string file = ExecuteSaveDialog(ShellMainWindowHandle(), "Messages.txt", types, kTextFileType, "",
                                               main ? main->PlcFolder() : std::string(), 1);
    if (file.empty())
        return;
    if (IsReadable(file)) {
        const std::string question = GetMsgStr(2917) + file + GetMsgStr(2918);
        if (ShowMessageBoxStr(Handle(), question, MB_YESNOCANCEL | MB_ICONQUESTION) != IDYES)
            return;
    }
    const QLocale locale;
    const QDateTime now = QDateTime::currentDateTime();
    const QString stamp = locale.toString(now.date(), QLocale::ShortFormat) + " " +
                          locale.toString(now.time(), QLocale::LongFormat);
    WriteChosenFile(file, BuildMessagesListing(m_Store.Lines(), stamp.toStdString()));
}

void TxMessagesForm::SaveLines() {
    const BYTE types[] = {kTextFileType};
    const std::string file = ExecuteSaveDialog(ShellMainWindowHandle(), "Messages.txt", types, kNoFileType, "", "", 1);
    if (!file.empty())
        WriteChosenFile(file, BuildMessagesPlainText(m_Store.Lines()));
}

void TxMessagesForm::WndProc(TMessage& message) {
    switch (message.Msg) {
    case WM_KV_ADD_MESSAGE: {
        // wParam 0 says that records wait in the queue; any other value is the address of a record
        // that the sender passes directly.
        if (message.WParam == 0) {
            TakePosted(message.LParam != 0);
            message.Result = 1;
            return;
        }
        auto* record = reinterpret_cast<AddMessageStruct*>(message.WParam);
        message.Result = AddMessage(*record, message.LParam != 0) ? 1 : 0;
        // A direct record stays the sender's unless freeAfterUse hands it over. It must then come
        // from new, and the sender must not touch it afterwards.
        if (record->freeAfterUse)
            delete record;
        return;
    }
    case WM_KV_REMOVE_BUILD_MESSAGES:
        // wParam 0 only asks for the number of lines. Otherwise the list is rebuilt whole, because
        // removing lines shifts the store indexes that the rows stand for.
        if (message.WParam) {
            m_Store.RemoveRemovable();
            m_pListBox->clear();
            for (const std::string& line : m_Store.Lines())
                m_pListBox->addItem(QString::fromStdString(line));
        }
        message.Result = m_Store.Count();
        return;
    case WM_KV_UPDATE_MSG_NAVIGATION:
        UpdateNavigation();
        return;
    case WM_KV_GO_TO_MESSAGE: {
        // The cast through 32 bits gives -1 for a sender that filled only the low half of a 64-bit
        // wParam as well as for a sign-extended -1.
        const int index = static_cast<int>(static_cast<std::int32_t>(message.WParam));
        GoToMessage(index == -1 ? m_Store.FirstErrorOrFirst() : index);
        return;
    }
    case WM_KV_NEXT_MESSAGE:
        // With no selection the row is -1: next goes to row 0, while previous asks for -2, which
        // GoToMessage ignores.
        GoToMessage(m_pListBox->currentRow() + (message.WParam ? 1 : -1));
        return;
    case WM_KV_MAKE_CURRENT_MESSAGES:
        if (message.WParam)
            MakeCurrent();
        UpdateNavigation();
        return;
    case WM_KV_CLEAR_MESSAGES:
        Clear(message.WParam != 0, message.LParam != 0);
        message.Result = 1;
        return;
    case WM_KV_SAVE_ACTIVE_WINDOW:
        SaveLines();
        return;
    default:
        TxDockForm::WndProc(message);
    }
}

void TxMessagesForm::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Escape) {
        close();
        event->accept();
        return;
    }
    TxDockForm::keyPressEvent(event);
}

bool TxMessagesForm::event(QEvent* event) {
    // Covers a floating window, which is activated as a whole. A docked one becomes current
    // through the mouse press in eventFilter.
    if (event->type() == QEvent::WindowActivate) {
        MakeCurrent();
        UpdateNavigation();
    }
    return TxDockForm::event(event);
}

bool TxMessagesForm::eventFilter(QObject* watched, QEvent* event) {
    if (watched == m_pListBox->viewport() && event->type() == QEvent::MouseButtonPress) {
        MakeCurrent();
        auto* mouse = static_cast<QMouseEvent*>(event);
        // A right click selects the line under the pointer first, so that the popup's Open acts on
        // that line. The press still goes on to the list.
        if (mouse->button() == Qt::RightButton)
            if (QListWidgetItem* item = m_pListBox->itemAt(mouse->position().toPoint()))
                m_pListBox->SetTxItemIndex(m_pListBox->row(item));
        UpdateNavigation();
    } else if (watched == m_pListBox && event->type() == QEvent::KeyPress) {
        auto* key = static_cast<QKeyEvent*>(event);
        if (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter || key->key() == Qt::Key_Space) {
            GoToMessage(m_pListBox->currentRow());
            return true;
        }
    }
    return TxDockForm::eventFilter(watched, event);
}

bool KvMessagesBuildWindows::PostAddMessage(std::unique_ptr<AddMessageStruct> message) {
    message->freeAfterUse = true;
    // Before the first window exists, or after it has gone, g_First is 0, which has no queue: the
    // record is freed and the answer is false.
    return TxMessagesForm::PostRecord(g_First, std::move(message), true);
}

bool KvMessagesBuildWindows::PostTranslateRequest(TranslateRequest*, HANDLE) { return false; }

HWND KvAppMessagesWindows::Window(int which) { return ChooseHandle(which); }

bool KvAppMessagesWindows::QueueRecord(HWND window, std::unique_ptr<AddMessageStruct> record) {
    return TxMessagesForm::QueueRecord(window, std::move(record));
}

int KvAppMessagesWindows::MessageCount(int which) {
    const TxMessagesForm* form = TxMessagesForm::Choose(which);
    return form ? form->Store().Count() : 0;
}

int KvAppMessagesWindows::SelectedMessage(int which) {
    const TxMessagesForm* form = TxMessagesForm::Choose(which);
    return form ? form->ListBox()->currentRow() : -1;
}
