/*
 * Exercises the project manager window through the automation object that components use. A holder
 * registers itself and its nodes with the manager, UpdateTree calls the holders back to build the
 * tree, and clicks, Apply and the closing message reach them the same way; the holders write these
 * calls into one shared log. The fixture registers the class object, creates the manager and then
 * the form, and takes the form down first. PrjMngrSelection adds a loaded group of three projects,
 * and the last tests connect an online-changes component to a TPlcClass.
 */
#include "automation/CKorvel.h"
#include "automation/KvAppEnvironment.h"
#include "automation/KvPrjMngrRegistries.h"
#include "automation/windows/KvButtonPanel.h"
#include "kvutils/KvMsgTable.h"
#include "platform/com/ClassObjects.h"
#include "platform/vcl/MessageBoxes.h"
#include "platform/vcl/TBitmap.h"
#include "platform/vcl/TForm.h"
#include "platform/vcl/TIcon.h"
#include "platform/vcl/WindowLayer.h"
#include "compiler/ProgSpaceStr.h"
#include "platform/com/Guid.h"
#include "platform/com/TaskMemory.h"
#include "plccomm/KvProgramImageHandles.h"
#include "plccomm/TPlcClass.h"
#include "projects/IKvOptionTree.h"
#include "projects/KvProject.h"
#include "projects/PlcProjectFile.h"
#include "projects/windows/KvPrjMngrPages.h"
#include "projects/windows/TKvPrjMngrForm.h"
#include "shell/windows/KvIdeAccessors.h"
#include "shell/windows/TMainForm.h"
#include "shell/windows/TSelectFromListForm.h"
#include "support/QtWindowsEnvironment.h"

#include <QAction>
#include <QApplication>
#include <QPointer>
#include <QCheckBox>
#include <QListWidget>
#include <QPushButton>
#include <QTabWidget>
#include <QTest>
#include <QTreeWidget>
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>

namespace fs = std::filesystem;

namespace {

// A holder as an option page is one: its nodes below a root of its own, a value node under each
// when asked, a page with one control.
class LoggingHolder final : public platform::ComObject<IPrjMngrTreeEvents> {
public:
    // The log is shared by reference, so the order of calls across several holders can be
    // compared. Whoever owns it must outlive the holders; the fixture declares it before them for
    // that reason. Without a form GetHolderForm answers 0.
    LoggingHolder(std::string name, std::vector<std::string>& log, bool withForm)
        : name_(std::move(name)), log_(log) {
        if (withForm) {
            form_ = new TForm;
            form_->setObjectName(QString::fromStdString(name_ + "Form"));
            control_ = new QWidget(form_);
            // A plain QWidget takes no keyboard focus by default, and this control is the one
            // FocusNodeControl is asked to focus.
            control_->setFocusPolicy(Qt::StrongFocus);
            form_->setCentralWidget(control_);
            controlHandle_ = AddPanelHandle(control_);
        }
    }
    ~LoggingHolder() override {
        // The handle goes before the widget, so it can't lead to a deleted one. The form may
        // already have been deleted with the window whose page it was; the QPointer is null then
        // and the delete does nothing.
        RemovePanelHandle(controlHandle_);
        delete form_.data();
    }

    // Registered through the application object, with its nodes: (key, parent key or "", value node).
    void Register(ITarnProjectManager& manager, std::vector<std::tuple<std::string, std::string, bool>> nodes) {
        platform::ComPtr<IUnknown> self(static_cast<IPrjMngrTreeEvents*>(this));
        // Advising comes first because it yields the cookie that each RegisterNode call needs. A
        // failed ASSERT leaves this method only, not the test that called it.
        ASSERT_EQ(manager.AdviseForm(self.Get(), &cookie), S_OK);
        manager_ = &manager;
        for (auto& [key, parent, value] : nodes) {
            ULONG node = 0;
            ASSERT_EQ(manager.RegisterNode(controlHandle_, cookie, key.c_str(), &node), S_OK);
            nodes_.push_back({key, parent, value, node});
        }
    }

