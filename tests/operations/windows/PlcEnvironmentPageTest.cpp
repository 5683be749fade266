// The controller handling page in the real project manager and the restart dialog, used as a user uses
// them, over a controller object: what the page shows of it, what leaving and Apply store, the
// online-changes rules, and the restart dialog's choice written through the page.
#include "options/windows/TKvPlcEnvironmentForm.h"
#include "operations/windows/TKvPlcRestartTypeDlg.h"

#include "automation/CKorvel.h"
#include "automation/EventSinks.h"
#include "automation/KvAppEnvironment.h"
#include "automation/KvConnectionPoints.h"
#include "automation/KvFireFunctions.h"
#include "automation/KvPrjMngrRegistries.h"
#include "kvutils/KvMsgTable.h"
#include "platform/com/ClassObjects.h"
#include "platform/vcl/MessageBoxes.h"
#include "plccomm/TPlcClass.h"
#include "projects/windows/KvPrjMngrPages.h"
#include "projects/windows/TKvPrjMngrForm.h"
#include "support/QtWindowsEnvironment.h"

#include <QApplication>
#include <QCheckBox>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>
#include <QTreeWidget>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include <stdlib.h>

namespace fs = std::filesystem;

namespace {

// A click on a box's indicator, as a user ticks it (a box wider than its text takes no click beyond it).
void Tick(QAbstractButton* box) {
    QTest::mouseClick(box, Qt::LeftButton, {}, QPoint(8, box->height() / 2));
}

// The fixture builds what the page needs in the order the program does: class object, environment,
// project group, controller object, project manager, roots, page, tree. Tests change plc directly,
// then show or leave the page and compare the two sides.
class PlcEnvironmentPage : public ::testing::Test {
protected:
    void SetUp() override {
        windowstest::UseLanguage(LANG_ID_ENGLISH);
        // Message boxes are answered with OK at once and their text is kept, so no box waits for a
        // user and a test can compare what was said.
        platform::SetMessageBoxResponder([this](HWND, const std::string& text, const std::string&, UINT) {
            boxes.push_back(text);
            return IDOK;
        });
        // CoCreateInstance in the automation test finds the application through this registration.
        // The cookie is kept because revoking needs it.
        factory = platform::MakeComObject<CKorvelFactory>();
        ASSERT_EQ(CoRegisterClassObject(CLSID_KorvelApp, factory.Get(), CLSCTX_INPROC_SERVER,
                                        REGCLS_MULTIPLEUSE, &classCookie),
                  S_OK);
        SetKvAppEnvironment({});
        // mkdtemp replaces the six X characters in place, so it needs a writable buffer, and dir
        // is taken from pattern after the call.
        std::string pattern = (fs::temp_directory_path() / "korvel-plc-env-XXXXXX").string();
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        dir = pattern;
        // The stream is a temporary, so the file is flushed and closed at the end of this
        // statement, before LoadGroupFile reads it.
        std::ofstream(dir + "/G.kpr") << "[ProjectGroup]\r\n*P1/P1.plc\r\n";
        plc = std::make_unique<TPlcClass>();
        form = new TKvPrjMngrForm;
        form->resize(800, 500);
        form->show();
        QApplication::setActiveWindow(form);
        // P1/P1.plc is never written to the folder; this handler reports every opening as
        // successful, so the group file alone is enough.
        form->Group().OnOpenPlc = [](const std::string&, bool, bool& success) { success = true; };
        // As the program makes them: the fixed roots, then the page under one of them.
        roots = platform::MakeComObject<IKvInvisibleHolders>();
        // The page gets a function instead of a pointer, so it asks for the controller object at
        // the time it needs it. The form is passed as its owner, and no test deletes the page
        // itself.
        page = new TKvPlcEnvironmentForm(form, [this] { return plc.get(); });
        form->SetCurProject(form->LoadGroupFile(dir + "/G.kpr"), false);
        // The value nodes have to be switched on before the tree is updated, as ValueNodeTexts
        // reads them as children in the tree.
        form->LM_ShowValueNodes->setChecked(true);
        form->UpdateTree(false);
    }
    // Takes things down against the order of SetUp. The form and its page go before plc, because
    // the page's function reaches into plc, and the class object is revoked before the factory
    // reference is released.
    void TearDown() override {
        // A cookie of 0 means that nothing is advised. A test that unadvises by itself must set it
        // back to 0, or the same connection would be ended twice.
        if (sinkCookie)
            GetConnectionPoint(kPointOnlineChanges)->Unadvise(sinkCookie);
        // One test deletes the form itself and sets the pointer to null, which makes this delete
        // do nothing.
        delete form;
        roots.Reset();
        plc.reset();
        ClearPrjMngrRegistries();
        CoRevokeClassObject(classCookie);
        factory.Reset();
        SetKvAppEnvironment({});
        SetKvAppServicesEnvironment({});
        platform::ClearMessageBoxResponder();
        std::error_code ec;
        fs::remove_all(dir, ec);
    }
    // An outside component that listens for online changes.
    void AdviseOnlineChangesSink() {
        // The connection point is given the address of a fixture member, so the sink outlives the
        // connection that TearDown ends.
        ASSERT_EQ(GetConnectionPoint(kPointOnlineChanges)->Advise(&sink, &sinkCookie), S_OK);
    }
    // A failed ASSERT inside this helper ends the helper, not the test that called it; the test is
    // still marked as failed.
    void ShowPage() { ASSERT_EQ(form->ShowNode("PlcPlcPreferences", false), S_OK); }
    // Leaving for another node's page.
    void Leave() { ASSERT_EQ(form->ShowNode("PlcComnPrj", false), S_OK); }
    // Goes from the page's index to its cookie, from the cookie to the tree node, and reads the
    // node's text. It therefore checks what the tree says, apart from the state of the boxes on
    // the page.
    std::string NodeText(int index) {
        return form->NodeText(form->FindNodeWithData(page->NodeCookie(index)));
    }
    // Collects the first column of the children below the page's node 0, in tree order. If that
    // node has no tree item the list is empty, so a comparison with expected texts fails instead
    // of crashing.
    std::vector<std::string> ValueNodeTexts() {
        std::vector<std::string> texts;
        QTreeWidgetItem* item = form->ItemOf(form->FindNodeWithData(page->NodeCookie(0)));
        for (int i = 0; item && i < item->childCount(); ++i)
            texts.push_back(item->child(i)->text(0).toStdString());
        return texts;
    }

