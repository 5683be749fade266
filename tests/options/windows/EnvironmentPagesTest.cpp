// The pages of the user's environment in the real project manager beside a real main window: what the
// user changes, what is stored, and what the environment then does with it.
#include "options/windows/KvEnvironmentPages.h"
#include "options/windows/TKvCustomizeProjectForm.h"
#include "options/windows/TKvIdePreferencesForm.h"
#include "options/windows/TKvPouInspectorPreferencesForm.h"
#include "options/windows/TKvProgramModulesInfoForm.h"

#include "automation/KorvelTypeLib.h"
#include "automation/KvAppEnvironment.h"
#include "automation/KvPlugins.h"
#include "platform/com/Categories.h"
#include "platform/com/ClassObjects.h"
#include "platform/com/Guid.h"
#include "automation/KvPrjMngrRegistries.h"
#include "kvutils/KvMsgTable.h"
#include "kvutils/KvUserFolders.h"
#include "options/KvIdePreferences.h"
#include "options/KvPouInspectorPreferences.h"
#include "platform/vcl/MessageBoxes.h"
#include "platform/win/Registry.h"
#include "projects/windows/KvPrjMngrPages.h"
#include "projects/windows/TKvPrjMngrForm.h"
#include "shell/IKvMainCommandTargets.h"
#include "shell/KvMainCommandRules.h"
#include "shell/windows/TMainForm.h"
#include "shell/windows/TMainFormCommands.h"
#include "support/MainFormClasses.h"
#include "support/QtWindowsEnvironment.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTabBar>
#include <QTableWidget>
#include <QTest>
#include <QTreeWidget>
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <fstream>

