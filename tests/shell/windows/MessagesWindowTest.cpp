// The messages windows as a user and the other parts of the program use them.
#include "automation/CKorvel.h"
#include "shell/KvShellMessages.h"
#include "shell/windows/IKvShellMainWindow.h"
#include "shell/windows/TxMessagesForm.h"
#include "support/QtWindowsEnvironment.h"
#include "support/TempFolder.h"

#include "kvutils/controls/TxListBox.h"
#include "platform/vcl/FileDialogs.h"
#include "platform/vcl/MessageBoxes.h"
#include "platform/vcl/WindowLayer.h"
#include "projects/KvMainFileEditorMessages.h"

#include <QAction>
#include <QApplication>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

namespace {

// One logged message. The file name is a copy of its own, because the text that w may point to
// need not outlive the message.
struct Received {
    UINT msg;
    WPARAM w;
    LPARAM l;
    std::string file;
};

// The main window as the messages windows see it: it records what it is sent.
class FakeMain : public TForm, public IKvShellMainWindow {
public:
    // The object registers itself as the shell's main window and withdraws in its destructor, so
    // it has to live longer than the messages windows that report to it.
    FakeMain() { SetShellMainWindow(this); }
    ~FakeMain() override { SetShellMainWindow(nullptr); }
    HWND MainWindowHandle() override { return Handle(); }
    std::string ProjectFolder() override { return "/prj"; }
    std::string PlcFolder() override { return folder; }
    std::vector<Received> received;
    // Handed out as the PLC folder; the save test sets it and expects it as the dialog's starting
    // folder.
    std::string folder;

protected:
    void WndProc(TMessage& m) override {
        // The two messages use WPARAM differently: a pointer to the file name when an error line
        // is marked, plain bits for navigation. Only the first may be read as text.
        if (m.Msg == WM_KV_MSG_NAVIGATION || m.Msg == WM_KV_MARK_ERROR_LINE)
            received.push_back({m.Msg, m.WParam, m.LParam,
                                m.Msg == WM_KV_MARK_ERROR_LINE ? reinterpret_cast<const char*>(m.WParam) : ""});
        TForm::WndProc(m);
    }
};

// An editor of one file: answers the open-file query with itself and records the caret moves.
class FakeEditor : public TxDockForm {
public:
    explicit FakeEditor(std::string file) : file_(std::move(file)) {}
    std::vector<Received> received;

protected:
    void WndProc(TMessage& m) override {
        if (m.Msg == WM_KV_OPEN_FILE_AT_LINE) {
            const std::string asked = reinterpret_cast<const char*>(m.WParam);
            received.push_back({m.Msg, m.WParam, m.LParam, asked});
            // The comparison is exact, case included, so an editor answers only to the very
            // spelling it was made with. The handle returned is where the caret message is sent
            // next.
            m.Result = asked == file_ ? static_cast<LRESULT>(Handle()) : 0;
            return;
        }
        // Both messages end here without the base class, so the log shows the requests in the
        // order they came.
        if (m.Msg == WM_KV_GO_TO_POSITION) {
            received.push_back({m.Msg, m.WParam, m.LParam, file_});
            return;
        }
        TxDockForm::WndProc(m);
    }

private:
    std::string file_;
};

// Builds a record with a fixed column of 4, which the test of opening a file finds again in the
// caret message. The record is marked as not to be freed, because callers pass copies that live on
// the stack.
AddMessageStruct Record(const char* text, const char* file = nullptr, int line = -1, bool error = false) {
    AddMessageStruct m;
    if (file)
        m.fileName = file;
    m.text = text;
    m.line = line;
    m.column = 4;
    m.error = error;
    m.freeAfterUse = false;
    return m;
}

// The send is synchronous: the result is the window's own answer, and whatever the parameters
// point to needs to live only until the call returns.
LRESULT Send(TxMessagesForm* form, UINT msg, WPARAM w = 0, LPARAM l = 0) {
    return platform::GetWindowLayer().SendMessage(form->Handle(), msg, w, l);
}

// The record is this function's own copy and its address is good only during the send. That is why
// it must not have freeAfterUse set; a record to be handed over is sent directly.
LRESULT Add(TxMessagesForm* form, AddMessageStruct m, bool update = true) {
    return Send(form, WM_KV_ADD_MESSAGE, reinterpret_cast<WPARAM>(&m), update ? 1 : 0);
}

// Creates both messages windows anew for each test and deletes them itself. The fake main window
// is a member, so it is registered before SetUp and withdrawn only after TearDown has deleted the
// windows.
class MessagesWindow : public ::testing::Test {
protected:
    void SetUp() override {
        first = new TxMessagesForm(1);
        second = TxMessagesForm::Second();
        ASSERT_NE(second, nullptr);
    }
    void TearDown() override {
        // A test that has deleted the second window sets the pointer to null, which makes this
        // delete harmless.
        delete second;
        delete first;
        // The responders capture locals of the test body by reference, so they are taken out
        // before another test can call them.
        platform::SetMessageBoxResponder(nullptr);
        platform::ClearMessageBoxRecords();
        platform::ClearDialogResponders();
    }
    std::vector<std::string> Shown(TxMessagesForm* form) {
        std::vector<std::string> rows;
        for (int i = 0; i < form->ListBox()->count(); ++i)
            rows.push_back(form->ListBox()->item(i)->text().toStdString());
        return rows;
    }
    FakeMain main;
    TxMessagesForm* first = nullptr;
    TxMessagesForm* second = nullptr;
};

TEST_F(MessagesWindow, CaptionsAndPopupInTheUsersLanguage) {
    EXPECT_EQ(first->windowTitle(), "Messages 1");
    EXPECT_EQ(second->windowTitle(), "Messages 2");
    EXPECT_EQ(first->SaveAction()->text(), "&Save To File...");
    EXPECT_STREQ(first->GetStreamSectionName(), "msgwin1");
    EXPECT_EQ(first->ImageListIndex, 80);
    // The first window starts as the current one, though the second was fetched after it.
    EXPECT_EQ(TxMessagesForm::Current(), first);
}

TEST_F(MessagesWindow, FirstWindowStopsAtTheWarningUntilCleared) {
    // 499 records are accepted with 1. The next is answered with 0 and its text is not shown; the
    // warning takes its place as row 500, and later records add nothing.
    for (int i = 0; i < 499; ++i)
        ASSERT_EQ(Add(first, Record("line")), 1);
    EXPECT_EQ(Add(first, Record("500th")), 0);
    // Refused records handed over are freed all the same, posted from a worker too.
    auto* owned = new AddMessageStruct(Record("owned"));
    // With this flag the window takes the record over and frees it even when refusing it, so the
    // test must not delete it.
    owned->freeAfterUse = true;
    EXPECT_EQ(Send(first, WM_KV_ADD_MESSAGE, reinterpret_cast<WPARAM>(owned), 1), 0);
    KvMessagesBuildWindows build;
    std::thread worker([&build] {
        for (int i = 0; i < 3; ++i)
            build.PostAddMessage(std::make_unique<AddMessageStruct>(Record("posted")));
    });
    // The worker only queues its records. After the join they are taken in when this thread
    // processes its events.
    worker.join();
    QApplication::processEvents();
    ASSERT_EQ(first->ListBox()->count(), 500);
    EXPECT_EQ(Shown(first).back(),
              "Message window warning:  !!! Maximun number of messages has exceeded, no more messages can be displayed !!!");
    // The limit holds for the first window alone: the second takes 501 records and shows them all,
    // without a warning.
    for (int i = 0; i < 501; ++i)
        ASSERT_EQ(Add(second, Record("more")), 1);
    EXPECT_EQ(second->ListBox()->count(), 501);

    first->PopupMenu()->popup(first->ListBox()->mapToGlobal(QPoint(5, 5)));
    first->ClearAction()->trigger();
    first->PopupMenu()->close();
    EXPECT_EQ(first->ListBox()->count(), 0);
    // Clearing lifts the refusal as well as emptying the list, so the next record is accepted
    // again.
    EXPECT_EQ(Add(first, Record("again")), 1);
}

TEST_F(MessagesWindow, PostsFromAWorkerArriveInOrderAndAClosedWindowFreesWhatWaits) {
    KvMessagesBuildWindows build;
    std::thread worker([&build] {
        for (const char* text : {"one", "two"})
            EXPECT_TRUE(build.PostAddMessage(std::make_unique<AddMessageStruct>(Record(text))));
    });
    worker.join();
    // Nothing is shown until the events are processed here; the rows then stand in the order of
    // posting.
    QApplication::processEvents();
    EXPECT_EQ(Shown(first), (std::vector<std::string>{"one", "two"}));

    // Queued, then the window goes before it takes them: freed with the window.
    EXPECT_TRUE(TxMessagesForm::PostRecord(second->Handle(), std::make_unique<AddMessageStruct>(Record("late")), true));
    // The handle is read while the window exists, as it is needed after the deletion.
    const HWND gone = second->Handle();
    delete second;
    second = nullptr;
    QApplication::processEvents();
    // A post to a handle whose window is gone reports false.
    EXPECT_FALSE(TxMessagesForm::PostRecord(gone, std::make_unique<AddMessageStruct>(Record("dropped")), true));
}

TEST_F(MessagesWindow, RemovingTheBuildsMessagesKeepsTheApplicationsOwn) {
    KvAppMessagesWindows windows;
    KvAppServicesEnvironment services;
    // The environment refers to a local object, so it is replaced by an empty one before the test
    // ends.
    services.messages = &windows;
    SetKvAppServicesEnvironment(services);
    platform::ComPtr<ITarnMessages> messages;
    ASSERT_EQ(CKorvelFactory().CreateInstance(nullptr, IID_ITarnMessages, messages.GetVoidAddressOf()), S_OK);
    KvMessagesBuildWindows build;
    build.PostAddMessage(std::make_unique<AddMessageStruct>(Record("compiler")));
    QApplication::processEvents();
    // The two texts are joined with a space, giving "plug-in: hello". The row stands in the first
    // window beside the build's "compiler".
    EXPECT_EQ(messages->AddMessage(1, nullptr, "plug-in:", "hello", -1, 0, 0, 0), S_OK);
    // Window number 1 means the first window; 7 ends up in the second, just as 2 does below.
    EXPECT_EQ(messages->AddMessage(7, nullptr, nullptr, "to the second", -1, 0, 0, 0), S_OK);
    // From another thread the line waits for the user-interface thread.
    std::thread([&] { EXPECT_EQ(messages->AddMessage(2, nullptr, nullptr, "later", -1, 0, 0, 0), S_OK); }).join();
    EXPECT_EQ(Shown(second), std::vector<std::string>{"to the second"});
    QApplication::processEvents();
    EXPECT_EQ(Shown(second), (std::vector<std::string>{"to the second", "later"}));
    int count = 0;
    EXPECT_EQ(messages->GetMessageCount(2, &count), S_OK);
    EXPECT_EQ(count, 2);
    // Of the two rows in the first window only "compiler", which came from the build, is removed;
    // the row added through the automation object stays.
    EXPECT_EQ(Send(first, WM_KV_REMOVE_BUILD_MESSAGES, 1), 1);
    EXPECT_EQ(Shown(first), std::vector<std::string>{"plug-in: hello"});
    EXPECT_EQ(messages->ClearMessages(2, 0), S_OK);
    EXPECT_EQ(second->ListBox()->count(), 0);
    // The automation object is released while the environment it was used with is still in place.
    messages.Reset();
    SetKvAppServicesEnvironment({});
}

TEST_F(MessagesWindow, ChoosingAMessageOpensItsFileAtTheLine) {
    FakeEditor editor("/prj/Main.kas");
    Add(first, Record("note", "/prj/Main.kas", 3));
    // The same file in another case. The row shows this record's own spelling, but the request to
    // open uses the one first given, or the editor's exact comparison would fail.
    Add(first, Record("bad", "/PRJ/MAIN.KAS", 8, true));
    Add(first, Record("no file"));
    AddMessageStruct hidden = Record("hidden file", "/prj/Main.kas", 5);
    // The record keeps its file and line, but the row shows the text alone, without the "Main.kas
    // (5): " prefix.
    hidden.displayFile = false;
    Add(first, hidden);
    EXPECT_EQ(Shown(first), (std::vector<std::string>{"Main.kas (3): note", "MAIN.KAS (8): bad", "no file",
                                                      "hidden file"}));
    first->resize(400, 200);
    // The list has to be laid out on a visible window, since the double clicks below aim at the
    // rectangles of its rows.
    first->show();
    QApplication::processEvents();

    TxListBox* list = first->ListBox();
    windowstest::DoubleClick(list->viewport(), list->visualItemRect(list->item(1)).center());
    ASSERT_EQ(editor.received.size(), 2u);
    EXPECT_EQ(editor.received[0].file, "/prj/Main.kas"); // the spelling first given
    EXPECT_EQ(editor.received[0].l, 8);
    EXPECT_EQ(editor.received[1].msg, WM_KV_GO_TO_POSITION);
    EXPECT_EQ(editor.received[1].w, 8u);
    EXPECT_EQ(editor.received[1].l, 4);
    ASSERT_FALSE(main.received.empty());
    // The chosen record is an error, and the main window is told to mark its line, with the first
    // spelling of the name here too.
    EXPECT_EQ(main.received.back().msg, WM_KV_MARK_ERROR_LINE);
    EXPECT_EQ(main.received.back().file, "/prj/Main.kas");

    // A message without file opens nothing; the editor is asked only for messages with files.
    editor.received.clear();
    windowstest::DoubleClick(list->viewport(), list->visualItemRect(list->item(2)).center());
    EXPECT_TRUE(editor.received.empty());
    // The row is selected all the same, although there is no file to open.
    EXPECT_EQ(list->currentRow(), 2);
}

TEST_F(MessagesWindow, FirstErrorAndTheEndsOfTheList) {
    for (const char* text : {"a", "b", "c"})
        Add(first, Record(text));
    // The value -1 asks for the first error. None of the three records is one, so the selection
    // goes to row 0.
    Send(first, WM_KV_GO_TO_MESSAGE, static_cast<WPARAM>(-1));
    EXPECT_EQ(first->ListBox()->currentRow(), 0);
    EXPECT_FALSE(first->PrevButton()->isEnabled());
    EXPECT_TRUE(first->NextButton()->isEnabled());
    // A parameter of 0 steps back and 1 steps forward. At either end the selection stays where it
    // is and does not go round.
    Send(first, WM_KV_NEXT_MESSAGE, 0); // previous on the first line
    EXPECT_EQ(first->ListBox()->currentRow(), 0);
    first->NextButton()->click();
    first->NextButton()->click();
    EXPECT_EQ(first->ListBox()->currentRow(), 2);
    EXPECT_FALSE(first->NextButton()->isEnabled());
    Send(first, WM_KV_NEXT_MESSAGE, 1);
    EXPECT_EQ(first->ListBox()->currentRow(), 2);
    first->PrevButton()->click();
    EXPECT_EQ(first->ListBox()->currentRow(), 1);
    // The main window hears the bits: previous and next both exist now.
    ASSERT_FALSE(main.received.empty());
    EXPECT_EQ(main.received.back().msg, WM_KV_MSG_NAVIGATION);
    // The low two bits tell what exists: 1 for a previous message, 2 for a next one. Row 1 of
    // three has both, giving 3; the mask leaves other bits out of the check.
    EXPECT_EQ(main.received.back().w & 3u, 3u);

    // The error is appended as row 3, so the same request for the first error now passes over the
    // three plain rows.
    Add(first, Record("err", nullptr, -1, true));
    Send(first, WM_KV_GO_TO_MESSAGE, static_cast<WPARAM>(-1));
    EXPECT_EQ(first->ListBox()->currentRow(), 3);
    // The second window is not current: it tells the main window nothing.
    main.received.clear();
    Add(second, Record("x"));
    Add(second, Record("y"));
    Send(second, WM_KV_GO_TO_MESSAGE, 1);
    EXPECT_TRUE(main.received.empty());
    Send(second, WM_KV_MAKE_CURRENT_MESSAGES, 1);
    EXPECT_EQ(TxMessagesForm::Current(), second);
    ASSERT_EQ(main.received.size(), 1u);
    // Becoming current makes the second window report its state at once. Row 1 of two has a
    // previous message but no next one, so the bits are 1.
    EXPECT_EQ(main.received[0].w & 3u, 1u);
}

std::string ReadAll(const std::string& path) {
    // Binary mode keeps the "\r\n" pairs as they are in the file, which the comparisons below
    // depend on.
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

TEST_F(MessagesWindow, SavingFromThePopupAsksBeforeOverwriting) {
    const TempFolder folder("korvel-msgs-save");
    ASSERT_FALSE(folder.path().empty());
    const std::filesystem::path dir = folder.path();
    const std::string file = (dir / "Out.txt").string();
    main.folder = dir.string();
    Add(first, Record("first line"));
    Add(first, Record("second line"));

    std::vector<platform::FileDialogRequest> asked;
    platform::SetFileDialogResponder([&](const platform::FileDialogRequest& r) {
        asked.push_back(r);
        return platform::FileDialogAnswer{true, file, 1};
    });
    std::vector<std::string> questions;
    // The responder reads this variable by reference, so changing it later changes the answer from
    // No to Yes without a new responder.
    int answer = IDNO;
    platform::SetMessageBoxResponder([&](HWND, const std::string& text, const std::string&, UINT) {
        questions.push_back(text);
        return answer;
    });
    first->SaveAction()->trigger();
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0].FileName, "Messages.txt");
    EXPECT_EQ(asked[0].InitialDir, dir.string());
    // The file does not exist yet, so the first save goes through without a question.
    EXPECT_TRUE(questions.empty());
    const std::string listing = ReadAll(file);
    // A search with rfind from position 0 can match only at the start, so this checks the
    // beginning of the file. The literal is split after \x8D because the following "a" would
    // otherwise be read as another hex digit.
    EXPECT_EQ(listing.rfind("V\xC3\xBDpis okna zpr\xC3\xA1v\r\nDen a \xC4\x8D" "as: ", 0), 0u);
    // After the line of 55 equals signs come the rows, numbered from 0, with the number filled up
    // to five characters before the colon.
    EXPECT_NE(listing.find(std::string(55, '=') + "\r\n\r\n0    :first line\r\n\r\n1    :second line\r\n"),
              std::string::npos);

