// The evaluate/modify dialog opened over a source editor of the main window in an IEC project: it asks
// the IEC manager for the POU instance of the word at the caret, and the manager's answer is evaluated.
#include "editor/forms/EditorWindowsFixture.h"

#include "automation/windows/TKvTarnSinkServer.h"
#include "dataviews/windows/KvWatch2WindowRules.h"
#include "dataviews/windows/TKvEvaluateForm.h"
#include "dataviews/windows/TKvWatch2EditDlg.h"
#include "kvutils/controls/TKvTarnSink.h"

#include <QCheckBox>
#include <QListWidget>
#include <QToolButton>

namespace {

struct Asked {
    std::string Name, File;
    long long Line = 0;
    TCustomForm* Form = nullptr;
    DWORD Answer = 0;
};

class EvaluateInMainWindow : public EditorWindowsTest {
protected:
    void SetUp() override {
        EditorWindowsTest::SetUp();
        iec.Use_TextEditorAction = true;
        iec.On_TextEditorFileIECVariableSelection = [this](char* name, char* file, unsigned line, TCustomForm* form,
                                                           DWORD answer) {
            withFile.push_back({name ? name : "", file ? file : "", static_cast<std::int32_t>(line), form, answer});
        };
        iec.On_TextEditorIECVariableSelection = [this](char* name, TCustomForm* form, DWORD answer) {
            withoutFile.push_back({name ? name : "", "", 0, form, answer});
        };
        server = std::make_unique<TKvTarnSinkServer>(&iec);
        ASSERT_EQ(server->Advise(), S_OK);
        GetCurrentProject().SetIsIECProject(true);
        KvWatchDialogOptions::AskPouInstanceFirst = true;
        KvWatchDialogOptions::SelectedTextByDefault = false;
    }
    void TearDown() override {
        dialog.reset();
        GetCurrentProject().SetIsIECProject(false);
        server->Unadvise();
        server.reset();
        EditorWindowsTest::TearDown();
    }
    // The source open with the caret in the word on its second line, the window focused as a click into it would.
    TxSynEditForm* EditorOnSecondLine() {
        TxSynEditForm* w = OpenText("counter.st", "PROGRAM Counter\n  cnt := cnt + 1;\nEND_PROGRAM\n");
        if (!w)
            return nullptr;
        main->show();
        main->activateWindow();
        if (!QTest::qWaitForWindowActive(main.get()))
            return nullptr;
        w->Editor->setFocus();
        QWidget* view = QApplication::focusWidget();
        if (!view)
            return nullptr;
        QTest::keyClick(view, Qt::Key_Down);
        for (int i = 0; i < 3; ++i)
            QTest::keyClick(view, Qt::Key_Right);
        QApplication::processEvents();
        return w;
    }
    void OpenDialog() {
        dialog = std::make_unique<TKvEvaluateForm>(main.get());
        dialog->LM_ModalWindow->setChecked(false);
        dialog->show();
        QApplication::processEvents();
    }

    TKvTarnSink iec;
    std::unique_ptr<TKvTarnSinkServer> server;
    std::vector<Asked> withFile, withoutFile;
    std::unique_ptr<TKvEvaluateForm> dialog;
};

TEST_F(EvaluateInMainWindow, OpeningOverASourceAsksTheIecManagerForTheInstanceAndTakesItsAnswer) {
    TxSynEditForm* w = EditorOnSecondLine();
    ASSERT_NE(w, nullptr);
    const std::string file = w->Editor->FileName();
    OpenDialog();
    EXPECT_TRUE(dialog->AskIECManForInstanceFirstCB->isEnabled());
    EXPECT_TRUE(dialog->AskIECManForInstanceFirstCB->isChecked());
    ASSERT_EQ(withFile.size(), 1u) << "asked once, at opening";
    EXPECT_EQ(withFile[0].Name, "cnt");
    EXPECT_EQ(withFile[0].File, file);
    EXPECT_EQ(withFile[0].Line, -2) << "the caret line negated asks for the instance";
    EXPECT_EQ(withFile[0].Form, dialog.get());
    EXPECT_EQ(withFile[0].Answer, evalmsg::VariableSelected);

    // The manager answers with the instance's full name: the dialog evaluates it.
    dialog->Perform(evalmsg::VariableSelected, reinterpret_cast<WPARAM>("2*3+1"), 0);
    EXPECT_EQ(dialog->Expression(), "2*3+1");
    EXPECT_EQ(dialog->ResultLines(), std::vector<std::string>{"7"});
    // An empty answer keeps the expression.
    dialog->Perform(evalmsg::VariableSelected, reinterpret_cast<WPARAM>(""), 0);
    EXPECT_EQ(dialog->Expression(), "2*3+1");

    // "..." asks with the remembered editor's file and its caret line as it stands.
    dialog->SelectFromListBtn->click();
    ASSERT_EQ(withFile.size(), 2u);
    EXPECT_EQ(withFile[1].Name, "2*3+1");
    EXPECT_EQ(withFile[1].File, file);
    EXPECT_EQ(withFile[1].Line, 2);
    EXPECT_TRUE(withoutFile.empty());
}

TEST_F(EvaluateInMainWindow, WithTheBoxClearedOrNoEditorBehindNothingIsAskedAtOpening) {
    // The box cleared by the user is kept for the next opening.
    TxSynEditForm* w = EditorOnSecondLine();
    ASSERT_NE(w, nullptr);
    OpenDialog();
    ASSERT_EQ(withFile.size(), 1u);
    dialog->AskIECManForInstanceFirstCB->setChecked(false);
    dialog->hide();
    EXPECT_FALSE(KvWatchDialogOptions::AskPouInstanceFirst);
    w->Editor->setFocus();
    QApplication::processEvents();
    dialog->show();
    QApplication::processEvents();
    EXPECT_FALSE(dialog->AskIECManForInstanceFirstCB->isChecked());
    EXPECT_EQ(withFile.size(), 1u);
    dialog->hide();

    // No source window behind it: "..." asks without a file.
    KvWatchDialogOptions::AskPouInstanceFirst = true;
    main->setFocus();
    QApplication::setActiveWindow(main.get());
    main->CentralDockPageCtrl->setFocus();
    w->close();
    QApplication::processEvents();
    dialog->SetExpression("");
    dialog->show();
    QApplication::processEvents();
    EXPECT_EQ(withFile.size(), 1u);
    dialog->SetExpression("cnt");
    dialog->SelectFromListBtn->click();
    ASSERT_EQ(withoutFile.size(), 1u);
    EXPECT_EQ(withoutFile[0].Name, "cnt");
    EXPECT_EQ(withoutFile[0].Answer, evalmsg::VariableSelected);
}

} // namespace