    // Tree nodes are made anew on each call, so the map from key to node lives for one call. A
    // parent has to stand before its children in nodes_: a key not made yet gives 0, which puts
    // the node at the top level.
    HRESULT OnCreateTreeNodes(ULONG holder, VARIANT_BOOL showValueNodes) override {
        log_.push_back(name_ + " create");
        ULONG handle = 0;
        manager_->GetTree(&handle);
        IKvOptionTree* tree = FindOptionTree(handle);
        std::map<std::string, ULONG> made;
        for (const Node& n : nodes_) {
            // The child of a skipped value node would find no parent and land at the top level, so
            // value nodes are registered here without children.
            if (n.value && !showValueNodes)
                continue;
            const ULONG parent = n.parent.empty() ? 0 : made[n.parent];
            // The registration cookie travels as the node's data; FindNodeWithData later leads
            // from it back to the tree node.
            made[n.key] = tree->AddNode(parent, n.key, n.cookie);
        }
        // The caller has to pass the cookie this holder got from AdviseForm, not that of another
        // holder.
        EXPECT_EQ(holder, cookie);
        return S_OK;
    }
    // The node is the cookie of the one being entered, or 0 when Apply was pressed and the holder
    // stays.
    HRESULT OnLeavingHolder(ULONG, ULONG node, VARIANT_BOOL*) override {
        log_.push_back(name_ + " leave " + std::to_string(node));
        return S_OK;
    }
    HRESULT OnEnteringHolder(ULONG) override {
        log_.push_back(name_ + " enter");
        return S_OK;
    }
    HRESULT OnRootExpanded(ULONG, VARIANT_BOOL) override { return S_OK; }
    HRESULT OnClickNode(ULONG, ULONG, int) override { return S_OK; }
    HRESULT OnDoubleClickNode(ULONG, ULONG, int, VARIANT_BOOL*) override { return S_OK; }
    // The nodes are given back before the registration they belong to. The result of UnadviseForm
    // is passed on, so a refused cookie shows to the caller.
    HRESULT UnbindHolder(ULONG holder) override {
        log_.push_back(name_ + " unbind");
        for (const Node& n : nodes_)
            manager_->DisposeNode(n.cookie);
        return manager_->UnadviseForm(holder);
    }
    HRESULT GetHolderForm(ULONG, ULONG* form) override {
        *form = form_ ? ULONG(form_->Handle()) : 0;
        return S_OK;
    }
    HRESULT GetHolderPanel(ULONG, ULONG* panel) override {
        *panel = 0;
        return S_OK;
    }

    ULONG cookie = 0;
    ULONG controlHandle_ = 0;
    QPointer<TForm> form_;
    QWidget* control_ = nullptr;
    // Gives 0 for an unknown key, a value that the leave log also uses for "no node".
    ULONG NodeCookie(const std::string& key) const {
        for (const Node& n : nodes_)
            if (n.key == key)
                return n.cookie;
        return 0;
    }

private:
    struct Node {
        std::string key, parent;
        bool value;
        ULONG cookie;
    };
    std::string name_;
    std::vector<std::string>& log_;
    // Not owned. The fixture lets the holders go before it resets the manager, so the pointer
    // stays good for as long as it is used.
    ITarnProjectManager* manager_ = nullptr;
    std::vector<Node> nodes_;
};

class PrjMngrForm : public ::testing::Test {
protected:
    void SetUp() override {
        windowstest::UseLanguage(LANG_ID_ENGLISH);
        // Every message box is answered with OK at once, so that none can block a test.
        platform::SetMessageBoxResponder([](HWND, const std::string&, const std::string&, UINT) { return IDOK; });
        factory = platform::MakeComObject<CKorvelFactory>();
        // The class object must be registered before CoCreateInstance below can find the class in
        // this process.
        ASSERT_EQ(CoRegisterClassObject(CLSID_KorvelApp, factory.Get(), CLSCTX_INPROC_SERVER, REGCLS_MULTIPLEUSE,
                                        &classCookie),
                  S_OK);
        ASSERT_EQ(CoCreateInstance(CLSID_KorvelApp, nullptr, CLSCTX_INPROC_SERVER, IID_ITarnProjectManager,
                                   manager.GetVoidAddressOf()),
                  S_OK);
        // The same object seen through a second interface: tests use manager as a component would
        // and control for the project list.
        manager.As(control);
        // Emptied before the form is created, because the form enters itself there as prjMngr;
        // clearing it afterwards would lose that entry.
        SetKvAppEnvironment({});
        form = new TKvPrjMngrForm;
        form->resize(600, 400);
        form->show();
        // The process id keeps runs that go on at the same time out of each other's folder.
        dir = fs::temp_directory_path() / ("korvel-prjmngr-" + std::to_string(::getpid()));
        fs::create_directories(dir);
    }
    void TearDown() override {
        // The form goes while the holders and the manager still exist, and takes the pages it
        // hosts with it. The registries are cleared after that, and the class object is revoked
        // once the manager is released.
        delete form;
        holders.clear();
        ClearPrjMngrRegistries();
        control.Reset();
        manager.Reset();
        CoRevokeClassObject(classCookie);
        factory.Reset();
        SetKvAppEnvironment({});
        // The current project is global; what a test loaded would otherwise be seen by the next
        // one.
        GetCurrentProject().Clear(true);
        platform::ClearMessageBoxResponder();
        fs::remove_all(dir);
    }