    // An existing file: "No" keeps it, "Yes" writes.
    Add(first, Record("third"));
    first->SaveAction()->trigger();
    ASSERT_EQ(questions.size(), 1u);
    EXPECT_EQ(questions[0], "File '" + file + "' already exists.\nOverwrite?");
    EXPECT_EQ(ReadAll(file), listing);
    answer = IDYES;
    first->SaveAction()->trigger();
    EXPECT_NE(ReadAll(file).find("2    :third"), std::string::npos);

    // The main window's Save writes the lines as they are, without asking.
    Send(first, WM_KV_SAVE_ACTIVE_WINDOW);
    EXPECT_EQ(ReadAll(file), "first line\r\nsecond line\r\nthird\r\n");
    // This way of saving names no starting folder and adds no header or numbers. The question
    // count of 2 shows that the existing file was overwritten unasked.
    EXPECT_EQ(asked.back().InitialDir, "");
    ASSERT_EQ(questions.size(), 2u);

    // A file that cannot be created: its name and the system's text, nothing written.
    const std::string blocked = (dir / "no-such-folder" / "x.txt").string();
    platform::SetFileDialogResponder([&](const platform::FileDialogRequest&) {
        return platform::FileDialogAnswer{true, blocked, 1};
    });
    first->SaveAction()->trigger();
    ASSERT_EQ(questions.size(), 3u);
    EXPECT_EQ(questions[2].rfind(blocked + "\n", 0), 0u);
    // The system's text differs between systems, so it is only checked that something follows the
    // name and the line break.
    EXPECT_GT(questions[2].size(), blocked.size() + 1);
    EXPECT_FALSE(std::filesystem::exists(blocked));
}

} // namespace