    platform::ComPtr<IClassFactory> factory;
    DWORD classCookie = 0;
    std::string dir;
    std::unique_ptr<TPlcClass> plc;
    TKvPrjMngrForm* form = nullptr;
    // A QPointer turns null when the page is destroyed, so it does not dangle after the form has
    // taken the page with it.
    QPointer<TKvPlcEnvironmentForm> page;
    platform::ComPtr<IKvInvisibleHolders> roots;
    OpaqueSink sink{{IID_IKorvelPlcOnlineChangesEvent}};
    DWORD sinkCookie = 0;
    std::vector<std::string> boxes;
};

// The controller object is untouched here, so the texts show its starting values. The whole list
// is compared, which fixes the order and the number of the nodes too.
TEST_F(PlcEnvironmentPage, ANewProjectsValueNodesUnderEnvironment) {
    ShowPage();
    EXPECT_EQ(NodeText(0), "PLC control");
    EXPECT_EQ(ValueNodeTexts(), (std::vector<std::string>{
                                    "Restart type: Warm", "Clear error: On", "Block output: Off",
                                    "Request verify: Off", "Clear error: On", "Clear output: Off",
                                    "Disable request for type of PLC restart while setting RUN mode: Off"}))
        << "node 8 is registered only";
    // The group is searched by its internal name and then checked for its displayed text, which is
    // a different string.
    QTreeWidgetItem* group = form->ItemOf(form->SearchNodeName("RirAzo"));
    ASSERT_NE(group, nullptr);
    EXPECT_EQ(group->text(0).toStdString(), "Environment");
    // Creating the page has also entered it in the services environment, which is where other code
    // can look it up.
    EXPECT_EQ(GetKvAppServicesEnvironment().plcEnvironmentPage, page.data());
}

TEST_F(PlcEnvironmentPage, ClearOutputTickedAndAppliedSaysOnAndStoresTheBit) {
    ShowPage();
    Tick(page->HaltClrOutpCB);
    // Read before Apply is clicked, so the node must follow the tick itself and not the stored
    // value.
    EXPECT_EQ(NodeText(TKvPlcEnvironmentForm::nHaltClrOut), "Clear output: On");
    // A click on a disabled button has no effect, so this separates a button that was never
    // enabled from an Apply that did not store.
    ASSERT_TRUE(form->ApplyBtn->isEnabled());
    QTest::mouseClick(form->ApplyBtn, Qt::LeftButton);
    // The whole word is compared: 0x03 is bits 0x01 and 0x02, and any other bit left set would
    // fail.
    EXPECT_EQ(plc->HaltFlags, 0x03u);
    EXPECT_TRUE(page->isVisible()) << "Apply keeps the page shown";
}

// Nothing is ticked and Apply is not clicked, so leaving alone must write the words back. From
// 0xFF only the bits the page knows remain: 0x01 and 0x04 for RUN give 0x05, and 0x01, 0x02 and
// 0x08 for HALT give 0x0B.
TEST_F(PlcEnvironmentPage, LeavingUnchangedNormalisesTheFlagWords) {
    plc->RunFlags = 0xFF;
    plc->HaltFlags = 0xFF;
    ShowPage();
    Leave();
    EXPECT_EQ(plc->RunFlags, 0x05u);
    EXPECT_EQ(plc->HaltFlags, 0x0Bu);
}

TEST_F(PlcEnvironmentPage, OnlineChangesRequestedTickAndDisableTheVerifyAndTheQuestion) {
    AdviseOnlineChangesSink();
    // The listener and a suitable central unit come first, and the request is set after the event,
    // since opening a project without them clears it.
    FireProjectOpened(cpm240C);
    plc->RequestOnlineChanges = true;
    // Starting from 0 means that a ticked verify box, and later bit 0x08, can come only from the
    // online-changes request.
    plc->HaltFlags = 0;
    ShowPage();
    EXPECT_TRUE(page->OnlineChangesCB->isVisible());
    EXPECT_TRUE(page->OnlineChangesCB->isChecked());
    EXPECT_TRUE(page->VerifyHaltCB->isChecked());
    EXPECT_FALSE(page->VerifyHaltCB->isEnabled());
    EXPECT_FALSE(page->NotRequestRestartAfterRunCB->isEnabled());
    Leave();
    // Leaving stores the forced tick: HaltFlags went in as 0 and comes out with 0x08 set. The mask
    // leaves the other bits out of this check.
    EXPECT_EQ(plc->HaltFlags & 0x08u, 0x08u);
}

TEST_F(PlcEnvironmentPage, TickingOnlineChangesOnlyDisablesTheTwoBoxes) {
    AdviseOnlineChangesSink();
    FireProjectOpened(cpm240G);
    // The box has the opposite sense of the field: AskRestart false shows
    // NotRequestRestartAfterRunCB ticked. Both fields start against what online changes demand, so
    // the later change can be seen.
    plc->AskRestart = false;
    plc->HaltFlags = 0;
    ShowPage();
    ASSERT_TRUE(page->OnlineChangesCB->isVisible());
    Tick(page->OnlineChangesCB);
    EXPECT_FALSE(page->VerifyHaltCB->isEnabled());
    EXPECT_FALSE(page->NotRequestRestartAfterRunCB->isEnabled());
    EXPECT_FALSE(page->VerifyHaltCB->isChecked()) << "the ticks stay until the next fill";
    EXPECT_TRUE(page->NotRequestRestartAfterRunCB->isChecked());
    QTest::mouseClick(form->ApplyBtn, Qt::LeftButton);
    // The controller object confirms HALT under online changes; the next fill shows it.
    EXPECT_TRUE(plc->RequestOnlineChanges);
    // The box for not asking is still ticked, yet the question is switched on: with online changes
    // stored, the request wins over the box.
    EXPECT_TRUE(plc->AskRestart);
    EXPECT_EQ(plc->HaltFlags & 0x08u, 0x08u);
    // The page is left and shown again to have it filled from the controller object; until then it
    // keeps the old ticks.
    Leave();
    ShowPage();
    EXPECT_TRUE(page->VerifyHaltCB->isChecked());
    EXPECT_FALSE(page->VerifyHaltCB->isEnabled());
    EXPECT_FALSE(page->NotRequestRestartAfterRunCB->isEnabled());
}

// Online changes need both a listener and a central unit that takes them. The cases remove one or
// the other, and the last one loses the unit through a change of type instead of an opened
// project.
TEST_F(PlcEnvironmentPage, OnlineChangesNotAvailableClearTheRequestAlsoUnseen) {
    struct Case {
        const char* name;
        bool sink;
        bool cpmChange; // else a project opened
        tagEnumCpmType cpm;
    };
    const Case cases[] = {{"unit 5 opened", true, false, cpm380B},
                          {"no listener", false, false, cpm240C},
                          {"unit changed to 5", true, true, cpm380B}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // All cases share one fixture, so the sink is connected or removed to suit the case:
        // advised for the first, unadvised for the second, advised again for the third.
        if (c.sink && !sinkCookie)
            AdviseOnlineChangesSink();
        if (!c.sink && sinkCookie) {
            GetConnectionPoint(kPointOnlineChanges)->Unadvise(sinkCookie);
            // Without this the third case would take the sink as still connected, and TearDown
            // would use a dead cookie.
            sinkCookie = 0;
        }
        plc->RequestOnlineChanges = true; // as the project file set it
        if (c.cpmChange)
            FireCpmChanged(tsQL380, c.cpm, 0x10000);
        else
            FireProjectOpened(c.cpm);
        // Checked before ShowPage, so it is the event that clears the request and not the filling
        // of the page.
        EXPECT_FALSE(plc->RequestOnlineChanges) << "cleared while the page was never shown";
        ShowPage();
        EXPECT_FALSE(page->OnlineChangesCB->isVisible());
        EXPECT_TRUE(page->OnlineChangesNotAvailableL->isVisible());
        EXPECT_EQ(page->OnlineChangesNotAvailableL->text().toStdString(), "Online changes not available");
        // Puts the page out of sight again, so that the next case's event also finds it hidden.
        Leave();
    }
}

TEST_F(PlcEnvironmentPage, TheAutomationsRunTypeSelectsByMeaning) {
    ShowPage();
    ASSERT_TRUE(page->PlcRestartItems[kRestartWarm]->isChecked());
    platform::ComPtr<ITarnCpm> app;
    // The interface is obtained through the class object registered in SetUp, the way an
    // automation client would get it.
    ASSERT_EQ(CoCreateInstance(CLSID_KorvelApp, nullptr, CLSCTX_INPROC_SERVER, IID_ITarnCpm,
                               app.GetVoidAddressOf()),
              S_OK);
    ASSERT_EQ(app->SetPlcRunType(plcRunCold), S_OK);
    // Neither Apply nor leaving comes between the call and these checks: the button, the node text
    // and the stored type all change at once while the page is shown.
    EXPECT_TRUE(page->PlcRestartItems[kRestartCold]->isChecked());
    EXPECT_EQ(NodeText(TKvPlcEnvironmentForm::nRestart), "Restart type: Cold");
    EXPECT_EQ(plc->RestartType, 1);
    ASSERT_EQ(app->SetPlcRunType(plcRunNone), S_OK);
    // The stored numbers are the ones the dialog tests use: 0 is warm, 1 is cold and 2 is without
    // restart.
    EXPECT_EQ(plc->RestartType, 2);
}

// ---- The restart dialog

// Runs the dialog as the controller object asks it; act is the user.
void AskRestart(TPlcClass& plc, bool forced, std::function<void(TKvPlcRestartTypeDlg&)> act) {
    // The user's part is set up before the question is asked, because AskPlcRestartKind returns
    // after the dialog has closed. The values that act captures by reference are still alive then.
    windowstest::WhenModal([act](QWidget* modal) {
        auto* dialog = qobject_cast<TKvPlcRestartTypeDlg*>(modal);
        ASSERT_NE(dialog, nullptr);
        act(*dialog);
    });
    AskPlcRestartKind(plc, 0, forced);
}

TEST_F(PlcEnvironmentPage, TheRestartTypeMakesItsButtonTheDefault) {
    struct Case {
        std::int32_t restartType;
        const char* button;
    };
    for (const Case& c :
         {Case{2, "WithoutBtn"}, Case{0, "WarmBtn"}, Case{1, "ColdBtn"}, Case{9, "WithoutBtn"}}) {
        SCOPED_TRACE(c.restartType);
        plc->RestartType = c.restartType;
        std::string focused, byDefault, caption, message;
        AskRestart(*plc, false, [&](TKvPlcRestartTypeDlg& dialog) {
            // The dialog's own focus child: the application's focus follows only once the window is
            // activated, which a loaded machine may deliver later.
            focused = dialog.focusWidget() ? dialog.focusWidget()->objectName().toStdString() : "";
            for (QPushButton* b : {dialog.ColdBtn, dialog.WarmBtn, dialog.WithoutBtn})
                if (b->isDefault())
                    byDefault = b->objectName().toStdString();
            caption = dialog.windowTitle().toStdString();
            message = dialog.MsgL->text().toStdString();
            // Closing the window ends the dialog without a choice, so even the out-of-range 9 must
            // still be in RestartType afterwards.
            dialog.close();
        });
        EXPECT_EQ(focused, c.button);
        EXPECT_EQ(byDefault, c.button);
        EXPECT_EQ(caption, "PLC restart");
        EXPECT_EQ(message, "Choose please type of PLC restart.");
        EXPECT_EQ(plc->RestartType, c.restartType) << "the close box changes nothing";
    }
}

TEST_F(PlcEnvironmentPage, TickingTheBoxTellsOncePerTickAndWarmIsStoredThroughThePage) {
    plc->RestartType = 1;
    ShowPage();
    ASSERT_EQ(NodeText(TKvPlcEnvironmentForm::nRestart), "Restart type: Cold");
    Leave();
    AskRestart(*plc, false, [&](TKvPlcRestartTypeDlg& dialog) {
        EXPECT_FALSE(dialog.NotDisplayCB->isChecked());
        // Three clicks leave the box on, off and on again. The message comes when it is switched
        // on, so two boxes are expected, and the final ticked state turns AskRestart off.
        Tick(dialog.NotDisplayCB);
        Tick(dialog.NotDisplayCB);
        Tick(dialog.NotDisplayCB);
        QTest::mouseClick(dialog.WarmBtn, Qt::LeftButton);
    });
    EXPECT_EQ(boxes,
              (std::vector<std::string>(2, "You can enable this dialog by setting\nin Project manager - "
                                           "section Environment/PLC Control.")));
    EXPECT_EQ(plc->RestartType, 0);
    EXPECT_FALSE(plc->AskRestart);
    // The dialog was answered while the page was left, so showing it again proves that the choice
    // reached both the controller object and the page.
    ShowPage();
    EXPECT_TRUE(page->PlcRestartItems[kRestartWarm]->isChecked());
    EXPECT_EQ(NodeText(TKvPlcEnvironmentForm::nRestart), "Restart type: Warm");
    EXPECT_TRUE(page->NotRequestRestartAfterRunCB->isChecked());
}

// Both starting values of AskRestart are tried, so a dialog that always wrote the same value would
// fail in one of the rounds.
TEST_F(PlcEnvironmentPage, ForcedTheBoxIsDisabledAndTheQuestionStays) {
    for (bool ask : {false, true}) {
        SCOPED_TRACE(ask);
        plc->AskRestart = ask;
        plc->RestartType = 0;
        // Starts as true, so the test also fails if the dialog never appears.
        bool enabled = true;
        AskRestart(*plc, true, [&](TKvPlcRestartTypeDlg& dialog) {
            enabled = dialog.NotDisplayCB->isEnabled();
            QTest::mouseClick(dialog.ColdBtn, Qt::LeftButton);
        });
        EXPECT_FALSE(enabled);
        EXPECT_EQ(plc->RestartType, 1);
        EXPECT_EQ(plc->AskRestart, ask);
    }
}

TEST_F(PlcEnvironmentPage, WithoutThePageTheDialogWritesTheControllerObjectByTheSameRule) {
    delete form; // the page goes with the project manager
    // The pointer must be null before TearDown deletes it again.
    form = nullptr;
    ASSERT_EQ(GetKvAppServicesEnvironment().plcEnvironmentPage, nullptr);
    // With no page to write through, 0xFF must still come down to 0x05, the same result as leaving
    // the page gives.
    plc->RunFlags = 0xFF;
    AskRestart(*plc, false,
               [](TKvPlcRestartTypeDlg& dialog) { QTest::mouseClick(dialog.WithoutBtn, Qt::LeftButton); });
    EXPECT_EQ(plc->RestartType, 2);
    EXPECT_EQ(plc->RunFlags, 0x05u);
}

} // namespace
