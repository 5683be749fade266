// The setup's wizard as a user goes through it: languages offered, the checks before the wizard, the
// pages chained by Next and Back, the component marks, the folders page, the summary, the progress
// page after a clean run and after an error, and the final page.
#include "SetupWindowsFixture.h"

#include "setup/windows/TBackGndForm.h"
#include "setup/windows/TKvDirectoryForm.h"
#include "setup/windows/TKvSetupPages.h"

#include "automation/KorvelTypeLib.h"
#include "platform/com/Guid.h"
#include "platform/vcl/FileDialogs.h"
#include "platform/win/Registry.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTabWidget>

namespace {

// Runs the whole wizard with scripted steps in place of a user. A test joins the script blocks
// below into an install script, writes it to a temporary setup folder and gives Run a list of
// steps, each a page's class name and what to do there. The steps click and type on the live page
// and copy what it shows into local variables, which the test checks once Run has returned.
// Message boxes are recorded on the way and compared with the wizard's own strings by number.
const std::string kHeader = "[KorvelInstallScript]\nVersion=\"Korvel\",\"2.1.7\"\n[/KorvelInstallScript]\n";
// The nodes count from 0 in this order, so Documentation is 2, Czech help 4 and Tools 5, the
// numbers the tests click and compare. A # puts a node under the component before it. The first
// number is the mark the typical installation starts with: 1 for the first four nodes, 0 for Czech
// help and Tools.
const std::string kNodes = "[NodeDescription]\n"
                           "Node=\"Main\",\"Korvel\",1,1,\"Always installed\"\n"
                           "Node=\"Env\",\"Environment\",1,1,\"The environment\"\n"
                           "Node=\"\",\"Documentation\",1,0,\"The help\"\n"
                           "Node=\"HelpEn\",\"#English help\",1,0,\"Help in English\"\n"
                           "Node=\"HelpCz\",\"#Czech help\",0,0,\"Help in Czech\"\n"
                           "Node=\"Tools\",\"Tools\",0,0,\"Extra tools\"\n"
                           "[/NodeDescription]\n";
// The folder is made before the copy into it. The source is the a.txt that SetUp writes; script
// paths use backslashes, the files on disk forward slashes.
const std::string kMain = "[Main]\nPerform=\"MkDir\",\"bin\"\nPerform=\"Copy\",\"files\\a.txt\",\"bin\\a.txt\"\n[/Main]\n";

// Finds the control by its object name, whichever of the three kinds it is. When there is none the
// test is marked as failed and gets an empty text, so the step can still finish and the wizard can
// go on.
std::string Text(QWidget* page, const char* name) {
    if (auto* label = page->findChild<QLabel*>(name))
        return label->text().toStdString();
    if (auto* edit = page->findChild<QLineEdit*>(name))
        return edit->text().toStdString();
    if (auto* list = page->findChild<QPlainTextEdit*>(name))
        return list->toPlainText().toStdString();
    ADD_FAILURE() << "no text control " << name;
    return {};
}

// Sends real key events, so the page reacts as it does to typing. The old text is selected and
// deleted first; with an empty text the field therefore ends empty, which the folders test relies
// on.
void Type(QWidget* page, const char* edit, const std::string& text) {
    if (auto* e = Child<QLineEdit>(page, edit)) {
        e->selectAll();
        QTest::keyClick(e, Qt::Key_Delete);
        QTest::keyClicks(e, QString::fromStdString(text));
    }
}

void Choose(QWidget* page, const char* radio) {
    Click(page, radio);
}

// One state image per node, in node order. On a page that is not the component page the result is
// empty, so the comparison in the test fails instead of the cast crashing.
std::vector<int> Images(QWidget* page) {
    auto* tree = qobject_cast<TKvDirectoryForm*>(page);
    std::vector<int> images;
    for (int n = 0; tree != nullptr && n < tree->Tree().GetNodeCount(); ++n)
        images.push_back(tree->ShownStateImage(n));
    return images;
}

// A click on the state image of a node, where the user clicks.
void ClickStateImage(QWidget* page, int node) {
    auto* tree = qobject_cast<TKvDirectoryForm*>(page);
    // A failed ASSERT leaves only this helper; the step that called it goes on.
    ASSERT_NE(tree, nullptr);
    QTreeWidgetItem* item = tree->Item(node);
    ASSERT_NE(item, nullptr);
    // Its component opened first, as the user opens it.
    for (QTreeWidgetItem* parent = item->parent(); parent != nullptr; parent = parent->parent())
        parent->setExpanded(true);
    // The click goes to the viewport, because an item view receives its mouse events there and not
    // on its frame.
    QTest::mouseClick(tree->TreeView()->viewport(), Qt::LeftButton, {},
                      tree->TreeView()->StateImageRect(item).center());
}

// The steps to the install type page: language, welcome, licence.
std::vector<PageStep> ToInstallType() {
    return {{"TKvLanguageSelection", [](QWidget* p) { Click(p, "NextBtn"); }},
            {"TKvFirstWindow", [](QWidget* p) { Click(p, "NextBtn"); }},
            {"TKvLicenceForm", [](QWidget* p) { Click(p, "NextBtn"); }}};
}

// Takes the first list by value and returns it extended, so a common beginning can be joined with
// each test's own steps.
std::vector<PageStep> Then(std::vector<PageStep> steps, const std::vector<PageStep>& more) {
    steps.insert(steps.end(), more.begin(), more.end());
    return steps;
}

// Gives each test its own setup folder, its own record of message boxes and its own wizard. The
// form is kept after Run so that tests can still ask it for strings and the result. It is declared
// last and so destroyed first, while the folder and the box answers still exist.
class SetupWizardTest : public ::testing::Test {
protected:
    // Only English is present, so the texts and the summary do not depend on the user's language.
    // The script is left to the tests, because some need a faulty one or none.
    void SetUp() override {
        home.AddLanguage("ENU");
        SetupHome::Write(home.Setup() + "/files/a.txt", "a");
        SetupHome::Write(home.Setup() + "/Lang/Texts/Agreemnt.ENU", "The terms.");
    }

