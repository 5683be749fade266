// Shows the build window on the display while the real compiler builds a small project that ends
// with a warning, and saves a picture of the window with its result; then the decompile window with
// its progress bar over the built program, and the symbol manager's developer window holding its
// fixed test set: build_window_picture FOLDER [cs].
#include "compiler/build/TCompilerForm.h"
#include "compiler/build/TDecompilerForm.h"

#include "compiler/adapter/XCompiler380.h"
#include "platform/vcl/TApplication.h"
#include "projects/KvProject.h"
#include "shell/KvCurrentProjectModel.h"
#include "shell/windows/WindowPicture.h"
#include "symbmngr/CKorvelFreeServicesFactory.h"
#include "symbmngr/KvSymbolTables.h"
#include "symbmngr/windows/TTestSymbMngr.h"
#include "support/AppClassRegistration.h"

#include <QApplication>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>

#include <cstdlib>
#include <filesystem>
#include <fstream>

namespace fs = std::filesystem;

namespace {

class PictureProject : public KvCurrentProjectModel {
public:
    std::string GetPathMacros() override { return "$(KORVEL)=" KORVEL_RESOURCES_DIR ";$(SYSGEN)=Sysgen"; }
};

} // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    TApplication application;
    const std::optional<windowpicture::Arguments> arguments =
        windowpicture::ReadArguments(argc, argv, "build_window_picture");
    if (!arguments)
        return 2;
    std::string pattern = (fs::temp_directory_path() / "korvel-build-picture-XXXXXX").string();
    if (!mkdtemp(pattern.data()))
        return 1;
    const std::string dir = pattern + "/boiler";
    fs::create_directories(dir);
    std::ofstream(dir + "/boiler.kpr") << "";
    std::ofstream(dir + "/boiler.kak") << "#PROGRAM BOILER, V1.0\n#REM BYTE LEVELS[10]\nP 0\n  LD X1\n  WR Y1\nE\n";
    GetCurrentProject().SetPrjFile((dir + "/boiler.kpr").c_str(), false);

    DWORD cookie = 0;
    RegisterKorvelFreeServicesClass(&cookie);
    KvSymbolTables symbols;
    SetSymbolTables(&symbols);
    XCompiler380* compiler = NewXCompiler380(false);
    PictureProject project;
    compiler->SetPathMacros(project.GetPathMacros().c_str());
    // A fitted remanent zone that shrinks: the build ends with one warning.
    compiler->m_nRemZoneMode = 2;
    compiler->m_CpmOptions.remanentZone = 20;
    XCompilerEnvironment environment;
    environment.project = &project;
    compiler->SetEnvironment(environment);

    bool ok = false;
    {
        TCompilerForm form;
        QTimer poll;
        poll.setInterval(20);
        QObject::connect(&poll, &QTimer::timeout, [&] {
            if (!form.isVisible() || form.ButtonModalResult() != mrOk)
                return;
            poll.stop();
            QTest::qWait(300);
            ok = windowpicture::Grab(form).save(arguments->folder + "/build-window" + arguments->suffix + ".png");
            form.Button->click();
        });
        poll.start();
        form.ShowModal();
        form.Perform(33832);
    }
    {
        // The decompile writes its files into the project folder; the picture is taken in the pause
        // after the last progress.
        std::error_code ec;
        fs::current_path(dir, ec);
        TDecompilerForm form;
        form.SetThread(std::make_unique<TDecompilerThread>(form.Handle(), &form.Break, true));
        QTimer poll;
        poll.setInterval(20);
        QObject::connect(&poll, &QTimer::timeout, [&] {
            if (!form.isVisible() || form.ProgressBar->maximum() <= 0 ||
                form.ProgressBar->value() != form.ProgressBar->maximum())
                return;
            poll.stop();
            QTest::qWait(150);
            ok = windowpicture::Grab(form).save(arguments->folder + "/decompile-window" + arguments->suffix + ".png") &&
                 ok;
        });
        poll.start();
        ok = form.ShowModal() == mrOk && ok;
    }
    {
        korveltest::AppClassRegistration application;
        TTestSymbMngr window;
        window.ApplySwitches(true, true);
        window.FillTableBtn->click();
        window.resize(1100, 640);
        ok = windowpicture::Save(window, arguments->folder + "/symbmngr-window" + arguments->suffix) && ok;
    }
    DeleteXCompiler380();
    SetSymbolTables(nullptr);
    std::error_code ec;
    fs::remove_all(pattern, ec);
    return ok ? 0 : 1;
}