namespace {

// Keeps each value in the order it was told. The tests compare the whole list, so a second notice
// of the same pause would fail them.
struct PauseTarget final : IKvMainCommandTargets {
    void SetCommunicationPause(bool pause) override { told.push_back(pause); }
    std::vector<bool> told;
};

struct Box {
    std::string text;
    UINT type;
};

// Each test gets an empty product key, a folder of its own, a main window and a project manager
// with the four pages. Tests act through the tree and the controls, then compare the page, the
// registry and the main window. The page pointers are found among the manager's children and are
// not to be used once form is deleted.
class EnvironmentPages : public ::testing::Test {
protected:
    void SetUp() override {
        windowstest::UseLanguage(LANG_ID_ENGLISH);
        // Both roots are emptied before any window is built, so preferences stored by an earlier
        // test cannot be read by this one.
        for (HKEY root : {HKEY_CURRENT_USER, HKEY_LOCAL_MACHINE}) {
            platform::Registry registry(root);
            registry.DeleteKey(kKvProductRegistryKey);
        }
        std::string pattern = (std::filesystem::temp_directory_path() / "korvel-envpages-XXXXXX").string();
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        dir = pattern;
        // The answer is read when the box comes up, so a test may change it up to the click that
        // brings the question.
        platform::SetMessageBoxResponder([this](HWND, const std::string& text, const std::string&, UINT type) {
            boxes.push_back({text, type});
            return answer;
        });
        classes.Register();
        SetKvAppEnvironment({});
        main = std::make_unique<TMainForm>();
        // The target is set before any page exists. Tests expect told to hold exactly one value,
        // so building the pages must not send one.
        main->Commands()->SetCommandTargets(KvCommandTarget::ControllerCommands, &pause);
        form = new TKvPrjMngrForm(main.get());
        form->resize(760, 440);
        form->show();
        QApplication::setActiveWindow(form);
        roots = platform::MakeComObject<IKvInvisibleHolders>();
        CreateEnvironmentPages(form, main.get());
        modules = form->findChild<TKvProgramModulesInfoForm*>();
        folders = form->findChild<TKvCustomizeProjectForm*>();
        preferences = form->findChild<TKvIdePreferencesForm*>();
        pou = form->findChild<TKvPouInspectorPreferencesForm*>();
        // A page that is missing ends the set-up with a fatal failure, and the test body is then
        // not run on null pointers.
        ASSERT_TRUE(modules && folders && preferences && pou);
        // NodeItem reads single settings as nodes below their page, so the value nodes are
        // switched on and the tree is brought up to date.
        form->LM_ShowValueNodes->setChecked(true);
        form->UpdateTree(false);
    }
    // The manager goes before the main window it was built with, and the holders go after the
    // manager. The pause target is taken away while the main window still exists. The box
    // responder stays until the windows are gone, so a question asked during closing is still
    // answered.
    void TearDown() override {
        delete form;
        roots.Reset();
        main->Commands()->SetCommandTargets(KvCommandTarget::ControllerCommands, nullptr);
        main.reset();
        ClearPrjMngrRegistries();
        classes.Revoke();
        SetKvAppEnvironment({});
        platform::ClearMessageBoxResponder();
        SetPouInspectorWindowModeSource(nullptr);
        ::chmod(dir.c_str(), 0700);
        std::filesystem::remove_all(dir);
    }
    // Cookie 0 stands for the page itself, and NodeItem takes the higher ones for its settings.
    // The way leads from the cookie to the node that carries it and on to the tree's item.
    QTreeWidgetItem* PageItem(TKvOptionPage* page) const { return form->ItemOf(form->FindNodeWithData(page->NodeCookie(0))); }
    QTreeWidgetItem* NodeItem(TKvOptionPage* page, int index) const {
        return form->ItemOf(form->FindNodeWithData(page->NodeCookie(index)));
    }
    // Goes through the tree as a user would, so the page left behind also gets its chance to apply
    // its changes.
    void Select(TKvOptionPage* page) { form->TheTree->setCurrentItem(PageItem(page)); }
    // The environment's group stands in the tree while a controller project is current.
    void MakeProjectCurrent() {
        form->AddToProjectList(dir + "/P.plc");
        form->SetCurProject(0, false);
        form->UpdateTree(false);
        ASSERT_NE(PageItem(preferences), nullptr);
    }
    static std::string Stored(const char* name) {
        platform::Registry registry(HKEY_CURRENT_USER, KEY_READ);
        if (!registry.OpenKeyReadOnly(kKvProductRegistryKey) || !registry.ValueExists(name))
            return "<none>";
        return registry.ReadString(name);
    }
    // The key alone is looked for, so even one value written there would count as stored.
    static bool PreferencesStored() {
        platform::Registry registry(HKEY_CURRENT_USER, KEY_READ);
        return registry.KeyExists(IdePreferencesKey());
    }

