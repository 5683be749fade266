// Shows the project manager with its fixed roots, a current project and a plug-in's nodes with the
// pictures it added, the project-folder dialog, the main window with a new group and its first project,
// the Project menu's two lists and the zip window at work, and saves a picture of each as it is on the screen:
// project_windows_picture FOLDER [cs].
#include "automation/CKorvel.h"
#include "automation/KvAppEnvironment.h"
#include "kvutils/KvMsgTable.h"
#include "kvutils/KvPathMacros.h"
#include "platform/com/ClassObjects.h"
#include "platform/com/Com.h"
#include "platform/vcl/FileDialogs.h"
#include "platform/vcl/TApplication.h"
#include "platform/vcl/TBitmap.h"
#include "platform/vcl/TIcon.h"
#include "projects/IKvOptionTree.h"
#include "projects/KvProject.h"
#include "projects/windows/KvMainFormProjects.h"
#include "projects/windows/KvPrjMngrPages.h"
#include "projects/windows/TKvPrjMngrForm.h"
#include "projects/windows/TKvProjectFilesForm.h"
#include "projects/windows/TKvProjectsForm.h"
#include "projects/KvLibraries.h"
#include "compiler/adapter/XCompiler380.h"
#include "kvutils/controls/TxListBox.h"
#include "projects/windows/TSelectProjectDlg.h"
#include "projects/windows/TZipDlg.h"
#include "shell/windows/TKvSelectFromListDlg.h"
#include "shell/windows/TMainForm.h"
#include "shell/windows/WindowPicture.h"
#include "symbmngr/CKorvelFreeServicesFactory.h"

#include <QApplication>
#include <QPainter>
#include <QTreeWidget>

#include <filesystem>
#include <fstream>
#include <memory>

#include <unistd.h>

namespace fs = std::filesystem;

namespace {

// A trend recorder's picture (a bitmap without mask) and a ticked box as its state picture (an icon).
QPixmap TrendPicture() {
    QPixmap picture(16, 16);
    // A new pixmap has undefined contents, so it is filled before painting. Opaque white leaves no
    // transparent pixels.
    picture.fill(Qt::white);
    QPainter p(&picture);
    p.setPen(QColor(0x40, 0x40, 0x40));
    // With a pen one pixel wide the outline reaches one pixel past the given size: 15 by 15 from 0
    // touches pixels 0 to 15, the whole edge of the picture.
    p.drawRect(0, 0, 15, 15);
    p.setPen(QPen(QColor(0x00, 0x50, 0xC0), 2));
    p.drawPolyline(QPolygon({QPoint(2, 12), QPoint(5, 7), QPoint(8, 10), QPoint(11, 4), QPoint(13, 6)}));
    return picture;
}

QIcon TickedBox() {
    QPixmap picture(16, 16);
    // The transparent ground is what gives the icon its shape: only the box and the tick cover
    // what lies behind it.
    picture.fill(Qt::transparent);
    QPainter p(&picture);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QColor(0x30, 0x30, 0x30));
    p.setBrush(Qt::white);
    p.drawRect(2, 2, 11, 11);
    p.setPen(QPen(QColor(0x10, 0x90, 0x20), 2));
    p.drawPolyline(QPolygon({QPoint(4, 8), QPoint(7, 11), QPoint(12, 4)}));
    return QIcon(picture);
}