    // Registers a holder but doesn't build the tree; that takes an UpdateTree. The returned
    // reference stays good when the vector grows, since the vector moves pointers and not the
    // objects.
    LoggingHolder& Holder(const std::string& name, std::vector<std::tuple<std::string, std::string, bool>> nodes,
                          bool withForm = true) {
        holders.push_back(platform::MakeComObject<LoggingHolder>(name, log, withForm));
        holders.back()->Register(*manager.Get(), std::move(nodes));
        return *holders.back().Get();
    }
    std::vector<std::string> Texts() const {
        std::vector<std::string> texts;
        // The iterator goes depth first and also visits items below collapsed ones, so the list
        // shows the tree's order whatever is expanded.
        for (QTreeWidgetItemIterator it(form->TheTree); *it; ++it)
            texts.push_back((*it)->text(0).toStdString());
        return texts;
    }
    std::vector<std::string> Expanded() const {
        std::vector<std::string> texts;
        for (QTreeWidgetItemIterator it(form->TheTree); *it; ++it)
            if ((*it)->isExpanded() && (*it)->childCount() > 0)
                texts.push_back((*it)->text(0).toStdString());
        return texts;
    }
    QTreeWidgetItem* Item(const std::string& key) const { return form->ItemOf(form->SearchNodeName(key)); }
    void Click(QTreeWidgetItem* item) {
        // An item outside the view has no rectangle a click could hit, so it is scrolled in first.
        form->TheTree->scrollToItem(item);
        QTest::mouseClick(form->TheTree->viewport(), Qt::LeftButton, {},
                          form->TheTree->visualItemRect(item).center());
    }
    std::string Write(const std::string& relative, const std::string& text) {
        const fs::path path = dir / relative;
        fs::create_directories(path.parent_path());
        std::ofstream(path, std::ios::binary) << text;
        return path.string();
    }

