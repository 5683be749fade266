// The setup program: run from the setup folder, it installs Korvel with the wizard's pages.
//   InstallKorvel
// The tests run it with "--answers FILE" (KvSetupAnswers): the pages are answered from the file and
// the exit code is 0 only after an installation without errors.
#include "KvSetupAutoAnswer.h"
#include "TBackGndForm.h"

#include "platform/vcl/KvQtApplication.h"
#include "platform/vcl/TApplication.h"
#include "platform/win/UserFolders.h"

#include <QStringList>

#include <cstdio>
#include <memory>

int main(int argc, char** argv) {
    platform::KvQtApplication app(argc, argv);
    TApplication application;
    application.SetTitle("Instalace Korvel");

    const QStringList args = app.arguments();
    std::unique_ptr<KvSetupAutoAnswer> answering;
    const qsizetype at = args.indexOf("--answers");
    if (at >= 0) {
        KvSetupAnswers answers;
        std::string error;
        if (at + 1 >= args.size() || !answers.Read(args[at + 1].toStdString(), error)) {
            std::fprintf(stderr, "InstallKorvel: --answers: %s\n", error.empty() ? "a file is needed" : error.c_str());
            return 2;
        }
        answering = std::make_unique<KvSetupAutoAnswer>(answers);
    }

    TBackGndForm form(platform::GetProgramFolder());
    QObject::connect(&form, &TBackGndForm::Ended, &app, [&app] { app.quit(); }, Qt::QueuedConnection);
    if (answering)
        form.show();
    else
        form.showMaximized();
    app.exec();
    return answering && !form.Installed() ? 1 : 0;
}
