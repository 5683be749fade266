// Shows the controller dialogs filled against the simulated controller running a built program — the
// comparison (equivalent, and different with its details), the online edit, the five pages of the
// controller information, the program information, the modules file dialog and the hardware
// configuration with two modules — and saves a picture of each: plc_dialogs_picture FOLDER [cs].
#include "automation/CKorvelPlcCommunicationsFactory.h"
#include "automation/KorvelTypeLib.h"
#include "automation/KvAppEnvironment.h"
#include "compiler/CompileResults.h"
#include "compiler/ProgSpaceClass.h"
#include "compiler/adapter/XCompiler380.h"
#include "compiler/build/TCompilerForm.h"
#include "projects/KvLibraries.h"
#include "projects/KvProject.h"
#include "shell/KvShellMessages.h"
#include "editor/windows/TxTextFileSynEdit.h"
#include "operations/windows/TKvPlcCompareProgs.h"
#include "operations/windows/TKvPlcOnlineEdit.h"
#include "operations/windows/TMainFormPlc.h"
#include "operations/windows/TMainFormPlcDialogs.h"
#include "operations/windows/TPlcGenModulesFileDlg.h"
#include "operations/windows/TPlcHWConfigDlg.h"
#include "operations/windows/TPlcInformationsDlg.h"
#include "operations/windows/TProgInformationsDlg.h"
#include "platform/commservers/sim/SimController.h"
#include "platform/commservers/sim/SimServer.h"
#include "platform/commservers/sim/SimulatorServer.h"
#include "platform/vcl/MessageBoxes.h"
#include "platform/vcl/TApplication.h"
#include "platform/win/KvByteOrder.h"
#include "plccomm/KvCommCollection.h"
#include "plccomm/TPlcClass.h"
#include "plccomm/TPlcCommThread.h"
#include "shell/windows/TMainForm.h"
#include "shell/windows/TMainFormCommands.h"
#include "shell/windows/WindowPicture.h"
#include "support/AppClassRegistration.h"
#include "support/FakePrjMngrWindow.h"
#include "symbmngr/CKorvelFreeServicesFactory.h"

#include <QAbstractItemView>
#include <QAction>
#include <QApplication>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTabBar>
#include <QTabWidget>
#include <QTimer>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>