    MainFormClasses classes;
    std::unique_ptr<TMainForm> main;
    PauseTarget pause;
    TKvPrjMngrForm* form = nullptr;
    platform::ComPtr<IKvInvisibleHolders> roots;
    TKvProgramModulesInfoForm* modules = nullptr;
    TKvCustomizeProjectForm* folders = nullptr;
    TKvIdePreferencesForm* preferences = nullptr;
    TKvPouInspectorPreferencesForm* pou = nullptr;
    std::string dir;
    std::vector<Box> boxes;
    // Yes unless a test says otherwise, so a missing folder is made by default.
    int answer = IDYES;
};

TEST_F(EnvironmentPages, TheToolsCommandOpensTheModulesPage) {
    QAction* command = main->Commands()->Action("Tools_ProgModulesInfo_Action");
    // The enabled state is brought up to date first, as nothing has yet asked for it since the
    // set-up.
    main->Commands()->UpdateCommandTargets();
    ASSERT_TRUE(command->isEnabled());
    command->trigger();
    EXPECT_EQ(form->TheTree->currentItem(), PageItem(modules));
    EXPECT_TRUE(modules->IsEntered());
}

TEST_F(EnvironmentPages, ModulesWithoutPlugInsShowOneEmptyRowAndCopyListsEveryEntry) {
    Select(modules);
    for (int tab : {0, 1}) {
        modules->TabCntrl->setCurrentIndex(tab);
        // An empty list keeps one row without items, so the row count alone cannot tell it from a
        // list of one. The null item can.
        EXPECT_EQ(modules->StringGrid->rowCount(), 1);
        EXPECT_EQ(modules->StringGrid->item(0, 0), nullptr);
    }
    // The loop has left the second tab selected. There column 3 is the reason and column 4 the
    // location; on the third tab the location moves to column 3 and column 4 is hidden.
    EXPECT_EQ(modules->StringGrid->horizontalHeaderItem(3)->text().toStdString(), "Ejection reason");
    EXPECT_EQ(modules->StringGrid->horizontalHeaderItem(4)->text().toStdString(), "Location");
    // The environment's own libraries, with the build's version and no interface version.
    modules->TabCntrl->setCurrentIndex(2);
    ASSERT_FALSE(modules->Modules().empty());
    EXPECT_GE(modules->StringGrid->rowCount(), 1);
    EXPECT_EQ(modules->StringGrid->horizontalHeaderItem(3)->text().toStdString(), "Location");
    EXPECT_TRUE(modules->StringGrid->isColumnHidden(4));
    const KvModuleInfo& first = modules->Modules().front();
    EXPECT_FALSE(first.FileVersion.empty());
    EXPECT_TRUE(first.ProductVersion.empty());
    EXPECT_NE(first.FileName.find("libkorvel_"), std::string::npos);
    modules->ToClipBtn->click();
    const std::string copied = QApplication::clipboard()->text().toStdString();
    // The whole text is compared with the function that makes it, and the first entry's line is
    // then spelled out. A change of the format inside that function would pass the first check but
    // not the second.
    EXPECT_EQ(copied, ModuleListClipboardText(modules->Modules()));
    EXPECT_NE(copied.find(first.Description + "|" + first.FileVersion + "|2|" + first.FileName + "|\n"),
              std::string::npos);
    // Ctrl+Shift+Tab on the first tab selects the last.
    modules->TabCntrl->setCurrentIndex(0);
    // Qt reports Shift+Tab as Key_Backtab, so that key is sent. The selection wraps both ways:
    // from 0 back to 2, then with Ctrl+Tab from 2 on to 0.
    QTest::keyClick(modules->StringGrid, Qt::Key_Backtab, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_EQ(modules->TabCntrl->currentIndex(), 2);
    QTest::keyClick(modules->StringGrid, Qt::Key_Tab, Qt::ControlModifier);
    EXPECT_EQ(modules->TabCntrl->currentIndex(), 0);
}

TEST_F(EnvironmentPages, APlugInRefusedByTheTrustRuleIsListedOnlyAsEjectedWithItsReason) {
    // A plug-in library in a folder others may change: loading refuses it before anything runs.
    const std::string open = dir + "/open";
    std::filesystem::create_directory(open);
    ::chmod(open.c_str(), 0777);
    const std::string library = open + "/libuntrusted.so";
    std::ofstream(library) << "x";
    // The categories are registered first, then the class with its library, then the class as one
    // of the band category. LoadPlugins comes last, when all three are in place.
    ASSERT_TRUE(RegisterPluginCategories(true));
    CLSID clsid{};
    ASSERT_EQ(CoCreateGuid(&clsid), S_OK);
    platform::ComClassRegistration r;
    r.clsid = clsid;
    r.name = "Untrusted";
    r.serverPath = library;
    r.progId = "Korvel.UntrustedPage.1";
    ASSERT_EQ(platform::RegisterComClass(r), S_OK);
    platform::ComPtr<ICatRegister> categories;
    ASSERT_EQ(CoCreateInstance(CLSID_StdComponentCategoriesMgr, nullptr, CLSCTX_ALL, IID_ICatRegister,
                               categories.GetVoidAddressOf()),
              S_OK);
    CATID band = CATID_KorvelBand;
    ASSERT_EQ(categories->RegisterClassImplCategories(clsid, 1, &band), S_OK);
    LoadPlugins();
    ASSERT_EQ(PluginDataRecords().size(), 1u);
    // The reason is taken from the record, so the test does not depend on its wording. It must not
    // be empty, or an empty cell would satisfy the comparison below.
    const std::string reason = PluginDataRecords()[0].statusText;
    ASSERT_FALSE(reason.empty());

    Select(modules);
    modules->TabCntrl->setCurrentIndex(0);
    EXPECT_EQ(modules->StringGrid->item(0, 0), nullptr);
    modules->TabCntrl->setCurrentIndex(1);
    ASSERT_EQ(modules->StringGrid->rowCount(), 1);
    EXPECT_EQ(modules->StringGrid->item(0, 1)->text().toStdString(), "?");
    EXPECT_EQ(modules->StringGrid->item(0, 3)->text().toStdString(), reason);
    EXPECT_EQ(modules->StringGrid->item(0, 4)->text().toStdString(), library);
    EXPECT_FALSE(modules->StringGrid->isColumnHidden(4));
    // On this tab column 3 holds the location, so no row of the environment's own libraries may
    // name the refused one.
    modules->TabCntrl->setCurrentIndex(2);
    for (int row = 0; row < modules->StringGrid->rowCount(); ++row)
        EXPECT_NE(modules->StringGrid->item(row, 3)->text().toStdString(), library);
    // The class was registered outside the fixture's own classes, so it is taken back here by its
    // id.
    platform::UnregisterComClass(clsid);
}

TEST_F(EnvironmentPages, FoldersUnchangedAskNothingAndWriteNothing) {
    // The folder does not exist, yet no question may come: the page asks about a text that was
    // changed, not about one it was given. Moving the selection away applies the page without a
    // click on Apply.
    SetUserProjectsDir(dir + "/missing");
    Select(folders);
    EXPECT_EQ(folders->ProjectsE->text().toStdString(), dir + "/missing");
    EXPECT_EQ(NodeItem(folders, 1)->text(0).toStdString(), "Projects folder: " + dir + "/missing");
    EXPECT_FALSE(form->ApplyBtn->isEnabled());
    form->TheTree->setCurrentItem(PageItem(preferences));
    EXPECT_TRUE(boxes.empty());
    EXPECT_EQ(Stored("Projects"), dir + "/missing");
}

TEST_F(EnvironmentPages, ANewFolderAnsweredYesIsMadeStoredAndShownInTheProjectsWindow) {
    Select(folders);
    folders->ProjectsE->setText(QString::fromStdString(dir + "/Groups"));
    ASSERT_TRUE(form->ApplyBtn->isEnabled());
    form->ApplyBtn->click();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, "Folder '" + dir + "/Groups'does not exist.\nCreate it?");
    // The low four bits hold the buttons; the mask leaves out the icon and other flags.
    EXPECT_EQ(boxes[0].type & 0xF, MB_YESNOCANCEL);
    EXPECT_TRUE(std::filesystem::is_directory(dir + "/Groups"));
    // The registry and the getter are both checked, so the new folder is stored and also in force.
    EXPECT_EQ(Stored("Projects"), dir + "/Groups");
    EXPECT_EQ(GetUserProjectsDir(), dir + "/Groups");
}

TEST_F(EnvironmentPages, AMissingFolderAnsweredNoRestoresAndStoresThePreviousOne) {
    // An existing folder is set first, to have something to go back to. After No the edit shows it
    // again, the registry keeps it and the new folder is not made.
    SetUserProjectsDir(dir);
    Select(folders);
    folders->ProjectsE->setText(QString::fromStdString(dir + "/Other"));
    answer = IDNO;
    form->ApplyBtn->click();
    EXPECT_EQ(boxes.size(), 1u);
    EXPECT_EQ(folders->ProjectsE->text().toStdString(), dir);
    EXPECT_EQ(Stored("Projects"), dir);
    EXPECT_FALSE(std::filesystem::exists(dir + "/Other"));
}

TEST_F(EnvironmentPages, AFolderThatCannotBeMadeIsReportedAndThePreviousOneKept) {
    SetUserProjectsDir(dir);
    ::chmod(dir.c_str(), 0500);
    // A user such as root writes in spite of the mode 0500, and the creation would then succeed,
    // so the test is skipped. TearDown gives the rights back before it removes the folder.
    if (::access((dir + "/.").c_str(), W_OK) == 0)
        GTEST_SKIP() << "running as a user who writes anywhere";
    Select(folders);
    folders->ProjectsE->setText(QString::fromStdString(dir + "/Locked"));
    answer = IDYES;
    form->ApplyBtn->click();
    // The first box is the question, answered Yes; the second reports why the folder could not be
    // made.
    ASSERT_EQ(boxes.size(), 2u);
    EXPECT_EQ(boxes[1].text, "Folder '" + dir + "/Locked': The folder cannot be created: Permission denied");
    EXPECT_EQ(folders->ProjectsE->text().toStdString(), dir);
    EXPECT_EQ(Stored("Projects"), dir);
}

TEST_F(EnvironmentPages, AFileOrARelativeNameIsRefusedWithItsReason) {
    SetUserArchivesDir(dir);
    std::ofstream(dir + "/file") << "x";
    Select(folders);
    folders->ArchivesE->setText(QString::fromStdString(dir + "/file"));
    form->ApplyBtn->click();
    // One box means that the name was refused straight away, without an offer to create it. The
    // same holds for the relative name below, once the list has been cleared.
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, "'" + dir + "/file' is not a folder. Choose a folder or a name that is free.");
    EXPECT_EQ(Stored("Archives"), dir);
    boxes.clear();
    folders->ArchivesE->setText("zips");
    form->ApplyBtn->click();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, "Give the full path of a folder (it begins with '/'): 'zips'");
    EXPECT_EQ(Stored("Archives"), dir);
}