// A plug-in's holder: a root of its own and a node below it, each with the pictures it added.
class TrendHolder final : public platform::ComObject<IPrjMngrTreeEvents> {
public:
    explicit TrendHolder(ITarnProjectManager& manager) : manager_(manager) {
        // Signing on comes first, because it yields the cookie under which both node kinds are
        // registered.
        manager_.AdviseForm(static_cast<IPrjMngrTreeEvents*>(this), &cookie_);
        manager_.RegisterNode(0, cookie_, "Trends", &root_);
        manager_.RegisterNode(0, cookie_, "TrendPens", &pens_);
        // Both calls return two indexes and one of each is wanted: the bitmap's first as the node
        // picture, the icon's second as the state picture. The other results land in this
        // throwaway variable.
        int state = -1;
        manager_.AddBitmap(picture_.Handle(), 0, &image_, &state);
        manager_.AddIcon(0, ticked_.Handle(), &state, &state_);
    }
    // The manager hands out its tree as a number, which is looked up to get the interface. If
    // nothing is found no nodes are added, and the call still succeeds.
    HRESULT OnCreateTreeNodes(ULONG, VARIANT_BOOL) override {
        ULONG handle = 0;
        manager_.GetTree(&handle);
        if (IKvOptionTree* tree = FindOptionTree(handle)) {
            // Parent 0 puts the node at the top level. The returned handle is then the parent of
            // "Pens".
            const ULONG root = tree->AddNode(0, "Trend recorder", root_);
            // Here -1 means no state picture, so only "Pens" shows the ticked box.
            tree->SetNodeImages(root, image_, -1);
            tree->SetNodeImages(tree->AddNode(root, "Pens", pens_), image_, state_);
        }
        return S_OK;
    }
    HRESULT OnLeavingHolder(ULONG, ULONG, VARIANT_BOOL*) override { return S_OK; }
    HRESULT OnEnteringHolder(ULONG) override { return S_OK; }
    HRESULT OnRootExpanded(ULONG, VARIANT_BOOL) override { return S_OK; }
    HRESULT OnClickNode(ULONG, ULONG, int) override { return S_OK; }
    HRESULT OnDoubleClickNode(ULONG, ULONG, int, VARIANT_BOOL*) override { return S_OK; }
    // Gives back both node kinds before signing off, while the registration they were made under
    // still exists.
    HRESULT UnbindHolder(ULONG holder) override {
        manager_.DisposeNode(root_);
        manager_.DisposeNode(pens_);
        return manager_.UnadviseForm(holder);
    }
    // The comma expression sets the out value to 0 and then returns S_OK: the call succeeds and
    // reports that there is no form. The panel below does the same.
    HRESULT GetHolderForm(ULONG, ULONG* form) override { return *form = 0, S_OK; }
    HRESULT GetHolderPanel(ULONG, ULONG* panel) override { return *panel = 0, S_OK; }

private:
    // Held by reference and not counted, so the manager has to outlive this holder. In main it is
    // declared before the holder and therefore released after it.
    ITarnProjectManager& manager_;
    // The pictures are built as members, before the constructor's body runs, because the body
    // already passes on their handles.
    TBitmap picture_{TrendPicture()};
    TIcon ticked_{TickedBox()};
    ULONG cookie_ = 0, root_ = 0, pens_ = 0;
    int image_ = -1, state_ = -1;
};

} // namespace