    // Runs the wizard through the steps until it ends.
    void Run(std::vector<PageStep> steps) {
        // The wizard starts from the files as they are now, so the script and any notes must be
        // written before Run is called.
        form = std::make_unique<TBackGndForm>(home.Setup());
        PageSteps user(std::move(steps));
        // A page no step answers is cancelled, so that the wizard ends and the test reports it.
        std::string stuck;
        QTimer watchdog;
        // Shorter than the 20 second wait below, which leaves about 5 seconds for the wizard to
        // end after a stuck page was hidden. The time counts from the start of the run and not
        // from the opening of a page.
        watchdog.setInterval(15000);
        QObject::connect(&watchdog, &QTimer::timeout, [&] {
            if (QWidget* modal = QApplication::activeModalWidget()) {
                stuck += modal->objectName().toStdString() + " ";
                modal->hide();
            }
        });
        watchdog.start();
        form->show();
        // The wait runs the event loop, and the wizard and the steps do their work inside it.
        const bool ended = QTest::qWaitFor([&] { return form->WizardEnded(); }, 20000);
        EXPECT_TRUE(ended) << "the wizard did not end after " << user.Done() << " steps";
        EXPECT_EQ(stuck, "") << "pages left open after " << user.Done() << " steps";
        EXPECT_TRUE(user.AllDone()) << "steps done: " << user.Done();
        // Hides whatever is still open, so that a wizard that did not end leaves no window in the
        // way of the next test.
        if (!ended)
            for (QWidget* w : QApplication::topLevelWidgets())
                w->hide();
    }
    // Needs the form, so it can be used only in a step, in a callback during the run, or after
    // Run.
    std::string S(int id) const { return form->Strings().Text(id); }

