// Shows the text editors' display page, the colours page (Structured Text and assembler sample) and
// the display dialog of a ladder file's editor, and saves a picture of each:
// text_editor_pages_picture FOLDER [cs].
#include "automation/CKorvel.h"
#include "automation/KvAppEnvironment.h"
#include "editor/windows/TxTextFileSynEdit.h"
#include "options/KvTextEditorColors.h"
#include "options/windows/KvEnvironmentPages.h"
#include "options/windows/TKvIdeTextEdDisplayForm.h"
#include "options/windows/TKvIdeTextEditorColors.h"
#include "platform/com/ClassObjects.h"
#include "platform/com/Com.h"
#include "platform/vcl/TApplication.h"
#include "projects/windows/KvPrjMngrPages.h"
#include "projects/windows/TKvPrjMngrForm.h"
#include "shell/windows/TMainForm.h"
#include "shell/windows/WindowPicture.h"
#include "symbmngr/CKorvelFreeServicesFactory.h"

#include <QApplication>
#include <QPushButton>
#include <QRadioButton>
#include <QTabWidget>
#include <QTimer>

#include <cstdlib>
#include <filesystem>

// Runs as one straight script and reports through its exit code: 2 when the folder or the
// arguments fail, 1 when a picture could not be saved, 0 otherwise. The windows live in an inner
// block, so they are gone before the class object is revoked and the registry folder deleted.
int main(int argc, char** argv) {
    // A registry of its own: the pictures never read nor change the user's.
    char folder[] = "/tmp/korvel-edpictures-XXXXXX";
    // mkdtemp writes the real name over the X's, so folder has to be a writable array.
    if (!::mkdtemp(folder))
        return 2;
    ::setenv("KORVEL_REGISTRY_DIR", folder, 1);
    // The variable is set before the application objects are made, so that nothing they start can
    // look at another registry first.
    QApplication app(argc, argv);
    TApplication application;
    const auto arguments = windowpicture::ReadArguments(argc, argv, "text_editor_pages_picture");
    if (!arguments)
        return 2;
    CoInitialize(nullptr);
    DWORD services = 0, cookie = 0;
    RegisterKorvelFreeServicesClass(&services);
    auto factory = platform::MakeComObject<CKorvelFactory>();
    // The cookie is what revokes this registration at the end.
    CoRegisterClassObject(CLSID_KorvelApp, factory.Get(), CLSCTX_INPROC_SERVER, REGCLS_MULTIPLEUSE, &cookie);
    // The faces of the pictures' machine.
    KvTextEditorOptions::GlobalFontNameST = "DejaVu Sans Mono";
    KvTextEditorOptions::GlobalFontNameIL = "DejaVu Sans Mono";
    bool ok = true;
    {
        auto main = std::make_unique<TMainForm>();
        auto* manager = new TKvPrjMngrForm;
        // Each hook keeps the raw manager pointer, so both hooks are cleared again before the
        // manager is deleted.
        for (const char* key : {"RirAzoTxEdDisplay", "RirAzoTxEdColors"})
            OptionPageHook(key) = [manager, key](TMainForm* form) {
                CreateEnvironmentPage(key, manager, form);
            };
        CreateProjectManagerPages(main.get());
        manager->AddToProjectList(std::string(folder) + "/Line.plc");
        manager->SetCurProject(0, false);
        manager->resize(940, 560);
        manager->move(30, 30);
        manager->show();
        manager->UpdateTree(false);
        // Sets size and place again after each change of node, so that all pictures of the manager
        // have the same frame.
        auto show = [manager](const char* node) {
            manager->ShowNode(node, false);
            manager->resize(940, 560);
            manager->move(30, 30);
        };
        show("RirAzoTxEdDisplay");
        // Save stands left of && so that it still runs after an earlier failure, while ok stays
        // false once it has become false.
        ok = windowpicture::Save(*manager, arguments->folder + "/text-editor-display" + arguments->suffix) &&
             ok;
        show("RirAzoTxEdColors");
        auto* colors = manager->findChild<TKvIdeTextEditorColors*>();
        if (colors) {
            // click() emits clicked as a user's click would; setChecked() would not.
            colors->RadioItems[KvTextEditorColors::Comments]->click();
            ok = windowpicture::Save(*manager,
                                     arguments->folder + "/text-editor-colors" + arguments->suffix) &&
                 ok;
            colors->LanguageTarn->click();
            colors->RadioItems[KvTextEditorColors::AltBackground]->click();
            ok = windowpicture::Save(*manager,
                                     arguments->folder + "/text-editor-colors-asm" + arguments->suffix) &&
                 ok;
        }
        // The dialog of one editor: a ladder file's text serves the IL sheet.
        TxTextFileSynEdit editor(main.get());
        editor.SetFileTypeId(34);
        editor.SetEditorFont("DejaVu Sans Mono", 10);
        // The timer is set before the dialog opens because the dialog call holds up main; the
        // lambda runs inside its event loop. The captured ok and arguments outlive this block.
        QTimer::singleShot(300, [&] {
            QWidget* modal = QApplication::activeModalWidget();
            if (!modal)
                return;
            modal->move(40, 40);
            ok = windowpicture::Save(*modal,
                                     arguments->folder + "/text-editor-display-dialog" + arguments->suffix) &&
                 ok;
            // Cancel ends the dialog, which lets the call below return.
            if (auto* form = modal->findChild<TKvIdeTextEdDisplayForm*>())
                form->CancelBtn->click();
        });
        ShowTextEditorOptionsDialog(main.get(), &editor, 1);
        manager->UnbindAllHolders();
        for (const char* key : {"RirAzoTxEdDisplay", "RirAzoTxEdColors"})
            OptionPageHook(key) = nullptr;
        delete manager;
    }
    CoRevokeClassObject(cookie);
    // With an error code remove_all does not throw, and a folder left behind does not change the
    // result.
    std::error_code ignored;
    std::filesystem::remove_all(folder, ignored);
    return ok ? 0 : 1;
}