    platform::ComPtr<IClassFactory> factory;
    DWORD classCookie = 0;
    platform::ComPtr<ITarnProjectManager> manager;
    platform::ComPtr<IKvControlPrjMngr> control;
    TKvPrjMngrForm* form = nullptr;
    std::vector<std::string> log;
    std::vector<platform::ComPtr<LoggingHolder>> holders;
    fs::path dir;
};

TEST_F(PrjMngrForm, HoldersBuildInOrderAndUnbindInReverse) {
    Holder("A", {{"NodeA", "", false}});
    Holder("B", {{"NodeB", "", false}});
    ASSERT_EQ(manager->UpdateTree(), S_OK);
    // The second update replaces the tree instead of adding to it: the log holds four create
    // calls, yet just two nodes remain.
    ASSERT_EQ(manager->UpdateTree(), S_OK);
    EXPECT_EQ(log, (std::vector<std::string>{"A create", "B create", "A create", "B create"}));
    EXPECT_EQ(Texts(), (std::vector<std::string>{"NodeA", "NodeB"}));
    log.clear();
    platform::GetWindowLayer().SendMessage(form->Handle(), mainmsg::Closing, 0, 0);
    // Unbinding runs against the order of registration. Afterwards the form's list, the global
    // holder count and the tree must all be empty.
    EXPECT_EQ(log, (std::vector<std::string>{"B unbind", "A unbind"}));
    EXPECT_TRUE(form->Holders().Empty());
    EXPECT_EQ(HolderCount(), 0u);
    EXPECT_EQ(form->TheTree->topLevelItemCount(), 0);
}

TEST_F(PrjMngrForm, TheViewCommandShowsIt) {
    form->hide();
    const LRESULT answer = platform::GetWindowLayer().SendMessage(form->Handle(), 33781, 0, 0);
    // The window answers with its own handle, so the sender knows which window it has brought up.
    EXPECT_EQ(answer, static_cast<LRESULT>(form->Handle()));
    EXPECT_TRUE(form->isVisible());
    EXPECT_EQ(form->GetStreamSectionName(), std::string("prjmngrwin"));
    EXPECT_EQ(GetKvAppEnvironment().prjMngr, form);
}

TEST_F(PrjMngrForm, KeysByExactCaseAndExpansionFromTheProjectFile) {
    // SwValue is the one value node here. PlcSw, MyNode and Other have children, so these three
    // can appear in Expanded().
    Holder("A", {{"PlcSw", "", false}, {"SwValue", "PlcSw", true}, {"SwChild", "PlcSw", false}, {"MyNode", "", false}, {"Sub", "MyNode", false},
                 {"Other", "", false}, {"OtherSub", "Other", false}});
    const std::string plc = Write("P/Plc1.plc", "");
    ASSERT_TRUE(GetCurrentProject().SetPrjFile(plc.c_str(), false));
    ASSERT_TRUE(WritePlcFileHeader(0, plc));
    // Appended, because the header was just written to the same file and opening it without app
    // would cut it off. The section turns value nodes off and names two keys to expand.
    std::ofstream(plc, std::ios::binary | std::ios::app)
        << "[prjmngr]\r\nshownds=0\r\nnodeplus=\"PlcSw\"\r\nnodeplus=\"MyNode\"\r\n[/prjmngr]\r\n";
    ASSERT_TRUE(ReadPlcFile(0));
    EXPECT_FALSE(form->LM_ShowValueNodes->isChecked());
    form->UpdateTree(false);
    // SwValue is missing because of shownds=0. Other is shown but closed, since no nodeplus line
    // names it.
    EXPECT_EQ(Texts(), (std::vector<std::string>{"PlcSw", "SwChild", "MyNode", "Sub", "Other", "OtherSub"}));
    EXPECT_EQ(Expanded(), (std::vector<std::string>{"PlcSw", "MyNode"}));
    EXPECT_NE(form->SearchNodeName("MyNode"), 0u);
    EXPECT_EQ(form->SearchNodeName("mynode"), 0u);

    // On: rebuilt with the remembered expansion; off: the whole tree open.
    form->LM_ShowValueNodes->trigger();
    EXPECT_TRUE(form->LM_ShowValueNodes->isChecked());
    EXPECT_EQ(Texts(),
              (std::vector<std::string>{"PlcSw", "SwValue", "SwChild", "MyNode", "Sub", "Other", "OtherSub"}));
    EXPECT_EQ(Expanded(), (std::vector<std::string>{"PlcSw", "MyNode"}));
    form->LM_ShowValueNodes->trigger();
    EXPECT_EQ(Expanded(), (std::vector<std::string>{"PlcSw", "MyNode", "Other"}));
    // Turning value nodes on again brings back the two remembered keys, so the fully opened tree
    // in between was not taken as the user's choice.
    form->LM_ShowValueNodes->trigger();
    EXPECT_EQ(Expanded(), (std::vector<std::string>{"PlcSw", "MyNode"}));

    // Written and read back, the keys in their case.
    Item("Other")->setExpanded(true);
    Item("PlcSw")->setExpanded(false);
    ASSERT_TRUE(WritePlcFile(0));
    // Changed after writing, so that the expansion checked below has to come from the file and not
    // from the tree as it was left.
    Item("Other")->setExpanded(false);
    ASSERT_TRUE(ReadPlcFile(0));
    form->UpdateTree(false);
    EXPECT_EQ(Expanded(), (std::vector<std::string>{"MyNode", "Other"}));
    EXPECT_TRUE(form->LM_ShowValueNodes->isChecked());
}

TEST_F(PrjMngrForm, FocusNodeControlShowsTheHiddenWindowAndThePage) {
    LoggingHolder& a = Holder("A", {{"NodeA", "", false}});
    form->UpdateTree(false);
    Click(Item("NodeA"));
    EXPECT_TRUE(form->IsShowingHolder(a.cookie));
    EXPECT_EQ(form->PageCtrl->currentWidget(), a.form_);
    // Both the window and the page are hidden, so the call below has to bring back each of them.
    form->hide();
    a.form_->hide();
    ULONG control = 0;
    ASSERT_EQ(manager->FocusNodeControl(form->SearchNodeName("NodeA"), &control), S_OK);
    // The answer is the handle the holder gave to RegisterNode for this node, not a handle of the
    // page.
    EXPECT_EQ(control, a.controlHandle_);
    EXPECT_TRUE(form->isVisible());
    EXPECT_TRUE(a.form_->isVisible());
    EXPECT_EQ(form->PageCtrl->currentWidget(), a.form_);
}

TEST_F(PrjMngrForm, ShowNodeWithoutNameActsOnTheSelectedNode) {
    LoggingHolder& a = Holder("A", {{"NodeA", "", false}, {"Child", "NodeA", false}});
    form->UpdateTree(false);
    // S_FALSE counts as success for SUCCEEDED, so a caller has to compare with S_OK to learn that
    // no node was found.
    EXPECT_EQ(manager->ShowNode("", 1), S_FALSE); // nothing selected: 1
    EXPECT_EQ(manager->ShowNode("Nowhere", 1), S_FALSE);
    form->TheTree->setCurrentItem(Item("NodeA"));
    EXPECT_EQ(manager->ShowNode("", 1), S_OK);
    EXPECT_TRUE(Item("NodeA")->isExpanded());
    EXPECT_TRUE(form->IsShowingHolder(a.cookie));
    // The second argument sets the expansion: 1 opens the node and 0 closes it, while a named node
    // needs no selection.
    EXPECT_EQ(manager->ShowNode("NodeA", 0), S_OK);
    EXPECT_FALSE(Item("NodeA")->isExpanded());
}

TEST_F(PrjMngrForm, ApplyIsDisabledAfterEveryHolderChangeAndPress) {
    LoggingHolder& a = Holder("A", {{"NodeA", "", false}});
    LoggingHolder& b = Holder("B", {{"NodeB", "", false}});
    form->UpdateTree(false);
    Click(Item("NodeA"));
    ASSERT_EQ(manager->SetEnableStoreButton(1), S_OK);
    EXPECT_TRUE(form->ApplyBtn->isEnabled());
    log.clear();
    Click(Item("NodeB"));
    EXPECT_FALSE(form->ApplyBtn->isEnabled());
    // The old holder is told first and learns which node is entered next; then the new one is
    // entered. The button enabled for A must not carry over to B.
    EXPECT_EQ(log, (std::vector<std::string>{"A leave " + std::to_string(b.NodeCookie("NodeB")), "B enter"}));
    EXPECT_EQ(form->PageCtrl->currentWidget(), b.form_);
    manager->SetEnableStoreButton(1);
    log.clear();
    QTest::mouseClick(form->ApplyBtn, Qt::LeftButton);
    EXPECT_FALSE(form->ApplyBtn->isEnabled());
    // Apply tells the holder to leave with node 0, and no enter follows because the same page
    // stays.
    EXPECT_EQ(log, std::vector<std::string>{"B leave 0"});
    (void)a;
}

// The group's project list chosen in the real dialog.
class PrjMngrSelection : public PrjMngrForm {
protected:
    void SetUp() override {
        PrjMngrForm::SetUp();
        // Two projects share the name Beta, so the dialog has to tell them apart by path. No line
        // has a star, which is why loading answers -1, no current project.
        group = Write("G.kpr", "[ProjectGroup]\r\nb/Beta.plc\r\na/alpha.plc\r\nx/Beta.plc\r\n");
        // Set before the group is loaded, so that no request to open a project can be missed.
        // Setting ok tells the group that the opening succeeded.
        form->Group().OnOpenPlc = [this](const std::string& file, bool enable, bool& ok) {
            opened.emplace_back(file, enable);
            ok = true;
        };
        ASSERT_EQ(form->LoadGroupFile(group), -1);
    }
    // Runs SelectPrjFile with the dialog answered by act.
    int Select(VARIANT_BOOL& flag, std::function<void(TSelectFromListForm&)> act) {
        // Capturing by reference works because SelectPrjFile runs the dialog to its end before
        // Select returns.
        windowstest::WhenModal([&](QWidget* modal) {
            auto* dialog = dynamic_cast<TSelectFromListForm*>(modal);
            ASSERT_NE(dialog, nullptr);
            act(*dialog);
        });
        // -2 is neither an index nor the -1 of a cancelled dialog, so a result that was never
        // written can be told apart.
        int chosen = -2;
        EXPECT_EQ(control->SelectPrjFile(-1, 1, &flag, &chosen), S_OK);
        return chosen;
    }
    static std::vector<std::string> Rows(TSelectFromListForm& dialog) {
        std::vector<std::string> rows;
        for (int i = 0; i < dialog.ListBox->count(); ++i)
            rows.push_back(dialog.ListBox->item(i)->text().toStdString());
        return rows;
    }
    std::string group;
    std::vector<std::pair<std::string, bool>> opened;
};

TEST_F(PrjMngrSelection, ChoosingWithTheCheckBoxMakesTheProjectCurrentOffline) {
    VARIANT_BOOL flag = 0;
    std::vector<std::string> rows;
    const int chosen = Select(flag, [&](TSelectFromListForm& dialog) {
        rows = Rows(dialog);
        auto* check = dialog.findChild<QCheckBox*>("CommDisabledCB");
        ASSERT_NE(check, nullptr);
        EXPECT_EQ(check->text().toStdString(), "&Disconnect PLC communication");
        // The click goes to the left edge, where the box is drawn. The middle of the widget may
        // lie beyond the text, where a check box doesn't react.
        QTest::mouseClick(check, Qt::LeftButton, {}, QPoint(4, check->height() / 2));
        const auto found = dialog.ListBox->findItems("Beta (x/Beta.plc)", Qt::MatchExactly);
        ASSERT_EQ(found.size(), 1);
        QTest::mouseClick(dialog.ListBox->viewport(), Qt::LeftButton, {},
                          dialog.ListBox->visualItemRect(found.front()).center());
        dialog.OkBtn->click();
    });
    // Rows are sorted by name without regard to case, and the path is added just where a name
    // occurs twice. The group file itself starts with b/Beta.plc.
    EXPECT_EQ(rows, (std::vector<std::string>{"alpha", "Beta (b/Beta.plc)", "Beta (x/Beta.plc)"}));
    // x/Beta.plc is third in the group file and third in the sorted rows, so both ways of counting
    // give 2 here.
    ASSERT_EQ(chosen, 2);
    EXPECT_EQ(flag, 1);
    // The flag means disconnected while the argument means enabled, hence the reversal: flag 1 is
    // passed as 0 and arrives in OnOpenPlc as false.
    ASSERT_EQ(control->SetCurProject(chosen, flag ? 0 : 1), S_OK);
    ASSERT_EQ(opened.size(), 1u);
    EXPECT_EQ(opened[0].first, (dir / "G/x/Beta.plc").string());
    EXPECT_FALSE(opened[0].second);
    EXPECT_EQ(form->GetCurProjectIx(), 2);

    // Cancel: the flag and the current project stay.
    const int cancelled = Select(flag, [&](TSelectFromListForm& dialog) {
        auto* check = dialog.findChild<QCheckBox*>("CommDisabledCB");
        // The dialog starts from the flag handed in, still 1 from the first round. Clearing the
        // box and then cancelling must not reach the flag.
        EXPECT_TRUE(check->isChecked());
        check->setChecked(false);
        dialog.CancelBtn->click();
    });
    EXPECT_EQ(cancelled, -1);
    EXPECT_EQ(flag, 1);
    EXPECT_EQ(form->GetCurProjectIx(), 2);
}

TEST_F(PrjMngrSelection, RemovingAProjectRebuildsTheTree) {
    Holder("A", {{"NodeA", "", false}});
    ASSERT_EQ(control->SetCurProject(1, 1), S_OK);
    // Making a project current can build the tree too; clearing here leaves just the rebuild
    // caused by the removal, which has to happen once.
    log.clear();
    ASSERT_EQ(control->RemoveFromProjectList("alpha"), S_OK);
    EXPECT_EQ(form->GetProjectCount(), 2);
    EXPECT_EQ(form->GetCurProjectIx(), -1);
    EXPECT_EQ(log, std::vector<std::string>{"A create"});
    EXPECT_EQ(Texts(), std::vector<std::string>{"NodeA"});
}

TEST_F(PrjMngrSelection, FixedRootsFollowTheCurrentProject) {
    // The object adds the fixed roots for as long as it is registered, so the local keeps it alive
    // through the whole test.
    auto roots = platform::MakeComObject<IKvInvisibleHolders>();
    form->UpdateTree(false);
    EXPECT_EQ(Texts(), std::vector<std::string>{"Common settings"});
    EXPECT_EQ(form->SearchNodeName("PlcHw"), 0u);
    ASSERT_EQ(control->SetCurProject(1, 1), S_OK);
    // No UpdateTree stands between, so setting the current project rebuilds the tree by itself.
    // Searching goes by key, "PlcHw", while the tree shows the caption "Hw".
    EXPECT_EQ(Texts(), (std::vector<std::string>{"Common settings", "Hw", "Sw", "Environment", "Documentation"}));
    EXPECT_NE(form->SearchNodeName("PlcHw"), 0u);
    EXPECT_NE(form->SearchNodeName("PlcDoc"), 0u);
    platform::GetWindowLayer().SendMessage(form->Handle(), mainmsg::Closing, 0, 0);
    EXPECT_EQ(HolderCount(), 0u);
}

// One solid colour makes a single pixel enough to tell which picture is shown.
QPixmap Filled(QColor colour) {
    QPixmap picture(16, 16);
    picture.fill(colour);
    return picture;
}

QColor Pixel(const QIcon& icon, QSize size, int x, int y) {
    return icon.pixmap(size).toImage().pixelColor(x, y);
}

TEST_F(PrjMngrForm, APluginsBitmapsAndIconsShowOnItsNodes) {
    LoggingHolder& holder = Holder("A", {{"Trends", "", false}, {"Pens", "", false}});
    ASSERT_EQ(manager->UpdateTree(), S_OK);
    ULONG treeHandle = 0;
    ASSERT_EQ(manager->GetTree(&treeHandle), S_OK);
    IKvOptionTree* tree = FindOptionTree(treeHandle);
    ASSERT_TRUE(tree);
    // SetNodeImages wants the tree's own node, while the holder knows its registration cookie; the
    // cookie stored as node data links the two.
    const ULONG trends = tree->FindNodeWithData(holder.NodeCookie("Trends"));
    const ULONG pens = tree->FindNodeWithData(holder.NodeCookie("Pens"));
    // Before any picture was added the tree has no images: an index shows nothing.
    tree->SetNodeImages(trends, 0, -1);
    EXPECT_TRUE(Item("Trends")->icon(0).isNull());

    TBitmap blue(Filled(Qt::blue));
    TIcon red(QIcon(Filled(Qt::red)));
    int image = -5, state = -5;
    ASSERT_EQ(manager->AddBitmap(blue.Handle(), 0, &image, &state), S_OK);
    // The index was set to 0 before any picture existed, and the first picture gets index 0. The
    // node therefore shows it without another SetNodeImages. The state output keeps -5, as no
    // state picture was handed in.
    EXPECT_EQ(image, 0);
    EXPECT_EQ(state, -5);
    EXPECT_EQ(Pixel(Item("Trends")->icon(0), {16, 16}, 8, 8), QColor(Qt::blue)) << "the first picture made the list the tree's";
    ASSERT_EQ(manager->AddIcon(red.Handle(), red.Handle(), &image, &state), S_OK);
    // Pictures and state pictures are counted apart: the red icon is picture 1 but state picture
    // 0.
    EXPECT_EQ(image, 1);
    EXPECT_EQ(state, 0);
    EXPECT_EQ(form->NodeImages(false).size(), 2u);
    EXPECT_EQ(form->NodeImages(true).size(), 1u);

    // A node shows its state picture left of its picture; one without a state picture keeps the place.
    tree->SetNodeImages(trends, 1, 0);
    tree->SetNodeImages(pens, 0, -1);
    // Two squares of 16 side by side: x = 4 lies in the state half and x = 24 in the picture half.
    // Pens has state -1, so its left half is transparent.
    const QSize both(32, 16);
    EXPECT_EQ(form->TheTree->iconSize(), both);
    EXPECT_EQ(Pixel(Item("Trends")->icon(0), both, 4, 8), QColor(Qt::red));
    EXPECT_EQ(Pixel(Item("Trends")->icon(0), both, 24, 8), QColor(Qt::red));
    EXPECT_EQ(Pixel(Item("Pens")->icon(0), both, 4, 8).alpha(), 0);
    EXPECT_EQ(Pixel(Item("Pens")->icon(0), both, 24, 8), QColor(Qt::blue));

    // An icon handed as a bitmap, a freed picture or a made-up value adds nothing.
    const ULONG stale = [] { TBitmap gone(Filled(Qt::green)); return gone.Handle(); }();
    for (ULONG forged : {red.Handle(), stale, 0xDEADBEEFu}) {
        // Set again in each round, so a refused handle is also seen to leave the output alone.
        image = -5;
        EXPECT_EQ(manager->AddBitmap(forged, 0, &image, &state), E_INVALIDARG) << forged;
        EXPECT_EQ(image, -5);
    }
    EXPECT_EQ(manager->AddIcon(blue.Handle(), 0, &image, &state), E_INVALIDARG);
    TBitmap empty;
    // An empty bitmap has a valid handle but no picture. That is no error: the answer is S_FALSE
    // with index -1, unlike the refused handles above, which leave the output untouched.
    EXPECT_EQ(manager->AddBitmap(empty.Handle(), 0, &image, &state), S_FALSE);
    EXPECT_EQ(image, -1);
    EXPECT_EQ(form->NodeImages(false).size(), 2u);
}

TEST(OnlineChangesSlots, StayEmptyWithoutAListener) {
    TPlcClass plc;
    ConnectOnlineChanges(plc);
    // The slots stay unset instead of getting a handler that does nothing, so code can ask the
    // slot itself whether a component is there.
    EXPECT_FALSE(plc.OnComputeChanges);
    EXPECT_FALSE(plc.OnChangesDone);
    EXPECT_FALSE(plc.OnGetMapCRC);
}

// An online-changes component as it works in process: it reads the program and tables images behind
// the handles it is given and answers with texts and a buffer of its own allocation.
class OnlineChangesListener final : public platform::ComObject<IKorvelPlcOnlineChangesEvent> {
public:
    // The texts and the buffer are handed over to the caller, so they come from the COM task
    // allocator. The size is 3 because the terminator that Allocated adds is not part of the data.
    HRESULT OnComputeOnlineChanges(ULONG crc, ULONG room, ULONG code, ULONG tables, ULONG* flags, LPSTR* messages,
                                   LONG* size, unsigned char** buffer) override {
        seen = {crc, room};
        Read(code, tables);
        *flags = TOnlineChangesResult::HaltNeeded;
        *messages = Allocated("R100 changed");
        *size = 3;
        *buffer = reinterpret_cast<unsigned char*>(Allocated("\x01\x02\x03"));
        return S_OK;
    }
    HRESULT OnOnlineChangesDone(VARIANT_BOOL, ULONG crc, VARIANT_BOOL* valid) override {
        *valid = crc == 0x1234;
        return S_OK;
    }
    // The low half comes from header word 4 and the high half is fixed, so the result shows that
    // the image behind the handle was really read. With no image it is 0.
    HRESULT OnGetCurrentMapCRC(ULONG code, ULONG tables, ULONG* crc) override {
        Read(code, tables);
        *crc = image ? 0xC0DE0000u | image->Word(4) : 0;
        return S_OK;
    }

