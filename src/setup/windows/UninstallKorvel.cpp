// The removal program: removes the installation in the folder given, after the user's Yes.
//   UninstallKorvel <install folder>
// The tests add "--answer-yes": the question is answered Yes, every line is written to standard
// output, and the exit code is 0 only when the removal ended on "Uninstalled OK.".
#include "KvSetupAutoAnswer.h"
#include "TKvVerifyForm.h"

#include "platform/vcl/KvQtApplication.h"
#include "platform/vcl/TApplication.h"
#include "setup/KvRemovalEngine.h"
#include "setup/KvUninstallStrings.h"

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

int main(int argc, char** argv) {
    platform::KvQtApplication app(argc, argv);
    TApplication application;
    application.SetTitle("Uninstall Korvel");

    bool answerYes = false;
    std::vector<std::string> folders;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--answer-yes")
            answerYes = true;
        else
            folders.push_back(arg);
    }
    if (folders.size() != 1) {
        std::fprintf(stderr, "usage: UninstallKorvel <install folder>\n");
        return 2;
    }

    KvUninstallStrings strings;
    strings.Load(KvUninstallStrings::StoredLanguage());
    TForm1 progress(strings);
    progress.InstallFolder = folders.front();
    progress.EchoLines = answerYes;
    TKvVerifyForm verify(strings, &progress);
    std::unique_ptr<KvSetupAutoAnswer> answering(answerYes ? KvSetupAutoAnswer::ForRemoval() : nullptr);
    verify.ShowModal();
    if (!answerYes)
        return 0;
    return progress.FinalStatusId() == KvRemovalEngine::kTextUninstalledOk ? 0 : 1;
}