    SetupHome home;
    AnsweredBoxes boxes;
    std::unique_ptr<TBackGndForm> form;
};

} // namespace

// The second case shows that the country does not matter: en_GB selects English. The third has no
// Czech texts for a Czech user, and the one language present is selected instead.
TEST(SetupLanguagesTest, OffersTheLanguagesWhoseTextsArePresentAndSelectsTheUsersOne) {
    struct Case {
        std::vector<std::string> files;
        const char* lang;
        std::vector<std::string> names;
        std::string selected;
    } cases[] = {
        {{"CSY", "ENU"}, "cs_CZ.UTF-8", {"Čeština", "English"}, "Čeština"},
        {{"CSY", "ENU"}, "en_GB.UTF-8", {"Čeština", "English"}, "English"},
        {{"PLK"}, "cs_CZ.UTF-8", {"Polski"}, "Polski"},
    };
    for (const Case& c : cases) {
        SetupHome home;
        for (const std::string& code : c.files)
            home.AddLanguage("ENU", code);
        // Set before UserLanguageId is called below, which has to see the language of this case.
        ScopedEnv lang("LANG", c.lang);
        TKvLanguageSelection page;
        page.SetLanguages(home.Setup(), setup::OfferedLanguages(home.Setup()), setup::UserLanguageId());
        auto* list = page.findChild<QComboBox*>("LanguagesCB");
        ASSERT_NE(list, nullptr);
        std::vector<std::string> names;
        for (int i = 0; i < list->count(); ++i)
            names.push_back(list->itemText(i).toStdString());
        EXPECT_EQ(names, c.names) << c.lang;
        EXPECT_EQ(list->currentText().toStdString(), c.selected) << c.lang;
    }
}

TEST_F(SetupWizardTest, WithoutTheScriptTheSetupSaysSoAndEnds) {
    Run({{"TKvLanguageSelection", [](QWidget* p) { Click(p, "NextBtn"); }}});
    ASSERT_EQ(boxes.Records().size(), 1u);
    EXPECT_EQ(boxes.Records()[0].text, S(94));
    EXPECT_EQ(boxes.Records()[0].caption, S(13));
    // Without this check an empty string 94 would equal an empty box text, and the test would pass
    // without any message.
    EXPECT_FALSE(S(94).empty());
}

// The check comes right after the language page, so one step is enough: the wizard shows its box
// and ends before the welcome page.
TEST_F(SetupWizardTest, AnEnvironmentRegisteredAlreadyEndsTheSetup) {
    home.WriteScript(kHeader + kNodes + kMain);
    {
        // The block closes the key before the wizard starts and reads the registration.
        platform::Registry classes(HKEY_CLASSES_ROOT);
        ASSERT_TRUE(classes.OpenKey("\\CLSID\\" + platform::GuidToString(CLSID_KorvelApp) + "\\LocalServer32", true));
        // An empty name writes the key's default value, where a local server's command line
        // stands. It is quoted, carries a switch and names a file that exists.
        classes.WriteString("", "\"" + home.Setup() + "/files/a.txt\" -Automation");
    }
    Run({{"TKvLanguageSelection", [](QWidget* p) { Click(p, "NextBtn"); }}});
    ASSERT_EQ(boxes.Records().size(), 1u);
    EXPECT_EQ(boxes.Records()[0].text, S(15));
    EXPECT_EQ(boxes.Records()[0].caption, S(16));
}

// A missing header is no error by itself: the wizard goes on with version 0.0.0. Only Next on the
// type page, which needs the tree, brings the error box and ends the wizard.
TEST_F(SetupWizardTest, AScriptWithoutHeaderShowsVersionZeroThenTheTreeError) {
    home.WriteScript(kNodes + kMain);
    std::string title;
    Run(Then(ToInstallType(), {{"TKvInstallTypeForm", [&](QWidget* p) {
                                    title = form->TarnOvcLabel()->text().toStdString();
                                    Click(p, "NextBtn");
                                }}}));
    EXPECT_EQ(title, "Korvel 0.0.0");
    EXPECT_EQ(boxes.Texts(), std::vector<std::string>{S(32)});
}

