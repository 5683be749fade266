// The connection page in the real project manager, used as a user uses it, against a controller object
// that connects the simulated controller and a line server at the far end of a loopback port.
#include "operations/windows/TPlcSelectionDlg.h"

#include "automation/CKorvel.h"
#include "automation/KvAppEnvironment.h"
#include "automation/KvPrjMngrRegistries.h"
#include "kvutils/KvMsgTable.h"
#include "operations/KvChannelParams.h"
#include "platform/com/ClassObjects.h"
#include "platform/commservers/line/LineServer.h"
#include "platform/commservers/line/LineServerObjects.h"
#include "platform/commservers/sim/SimServer.h"
#include "platform/vcl/MessageBoxes.h"
#include "platform/vcl/QtWindowLayer.h"
#include "platform/vcl/WindowLayer.h"
#include "plccomm/TPlcClass.h"
#include "projects/windows/KvPrjMngrPages.h"
#include "projects/windows/TKvPrjMngrForm.h"
#include "shell/windows/TMainForm.h"
#include "support/QtWindowsEnvironment.h"
#include "platform/com/Guid.h"
#include "platform/win/Registry.h"
#include "support/LocalServerRegistration.h"
#include "support/ModemPeer.h"
#include "support/SimLineEnd.h"
#include "support/SimulatedPlc.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QTest>
#include <QTreeWidget>
#include <gtest/gtest.h>

namespace {

// Drives the connection page with clicks and keystrokes inside a real project manager form, then
// checks what arrived in the controller object, the channel parameters and the tree. The page
// fetches the controller through a lambda, and the controller calls back for channel settings and
// dialling through the handlers set in SetUp. Message boxes are answered at once and their texts
// kept in boxes, so a refused connect can be read as text. Tests that go through the line server
// register its class objects before connecting and revoke them last.
class PlcSelection : public ::testing::Test {
protected:
    static void SetUpTestSuite() { RegisterSimulatorOnce(); }
    void SetUp() override {
        windowstest::UseLanguage(LANG_ID_ENGLISH);
        // Without a responder a box would wait for a user. Each one is answered with OK and its
        // text stored in the order shown.
        platform::SetMessageBoxResponder([this](HWND, const std::string& text, const std::string&, UINT) {
            boxes.push_back(text);
            return IDOK;
        });
        factory = platform::MakeComObject<CKorvelFactory>();
        // The class object has to be registered before anything asks COM for CLSID_KorvelApp. The
        // cookie is kept because TearDown needs it to revoke the registration.
        ASSERT_EQ(CoRegisterClassObject(CLSID_KorvelApp, factory.Get(), CLSCTX_INPROC_SERVER, REGCLS_MULTIPLEUSE,
                                        &classCookie),
                  S_OK);
        SetKvAppEnvironment({});
        plc = std::make_unique<TPlcClass>();
        // The comma expression stores 4 in the reference and then returns true, so the controller
        // is told that the project's CPU type is known.
        plc->OnGetProjectCpu = [](int& t) { return t = 4, true; };
        plc->OnSetChannelParams = [](TCommContext& ctx, int channel) { return SetChannelParams(ctx, channel); };
        plc->OnDialModem = [](ISerialLineSettings* s) { return ApplySerialParams(s); };
        form = new TKvPrjMngrForm;
        form->resize(800, 500);
        form->show();
        QApplication::setActiveWindow(form);
        // The lambda reads plc at each call instead of copying the pointer, so plc must outlive
        // the page. TearDown therefore deletes the form before it resets plc.
        page = new TPlcSelectionDlg(form, [this] { return plc.get(); });
        roots = platform::MakeComObject<IKvInvisibleHolders>();
        // Value nodes are switched off before the tree is rebuilt, so the page's own two nodes
        // have to stand there without that option.
        form->LM_ShowValueNodes->setChecked(false);
        form->UpdateTree(false);
    }
    // Undoes SetUp with the order mattering: the controller goes offline while form and page still
    // exist, the form goes before the controller its page can ask for, and the class object is
    // revoked before the factory reference is dropped. The responder is cleared last, so a box
    // raised during the teardown is still answered.
    void TearDown() override {
        plc->SetDumbPlc(true);
        delete form;
        roots.Reset();
        plc.reset();
        ClearPrjMngrRegistries();
        CoRevokeClassObject(classCookie);
        factory.Reset();
        SetKvAppEnvironment({});
        platform::ClearMessageBoxResponder();
    }
    // Collects the first column of the top-level items from top to bottom. The tests rely on that
    // order: index 0 is the address node and index 1 the connection type node.
    std::vector<std::string> TopTexts() const {
        std::vector<std::string> texts;
        for (int i = 0; i < form->TheTree->topLevelItemCount(); ++i)
            texts.push_back(form->TheTree->topLevelItem(i)->text(0).toStdString());
        return texts;
    }
    void ShowPage() { form->ShowNode("PlcType", false); }
    // The index is also the channel number the controller reports after connecting: 0 serial, 2
    // Ethernet, 3 simulated; 1 is USB. Qt ignores click() on a disabled button, so the item must
    // be enabled for the choice to take effect.
    void Choose(int item) { page->PlcTypeItems[item]->click(); }
    // Selecting everything first makes the keys replace the old number instead of being inserted
    // into it. Key events leave the field in the state a user's typing would, which setValue does
    // not.
    void Type(QSpinBox* field, const char* text) {
        field->selectAll();
        QTest::keyClicks(field, text);
    }

