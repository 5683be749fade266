// Shows the list dialog (with a header and a separator row), a colour selector with a selected box,
// the folder list builder, a tree with highlighted nodes, the file list and the text dialog on the display, and saves a picture of each window as it is on the
// screen: shell_dialogs_picture FOLDER [cs].
#include "shell/windows/TKvDirectoriesBuilderDlg.h"
#include "shell/windows/TKvEnterTextDlg.h"
#include "shell/windows/TKvSelectFileFromList.h"
#include "shell/windows/TKvSelectFromListDlg.h"

#include "kvutils/KvMsgTable.h"
#include "kvutils/controls/TKv16ColorSelector.h"
#include "kvutils/controls/TKvTreeView.h"
#include "kvutils/controls/TxStringGrid.h"
#include "platform/vcl/TApplication.h"
#include "WindowPicture.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QScreen>
#include <QTimer>
#include <QTest>
#include <QVBoxLayout>

#include <iostream>
#include <string>

using windowpicture::Grab;
using windowpicture::Save;

// All windows are built and filled first, then shown and saved one after another. The result is 0
// when every picture was saved, 1 when at least one failed and 2 when the arguments could not be
// used.
int main(int argc, char** argv) {
    QApplication app(argc, argv);
    TApplication application;
    const std::optional<windowpicture::Arguments> arguments = windowpicture::ReadArguments(argc, argv, "shell_dialogs_picture");
    if (!arguments)
        return 2;
    const bool czech = arguments->czech;
    const QString folder = arguments->folder;
    const QString suffix = arguments->suffix;

    TKvSelectFromListDlg list;
    list.setWindowTitle(czech ? QString::fromUtf8("Výběr projektu") : "Choose a project");
    // The first item then serves as the column titles, so the five items below make one header,
    // three projects and a separator. A bar divides the columns within an item.
    list.HasHeader = true;
    list.SetItems({"Project|Folder|Controller", "Boiler|/work/boiler|KRA3-A", "Pumps|/work/pumps|KRA3-M",
                   "--------|", "Archive 2019|/archive/2019|KRA3-S"});
    list.SetSelectedIndex(2);
    list.move(40, 40);
    list.resize(420, 220);

    QWidget colours;
    colours.setWindowTitle(czech ? "Barva" : "Colour");
    // Widgets and layouts created with new belong to their Qt parent, which deletes them; the
    // parent itself lives on the stack until main ends.
    auto* layout = new QHBoxLayout(&colours);
    auto* selector = new TKv16ColorSelector(&colours);
    selector->SetSelectedColor(clNavy);
    auto* wide = new TKv16ColorSelector(&colours);
    wide->SetSelectorStyle(ss2x8);
    wide->SetSelectedColor(clSilver);
    layout->addWidget(selector);
    layout->addWidget(wide);
    colours.move(40, 40);

    TKvDirectoriesBuilderDlg directories;
    // The doubled semicolon is deliberate input: it gives an empty line between the two folders,
    // so the picture shows three lines.
    directories.SetDirectories("/usr/lib/korvel;;/work/boiler/lib");
    directories.move(40, 40);

    // The list dialog as Execute shows it (row heights, last column fitted, the preselected row).
    QWidget trees;
    trees.setWindowTitle("Tree");
    auto* treeLayout = new QHBoxLayout(&trees);
    auto* tree = new TKvTreeView(&trees);
    auto* root = new QTreeWidgetItem(tree, {"Boiler"});
    for (const char* name : {"main.kor", "pumps.st", "valves.st", "alarms.kor"})
        new QTreeWidgetItem(root, {name});
    new QTreeWidgetItem(tree, {"Pumps"});
    root->setExpanded(true);
    tree->SetUseHighlightColor(true);
    // The three calls go through the flag pairs with at least one flag set. The first child stays
    // plain for comparison, and the last is also made current, so highlight and selection appear
    // together.
    tree->AddHighlightedItem(root->child(1), true, false);
    tree->AddHighlightedItem(root->child(2), false, true);
    tree->AddHighlightedItem(root->child(3), true, true);
    tree->setCurrentItem(root->child(3));
    treeLayout->addWidget(tree);
    trees.resize(220, 160);
    trees.move(40, 40);

    TKvSelectFileFromList files;
    // The paths go in before SelectFile, which names one of them.
    files.GetFiles() = {"/work/boiler/main.kor", "/work/boiler/lib/pumps.st", "/usr/lib/korvel/system.klb"};
    files.SelectFile("/work/boiler/lib/pumps.st");
    files.move(40, 40);

    TKvEnterTextDlg text;
    text.setWindowTitle("Rename");
    text.SetLabel(czech ? "Nové jméno:" : "New name:");
    text.SetText("pumps.st");
    text.move(40, 40);

    // Starts as false, so if the timer callback never ran, the program would report a failure.
    bool ok = false;
    // The timer is started before Execute, which blocks in its own event loop, so the picture has
    // to be taken from inside that loop. The delay leaves the window time to be laid out and
    // painted.
    QTimer::singleShot(400, [&] {
        ok = Grab(list).save(folder + "/select-from-list" + suffix + ".png");
        std::cout << "selected row " << list.GetSelectedIndex() << "\n";
        // Ends the modal loop; without it Execute would wait for a user and the remaining pictures
        // would never be taken.
        list.SetModalResult(mrCancel);
    });
    list.Execute();
    // Save stands to the left of && so that it runs even after an earlier failure. With the
    // operands swapped, one failed picture would skip all the later ones, while the exit code
    // still has to remember it.
    ok = Save(colours, folder + "/colour-selector" + suffix, 4) && ok;
    ok = Save(directories, folder + "/directories" + suffix) && ok;
    ok = Save(trees, folder + "/tree-view" + suffix, 2) && ok;
    ok = Save(files, folder + "/select-file" + suffix) && ok;
    ok = Save(text, folder + "/enter-text" + suffix) && ok;
    return ok ? 0 : 1;
}