// The typical type skips the component page and leads to the folders. The steps go back from
// there, choose Custom and reach the tree, then leave it and return to see whether the user's
// clicks survived. On that last visit Custom is not clicked again, since the type page keeps the
// choice.
TEST_F(SetupWizardTest, TheTreeShowsTheMarksOfTheTypeChosenAndKeepsTheUsersMarks) {
    home.WriteScript(kHeader + kNodes + kMain);
    std::vector<int> afterTypical, clicked, afterBack;
    const auto next = [](QWidget* p) { Click(p, "NextBtn"); };
    Run(Then(ToInstallType(),
             {{"TKvInstallTypeForm", next},
              {"TProjectsForm", [](QWidget* p) { Click(p, "PrevBtn"); }},
              {"TKvInstallTypeForm", [](QWidget* p) {
                   Choose(p, "CustomRB");
                   Click(p, "NextBtn");
               }},
              {"TKvDirectoryForm",
               [&](QWidget* p) {
                   afterTypical = Images(p);
                   ClickStateImage(p, 4); // Czech help ticked: its component partly ticked no more
                   ClickStateImage(p, 5); // Tools ticked
                   clicked = Images(p);
                   Click(p, "PrevBtn");
               }},
              {"TKvInstallTypeForm", next},
              {"TKvDirectoryForm",
               [&](QWidget* p) {
                   afterBack = Images(p);
                   Click(p, "AbortBtn");
               }}}));
    // Typical: the root without image, the ticked ones 2, the others 1.
    EXPECT_EQ(afterTypical, (std::vector<int>{0, 2, 2, 2, 1, 1}));
    // Nodes 4 and 5 went from 1 to 2. Documentation, node 2, showed 2 already when only one of its
    // two helps was ticked.
    EXPECT_EQ(clicked, (std::vector<int>{0, 2, 2, 2, 2, 2}));
    EXPECT_EQ(afterBack, clicked);
}

TEST_F(SetupWizardTest, TheFoldersPageKeepsTheLastFolderAndNamesTheBrowsedOnes) {
    home.WriteScript(kHeader + kNodes + kMain);
    const std::string first = home.Top() + "/first";
    std::vector<std::string> summary;
    std::string shownAgain, afterEmpty, projects, projectsKept;
    bool stayed = false;
    platform::SetFolderBrowseResponder([&](const platform::FolderBrowseRequest& request) {
        // The projects variable is still empty at the first browse and filled at the second, which
        // is how the two answers differ. The first, /p/, gets VaskApp added and becomes
        // /p/VaskApp. The second, /x/VaskApp/sub, has that folder in its path already and is kept
        // as it is.
        const bool inApp = request.Title == S(85) && !projects.empty();
        return platform::FolderBrowseAnswer{true, inApp ? home.Top() + "/x/VaskApp/sub" : home.Top() + "/p/"};
    });
    Run(Then(ToInstallType(),
             {{"TKvInstallTypeForm", [](QWidget* p) { Click(p, "NextBtn"); }},
              {"TProjectsForm",
               [&](QWidget* p) {
                   Type(p, "DirE", first);
                   Click(p, "NextBtn");
               }},
              {"TKvLastInfoForm",
               [&](QWidget* p) {
                   std::istringstream lines(Text(p, "Memo"));
                   for (std::string line; std::getline(lines, line);)
                       summary.push_back(line);
                   Click(p, "BackBtn");
               }},
              {"TProjectsForm",
               [&](QWidget* p) {
                   shownAgain = Text(p, "DirE");
                   Type(p, "DirE", "");
                   Click(p, "NextBtn");
                   // Read straight after the click: Next with an empty folder must leave the page
                   // open and put the last valid folder back into the field.
                   stayed = p->isVisible();
                   afterEmpty = Text(p, "DirE");
                   Click(p, "SearchPrjPathBtn");
                   projects = Text(p, "ProjectsDirE");
                   Click(p, "SearchPrjPathBtn");
                   projectsKept = Text(p, "ProjectsDirE");
                   Click(p, "AbortBtn");
               }}}));
    platform::ClearDialogResponders();
    // The ticked components of the typical installation, so Czech help and Tools are absent. A
    // component with parts ends in a colon and its ticked parts follow, indented.
    const std::vector<std::string> expected{S(19), "  " + first, "", S(20), "  " + home.Top() + "/home/VaskApp",
                                            S(21), "  " + home.Top() + "/home/VaskArchive", "", S(22) + " English", "",
                                            S(23), " - Korvel", " - Environment", " - Documentation:",
                                            "     -English help", "", S(24) + " COM1:"};
    EXPECT_EQ(summary, expected);
    EXPECT_EQ(shownAgain, first);
    EXPECT_TRUE(stayed);
    EXPECT_EQ(afterEmpty, first);
    EXPECT_EQ(boxes.Texts(), (std::vector<std::string>{S(87), S(17)}));
    EXPECT_EQ(projects, home.Top() + "/p/VaskApp");
    EXPECT_EQ(projectsKept, home.Top() + "/x/VaskApp/sub");
}

