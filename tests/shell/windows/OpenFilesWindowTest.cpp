// The open files window fed by editors' messages, and its list of floating windows.
#include "automation/KvFireFunctions.h"
#include "shell/KvShellMessages.h"
#include "shell/windows/IKvShellMainWindow.h"
#include "shell/windows/KvIdeAccessors.h"
#include "shell/windows/TKvOpenFilesForm.h"
#include "support/QtWindowsEnvironment.h"

#include "kvutils/controls/TxListBox.h"
#include "platform/vcl/TScreen.h"
#include "platform/vcl/WindowLayer.h"
#include "projects/KvMainFileEditorMessages.h"

#include <QAction>
#include <QApplication>
#include <QTabWidget>
#include <QTest>

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>

namespace {

// A bare form that registers itself as the shell's main window for as long as it lives. Its
// caption is what the windows list shows for it, and both folder queries answer with an empty
// string, so the tests run with no project or PLC folder.
class MainStandIn : public TForm, public IKvShellMainWindow {
public:
    MainStandIn() {
        setWindowTitle("Korvel");
        SetShellMainWindow(this);
    }
    // Takes the registration back, since the pointer handed over in the constructor would
    // otherwise outlive this object.
    ~MainStandIn() override { SetShellMainWindow(nullptr); }
    HWND MainWindowHandle() override { return Handle(); }
    std::string ProjectFolder() override { return {}; }
    std::string PlcFolder() override { return {}; }
};

// An editor of one file: tells the window when it opens and closes, answers the find query, and
// counts the open requests for its file.
class Editor : public TxDockForm {
public:
    // Announces the file during construction, so its row is already in the list when the next
    // editor is created. The window handle is kept for the later messages, so the open files
    // window has to outlive the editor.
    Editor(std::string file, HWND openFiles) : file_(std::move(file)), openFiles_(openFiles) {
        setWindowTitle(QString::fromStdString(file_));
        Send(WM_KV_FILE_OPENED, file_);
    }
    // An editor that was closed first has already reported it. A second message would take away a
    // row that belongs to another editor: after a2 closes in the first test, it would remove the
    // remaining "/p/a.KAS".
    ~Editor() override {
        if (!closedSent_)
            Send(WM_KV_FILE_CLOSED, file_);
    }
    // Old path in WParam, new path in LParam. The member changes only after the send, because
    // WParam points into its buffer and the receiver still needs the old name to find the row.
    // From then on the editor answers queries for the new path.
    void Rename(const std::string& to) {
        platform::GetWindowLayer().SendMessage(openFiles_, WM_KV_FILE_RENAMED, reinterpret_cast<WPARAM>(file_.c_str()),
                                               reinterpret_cast<LPARAM>(to.c_str()));
        file_ = to;
    }
    // Rises only for WM_KV_OPEN_FILE_AT_LINE with this editor's path; a find query is answered
    // without counting.
    int openRequests = 0;

protected:
    // The message number is tested first, so WParam is read as a string only for the two messages
    // that carry a path. The path must match exactly, including case, unlike the list's own search
    // on closing. A match answers with this window's handle and ends there; everything else goes
    // to the base class.
    void WndProc(TMessage& m) override {
        if ((m.Msg == WM_KV_FIND_FILE_WINDOW || m.Msg == WM_KV_OPEN_FILE_AT_LINE) &&
            file_ == reinterpret_cast<const char*>(m.WParam)) {
            if (m.Msg == WM_KV_OPEN_FILE_AT_LINE)
                ++openRequests;
            m.Result = static_cast<LRESULT>(Handle());
            return;
        }
        TxDockForm::WndProc(m);
    }
    // Reports the closing while the editor still exists, then sets the flag that keeps the
    // destructor from reporting it again.
    void closeEvent(QCloseEvent* e) override {
        Send(WM_KV_FILE_CLOSED, file_);
        closedSent_ = true;
        TxDockForm::closeEvent(e);
    }

private:
    void Send(UINT msg, const std::string& file) {
        platform::GetWindowLayer().SendMessage(openFiles_, msg, reinterpret_cast<WPARAM>(file.c_str()), 0);
    }
    std::string file_;
    HWND openFiles_;
    bool closedSent_ = false;
};

// Reads one data role from every row, top to bottom. In the files list, Qt::UserRole + 1 holds the
// file name and Qt::UserRole + 2 the folder with its trailing slash, so "/p/src/B.st" reads as
// "B.st" and "/p/src/".
std::vector<std::string> Rows(TxListBox* box, int role = Qt::DisplayRole) {
    std::vector<std::string> rows;
    for (int i = 0; i < box->count(); ++i)
        rows.push_back(box->item(i)->data(role).toString().toStdString());
    return rows;
}

class OpenFilesWindow : public ::testing::Test {
protected:
    LRESULT Send(UINT msg, WPARAM w = 0, LPARAM l = 0) {
        return platform::GetWindowLayer().SendMessage(form->Handle(), msg, w, l);
    }
    // Declared before the form, so the main window is registered when the form is built and, as
    // members are destroyed in reverse order, still registered when the form goes.
    MainStandIn main;
    std::unique_ptr<TKvOpenFilesForm> form = std::make_unique<TKvOpenFilesForm>();
};

TEST_F(OpenFilesWindow, FilesInOpeningOrderAndClosingRemovesTheFirst) {
    // The form has made itself the current open files form just by being constructed.
    EXPECT_EQ(GetOpenFilesForm(), static_cast<TForm*>(form.get()));
    EXPECT_EQ(form->windowTitle(), "Opened files");
    {
        auto a1 = std::make_unique<Editor>("/p/A.kas", form->Handle());
        Editor b("/p/src/B.st", form->Handle());
        Editor a2("/p/a.KAS", form->Handle());
        // Openings are not merged: "/p/A.kas" and "/p/a.KAS" differ only in case, yet each keeps
        // its own row.
        EXPECT_EQ(form->OpenFiles(), (std::vector<std::string>{"/p/A.kas", "/p/src/B.st", "/p/a.KAS"}));
        EXPECT_EQ(Rows(form->FilesListBox(), Qt::UserRole + 1), (std::vector<std::string>{"A.kas", "B.st", "a.KAS"}));
        EXPECT_EQ(Rows(form->FilesListBox(), Qt::UserRole + 2), (std::vector<std::string>{"/p/", "/p/src/", "/p/"}));
        a2.close(); // removes the first entry equal without regard to case
        EXPECT_EQ(form->OpenFiles(), (std::vector<std::string>{"/p/src/B.st", "/p/a.KAS"}));

        // Renamed: same row, new name and folder.
        b.Rename("/q/C.st");
        EXPECT_EQ(Rows(form->FilesListBox(), Qt::UserRole + 1), (std::vector<std::string>{"C.st", "a.KAS"}));
        EXPECT_EQ(Rows(form->FilesListBox(), Qt::UserRole + 2), (std::vector<std::string>{"/q/", "/p/"}));

        // Show file and Close file act on the selected row's window.
        EXPECT_FALSE(form->ShowFileAction()->isEnabled());
        // Selecting a row is what enables the actions; with no current row Show file was disabled
        // just above.
        form->FilesListBox()->setCurrentRow(0);
        EXPECT_TRUE(form->CloseFileAction()->isEnabled());
        form->ShowFileAction()->trigger();
        // The show command reaches the editor as an open request for its file, and b has received
        // exactly one.
        EXPECT_EQ(b.openRequests, 1);
        form->CloseFileAction()->trigger();
        EXPECT_EQ(form->OpenFiles(), std::vector<std::string>{"/p/a.KAS"});
        // This editor opened "/p/A.kas", but the row left is "/p/a.KAS". Its closing message still
        // removes that row, since case is ignored, and the list ends empty.
        a1.reset();
    }
    EXPECT_TRUE(form->OpenFiles().empty());
    // Closing a path that was never listed is answered with 0.
    EXPECT_EQ(Send(WM_KV_FILE_CLOSED, reinterpret_cast<WPARAM>("/never.kas")), 0);
}

TEST_F(OpenFilesWindow, ProjectClosedEmptiesBothLists) {
    Editor a("/p/A.kas", form->Handle());
    main.show();
    Send(WM_KV_OPEN_WINDOWS, 1);
    EXPECT_FALSE(Rows(form->WindowsListBox()).empty());
    // The editor is still alive here, so the rows vanish because of this message and not because a
    // file closed. Its destructor later reports a path that is no longer listed.
    Send(WM_KV_PROJECT_CLOSED);
    EXPECT_EQ(form->FilesListBox()->count(), 0);
    EXPECT_EQ(form->WindowsListBox()->count(), 0);
    EXPECT_TRUE(form->OpenFiles().empty());
}

TEST_F(OpenFilesWindow, FloatingWindowsListAndItsCommands) {
    TxDockForm tool;
    tool.setWindowTitle("Watch");
    TForm plain;
    plain.setWindowTitle("Plain");
    TForm other;
    other.setWindowTitle("Watch"); // the same caption as the tool window
    main.show();
    plain.show();
    QApplication::processEvents();
    Send(WM_KV_OPEN_WINDOWS, 1);
    // The main window, the floating tool window (listed while hidden), the visible plain form; the
    // hidden form without docking support is not.
    const std::vector<std::string> expected{"Korvel", "Watch", "Plain"};
    std::vector<std::string> rows = Rows(form->WindowsListBox());
    for (const std::string& caption : expected)
        EXPECT_NE(std::find(rows.begin(), rows.end(), caption), rows.end()) << caption;
    // Two forms carry this caption, but the plain one is still hidden, so the single row has to be
    // the tool window's.
    EXPECT_EQ(std::count(rows.begin(), rows.end(), "Watch"), 1);
    // The open files window lists itself too, although this test never shows it.
    EXPECT_EQ(std::find(rows.begin(), rows.end(), "Opened files") != rows.end(), true);

    // Shown by the row's own window, not the first of its caption.
    const int watchRow = static_cast<int>(std::find(rows.begin(), rows.end(), "Watch") - rows.begin());
    other.show();
    QApplication::processEvents();
    Send(WM_KV_OPEN_WINDOWS, 1);
    rows = Rows(form->WindowsListBox());
    ASSERT_EQ(std::count(rows.begin(), rows.end(), "Watch"), 2);
    other.hide();
    Send(WM_KV_OPEN_WINDOWS, 1);
    rows = Rows(form->WindowsListBox());
    ASSERT_EQ(std::count(rows.begin(), rows.end(), "Watch"), 1);
    form->WindowsListBox()->setCurrentRow(watchRow);
    EXPECT_TRUE(form->ShowWindowAction()->isEnabled());
    form->ShowWindowAction()->trigger();
    QApplication::processEvents();
    // A floating dock form may sit inside an outer window, so either of the two being visible
    // counts as shown.
    EXPECT_TRUE(tool.isVisible() || (tool.DockStr()->Outer() && tool.DockStr()->Outer()->isVisible()));
    EXPECT_FALSE(other.isVisible());

    // An unchanged list keeps its rows; only the selection follows the active form.
    plain.activateWindow();
    // activateWindow() is only a request to the window system; setting Qt's active window directly
    // keeps the test from depending on the answer.
    QApplication::setActiveWindow(&plain);
    QApplication::processEvents();
    Send(WM_KV_OPEN_WINDOWS, 1);
    rows = Rows(form->WindowsListBox());
    // The item's address is kept to tell an untouched list from one rebuilt with equal texts. The
    // refresh just before has already taken in the windows shown above.
    QListWidgetItem* before = form->WindowsListBox()->item(0);
    // With the selection cleared, a current row after the next refresh can only have been set by
    // that refresh.
    form->WindowsListBox()->setCurrentRow(-1);
    Send(WM_KV_OPEN_WINDOWS, 1);
    EXPECT_EQ(form->WindowsListBox()->item(0), before);
    EXPECT_EQ(Rows(form->WindowsListBox()), rows);
    ASSERT_EQ(Screen()->ActiveForm(), &plain);
    ASSERT_NE(form->WindowsListBox()->currentItem(), nullptr);
    EXPECT_EQ(form->WindowsListBox()->currentItem()->text(), "Plain");

    // The choice dialog: "Opened windows list", then the chosen window is shown.
    plain.hide();
    tool.hide();
    Send(WM_KV_OPEN_WINDOWS, 1);
    rows = Rows(form->WindowsListBox());
    const int toolRow = static_cast<int>(std::find(rows.begin(), rows.end(), "Watch") - rows.begin());
    // If the caption were missing, std::find would return the end and toolRow would equal the row
    // count, so this stops the test before the keys are sent.
    ASSERT_LT(toolRow, static_cast<int>(rows.size()));
    std::string title;
    // Set up before the message is sent, because the send does not return until the modal dialog
    // has closed.
    windowstest::WhenModal([&](QWidget* modal) {
        title = modal->windowTitle().toStdString();
        // The dialog's own focus: the application's may still be another window's.
        QWidget* keys = modal->focusWidget() ? modal->focusWidget() : modal;
        // One Down per row: a tool window at row 2 takes two presses from the first row, and
        // Return then accepts it.
        for (int i = 0; i < toolRow; ++i)
            QTest::keyClick(keys, Qt::Key_Down);
        QTest::keyClick(keys, Qt::Key_Return);
    });
    // WParam 0 with LParam 1 asks for the choice dialog, where the earlier sends with WParam 1
    // just refreshed the list. The answer is the open files window's own handle.
    EXPECT_EQ(Send(WM_KV_OPEN_WINDOWS, 0, 1), static_cast<LRESULT>(form->Handle()));
    EXPECT_EQ(title, "Opened windows list");
    EXPECT_EQ(form->WindowsListBox()->currentRow(), toolRow);
    EXPECT_TRUE(tool.isVisible());
}

// What counts is whether the tool window is docked when the list is refreshed, not whether it is
// visible: docked gives no row, floating gives one, and closing the floating window keeps it.
TEST_F(OpenFilesWindow, DockedToolWindowsAreNotListedUndockedOnesAreOnTheNextRefreshOrProjectOpened) {
    TxDockForm tool;
    tool.setWindowTitle("Memory");
    QTabWidget pages;
    tool.DockStr()->PutOnTab(&pages);
    Send(WM_KV_OPEN_WINDOWS, 1);
    std::vector<std::string> rows = Rows(form->WindowsListBox());
    EXPECT_EQ(std::count(rows.begin(), rows.end(), "Memory"), 0);
    tool.DockStr()->Float(QRect(50, 50, 200, 150));
    EXPECT_EQ(Rows(form->WindowsListBox()), rows); // until the next refresh
    // This refresh comes through the project event and not through WM_KV_OPEN_WINDOWS, so it shows
    // that the event alone brings the list up to date.
    FireProjectOpened(tagEnumCpmType{}); // the window hears it through its sink server
    rows = Rows(form->WindowsListBox());
    EXPECT_EQ(std::count(rows.begin(), rows.end(), "Memory"), 1);
    tool.close(); // hidden, still listed
    Send(WM_KV_OPEN_WINDOWS, 1);
    EXPECT_EQ(Rows(form->WindowsListBox()), rows);
}

} // namespace