// Makes sample projects in a temporary folder, then shows one group of windows after another and
// saves the pictures. Returns 0 if all were saved, 1 if one failed and 2 for wrong arguments.
int main(int argc, char** argv) {
    QApplication app(argc, argv);
    TApplication application;
    const auto arguments = windowpicture::ReadArguments(argc, argv, "project_windows_picture");
    if (!arguments)
        return 2;
    CoInitialize(nullptr);
    auto factory = platform::MakeComObject<CKorvelFactory>();
    DWORD cookie = 0;
    // The class must be registered before the project manager interface is created by its class ID
    // further down. The cookie is needed to revoke it at the end.
    CoRegisterClassObject(CLSID_KorvelApp, factory.Get(), CLSCTX_INPROC_SERVER, REGCLS_MULTIPLEUSE, &cookie);

    const fs::path dir = fs::temp_directory_path() / ("korvel-picture-" + std::to_string(::getpid()));
    fs::create_directories(dir / "PROJECTS/LINE1/Boiler");
    fs::create_directories(dir / "PROJECTS/Archive");
    // The projects named here get no .plc files. The OnOpenPlc handler below reports success
    // without looking for them.
    std::ofstream(dir / "PROJECTS/LINE1.kpr") << "[ProjectGroup]\r\n*Boiler/Boiler.plc\r\nPumps/Pumps.plc\r\n";
    std::ofstream(dir / "PROJECTS/Old.PRJ") << "x";
    bool ok = true;
    {
        TKvPrjMngrForm manager;
        // Stands in for the real opening of a project, so the group can be shown without one
        // behind it.
        manager.Group().OnOpenPlc = [](const std::string&, bool, bool& success) { success = true; };
        CreateProjectManagerPages(nullptr);
        platform::ComPtr<ITarnProjectManager> prjMngr;
        CoCreateInstance(CLSID_KorvelApp, nullptr, CLSCTX_INPROC_SERVER, IID_ITarnProjectManager,
                         prjMngr.GetVoidAddressOf());
        auto trends = platform::MakeComObject<TrendHolder>(*prjMngr.Get());
        manager.resize(640, 360);
        manager.move(30, 30);
        manager.SetCurProject(manager.LoadGroupFile((dir / "PROJECTS/LINE1.kpr").string()), true);
        // Without this the nodes below the roots, the plug-in's "Pens" among them, could stay
        // folded and be missing from the picture.
        manager.TheTree->expandAll();
        manager.TheTree->setCurrentItem(manager.ItemOf(manager.SearchNodeName("PlcSw")));
        // Save stands left of &&, so it runs even after an earlier failure. One bad picture
        // changes the exit code but does not stop the rest.
        ok = windowpicture::Save(manager, arguments->folder + "/project-manager" + arguments->suffix) && ok;
        // The holders are let go while the window and the COM object they call are still alive.
        // Both end with this block.
        manager.UnbindAllHolders();
    }
    {
        TSelectProjectDlg dialog;
        dialog.SetCreateMode(false);
        // Set before SelectFolder, which is given the same folder, so the dialog shows the sample
        // projects.
        dialog.HomeDir = (dir / "PROJECTS").string();
        dialog.SelectFolder(dialog.HomeDir);
        dialog.move(30, 30);
        ok = windowpicture::Save(dialog, arguments->folder + "/select-project" + arguments->suffix) && ok;
    }
    {
        DWORD services = 0;
        RegisterKorvelFreeServicesClass(&services);
        auto main = std::make_unique<TMainForm>();
        auto* prjMngr = new TKvPrjMngrForm(main.get());
        auto projects = std::make_unique<KvMainFormProjects>(*main, *prjMngr);
        CreateProjectManagerPages(main.get());
        // Points the user's projects folder to the temporary one. The lambda keeps a reference to
        // `dir`, which lives until main returns.
        SetUserProjectsDirSource([&dir](HWND) { return (dir / "PROJECTS").string(); });
        // The new project keeps the name proposed.
        platform::SetFileDialogResponder([](const platform::FileDialogRequest& request) {
            return platform::FileDialogAnswer{true, request.FileName + ".plc", 1};
        });
        main->resize(900, 600);
        main->move(0, 0);
        main->show();
        main->BuildDefaultLayout();
        // Hall.kpr was not written above, so this creates the group. The file dialog responder has
        // to be in place already, because the first project asks for its name.
        projects->Lifecycle().OpenProjectGroupFile((dir / "PROJECTS/Hall.kpr").string(), true, true);
        ok = windowpicture::Save(*main, arguments->folder + "/main-window-project" + arguments->suffix, 1, 500) && ok;
        main->show();
        {
            // The project's files with a library, the groups beside Hall with LINE1's projects looked into.
            if (XCompiler380* compiler = GetXCompiler380())
                compiler->m_CpmOptions.type = 6;
            KvProject& model = GetCurrentProject();
            // Names in a subfolder and in a neighbouring folder are included so that the picture
            // shows nodes with their folder in brackets.
            for (const char* name : {"Motors.kor", "Valves.kor", "IO/Inputs.kas", "../Common/Alarms.kor"})
                model.Insert(KvPrjObject(name, false, false));
            model[1].SetIncludeToLib(true);
            GetCurrentLibraries().Insert(KvLibObject((model.GetDirectory() + "/LocalLib/STD_V12_20240110.KLB").c_str(), false));
            const std::string notes = (dir / "PROJECTS/Hall/Notes.txt").string();
            std::ofstream(notes) << "x";
            auto* files = new TKvProjectFilesForm(main.get());
            auto* groups = new TKvProjectsForm(main.get());
            files->AddRelatedFile(notes, false);
            // The model and the library list were filled directly, so the tree is rebuilt here,
            // before a node is selected by position.
            files->RefreshTree();
            files->SelectPos(2);
            files->resize(320, 420);
            ok = windowpicture::Save(*files, arguments->folder + "/project-files" + arguments->suffix) && ok;
            groups->SetGroupsFolder((dir / "PROJECTS/Hall.kpr").string());
            groups->resize(260, 300);
            groups->show();
            const QRect line1 = groups->ListBox()->visualItemRect(groups->ListBox()->item(groups->ListBox()->count() - 1));
            // Unfolds the projects of LINE1 in the list, a group other than the one that is open.
            groups->ToggleGroupProjects((dir / "PROJECTS/LINE1.kpr").string());
            (void)line1;
            ok = windowpicture::Save(*groups, arguments->folder + "/projects" + arguments->suffix) && ok;
            // Both windows go before the main window they were created with. The library list
            // belongs to the process and not to them, so it is emptied separately.
            delete groups;
            delete files;
            GetCurrentLibraries().Clear();
        }
        main->show();
        const std::string group = (dir / "PROJECTS/Hall").string();
        {
            TKvSelectFromListDlg remove(main.get());
            SetUpProjectGridList(remove, GetMsgStr(10029),
                                 {GetMsgStr(10032), "Boiler|" + group + "/Boiler/Boiler.plc",
                                  "Plc1|" + group + "/Plc1/Plc1.plc"},
                                 1, false);
            remove.move(60, 60);
            ok = windowpicture::Save(remove, arguments->folder + "/remove-project" + arguments->suffix) && ok;
        }
        {
            TKvSelectFromListDlg groups(main.get());
            SetUpProjectGridList(groups, GetMsgStr(10030),
                                 {" " + GetMsgStr(8601), "Hall", "LINE1"}, 0, true);
            groups.move(60, 60);
            ok = windowpicture::Save(groups, arguments->folder + "/group-list" + arguments->suffix) && ok;
        }
        {
            // The zip window on the status bar while it packs, with its progress beside it.
            main->show();
            TZipDlg zip(main.get());
            zip.SetZipLoaded(true);
            // A window of its own is placed in screen coordinates, so the panel's top left corner
            // is converted first. The main window must already be shown in its place.
            zip.move(main->StatusBarPanel->mapToGlobal(QPoint(0, 0)));
            zip.show();
            // 400 of 1000 puts the progress at 40 percent, so the picture shows the work half way
            // and not at either end.
            zip.Total(1000);
            zip.Processed(400);
            // The main window is saved and not the zip window, because the progress appears in its
            // status bar.
            ok = windowpicture::Save(*main, arguments->folder + "/zip-progress" + arguments->suffix, 1, 500) && ok;
            zip.EndOfBatch();
        }
        platform::ClearDialogResponders();
        // Taken apart from the inside out: the holders, the object that refers to both windows,
        // the project manager, then the main window. Deleting the project manager after its main
        // window would touch an object that may already be gone.
        prjMngr->UnbindAllHolders();
        projects.reset();
        delete prjMngr;
        main.reset();
        GetCurrentProject().Clear(true);
    }
    // The sample files go only now, after every window that showed them has been destroyed.
    fs::remove_all(dir);
    CoRevokeClassObject(cookie);
    return ok ? 0 : 1;
}