    std::pair<ULONG, ULONG> seen;
    // Kept to compare the address after the call and not to be read through later; the table bytes
    // are copied for the same reason.
    const ProgSpaceStr* image = nullptr;
    std::vector<std::uint8_t> tablesBytes;
    ULONG keptCode = 0, keptTables = 0;

private:
    void Read(ULONG code, ULONG tables) {
        keptCode = code;
        keptTables = tables;
        // The handles are looked up during the call, as they no longer lead anywhere once it has
        // returned.
        image = FindProgramImage(code);
        const auto bytes = FindTablesImage(tables);
        tablesBytes.assign(bytes.begin(), bytes.end());
    }
    static LPSTR Allocated(const std::string& text) {
        // One more byte is taken for the terminating null. The text arrives through a std::string
        // made from a literal, so it would end at a zero byte.
        auto* out = static_cast<LPSTR>(CoTaskMemAlloc(text.size() + 1));
        std::memcpy(out, text.c_str(), text.size() + 1);
        return out;
    }
};

TEST_F(PrjMngrForm, ALinkedOnlineChangesComponentFillsTheThreeSlots) {
    auto listener = platform::MakeComObject<OnlineChangesListener>();
    platform::ComPtr<ITarnRegisterCentre> centre;
    ASSERT_EQ(manager.As(centre), S_OK);
    ULONG cookie = 0;
    const std::string iid = platform::GuidToString(IID_IKorvelPlcOnlineChangesEvent);
    // The interface is named by its id as text. The cast picks the matching interface pointer of
    // the listener, as the manager gets no type from the call itself.
    ASSERT_EQ(centre->AdviseInterface(iid.c_str(), static_cast<IKorvelPlcOnlineChangesEvent*>(listener.Get()), &cookie),
              S_OK);

    TPlcClass plc;
    // Connected after the listener was advised; the test above shows that the slots stay empty
    // otherwise.
    ConnectOnlineChanges(plc);
    ASSERT_TRUE(plc.OnComputeChanges);
    ASSERT_TRUE(plc.OnChangesDone);
    ASSERT_TRUE(plc.OnGetMapCRC);
    plc.RequestOnlineChanges = plc.OnlineChangesSupported = true;
    EXPECT_TRUE(plc.OnlineChangesEnabled());

    ProgSpaceStr image;
    SetHeaderWord(image.image, 4, 0x77);
    // Word 19 holds 4, the number of table bytes attached below, and the listener must see exactly
    // those four.
    SetHeaderWord(image.image, 19, 4);
    const std::uint8_t tables[] = {9, 8, 7, 6};
    image.AttachExtraData(tables);
    TOnlineChangesResult changes;
    plc.OnComputeChanges(0xABCD, 500, image, image.tableSpace, changes);
    EXPECT_EQ(listener->seen, (std::pair<ULONG, ULONG>{0xABCD, 500}));
    EXPECT_EQ(listener->image, &image);
    EXPECT_EQ(listener->tablesBytes, (std::vector<std::uint8_t>{9, 8, 7, 6}));
    EXPECT_EQ(changes.Flags, TOnlineChangesResult::HaltNeeded);
    EXPECT_EQ(changes.Messages, "R100 changed");
    EXPECT_EQ(changes.Changes, (std::vector<std::uint8_t>{1, 2, 3}));
    // The handles were good for the call only.
    EXPECT_EQ(FindProgramImage(listener->keptCode), nullptr);
    EXPECT_TRUE(FindTablesImage(listener->keptTables).empty());
    EXPECT_EQ(FindProgramImage(0x12345), nullptr);

    bool valid = false;
    // 0x1234 is the one value the listener accepts, so true shows that the CRC reached it and that
    // its answer came back.
    plc.OnChangesDone(true, 0x1234, valid);
    EXPECT_TRUE(valid);

    // The project's map CRC comes from the component, for the compiled image; without tables none is handed.
    image.AttachExtraData(nullptr);
    plc.OnGetCompiledImage = [&] { return &image; };
    plc.UpdatePCNotepadCRC(true);
    // Header word 4 is still 0x77, so the listener answers 0xC0DE0000 | 0x77 = 0xC0DE0077.
    EXPECT_EQ(plc.ProjectMapCRC, 0xC0DE0077u);
    EXPECT_EQ(listener->keptTables, 0u);
    EXPECT_EQ(centre->Unadvise(cookie), S_OK);
}

} // namespace