TEST_F(EnvironmentPages, TheArchivesLabelsHotKeyFocusesItsBrowseButton) {
    // A label hands its hot key on to its buddy, so comparing the buddies is enough and no key has
    // to be sent.
    EXPECT_EQ(folders->ArchivesL->buddy(), folders->ArcBrowseBtn);
    EXPECT_EQ(folders->ProjectsL->buddy(), folders->ProjectsE);
}

TEST_F(EnvironmentPages, PreferencesClicksAreInForceAtOnceAndStoredOnlyAsDefault) {
    MakeProjectCurrent();
    Select(preferences);
    // The node's text is read before and after the click, to show that the tree follows the check
    // box at once.
    EXPECT_EQ(NodeItem(preferences, 10)->text(0).toStdString(), "Use 'Alt+Shift' combination: No");
    preferences->HotkeyShiftCB->click();
    EXPECT_TRUE(main->Commands()->ViewShortCutMode());
    EXPECT_EQ(main->Commands()->Action("View_Watch_Action")->shortcut(), QKeySequence("Alt+Shift+W"));
    EXPECT_EQ(NodeItem(preferences, 10)->text(0).toStdString(), "Use 'Alt+Shift' combination: Yes");
    preferences->RestoreInpectorsCB->click();
    EXPECT_FALSE(main->RestoreInspectors);
    // Apply without "Use as default": the registry stays as it was.
    form->ApplyBtn->click();
    EXPECT_FALSE(PreferencesStored());
    // A double click on the pause node flips the item and tells the controller's owner.
    QTreeWidgetItem* pauseNode = NodeItem(preferences, 9);
    form->TheTree->setCurrentItem(pauseNode);
    form->TheTree->scrollToItem(pauseNode);
    // The signal is sent directly, after the node has been made current. The pause starts switched
    // on, so one flip has to reach the menu action, the target and the page's check box, each as
    // false.
    emit form->TheTree->itemDoubleClicked(pauseNode, 0);
    EXPECT_FALSE(main->Commands()->Action("PlcStatus_LM_CommPause")->isChecked());
    EXPECT_EQ(pause.told, std::vector<bool>{false});
    EXPECT_FALSE(preferences->DoCommunPauseCB->isChecked());
    // With "Use as default" the whole set is written.
    preferences->UseAsImplicitCB->click();
    form->ApplyBtn->click();
    platform::Registry registry(HKEY_CURRENT_USER, KEY_READ);
    ASSERT_TRUE(registry.OpenKeyReadOnly(IdePreferencesKey()));
    // All 16 values are written, not only the changed ones. The three read below are those this
    // test changed: the hot key went on, the pause and the restoring of inspectors went off.
    EXPECT_EQ(registry.GetValueNames().size(), 16u);
    EXPECT_EQ(registry.ReadInteger("hkshift"), 1);
    EXPECT_EQ(registry.ReadInteger("docomp"), 0);
    EXPECT_EQ(registry.ReadInteger("restoreinspectors"), 0);
}

