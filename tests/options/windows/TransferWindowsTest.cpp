// The transfers as a user meets them beside a real main window: Tools ▸ Transfer manager, the edit
// dialog's checks, the Tools menu's list rebuilt on closing, a transfer's hot key running its tool,
// the wait box ending a tool that hangs.
#include "options/windows/KvMainFormTransfers.h"
#include "options/windows/TEditTransferForm.h"
#include "options/windows/TTransferParametersForm.h"
#include "options/windows/TxTransferMngrForm.h"

#include "automation/KvAppEnvironment.h"
#include "kvutils/KvMsgTable.h"
#include "kvutils/SectionFileTokenizer.h"
#include "options/TxTransferDoc.h"
#include "platform/vcl/MessageBoxes.h"
#include "platform/vcl/QtKeys.h"
#include "platform/vcl/QtText.h"
#include "shell/windows/TMainForm.h"
#include "shell/windows/TMainFormCommands.h"
#include "support/MainFormClasses.h"
#include "support/QtWindowsEnvironment.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QElapsedTimer>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QPushButton>
#include <QTabWidget>
#include <QTest>
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <sstream>

namespace fs = std::filesystem;

namespace {

// Gives each test a fresh main form with a transfers object bound to it. Message boxes are
// answered with IDOK and their texts collected, so a test can check which refusals came up or that
// none did. Tests act through the form's actions and key handler or through the RunManager and
// RunParameters hooks, then compare the document with the Tools menu.
class TransferWindows : public ::testing::Test {
protected:
    void SetUp() override {
        windowstest::UseLanguage(LANG_ID_ENGLISH);
        std::string pattern = (fs::temp_directory_path() / "korvel-transferwin-XXXXXX").string();
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        dir = pattern;
        // The responder captures this and pushes into boxes, so TearDown has to clear it before
        // the fixture is gone. Only the text is kept, not the title or the flags.
        platform::SetMessageBoxResponder([this](HWND, const std::string& text, const std::string&, UINT) {
            boxes.push_back(text);
            return IDOK;
        });
        classes.Register();
        SetKvAppEnvironment({});
        main = std::make_unique<TMainForm>();
        transfers = std::make_unique<KvMainFormTransfers>(*main);
    }
    // Goes backwards through SetUp: the transfers object refers to the main form and must go
    // first, and the form goes before its classes are revoked.
    void TearDown() override {
        transfers.reset();
        main.reset();
        classes.Revoke();
        SetKvAppEnvironment({});
        platform::ClearMessageBoxResponder();
        fs::remove_all(dir);
    }
    TxTransferDoc& Doc() { return *main->TransferDoc(); }
    QAction* Action(const char* name) { return main->Commands()->Action(name); }
    std::vector<std::string> MenuCaptions() const {
        std::vector<std::string> captions;
        for (QAction* item : main->Tools_Transfers->actions())
            captions.push_back(platform::FromQString(item->text()));
        return captions;
    }
    // A tool that writes its arguments to ran.txt, or waits a minute.
    std::string Script(const char* name, const std::string& body) {
        const std::string file = dir + "/" + name;
        // The stream is a temporary that closes at the end of this statement, so the script is
        // complete on disk before it is made executable and run.
        std::ofstream(file) << "#!/bin/sh\n" << body << "\n";
        ::chmod(file.c_str(), 0755);
        return file;
    }
    static std::string Read(const std::string& file) {
        std::ifstream in(file);
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }

    MainFormClasses classes;
    std::unique_ptr<TMainForm> main;
    std::unique_ptr<KvMainFormTransfers> transfers;
    std::vector<std::string> boxes;
    std::string dir;
};

// Selecting everything first makes the typed text replace the old contents. The text goes in as
// key events, which a disabled field ignores, so the field has to be enabled beforehand.
void Type(QLineEdit* edit, const char* text) {
    edit->setFocus();
    edit->selectAll();
    QTest::keyClicks(edit, text);
}

TEST_F(TransferWindows, AddedInTheManagerAppearsInTheToolsMenuOnClosing) {
    QAction* manager = Action("Tools_TransferManager_Action");
    ASSERT_NE(manager, nullptr);
    EXPECT_TRUE(manager->isEnabled());
    EXPECT_FALSE(main->Tools_Transfers->menuAction()->isEnabled());

    std::vector<std::string> refused;
    // The start values are ones the checks below would reject, so a dialog handler that never ran
    // cannot pass unnoticed.
    int linesWhileOpen = -1, countAfterCtrlInsert = -1;
    std::string newExtension;
    bool extensionEnabled = true;
    // The handler is set before the action is triggered because trigger() comes back only after
    // the manager has closed; everything in between has to happen inside the handler.
    windowstest::WhenModal([&](QWidget* modal) {
        auto* dialog = qobject_cast<TxTransferMngrForm*>(modal);
        ASSERT_NE(dialog, nullptr);
        EXPECT_FALSE(dialog->EditButton->isEnabled());
        QTest::keyClick(dialog->ListBox, Qt::Key_Insert, Qt::ControlModifier); // held with Ctrl: nothing
        countAfterCtrlInsert = Doc().GetCount();
        windowstest::WhenModal([&](QWidget* editModal) {
            auto* edit = qobject_cast<TEditTransferForm*>(editModal);
            ASSERT_NE(edit, nullptr);
            newExtension = platform::FromQString(edit->FileExtensionEdit->text());
            extensionEnabled = edit->FileExtensionEdit->isEnabled();
            // The checks in their order, each with its page in front.
            edit->OkButton->click();
            Type(edit->DescrEdit, "Lint|er");
            edit->OkButton->click();
            Type(edit->ExeEdit, "/usr/bin/lint");
            // Checking the box enables the extension field for the typing further down, and an
            // empty extension is then refused.
            edit->AllowCompileCB->click();
            edit->FileExtensionEdit->clear();
            edit->OkButton->click();
            EXPECT_EQ(edit->PageControl->currentWidget(), edit->AdvancedTS);
            Type(edit->FileExtensionEdit, ".980");
            // The extension is filled in again here, so the quotes in the parameters are the one
            // thing left to refuse, and the dialog turns back to the page that holds them.
            Type(edit->ParamsEdit, "say \"hi\"");
            edit->OkButton->click();
            EXPECT_EQ(edit->PageControl->currentWidget(), edit->StandardTS);
            Type(edit->ParamsEdit, "$EDFILE");
            edit->OkButton->click();
        });
        QTest::keyClick(dialog->ListBox, Qt::Key_Insert);
        linesWhileOpen = dialog->ListBox->count();
        // The menu changes only when the manager closes.
        EXPECT_TRUE(main->Tools_Transfers->actions().isEmpty());
        dialog->CloseButton->click();
    });
    manager->trigger();

    refused = boxes;
    EXPECT_EQ(countAfterCtrlInsert, 0);
    EXPECT_EQ(newExtension, ".980");
    EXPECT_FALSE(extensionEnabled);
    // Five clicks on OK give four refusals: 7420 for the empty description, 7421 for the missing
    // program, 7419 for the empty extension and 19981 for the quotes. The fifth click is accepted
    // and adds no box.
    EXPECT_EQ(refused, (std::vector<std::string>{GetMsgStr(7420), GetMsgStr(7421), GetMsgStr(7419), GetMsgStr(19981)}));
    EXPECT_EQ(linesWhileOpen, 1);
    ASSERT_EQ(Doc().GetCount(), 1);
    EXPECT_EQ(Doc().GetTitle(0), "Lint|er");
    EXPECT_EQ(Doc().GetTransfer(0)->Params, "$EDFILE");
    EXPECT_TRUE(Doc().GetTransfer(0)->AllowCompile);
    // The document keeps the whole title, while the menu shows only the part before the '|':
    // "Lint|er" becomes "Lint".
    EXPECT_EQ(MenuCaptions(), std::vector<std::string>{"Lint"});
    EXPECT_TRUE(main->Tools_Transfers->menuAction()->isEnabled());
}

TEST_F(TransferWindows, SpaceEditsDeleteRemovesAndTheLastGoneDisablesTheMenu) {
    KvTransferObject loaded;
    loaded.Descr = "Old";
    loaded.Exe = "/bin/true";
    // A stored hot key is a virtual key code with modifier flags in the bits above it; the menu
    // has to show this one as Ctrl+K.
    loaded.HotKey = scCtrl | 'K';
    Doc().Add(loaded);
    transfers->UpdateMenu();
    ASSERT_EQ(main->Tools_Transfers->actions().size(), 1);
    EXPECT_EQ(main->Tools_Transfers->actions()[0]->shortcut(), QKeySequence(Qt::ControlModifier | Qt::Key_K));

    TShortCut keptKey = 0;
    int afterCtrlDelete = -1;
    // The hook stands in for the modal run of the manager: it gets the dialog, works it directly
    // and returns, after which ShowTransferManager rebuilds the menu.
    transfers->RunManager = [&](TxTransferMngrForm& dialog) {
        dialog.show();
        dialog.ListBox->setCurrentRow(0);
        windowstest::WhenModal([&](QWidget* modal) {
            auto* edit = qobject_cast<TEditTransferForm*>(modal);
            ASSERT_NE(edit, nullptr);
            EXPECT_EQ(platform::FromQString(edit->DescrEdit->text()), "Old");
            Type(edit->DescrEdit, "New");
            edit->OkButton->click();
        });
        QTest::keyClick(dialog.ListBox, Qt::Key_Space);
        keptKey = Doc().GetTransfer(0)->HotKey;
        EXPECT_EQ(platform::FromQString(dialog.ListBox->item(0)->text()), "New");
        QTest::keyClick(dialog.ListBox, Qt::Key_Delete, Qt::ControlModifier);
        afterCtrlDelete = Doc().GetCount();
        QTest::keyClick(dialog.ListBox, Qt::Key_Delete); // without asking
        EXPECT_EQ(dialog.ListBox->count(), 0);
        EXPECT_FALSE(dialog.RemoveButton->isEnabled());
    };
    transfers->ShowTransferManager();
    EXPECT_EQ(keptKey, scCtrl | 'K');
    EXPECT_EQ(afterCtrlDelete, 1);
    EXPECT_EQ(Doc().GetCount(), 0);
    EXPECT_TRUE(main->Tools_Transfers->actions().isEmpty());
    EXPECT_FALSE(main->Tools_Transfers->menuAction()->isEnabled());
    EXPECT_TRUE(boxes.empty());
}

TEST_F(TransferWindows, TheHotKeyRunsTheToolWithTheCompletedCommandLine) {
    KvTransferObject tool;
    tool.Descr = "Echo";
    tool.Exe = Script("echo.sh", "echo \"$@\" > '" + dir + "/ran.txt'");
    tool.Params = "first $EDNAME";
    tool.GetParamsDlg = true;
    // VK_F1 + 6 is F7, so the transfer answers to Ctrl+Shift+F7.
    tool.HotKey = scCtrl | scShift | (VK_F1 + 6);
    Doc().Add(tool);
    transfers->UpdateMenu();

    // Cancel in the command-line dialog starts nothing.
    transfers->RunParameters = [](TTransferParametersForm& dialog) {
        EXPECT_EQ(platform::FromQString(dialog.Edit->text()), "first ") << "the empty name adds nothing";
        dialog.CancelBtn->click();
        // The return value stands for the dialog's result: false means cancelled, true in the
        // second run means OK.
        return false;
    };
    WORD key = (VK_F1 + 6);
    main->FormKeyDown(key, ssCtrl | ssShift);
    EXPECT_EQ(key, 0) << "the transfer took its key";
    EXPECT_FALSE(fs::exists(dir + "/ran.txt"));

    transfers->RunParameters = [](TTransferParametersForm& dialog) {
        dialog.Edit->setFocus();
        dialog.Edit->end(false);
        QTest::keyClicks(dialog.Edit, " second");
        return true;
    };
    // The first call set key to 0, the sign that it was consumed, so it has to be filled in again.
    key = (VK_F1 + 6);
    main->FormKeyDown(key, ssCtrl | ssShift);
    // The dialog's "first " plus the typed " second" leaves two blanks; the tool gets two separate
    // arguments and echo joins them with one. The file is read right after the key, so the run has
    // to wait for the tool to finish.
    EXPECT_EQ(Read(dir + "/ran.txt"), "first second\n");
    EXPECT_TRUE(boxes.empty());
}

TEST_F(TransferWindows, CancelInTheWaitBoxEndsAToolThatHangs) {
    KvTransferObject tool;
    tool.Descr = "Hang";
    // exec makes the shell become sleep, so the process to be ended is the hanging one itself and
    // no child outlives it.
    tool.Exe = Script("hang.sh", "exec sleep 60");
    Doc().Add(tool);
    transfers->UpdateMenu();
    std::string shown;
    windowstest::WhenModal([&](QWidget* modal) {
        auto* box = qobject_cast<TKvTransferWaitForm*>(modal);
        ASSERT_NE(box, nullptr);
        shown = platform::FromQString(box->MessageL->text());
        box->CancelBtn->click();
    });
    QElapsedTimer clock;
    clock.start();
    main->Tools_Transfers->actions()[0]->trigger();
    // The limit of 20 seconds lies well under the 60 the script sleeps, so a run that merely waits
    // for the tool fails here.
    EXPECT_LT(clock.elapsed(), 20000);
    EXPECT_EQ(shown, GetMsgStr(19980));
}

TEST_F(TransferWindows, LoadingADesktopRebuildsTheMenu) {
    // The first item carries a shortcut as text in its last field, the second an empty one. The
    // title "A|1" is again cut at the '|' in the menu.
    const std::string text = "[transfers]\ntransfitem=\"A|1\",\"/bin/a\",\"\",\"\",\"\",\".980\",1,0,0,0,\"Ctrl+F5\"\n"
                             "transfitem=\"B\",\"/bin/b\",\"\",\"\",\"\",\"\",1,0,0,0,\"\"\n[/transfers]\n";
    SectionFileTokenizer in;
    ASSERT_TRUE(in.OpenText(text.data(), text.size()));
    in.GetTokenizer()->LowerCaseMode(true);
    // UpdateMenu is not called here: loading the document has to bring the menu up to date by
    // itself.
    Doc().Load(in);
    EXPECT_EQ(MenuCaptions(), (std::vector<std::string>{"A", "B"}));
    EXPECT_EQ(main->Tools_Transfers->actions()[0]->shortcut(), QKeySequence(Qt::ControlModifier | Qt::Key_F5));
    EXPECT_TRUE(main->Tools_Transfers->menuAction()->isEnabled());

    const std::string none = "[editors]\n[/editors]\n";
    SectionFileTokenizer empty;
    ASSERT_TRUE(empty.OpenText(none.data(), none.size()));
    Doc().Load(empty);
    EXPECT_TRUE(main->Tools_Transfers->actions().isEmpty());
    EXPECT_FALSE(main->Tools_Transfers->menuAction()->isEnabled());
}

// Every stored shortcut the menu can show comes back as the same key message.
TEST(TransferShortCuts, AMenuShortcutGivesBackItsKeyMessage) {
    // Digits and numeric keypad keys are both listed, since '0' and VK_NUMPAD0 are different codes
    // that the Qt key has to keep apart. VK_F1 + 11 is F12.
    const WORD keys[] = {'A', 'Z', '0', '9', VK_F1, (VK_F1 + 11), VK_INSERT, VK_DELETE, VK_HOME, VK_END, VK_PRIOR,
                         VK_NEXT, VK_LEFT, VK_DOWN, VK_RETURN, VK_ESCAPE, VK_SPACE, VK_BACK, VK_TAB,
                         VK_NUMPAD0, VK_NUMPAD0 + 7, VK_ADD, VK_MULTIPLY, VK_SUBTRACT, VK_DIVIDE, VK_DECIMAL};
    const std::pair<TShortCut, TShiftState> modifiers[] = {
        {0, 0}, {scShift, ssShift}, {scCtrl, ssCtrl}, {scAlt, ssAlt}, {scCtrl | scShift | scAlt, ssCtrl | ssShift | ssAlt}};
    for (WORD key : keys)
        for (const auto& [code, shift] : modifiers) {
            const QKeySequence sequence = KeySequenceOf(static_cast<TShortCut>(code | key));
            ASSERT_EQ(sequence.count(), 1) << key;
            const TWMKey message = platform::KeyMessageOf(sequence[0]);
            EXPECT_EQ(message.CharCode, key) << ShortCutToText(static_cast<TShortCut>(code | key));
            EXPECT_EQ(message.Shift, shift) << ShortCutToText(static_cast<TShortCut>(code | key));
        }
    EXPECT_TRUE(KeySequenceOf(0).isEmpty());
    EXPECT_TRUE(KeySequenceOf(scCtrl | 0xE9).isEmpty()) << "a key without a Qt name";
}

} // namespace