namespace {

using platform::commservers::SimController;
using platform::commservers::SimModule;
using platform::commservers::SimServer;

// Keeps dispatching messages while it waits, so the dialogs and the communication thread's
// notifications can make progress. The result is false once the limit of 10000 passes without the
// condition holding.
bool WaitFor(const std::function<bool()>& done) {
    return platform::GetWindowLayer().WaitDispatching(done, 10000) == platform::WaitResult::Done;
}

const char* const kSource = "#PROGRAM DIALOGS, V1.0\n"
                            "P 0\n"
                            "  LD R1\n"
                            "  WR R2\n"
                            "  LD R3\n"
                            "  ADD 1\n"
                            "  WR R3\n"
                            "E\n";

// Builds two module descriptors of 272 bytes each, plus extra data for the first. Each vector
// starts zeroed, so bytes not set here read as 0.
std::vector<SimModule> Modules() {
    std::vector<SimModule> modules(2);
    const char* names[] = {"DI16-24V", "DO8-RELAY"};
    for (int i = 0; i < 2; ++i) {
        std::vector<std::uint8_t> d(272, 0);
        d[0] = static_cast<std::uint8_t>(i + 1);
        // Copied without its terminating null; the zero fill ends the name. "DI16-24V" takes
        // offsets 1 to 8, well short of the next field at 18.
        std::memcpy(d.data() + 1, names[i], std::strlen(names[i]));
        KvStoreBE16(d.data() + 18, 1);
        d[23] = 16;
        KvStoreBE16(d.data() + 24, 0x0005);
        KvStoreBE16(d.data() + 28, 0x1A02);
        d[78] = i ? 0x7F : 0x01;
        // Covers offsets 46 to 77, so byte 78 set just above keeps its value. It has to run before
        // the entries below, which overwrite single slots of this range.
        std::fill_n(d.begin() + 46, 32, 0x7F);
        if (i == 0) {
            d[46] = 0x11, d[47] = 0x12, d[240] = 2, d[241] = 2;
        } else {
            // A slot k has one byte at 46 + k and its companion at 240 + k, for 32 slots. Here 62
            // and 256 are slot 16, 47 and 241 slot 1, 63 and 257 slot 17.
            d[62] = 0x21, d[256] = 1, d[46 + 1] = 0x31, d[241] = 1, d[62 + 1] = 0x31, d[257] = 1;
        }
        modules[static_cast<std::size_t>(i)].descriptor = d;
    }
    // The first module names its inputs and tells two additional texts.
    const int n = 10;
    // The extra data is a 16-bit name width, 32 names of that width, a 16-bit text length and then
    // the texts. With n = 10 that makes 324 bytes before the texts, "Start" at offset 2 and "Stop"
    // at 12.
    std::vector<std::uint8_t> extra(2 + 32 * n + 2, 0);
    KvStoreBE16(extra.data(), n);
    std::memcpy(extra.data() + 2, "Start", 5);
    std::memcpy(extra.data() + 2 + n, "Stop", 4);
    // The nulls are appended as characters because a literal converted to a string would end at
    // the first one. Both texts have 12 characters, so the length stored at offset 322 is 26.
    const std::string texts = std::string("Firmware 2.4") + '\0' + "Serial 00417" + '\0';
    KvStoreBE16(extra.data() + 2 + 32 * n, static_cast<std::uint16_t>(texts.size()));
    extra.insert(extra.end(), texts.begin(), texts.end());
    modules[0].extra = extra;
    return modules;
}

} // namespace

