// Shows the transfer manager with two transfers, the edit dialog's two pages, the command-line dialog
// and the wait box, and saves a picture of each: transfer_windows_picture FOLDER [cs].
#include "options/windows/TEditTransferForm.h"
#include "options/windows/TTransferParametersForm.h"
#include "options/windows/TxTransferMngrForm.h"

#include "options/TxTransferDoc.h"
#include "platform/vcl/TApplication.h"
#include "shell/windows/WindowPicture.h"

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QTabWidget>

// Each window is built in its own block and destroyed before the next one, so a single window is
// up at a time. The exit code is 2 for bad arguments, 1 when a picture failed and 0 otherwise.
int main(int argc, char** argv) {
    QApplication app(argc, argv);
    TApplication application;
    const auto arguments = windowpicture::ReadArguments(argc, argv, "transfer_windows_picture");
    if (!arguments)
        return 2;
    // Declared outside the blocks, so it outlives the manager that is given it.
    TxTransferDoc doc;
    KvTransferObject lint;
    lint.Descr = "Check the listing|lint";
    lint.Exe = "/usr/local/bin/kvlint";
    lint.Params = "--strict $EDFILE";
    lint.Postprocess = "/usr/local/bin/kvlint-messages";
    lint.FileExtension = ".980";
    lint.AllowCompile = true;
    doc.Add(lint);
    KvTransferObject archive;
    archive.Descr = "Archive the project";
    archive.Exe = "/usr/bin/tar";
    doc.Add(archive);

    bool ok = true;
    // Save comes before && so that a failed picture does not stop the later ones. Hiding the
    // window again lets the same form be saved twice.
    const auto save = [&](QWidget& window, const char* name) {
        window.move(30, 30);
        window.show();
        ok = windowpicture::Save(window, arguments->folder + "/" + name + arguments->suffix) && ok;
        window.hide();
    };
    {
        TxTransferMngrForm manager(nullptr, doc);
        save(manager, "transfer-manager");
    }
    {
        TEditTransferForm edit(nullptr);
        // The fields are filled before the first showing, so both pages show this transfer.
        edit.ToDialog(lint);
        save(edit, "transfer-edit-standard");
        // The page is changed while the form is hidden; the next save shows it again.
        edit.PageControl->setCurrentWidget(edit.AdvancedTS);
        save(edit, "transfer-edit-advanced");
    }
    {
        TTransferParametersForm parameters(nullptr);
        parameters.Edit->setText("--strict /home/operator/VaskApp/Line/Plc1.kak");
        save(parameters, "transfer-parameters");
    }
    {
        TKvTransferWaitForm wait(nullptr);
        save(wait, "transfer-wait");
    }
    return ok ? 0 : 1;
}
