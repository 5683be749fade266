// Pictures of the setup's windows in one language: every wizard page, the component page with its
// state images, the progress page after an error, the final page and the removal's question and
// window, each as setup-NAME-<language>.png. Everything it installs and removes lies in a temporary
// folder of its own (home, XDG folders, registry).
//   setup_windows_picture FOLDER en|cs
#include "platform/vcl/MessageBoxes.h"
#include "platform/vcl/TApplication.h"
#include "setup/KvSetupSummary.h"
#include "setup/windows/TKvDirectoryForm.h"
#include "setup/windows/TKvInstallProgressForm.h"
#include "setup/windows/TKvSetupPages.h"
#include "setup/windows/TKvVerifyForm.h"
#include "setup/windows/TProjectsForm.h"

#include <QApplication>
#include <QPlainTextEdit>
#include <QPixmap>
#include <QPushButton>
#include <QTest>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

namespace fs = std::filesystem;

namespace {

// Shows the setup's windows one after another over a temporary setup folder and saves a grab of
// each. main first lays out the folders and the environment, then fills each page from one shared
// string table. Later windows use what earlier steps made: the marks of the component tree feed
// the summary and the installation, and the removal works on the folder that installation was
// given. A failed picture or wait only sets g_Failed, which becomes the exit code, so the
// remaining windows are still shown.
std::string g_Out, g_Language;
int g_Failed = 0;

// The 150 ms wait runs the event loop, so that the window is laid out and painted before the grab.
// The window is hidden at the end in every case, also one that the caller had shown already, such
// as the progress page. The output folder must exist, since saving a pixmap does not create it.
void Save(QWidget* window, const char* name) {
    window->show();
    QTest::qWait(150);
    const std::string file = g_Out + "/setup-" + name + "-" + g_Language + ".png";
    if (!window->grab().save(QString::fromStdString(file))) {
        std::fprintf(stderr, "cannot save %s\n", file.c_str());
        g_Failed = 1;
    }
    window->hide();
}

void Expect(bool condition, const char* what) {
    if (!condition) {
        std::fprintf(stderr, "%s\n", what);
        g_Failed = 1;
    }
}

void Write(const std::string& path, const std::string& text) {
    fs::create_directories(fs::path(path).parent_path());
    std::ofstream(path, std::ios::binary) << text;
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 3 || (std::string(argv[2]) != "en" && std::string(argv[2]) != "cs")) {
        std::fprintf(stderr, "usage: setup_windows_picture FOLDER en|cs\n");
        return 2;
    }
    g_Out = argv[1];
    g_Language = argv[2];
    std::string pattern = (fs::temp_directory_path() / "korvel-setup-picture-XXXXXX").string();
    // mkdtemp replaces the six X in place, so pattern holds the real folder name only after this
    // call.
    if (::mkdtemp(pattern.data()) == nullptr)
        return 1;
    const std::string top = pattern;
    for (const char* d : {"/home/.config", "/home/.local/share", "/home/Desktop", "/registry"})
        fs::create_directories(top + d);
    ::setenv("HOME", (top + "/home").c_str(), 1);
    ::setenv("XDG_CONFIG_HOME", (top + "/home/.config").c_str(), 1);
    ::setenv("XDG_DATA_HOME", (top + "/home/.local/share").c_str(), 1);
    ::setenv("KORVEL_REGISTRY_DIR", (top + "/registry").c_str(), 1);
    ::setenv("LANG", g_Language == "cs" ? "cs_CZ.UTF-8" : "en_US.UTF-8", 1);

    // Created after the variables above are set, so that whatever reads the home, the registry
    // folder or the language from here on gets the temporary values.
    QApplication app(argc, argv);
    TApplication application;
    // Each message box gets its default answer. Without this a box raised by the failing
    // installation would wait for a user.
    platform::SetMessageBoxResponder(
        [](HWND, const std::string&, const std::string&, UINT type) { return platform::DefaultMessageBoxAnswer(type); });

    const LANGID language = g_Language == "cs" ? LANG_ID_CZECH : LANG_ID_ENGLISH;
    const std::string abbr = g_Language == "cs" ? "CSY" : "ENU";
    const std::string setupFolder = top + "/setup";
    fs::create_directories(setupFolder + "/Lang/Texts");
    fs::create_directories(setupFolder + "/Bmp");
    // Both string files are copied, so that the language page has two languages to offer. The
    // agreement and the intro picture are needed only in the language of the pictures.
    for (const char* code : {"CSY", "ENU"})
        fs::copy_file(std::string(KORVEL_SETUP_TEXTS_DIR) + "/SetupLng." + code, setupFolder + "/Lang/SetupLng." + code);
    fs::copy_file(std::string(KORVEL_SETUP_SOURCE_DIR) + "/Texts/Agreemnt." + abbr,
                  setupFolder + "/Lang/Texts/Agreemnt." + abbr);
    fs::copy_file(std::string(KORVEL_SETUP_SOURCE_DIR) + "/Intro.bmp", setupFolder + "/Bmp/Intro_" + abbr + ".bmp");
    // The product's own script, with a program that fails, so the progress page shows an error.
    const std::string script = setupFolder + "/Lang/I_Script." + abbr;
    fs::copy_file(std::string(KORVEL_SETUP_TEXTS_DIR) + "/I_Script." + abbr, script);
    Write(setupFolder + "/Uninstall/UninstallKorvel", "removal");
    Write(setupFolder + "/Product/lib/libexample.so", "library");