// Returns 2 when the arguments cannot be used, 1 when a needed setup step fails or a collected
// wait or save did, and 0 otherwise. The registered class objects must stay in place while the
// dialogs talk to the simulated controller.
int main(int argc, char** argv) {
    QApplication app(argc, argv);
    TApplication application;
    const korveltest::AppClassRegistration appClass;
    DWORD servicesCookie = 0, simulator = 0, communication = 0;
    if (FAILED(RegisterKorvelFreeServicesClass(&servicesCookie)))
        return 1;
    if (FAILED(platform::commservers::RegisterSimulatorClassObject(&simulator)))
        return 1;
    const auto arguments = windowpicture::ReadArguments(argc, argv, "plc_dialogs_picture");
    if (!arguments)
        return 2;
    auto communicationClass = platform::MakeComObject<CKorvelPlcCommunicationsFactory>();
    if (FAILED(CoRegisterClassObject(CLSID_KorvelPlcCommunicationServices, communicationClass.Get(),
                                     CLSCTX_INPROC_SERVER, REGCLS_MULTIPLEUSE, &communication)))
        return 1;
    // Answers message boxes with No and prints their text to the error stream, so the run does not
    // depend on somebody pressing a button.
    platform::SetMessageBoxResponder([](HWND, const std::string& text, const std::string&, UINT) {
        std::cerr << "plc_dialogs_picture: box: " << text << "\n";
        return IDNO;
    });
    FakePrjMngrWindow manager;
    KvAppEnvironment environment;
    environment.prjMngr = &manager;
    SetKvAppEnvironment(environment);
    SimServer::Instance().Reset();
    bool ok = true;
    {
        // This inner scope destroys the windows before the environment is cleared and the class
        // objects are revoked. Within it the order counts too: dialogs refers to plc and plc to
        // main, and they go in reverse.
        KvCommCollection registry;
        TMainForm main;
        TMainFormPlc plc(main);
        TMainFormPlcDialogs dialogs(main, &plc);
        main.resize(900, 260);
        main.move(20, 20);
        main.show();
        // The project of one source, built as the user builds it.
        char pattern[] = "/tmp/korvel-plc-dialogs-picture-XXXXXX";
        // mkdtemp writes the chosen name over the X characters, hence the writable array rather
        // than a literal.
        const std::string dir = mkdtemp(pattern);
        const std::string source = dir + "/demo.kak";
        std::ofstream(dir + "/demo.kpr") << "";
        std::ofstream(source) << kSource;
        std::filesystem::create_directory(dir + "/Lib");
        KvLibraries::SetSystemLibDir(dir + "/Lib");
        GetCurrentProject().SetPrjFile((dir + "/demo.kpr").c_str(), false);
        // The same type 4 that OnGetProjectCpu answers further down, so the built program and the
        // project's controller agree.
        GetXCompiler380()->m_CpmOptions.type = 4;
        GetXCompiler380()->SetPathMacros(
            ("$(KORVEL)=" + std::string(KORVEL_RESOURCES_DIR) + ";$(SYSGEN)=Sysgen").c_str());
        platform::GetWindowLayer().SendMessage(main.Handle(), mainmsg::ProjectActions, 0, 0);
        // Writes the text as the project's source, builds it with F9 and tells whether a program
        // came out. The timer has to run before the key press, since it is what closes the build
        // window while the press is still being handled.
        auto build = [&](const std::string& text) {
            std::ofstream(source) << text;
            // F9, the build window closed once it is done, as the user closes it.
            TCompilerForm* form = main.CompilerForm();
            auto* timer = new QTimer(form);
            timer->setInterval(5);
            QObject::connect(timer, &QTimer::timeout, form, [form, timer] {
                if (form->isVisible() && form->ButtonModalResult() != mrNone) {
                    // Stopped before the click so that the button is pressed once. deleteLater
                    // only defers the deletion, which leaves the timer usable on the next line.
                    timer->deleteLater();
                    timer->stop();
                    form->Button->click();
                }
            });
            timer->start();
            // Window shortcuts in Qt react only in the active window, so the main window is
            // activated and those events are processed before the key is sent.
            QApplication::setActiveWindow(&main);
            main.setFocus();
            QApplication::processEvents();
            QTest::keyClick(&main, Qt::Key_F9);
            return GetTheProgSpace() && GetTheProgSpace()->GetLength() != 0;
        };
        if (!build(kSource)) {
            std::cerr << "plc_dialogs_picture: the program does not build\n";
            // Prints the first column of every item view in the application, which brings out the
            // build messages without knowing the widget that holds them.
            for (QWidget* w : QApplication::allWidgets())
                if (auto* view = qobject_cast<QAbstractItemView*>(w); view && view->model())
                    for (int r = 0; r < view->model()->rowCount(); ++r)
                        std::cerr << "  " << view->model()->index(r, 0).data().toString().toStdString() << "\n";
            return 1;
        }
        const QString folder = arguments->folder + "/plc-dialog-";
        auto save = [&](QWidget& window, const char* name) {
            // The save stands before "&& ok" so that it still runs after an earlier failure. One
            // bad picture turns the exit code to 1 but does not stop the later ones; the waits
            // below are written the same way.
            ok = windowpicture::Save(window, folder + name + arguments->suffix, 1, 300) && ok;
        };
        TPlcClass& controller = *main.Plc();
        controller.OnGetProjectCpu = [](int& type) { return type = 4, true; };
        controller.OnGetCompiledImage = [] { return ProgSpaceClass::GetProgSpace(); };
        controller.AskRestart = false;
        if (controller.ConnectPort(1, 3, 1, 4) != 0)
            return 1;
        // A zero from ConnectPort is not yet a connection; the status model has to report it
        // before anything is sent.
        if (!WaitFor([&] { return plc.StatusModel().PreviousConnected() == 1; }))
            return 1;
        // The modules go in before RequestPlcReinit, so the map read afterwards contains them; the
        // wait below checks for exactly two. The two errors give the error page of the information
        // dialog something to list.
        SimServer::Instance().WithController([](SimController* c) {
            c->SetModules(Modules());
            c->PushError(0x80, 0x12, 0x0042);
            c->PushError(0xA5, 0x00, 0x1234);
        });
        plc.RequestPlcReinit();
        main.Commands()->Action("Program_SendCode_Action")->trigger();
        if (!WaitFor([&] { return controller.ProgramMapValid && controller.IoMap.ModuleCount() == 2; }))
            return 1;

        {
            // Shown without a modal loop, so this function can go on to wait for the result and
            // take the picture. Its block ends the dialog before the next one is made.
            TKvPlcCompareProgs compare(&main, controller);
            compare.show();
            ok = WaitFor([&] { return compare.Finished(); }) && ok;
            save(compare, "compare-equal");
        }
        // Another build of a changed program: the comparison lists the differences.
        {
            // The changed program is built but not sent. The controller still holds the first one,
            // which is what makes the comparison differ.
            std::string text = kSource;
            text.insert(text.find("E\n"), "  LD R9\n");
            if (build(text)) {
                TKvPlcCompareProgs compare(&main, controller);
                compare.show();
                ok = WaitFor([&] { return compare.Finished(); }) && ok;
                compare.DetailsBtn->click();
                save(compare, "compare-details");
            }
        }
        {
            TxTextFileSynEdit editor(nullptr, source);
            editor.SetCaretXY({1, 4});
            TKvPlcOnlineEdit edit(&main, controller);
            edit.SetEditor(&editor);
            edit.show();
            ok = WaitFor([&] { return !edit.OrigMemo->toPlainText().isEmpty(); }) && ok;
            // Set only after the original text has arrived. OK is not pressed, so neither the
            // controller nor the source changes.
            edit.NewMemo->setPlainText("  WR R7");
            save(edit, "online-edit");
        }
        {
            TPlcInformationsDlg info(&main, controller);
            const char* pages[] = {"info-program", "info-errors", "info-additional", "info-clock", "info-driver"};
            for (int page = 0; page < 5; ++page) {
                info.SetPage(page);
                // Counted after the page is chosen, so the wait ends only with a refresh made on
                // that page.
                const int before = info.Refreshes();
                info.show();
                ok = WaitFor([&] { return info.Refreshes() > before; }) && ok;
                save(info, pages[page]);
            }
        }
        {
            TProgInformationsDlg programInfo(&main, GetTheProgSpace());
            programInfo.show();
            // The dialog fills itself on activation, so showing it alone is not relied on.
            QApplication::setActiveWindow(&programInfo);
            ok = WaitFor([&] { return programInfo.Fills() > 0; }) && ok;
            save(programInfo, "program-info");
        }
        {
            TPlcGenModulesFileDlg modules(&main, &controller);
            save(modules, "modules");
        }
        {
            TPlcHWConfigDlg hardware(&main, dialogs.HardwareFactory);
            hardware.show();
            ok = WaitFor([&] { return hardware.Read(); }) && ok;
            save(hardware, "hardware-0");
            // There is a tab per module; index 1 shows the second one, using what has already been
            // read.
            hardware.TabControl->setCurrentIndex(1);
            save(hardware, "hardware-1");
        }
        controller.SetDumbPlc(true);
        // The library directory and the project are let go before their files are deleted. The
        // error_code overload keeps a failed removal from throwing.
        KvLibraries::SetSystemLibDir("");
        GetCurrentProject().SetPrjFile(nullptr, false);
        std::error_code ec;
        std::filesystem::remove_all(dir, ec);
    }
    // The environment holds a pointer to manager, a local of this function, so it is emptied
    // before that object ends.
    SetKvAppEnvironment({});
    CoRevokeClassObject(communication);
    CoRevokeClassObject(simulator);
    return ok ? 0 : 1;
}
