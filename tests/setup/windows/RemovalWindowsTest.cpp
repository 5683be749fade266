// The removal's windows as the user meets them: the question (No by default), the progress window of a
// removal with its lines and final status, and the table of texts chosen by the language the setup
// stored.
#include "SetupWindowsFixture.h"

#include "setup/IKvInstallProgress.h"
#include "setup/KvComponentTree.h"
#include "setup/KvInstallEngine.h"
#include "setup/KvUninstallStrings.h"
#include "setup/windows/TKvVerifyForm.h"

#include "platform/win/Registry.h"

#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>

namespace {

// Error lines become test failures, so a failed installation names its cause; everything else the
// engine reports is dropped.
class QuietProgress : public IKvInstallProgress {
public:
    void ProgressLine(const std::string&) override {}
    void ErrorLine(const std::string& line) override { ADD_FAILURE() << line; }
    void SetStepCount(int) override {}
    void Step() override {}
    std::string SetupText(int) override { return {}; }
};

// An installation made by the engine: a folder, a file, a program registered as a local server, keys.
void Install(const SetupHome& home) {
    SetupHome::Write(home.Setup() + "/files/a.txt", "a");
    // The Write above has made the files folder, which copy_file does not do itself. It also
    // throws on an existing target, so call Install once per SetupHome.
    std::filesystem::copy_file(KORVEL_SETUP_TOOL, home.Setup() + "/files/tool");
    // The script sees single backslashes: files\a.txt is the file written above as files/a.txt.
    // RegLocal gives the removal something to unregister.
    home.WriteScript("[KorvelInstallScript]\nVersion=\"Korvel\",\"1.0.0\"\n[/KorvelInstallScript]\n"
                     "[NodeDescription]\nNode=\"Main\",\"Korvel\",1,1,\"\"\n[/NodeDescription]\n"
                     "[Main]\nPerform=\"MkDir\",\"bin\"\nPerform=\"Copy\",\"files\\a.txt\",\"bin\\a.txt\"\n"
                     "Perform=\"Copy\",\"files\\tool\",\"bin\\tool\"\n[/Main]\n"
                     "[Finally]\nMain=\"RegLocal\",\"bin\\tool\"\n[/Finally]\n");
    KvComponentTree tree;
    // The script file comes first, then the tree is built from it, and only then is there a
    // selection for the job to take.
    tree.SetScriptFile(home.Setup() + "/Lang/I_Script.ENU");
    tree.BuildTree(KvComponentTree::Typical);
    KvInstallJob job;
    job.ScriptFile = tree.GetScriptFile();
    job.InstallFolder = home.Install();
    job.ProjectsFolder = home.Top() + "/home/VaskApp";
    job.ArchivesFolder = home.Top() + "/home/VaskArchive";
    job.SetupFolder = home.Setup();
    job.Selection = tree.GetSelection();
    QuietProgress progress;
    // A failed ASSERT returns from the enclosing function, so this helper must stay void.
    ASSERT_FALSE(KvInstallEngine::Run(job, progress, tree).ErrorsOccurred);
}

void StoreLanguage(int language) {
    platform::Registry machine(HKEY_LOCAL_MACHINE);
    // The true creates the key when it is missing, as it is after the language test has deleted
    // the whole branch.
    ASSERT_TRUE(machine.OpenKey("\\Software\\Vask\\Korvel\\1.0", true));
    machine.WriteInteger("Language", language);
}

} // namespace

TEST(RemovalWindowsTest, TheQuestionDefaultsToNo) {
    SetupHome home;
    Install(home);
    KvUninstallStrings strings;
    strings.Load(LANG_ID_ENGLISH);
    TForm1 progress(strings);
    progress.InstallFolder = home.Install();
    TKvVerifyForm verify(strings, &progress);
    bool noIsDefault = false, progressShown = false;
    // Both timers are armed before ShowModal, which blocks until the question closes; their
    // results are checked afterwards.
    QTimer::singleShot(50, [&] {
        auto* no = verify.findChild<QPushButton*>("NoBtn");
        noIsDefault = no != nullptr && no->isDefault() && no->hasFocus();
        // Return goes to the dialog, not to the button, so it is the default button that answers.
        QTest::keyClick(&verify, Qt::Key_Return);
    });
    QTimer::singleShot(500, [&] { progressShown = progress.isVisible(); });
    EXPECT_EQ(verify.ShowModal(), mrCancel);
    // The question closes after about 50 ms, so the 500 ms check fires during this wait, while the
    // forms still exist.
    QTest::qWait(600);
    EXPECT_TRUE(noIsDefault);
    EXPECT_FALSE(progressShown);
    EXPECT_TRUE(SetupHome::Exists(home.Install() + "/bin/a.txt"));
}