    platform::ComPtr<IClassFactory> factory;
    DWORD classCookie = 0;
    std::unique_ptr<TPlcClass> plc;
    TKvPrjMngrForm* form = nullptr;
    // A QPointer becomes null when the page is destroyed, so it does not dangle after the form is
    // deleted.
    QPointer<TPlcSelectionDlg> page;
    platform::ComPtr<IKvInvisibleHolders> roots;
    std::vector<std::string> boxes;
};

TEST_F(PlcSelection, ItsTwoNodesStandOnTopAlsoWithoutValueNodes) {
    EXPECT_EQ(TopTexts(), (std::vector<std::string>{"PLC Address: 0", "Connection type: Not connected",
                                                    "Common settings"}));
    EXPECT_FALSE(page->PlcTypeItems[4]->isEnabled()); // Soft PLC
    EXPECT_EQ(page->PlcTypeItems[2]->isEnabled(), TPlcSelectionDlg::HasNetwork());
    // Creating the page is enough to make it known to the application services; it has not been
    // shown yet.
    EXPECT_EQ(GetKvAppServicesEnvironment().connectionPage, page.data());
}

// Connects on channel 3 with address 1, disconnects, and connects again without choosing an item.
// After the disconnect no item is selected, yet Connect stays enabled and the second connect
// returns to channel 3.
TEST_F(PlcSelection, SimulatedConnectDisconnectAndTheRememberedChannel) {
    ShowPage();
    Choose(3);
    EXPECT_TRUE(page->KorvelPlcCB->isVisibleTo(page));
    EXPECT_TRUE(page->ConnectBtn->isEnabled());
    EXPECT_TRUE(page->KorvelPlcCB->isEnabled());
    page->PlcAdrNumField->setValue(1);
    QTest::mouseClick(page->ConnectBtn, Qt::LeftButton);
    // The message after << is evaluated only when the assertion fails, so boxes[0] is read only
    // when there is a box.
    ASSERT_TRUE(boxes.empty()) << boxes[0];
    EXPECT_FALSE(plc->GetDumbPlc());
    EXPECT_EQ(plc->Channel, 3);
    EXPECT_EQ(plc->ControllerAddress, 1);
    EXPECT_EQ(TopTexts()[0], "PLC Address: 1");
    EXPECT_EQ(TopTexts()[1], "Connection type: Simulated PLC");
    // Online only Disconnect is enabled.
    EXPECT_FALSE(page->ConnectBtn->isEnabled());
    EXPECT_FALSE(page->PlcAdrNumField->isEnabled());
    EXPECT_FALSE(page->PlcTypeItems[0]->isEnabled());
    EXPECT_FALSE(page->KorvelPlcCB->isEnabled());
    EXPECT_TRUE(page->DisconnectBtn->isEnabled());

    QTest::mouseClick(page->DisconnectBtn, Qt::LeftButton);
    EXPECT_TRUE(plc->GetDumbPlc());
    // -1 stands for no selected item, so the second connect cannot take its channel from the radio
    // buttons.
    EXPECT_EQ(page->SelectedItem(), -1);
    EXPECT_EQ(TopTexts()[1], "Connection type: Not connected");
    EXPECT_TRUE(page->ConnectBtn->isEnabled()); // the remembered channel
    QTest::mouseClick(page->ConnectBtn, Qt::LeftButton);
    EXPECT_FALSE(plc->GetDumbPlc());
    EXPECT_EQ(page->SelectedItem(), 3);
    EXPECT_EQ(TopTexts()[1], "Connection type: Simulated PLC");
    // Connecting takes effect by itself and leaves nothing pending for Apply.
    EXPECT_FALSE(form->ApplyBtn->isEnabled());
}

// An address typed without connecting is provisional. The tree follows it at once (5 gives "PLC
// Address: 5"), but both Apply and moving to another node put the field back to 0, the address
// still in force.
TEST_F(PlcSelection, AnAddressNotConnectedIsBackAfterLeavingAndApply) {
    ShowPage();
    page->PlcAdrNumField->setValue(5);
    EXPECT_EQ(TopTexts()[0], "PLC Address: 5");
    form->Apply();
    EXPECT_EQ(page->PlcAdrNumField->value(), 0);
    page->PlcAdrNumField->setValue(6);
    // Making another node current is how a user leaves the page, and that is what triggers the
    // reset here.
    form->TheTree->setCurrentItem(form->ItemOf(form->SearchNodeName("PlcComnPrj")));
    EXPECT_EQ(page->PlcAdrNumField->value(), 0);
    EXPECT_EQ(TopTexts()[0], "PLC Address: 0");
}

TEST_F(PlcSelection, AUsbTimeOutIsRaisedOnConnectAndAMissingDeviceSaysSo) {
    DWORD cookies[3] = {};
    ASSERT_EQ(platform::commservers::RegisterLineServerClassObjects(cookies), S_OK);
    ShowPage();
    Choose(1);
    // 5 is below what the page accepts. The click on Connect raises it to 20, both in the field
    // and in the channel parameters.
    Type(page->UsbTimeout, "5");
    QTest::mouseClick(page->ConnectBtn, Qt::LeftButton);
    EXPECT_EQ(page->UsbTimeout->value(), 20);
    EXPECT_EQ(GetChannelParams().usbtout, 20);
    // This has to stop the test when no box came, because the next check calls boxes.back(), which
    // is undefined on an empty vector.
    ASSERT_FALSE(boxes.empty());
    EXPECT_EQ(boxes.back(), GetMsgStr(5764)) << "a USB connect without a device; " << boxes.size() << " " << boxes[0];
    plc->SetDumbPlc(true);
    boxes.clear();

    // The cookies start at zero, so a slot that was never filled is skipped.
    for (DWORD c : cookies)
        if (c)
            CoRevokeClassObject(c);
}

// Return in the address field must connect by itself; Connect is not clicked. The far end listens
// on an address it reports itself, and that same text must appear in the channel parameters.
TEST_F(PlcSelection, EthernetByEnterToTheSimulatorsLoopbackEnd) {
    if (!TPlcSelectionDlg::HasNetwork())
        GTEST_SKIP() << "no network: the Ethernet item is disabled";
    DWORD cookies[3] = {};
    ASSERT_EQ(platform::commservers::RegisterLineServerClassObjects(cookies), S_OK);
    {
        // The servers are reached through Instance() and outlive a single test, so what an earlier
        // test left in them is cleared before the far end is created.
        platform::commservers::LineServer::Instance(platform::commservers::LineKind::Ethernet).Reset();
        platform::commservers::SimServer::Instance().Reset();
        platform::commservers::SimUdpEnd end;
        ASSERT_TRUE(end.Ok());
        ShowPage();
        Choose(2);
        page->IPAddressE->setText(QString::fromStdString(end.Address()));
        QTest::keyClick(page->IPAddressE, Qt::Key_Return);
        EXPECT_TRUE(boxes.empty()) << boxes[0];
        EXPECT_EQ(plc->Channel, 2);
        EXPECT_FALSE(plc->GetDumbPlc());
        EXPECT_EQ(GetChannelParams().ipaddr, end.Address());
        // A request counted at the far end proves that data crossed the loopback, not merely that
        // the controller calls itself connected.
        EXPECT_GT(end.Requests(), 0);
        // Goes offline while the far end still exists; it is destroyed at the end of this block.
        plc->SetDumbPlc(true);
    }
    for (DWORD c : cookies)
        if (c)
            CoRevokeClassObject(c);
}

// The serial line to the simulator at the far end of a pseudo-terminal entered as the user's "COM2".
TEST_F(PlcSelection, SerialToTheSimulatorsTerminalThroughTheUsersDevice) {
    DWORD cookies[3] = {};
    ASSERT_EQ(platform::commservers::RegisterLineServerClassObjects(cookies), S_OK);
    {
        platform::commservers::LineServer::Instance(platform::commservers::LineKind::Serial).Reset();
        platform::commservers::SimServer::Instance().Reset();
        platform::commservers::SimPtyEnd end;
        ASSERT_TRUE(end.Ok());
        // Maps the name "COM2" to the pseudo-terminal's path. The mapping must exist before the
        // connect opens the port, and it is cleared below so that later tests do not inherit it.
        ASSERT_EQ(platform::commservers::SetUserLineDevice("COM2", end.DevicePath()), ERROR_SUCCESS);
        ShowPage();
        Choose(0);
        // Index 1 is COM2, the port mapped above, and arrives as chanel 1. The speed is likewise
        // passed on as the list index, 12, and not as a baud rate.
        page->DeviceCB->setCurrentIndex(1);
        page->SpeedCB->setCurrentIndex(12);
        page->RS485CB->setChecked(false);
        QTest::mouseClick(page->ConnectBtn, Qt::LeftButton);
        EXPECT_TRUE(boxes.empty()) << boxes[0];
        EXPECT_EQ(plc->Channel, 0);
        EXPECT_FALSE(plc->GetDumbPlc());
        EXPECT_EQ(GetChannelParams().chanel, 1);
        EXPECT_EQ(GetChannelParams().speed, 12);
        EXPECT_FALSE(GetChannelParams().rs485);
        EXPECT_GT(end.Requests(), 0);
        plc->SetDumbPlc(true);
        platform::commservers::ClearUserLineDevices();
    }
    for (DWORD c : cookies)
        if (c)
            CoRevokeClassObject(c);
}

// A dial against a scripted modem: the line goes off hook, and unbinding the page (the end of the
// program) hangs it up.
TEST_F(PlcSelection, ADialedLineIsHungUpWhenTheProgramEnds) {
    DWORD cookies[3] = {};
    ASSERT_EQ(platform::commservers::RegisterLineServerClassObjects(cookies), S_OK);
    {
        // Each pair is a command the peer waits for and the answer it gives. The commands stand in
        // the order of a whole call: initialise, dial, escape to command mode, hang up.
        ModemPeer peer({{"ATZ", "\r\nOK\r\n"},
                        {"ATDT555", "\r\nCONNECT 38400\r\n"},
                        {"+++", "\r\nOK\r\n"},
                        {"ATH0", "\r\nOK\r\n"}});
        auto& line = platform::commservers::LineServer::Instance(platform::commservers::LineKind::Serial);
        line.Reset();
        line.SetModemTimings({500, 500, 30});
        ASSERT_EQ(platform::commservers::SetUserLineDevice("COM1", peer.Path()), ERROR_SUCCESS);
        ShowPage();
        Choose(0);
        page->DeviceCB->setCurrentIndex(0);
        // Ticking the modem box locks Connect until the line is dialled, so the hook button has to
        // come first.
        page->UseModemCB->click();
        page->ModemInitStringE->setText("ATZ");
        // Only the digits are typed; the dial command put before them makes the "ATDT555" of the
        // script.
        QTest::keyClicks(page->ModemDialNumberE, "555");
        ASSERT_TRUE(page->ModemHookBtn->isEnabled());
        QTest::mouseClick(page->ModemHookBtn, Qt::LeftButton);
        EXPECT_TRUE(IsModemConnected());
        EXPECT_EQ(page->ModemHookBtn->text().toStdString(), "Modem on-hook");
        EXPECT_EQ(page->ModemProgressST->text().toStdString(), "Modem connected.");
        EXPECT_TRUE(page->ConnectBtn->isEnabled()); // dialled: the line may connect now
        // The closing message goes to the form, not to the page, and the line must already be down
        // when the call returns.
        platform::GetWindowLayer().SendMessage(form->Handle(), mainmsg::Closing, 0, 0);
        EXPECT_FALSE(IsModemConnected());
        // Comparing the whole list also shows that no command was sent twice and none was left
        // out.
        EXPECT_EQ(peer.Heard(), (std::vector<std::string>{"ATZ", "ATDT555", "+++", "ATH0"}));
        platform::commservers::ClearUserLineDevices();
    }
    for (DWORD c : cookies)
        if (c)
            CoRevokeClassObject(c);
}

// "10.0.0" has only three of the four parts of an IPv4 address. The text is still stored in the
// channel parameters as typed, and the refusal arrives as a message box.
TEST_F(PlcSelection, AWrongIpAddressSaysSoByEnter) {
    if (!TPlcSelectionDlg::HasNetwork())
        GTEST_SKIP() << "no network: the Ethernet item is disabled";
    DWORD cookies[3] = {};
    ASSERT_EQ(platform::commservers::RegisterLineServerClassObjects(cookies), S_OK);
    ShowPage();
    Choose(2);
    page->IPAddressE->setText("10.0.0");
    QTest::keyClick(page->IPAddressE, Qt::Key_Return);
    // The address is refused when the server is told it; the controller object goes on connecting.
    ASSERT_FALSE(boxes.empty());
    // The first box is compared, not the last, because the connect continues and may raise more.
    EXPECT_EQ(boxes[0], "Net PLC error: Probably wrong PLC IP address.");
    EXPECT_EQ(GetChannelParams().ipaddr, "10.0.0");
    plc->SetDumbPlc(true);
    for (DWORD c : cookies)
        if (c)
            CoRevokeClassObject(c);
}

// The shared box is offered only for a channel whose server runs as a program of its own (our servers
// are in-process: none of them is by default).
TEST_F(PlcSelection, TheSharedBoxFollowsTheServersRegistration) {
    ShowPage();
    Choose(3);
    EXPECT_TRUE(page->LocalServerCB->isVisibleTo(page));
    EXPECT_FALSE(page->LocalServerCB->isEnabled());
    ASSERT_TRUE(korveltest::RegisterLocalServerCommand(CLSID_OrdanixSimulatorServer, "Simulator", "/bin/true", ""));
    // Leaving the item and choosing it again makes the page look at the registration anew.
    Choose(0);
    Choose(3);
    EXPECT_TRUE(page->LocalServerCB->isEnabled());
    page->LocalServerCB->click();
    EXPECT_EQ(page->LocalServerCB->isChecked(), true);
    {
        // An AppID value under the class key is the second way to qualify, without any server
        // command. The inner block closes the key before the page looks.
        platform::Registry reg(HKEY_CLASSES_ROOT);
        ASSERT_TRUE(reg.OpenKey("CLSID\\" + platform::GuidToString(CLSID_OrdanixUsbServer), true));
        reg.WriteString("AppID", platform::GuidToString(CLSID_OrdanixUsbServer));
    }
    Choose(1);
    EXPECT_TRUE(page->LocalServerCB->isEnabled()) << "a class with an AppID";
    page->LocalServerCB->click();
    Choose(0);
    EXPECT_FALSE(page->LocalServerCB->isEnabled());
    EXPECT_FALSE(page->LocalServerCB->isChecked()) << "a disabled box is unticked";
}

// Dialling fixes two line settings: RS485 is cleared and DTR set, and neither can be changed.
// Connect waits for the dialled line and the hook button for a number; an empty number is marked
// by a style sheet that disappears once "123" is typed.
TEST_F(PlcSelection, DialUpTicksAndDisables) {
    ShowPage();
    Choose(0);
    ASSERT_TRUE(page->UseModemCB->isVisibleTo(page));
    page->UseModemCB->click();
    EXPECT_FALSE(page->RS485CB->isChecked());
    EXPECT_FALSE(page->RS485CB->isEnabled());
    EXPECT_TRUE(page->DTROnCB->isChecked());
    EXPECT_FALSE(page->DTROnCB->isEnabled());
    EXPECT_TRUE(page->ModemGB->isVisibleTo(page));
    EXPECT_TRUE(page->ModemHookBtn->isVisibleTo(page));
    EXPECT_FALSE(page->ConnectBtn->isEnabled());
    EXPECT_FALSE(page->ModemHookBtn->isEnabled());
    EXPECT_FALSE(page->ModemDialNumberE->styleSheet().isEmpty());
    QTest::keyClicks(page->ModemDialNumberE, "123");
    EXPECT_TRUE(page->ModemHookBtn->isEnabled());
    EXPECT_TRUE(page->ModemDialNumberE->styleSheet().isEmpty());
}

// The controller plug-in's walk: the control of the "PlcType" node, its parent, the child named
// "KorvelPlcCB" shown and tagged; a click of the box then runs the tag's function.
TEST_F(PlcSelection, TheKorvelPlcBoxIsFoundShownAndTaggedThroughTheWindowLayer) {
    // The previous layer is remembered because qtLayer is local to this test; it must be put back
    // before qtLayer is destroyed.
    platform::IWindowLayer& before = platform::GetWindowLayer();
    platform::QtWindowLayer qtLayer;
    platform::SetWindowLayer(&qtLayer);
    // Static, so that the click function can count without capturing anything.
    static int calls = 0;
    const DWORD tag = platform::RegisterControlClickFunction([](HWND) { ++calls; });
    ULONG node = 0, control = 0;
    ASSERT_EQ(page->PrjMngr()->SearchNodeName("PlcType", &node), S_OK);
    ASSERT_EQ(page->PrjMngr()->GetNodeWinCtrl(page->NodeCookie(2), &control), S_OK);
    platform::IWindowLayer& layer = platform::GetWindowLayer();
    const HWND parent = layer.ControlParent(static_cast<HWND>(control));
    ASSERT_NE(parent, HWND(0));
    HWND box = 0;
    // The name alone does not decide: the child must also be a check box.
    for (const platform::ControlChild& child : layer.ControlChildren(parent))
        if (child.name == "KorvelPlcCB" && child.checkBox)
            box = child.control;
    ASSERT_NE(box, HWND(0));
    EXPECT_TRUE(layer.ShowControl(box));
    EXPECT_TRUE(layer.SetControlTag(box, tag));
    ShowPage();
    Choose(3);
    EXPECT_TRUE(page->KorvelPlcCB->isVisibleTo(page));
    EXPECT_EQ(page->KorvelPlcCB->text().toStdString(), "Korvel PLC");
    // The static counter keeps its value if the test is repeated in one process, so the click is
    // measured as a difference.
    const int at = calls;
    page->KorvelPlcCB->click();
    EXPECT_EQ(calls, at + 1);
    EXPECT_TRUE(layer.IsControlChecked(box));
    EXPECT_FALSE(layer.ShowControl(static_cast<HWND>(0x7FFF1234))); // a made-up handle
    platform::UnregisterControlClickFunction(tag);
    platform::SetWindowLayer(&before);
}

} // namespace