TEST_F(EnvironmentPages, StartUpReadsThePauseFromTheRegistry) {
    platform::Registry registry(HKEY_CURRENT_USER);
    ASSERT_TRUE(registry.OpenKey(IdePreferencesKey(), true));
    for (const char* name : {"aopts", "adsktp", "aedfiles", "compsnd", "autorld", "savbco", "delbco", "prefabsiec"})
        registry.WriteInteger(name, 1);
    registry.WriteInteger("docomp", 0);
    registry.CloseKey();
    // The values are written by hand and no page is selected, so this call alone must bring them
    // to the main window. The pause has to reach its target as well as the menu action.
    LoadEnvironmentPreferences(*main);
    EXPECT_FALSE(main->Commands()->Action("PlcStatus_LM_CommPause")->isChecked());
    EXPECT_EQ(pause.told, std::vector<bool>{false});
    EXPECT_TRUE(main->DisableUndock);
    EXPECT_TRUE(main->AutoSaveEditedFiles);
}

TEST_F(EnvironmentPages, PouPageSetsTheModeAndWritesTheDefaultsWhenAsked) {
    MakeProjectCurrent();
    Select(pou);
    // The buttons follow the window mode by index: 1 is "Stay on top" and 2 is "Normal window". A
    // click changes the main window's mode and the text of node 1 without Apply.
    EXPECT_TRUE(pou->InspectorsItems[1]->isChecked());
    EXPECT_EQ(NodeItem(pou, 1)->text(0).toStdString(), "Stay on top");
    pou->InspectorsItems[2]->click();
    EXPECT_EQ(main->InspectorWindowMode, 2);
    EXPECT_EQ(NodeItem(pou, 1)->text(0).toStdString(), "Normal window");
    QTreeWidgetItem* local = NodeItem(pou, 3);
    form->TheTree->setCurrentItem(local);
    form->TheTree->scrollToItem(local);
    emit form->TheTree->itemDoubleClicked(local, 0);
    // The double click on node 3 changes the set of visible variables that the whole process
    // shares, not just the page.
    EXPECT_TRUE(PouInspectorVisibleVars().VisibleVarLocal);
    EXPECT_EQ(local->text(0).toStdString(), "Local variables (VAR): Yes");
    form->TheTree->setCurrentItem(PageItem(pou));
    form->ApplyBtn->click();
    // Apply without "Use as default" leaves the registry alone, as on the preferences page.
    EXPECT_FALSE(PreferencesStored());
    pou->UseAsImplicitCB->click();
    // Leaving the page is enough to store it this time, with no click on Apply. "visiblei" was not
    // touched by the test, so finding it shows that unchanged settings are written too.
    form->TheTree->setCurrentItem(PageItem(folders));
    platform::Registry registry(HKEY_CURRENT_USER, KEY_READ);
    ASSERT_TRUE(registry.OpenKeyReadOnly(IdePreferencesKey()));
    EXPECT_EQ(registry.ReadInteger("dockinspect"), 2);
    EXPECT_EQ(registry.ReadInteger("visiblel"), 1);
    EXPECT_EQ(registry.ReadInteger("visiblei"), 1);
    // Read back at the next start.
    main->InspectorWindowMode = 1;
    LoadEnvironmentPreferences(*main);
    EXPECT_EQ(main->InspectorWindowMode, 2);
    // This set outlives the fixture, so it is put back to its defaults for the tests that follow.
    PouInspectorVisibleVars() = {};
}

} // namespace