TEST(RemovalWindowsTest, YesRemovesTheInstallationAndShowsEveryStep) {
    SetupHome home;
    Install(home);
    KvUninstallStrings strings;
    strings.Load(LANG_ID_ENGLISH);
    TForm1 progress(strings);
    // Quotes and a trailing slash around the folder must not keep the removal from finding it.
    progress.InstallFolder = "\"" + home.Install() + "/\"";
    TKvVerifyForm verify(strings, &progress);
    std::string lines, status;
    bool bold = false;
    PageSteps user({{"TKvVerifyForm", [](QWidget* p) { Click(p, "YesBtn"); }},
                    {"TForm1", [&](QWidget* p) {
                         // OkBtn showing marks the end of the removal; the texts are read before
                         // the click closes the window.
                         EXPECT_TRUE(QTest::qWaitFor([&] { return Child<QPushButton>(p, "OkBtn")->isVisible(); }, 20000));
                         lines = Child<QPlainTextEdit>(p, "Memo1")->toPlainText().toStdString();
                         status = Child<QLabel>(p, "InstallL")->text().toStdString();
                         bold = Child<QLabel>(p, "InstallL")->font().bold();
                         Click(p, "OkBtn");
                     }}});
    verify.ShowModal();
    EXPECT_TRUE(user.AllDone());
    for (const char* line : {"Deleting: ", "Removing directory: ", "Unregistering: ", "Restoring system registry..."})
        EXPECT_NE(lines.find(line), std::string::npos) << line << " in\n" << lines;
    EXPECT_EQ(status, "Uninstalled OK.");
    EXPECT_TRUE(bold);
    EXPECT_FALSE(SetupHome::Exists(home.Install()));
}

TEST(RemovalWindowsTest, TheStoredLanguageChoosesTheTable) {
    struct Case {
        int stored; // -1: no value
        const char* lang;
        const char* table;
        const char* question;
    } cases[] = {
        {1029, "en_US.UTF-8", "UninstallStrings_CSY", "Skutečně si přejete odinstalovat program Korvel ?"},
        {0x0407, "cs_CZ.UTF-8", "UninstallStrings_ENU", "Are you sure you want to uninstall Korvel ?"},
        {0, "cs_CZ.UTF-8", "UninstallStrings_CSY", "Skutečně si přejete odinstalovat program Korvel ?"},
        {-1, "en_US.UTF-8", "UninstallStrings_ENU", "Are you sure you want to uninstall Korvel ?"},
    };
    // A stored 1029 wins over an English LANG, and 0x0407 gives English even under a Czech one;
    // with 0 or no value, LANG decides.
    for (const Case& c : cases) {
        SetupHome home;
        // Declared after home, whose constructor sets LANG to en_US.UTF-8 and clears LC_ALL and
        // LC_MESSAGES, which would outrank LANG.
        ScopedEnv lang("LANG", c.lang);
        {
            // The block ends this registry object before StoreLanguage opens its own on the same
            // hive.
            platform::Registry machine(HKEY_LOCAL_MACHINE);
            machine.DeleteKey("\\Software\\Vask");
        }
        if (c.stored >= 0)
            StoreLanguage(c.stored);
        KvUninstallStrings strings;
        strings.Load(KvUninstallStrings::StoredLanguage());
        EXPECT_EQ(strings.TableName(), c.table) << c.stored;
        TForm1 progress(strings);
        // The constructor already fills in the question, so the form need not be shown.
        TKvVerifyForm verify(strings, &progress);
        EXPECT_EQ(verify.findChild<QLabel*>("QuestionL")->text().toStdString(), c.question) << c.stored;
    }
}