    KvSetupStrings strings;
    strings.Load(setup::SetupStringsFile(setupFolder, language));
    const QPixmap intro(QString::fromStdString(setup::IntroPictureFile(setupFolder, language)));
    const auto ready = [&](TKvSetupPage& page) {
        page.LoadTexts(strings);
        page.SetIntroPicture(intro);
    };

    TKvLanguageSelection languagePage;
    languagePage.SetLanguages(setupFolder, setup::OfferedLanguages(setupFolder), language);
    Save(&languagePage, "language");
    TKvFirstWindow welcome;
    ready(welcome);
    Save(&welcome, "welcome");
    TKvLicenceForm licence;
    ready(licence);
    std::string error;
    licence.LoadAgreement(setup::AgreementFile(setupFolder, language), error);
    Save(&licence, "licence");
    TKvFileBefore before;
    ready(before);
    before.List()->setPlainText(QString::fromUtf8(g_Language == "cs" ? "Před instalací ukončete běžící Korvel."
                                                                     : "Close a running Korvel before you install."));
    Save(&before, "notes-before");
    TKvInstallTypeForm type;
    ready(type);
    Save(&type, "type");
    TKvDirectoryForm tree;
    ready(tree);
    tree.SetScriptFile(script);
    tree.BuildTree(3);
    tree.ToggleNode(3); // samples off
    // One help unticked: the documentation partly ticked.
    tree.ToggleNode(6);
    // A toggle turns the mark round, so the first one could also have ticked the node. The second
    // runs only in that case, and node 6 ends unticked whatever BuildTree gave it.
    if (tree.Tree().IsTicked(6))
        tree.ToggleNode(6);
    tree.TreeView()->expandAll();
    tree.TreeView()->setCurrentItem(tree.Item(2));
    Save(&tree, "components");
    TProjectsForm folders(strings);
    ready(folders);
    folders.SetInstallFolder(setup::DefaultInstallFolder());
    Save(&folders, "folders");
    TKvLastInfoForm summary;
    ready(summary);
    setup::SummaryInput input{setup::DefaultInstallFolder(), setup::DefaultProjectsFolder(),
                              setup::DefaultArchivesFolder(), g_Language == "cs" ? "Čeština" : "English", 1};
    // Reads the marks as the toggles above left them, so the summary matches the component
    // picture.
    summary.SetLines(setup::SummaryLines(input, tree.Tree(), [&](int id) { return strings.Text(id); }));
    Save(&summary, "summary");

    // The installation of the root and the environment; the product folder of this setup lacks the
    // environment's files, so the run ends with errors.
    TKvInstallProgressForm progress(strings);
    ready(progress);
    progress.Job.ScriptFile = script;
    progress.Job.InstallFolder = top + "/inst";
    progress.Job.ProjectsFolder = top + "/home/VaskApp";
    progress.Job.ArchivesFolder = top + "/home/VaskArchive";
    progress.Job.SetupFolder = setupFolder;
    progress.Job.LanguageId = language;
    // The page gets a pointer to the tree inside the component page, which therefore has to
    // outlive the installation.
    progress.Tree = &tree.Tree();
    progress.Job.Selection = tree.Tree().GetSelection();
    // Showing the page is what starts the installation, so the job, the tree and the selection
    // must be complete before this line.
    progress.show();
    // The wait keeps the event loop running and returns as soon as the OK button appears, at the
    // latest after 30 seconds. On a timeout the failure is noted and the picture is taken all the
    // same.
    Expect(QTest::qWaitFor([&] { return progress.findChild<QPushButton*>("OkBtn")->isVisible(); }, 30000),
           "the installation did not end");
    Save(&progress, "progress-error");

    TKvFinalForm finalPage;
    ready(finalPage);
    // Text 30 is the ending the wizard shows after an installation with errors; after a clean one
    // it shows text 29.
    finalPage.SetResult(strings.Text(28) + " " + strings.Text(30), true, false);
    Save(&finalPage, "final");
    TKvFileAfter after;
    ready(after);
    LoadTextFile(after.List(), std::string(KORVEL_SETUP_SOURCE_DIR) + "/Texts/Readme." + abbr, error);
    Save(&after, "notes-after");

    KvUninstallStrings removalStrings;
    removalStrings.Load(language);
    TForm1 removal(removalStrings);
    removal.InstallFolder = top + "/inst";
    TKvVerifyForm verify(removalStrings, &removal);
    Save(&verify, "removal-question");
    // As with the installation, the folder is set first and showing the window starts the work;
    // the OK button marks its end.
    removal.show();
    Expect(QTest::qWaitFor([&] { return removal.findChild<QPushButton*>("OkBtn")->isVisible(); }, 30000),
           "the removal did not end");
    Save(&removal, "removal");
    platform::ClearMessageBoxResponder();
    std::error_code ignored;
    // The error_code form does not throw, so a folder that cannot be removed leaves the exit code
    // as the pictures made it.
    fs::remove_all(top, ignored);
    return g_Failed;
}