// There is no step for the progress page, because it has to close by itself; if it stayed open,
// Run would report it as stuck.
TEST_F(SetupWizardTest, ACleanInstallClosesTheProgressPageByItselfAndOffersNoNotesWithoutReadme) {
    home.WriteScript(kHeader + kNodes + kMain);
    std::string result;
    // Starts as true, so the check below cannot pass unless the final page's step really ran.
    bool readmeShown = true;
    Run(Then(ToInstallType(),
             {{"TKvInstallTypeForm", [](QWidget* p) { Click(p, "NextBtn"); }},
              {"TProjectsForm",
               [&](QWidget* p) {
                   Type(p, "DirE", home.Install());
                   Click(p, "NextBtn");
               }},
              {"TKvLastInfoForm", [](QWidget* p) { Click(p, "InstallBtn"); }},
              {"TKvFinalForm",
               [&](QWidget* p) {
                   result = Text(p, "ResultL");
                   readmeShown = Child<QCheckBox>(p, "ReadMeCB")->isVisible();
                   Click(p, "OkBtn");
               }}}));
    EXPECT_TRUE(boxes.Texts().empty());
    EXPECT_TRUE(form->Installed());
    EXPECT_EQ(result, S(28) + " " + S(29));
    EXPECT_FALSE(readmeShown);
    EXPECT_TRUE(SetupHome::Exists(home.Install() + "/bin/a.txt"));
    // No line of the script asks for this file; the installation writes it itself.
    EXPECT_TRUE(SetupHome::Exists(home.Install() + "/SetupInfo.txt"));
}

// Env is ticked in the typical installation, so its section runs, and its program does not exist.
// That one failed command has to show in the box, on the progress page and on the final page.
TEST_F(SetupWizardTest, AnInstallWithAnErrorKeepsTheProgressPageWithTheErrors) {
    home.WriteScript(kHeader + kNodes + kMain +
                     "[Env]\nPerform=\"Exec\",\"bin\\missing-program\",\"\",\"\"\n[/Env]\n");
    std::string status, result;
    bool bold = false, errorsShown = false, okShown = false, failedInRed = false;
    Run(Then(ToInstallType(),
             {{"TKvInstallTypeForm", [](QWidget* p) { Click(p, "NextBtn"); }},
              {"TProjectsForm",
               [&](QWidget* p) {
                   Type(p, "DirE", home.Install());
                   Click(p, "NextBtn");
               }},
              {"TKvLastInfoForm", [](QWidget* p) { Click(p, "InstallBtn"); }},
              {"TKvInstallProgressForm",
               [&](QWidget* p) {
                   // The page's own run ends before the user sees its OK button.
                   EXPECT_TRUE(QTest::qWaitFor([&] { return Child<QPushButton>(p, "OkBtn")->isVisible(); }, 20000));
                   auto* label = Child<QLabel>(p, "InstallL");
                   status = label->text().toStdString();
                   bold = label->font().bold();
                   auto* tabs = Child<QTabWidget>(p, "PageCtrl");
                   // Tab 1 holds the errors. It must be both visible and in front, so that the
                   // user sees them without a click.
                   errorsShown = tabs->isTabVisible(1) && tabs->currentIndex() == 1;
                   okShown = Child<QPushButton>(p, "OkBtn")->isVisible();
                   Click(p, "OkBtn");
               }},
              {"TKvFinalForm",
               [&](QWidget* p) {
                   result = Text(p, "ResultL");
                   failedInRed = Child<QLabel>(p, "ResultL")->styleSheet().contains("red");
                   Click(p, "OkBtn");
               }}}));
    ASSERT_EQ(boxes.Records().size(), 1u);
    EXPECT_EQ(boxes.Records()[0].text, S(50));
    EXPECT_EQ(boxes.Records()[0].caption, S(51));
    EXPECT_EQ(status, S(52));
    EXPECT_TRUE(bold);
    EXPECT_TRUE(errorsShown);
    EXPECT_TRUE(okShown);
    EXPECT_FALSE(form->Installed());
    EXPECT_EQ(result, S(28) + " " + S(30));
    EXPECT_TRUE(failedInRed);
}

TEST_F(SetupWizardTest, TheNotesAfterInstallingAreOfferedAndShownWhenTicked) {
    SetupHome::Write(home.Setup() + "/Lang/Texts/Readme.ENU", "Read me after installing.");
    // The path is relative to the setup folder and matches the file written above. The entry makes
    // the final page offer the notes.
    home.WriteScript(kHeader + "[UsedWindows]\nReadme=1,\"Lang\\Texts\\Readme.ENU\"\n[/UsedWindows]\n" + kNodes + kMain);
    std::string notes;
    Run(Then(ToInstallType(),
             {{"TKvInstallTypeForm", [](QWidget* p) { Click(p, "NextBtn"); }},
              {"TProjectsForm",
               [&](QWidget* p) {
                   Type(p, "DirE", home.Install());
                   Click(p, "NextBtn");
               }},
              {"TKvLastInfoForm", [](QWidget* p) { Click(p, "InstallBtn"); }},
              {"TKvFinalForm",
               [](QWidget* p) {
                   // The box starts unticked, so one click asks for the notes.
                   Click(p, "ReadMeCB");
                   Click(p, "OkBtn");
               }},
              {"TKvFileAfter",
               [&](QWidget* p) {
                   notes = Text(p, "Memo");
                   Click(p, "CloseBtn");
               }}}));
    EXPECT_EQ(notes, "Read me after installing.");
}

// The notes file exists, so the refusal comes from its place and not from a missing file. It is
// found right after the language page, before any notes could be shown.
TEST_F(SetupWizardTest, ANotesFileOutsideTheSetupFolderIsRefused) {
    SetupHome::Write(home.Top() + "/outside.txt", "not the setup's");
    home.WriteScript(kHeader + "[UsedWindows]\nBefore=1,\"..\\outside.txt\"\n[/UsedWindows]\n" + kNodes + kMain);
    Run({{"TKvLanguageSelection", [](QWidget* p) { Click(p, "NextBtn"); }}});
    ASSERT_EQ(boxes.Texts().size(), 1u);
    // Searching backwards from position 0 can match only at the start, so this tests that the
    // message begins with text 96; more may follow it.
    EXPECT_EQ(boxes.Texts()[0].rfind(S(96), 0), 0u) << boxes.Texts()[0];
}
