// An English environment says everything in English: every command of the menus is clicked in the real
// program with a group open, and every window and box it brings up is read before it is cancelled.
#include "app/KvProgramParts.h"
#include "platform/vcl/QtText.h"
#include "platform/vcl/TApplication.h"
#include "platform/win/Registry.h"
#include "projects/KvPlcProjectFiles.h"
#include "projects/KvProjectLifecycle.h"
#include "projects/PlcProjectFile.h"
#include "shell/KvLanguageChoice.h"
#include "shell/KvMainCommandTable.h"
#include "shell/windows/KvEnvironmentStartup.h"
#include "shell/windows/TMainForm.h"
#include "shell/windows/TMainFormCommands.h"
#include "support/QtTestApplication.h"
#include "support/TempFolder.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QDialog>
#include <QEventLoop>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QMenu>
#include <QPointer>
#include <QTabBar>
#include <QTimer>
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

// Letters English never has and every Czech sentence of the tables does, and the Czech words without them.
bool IsCzech(const QString& text) {
    static const QString letters = QString::fromUtf8("ěščřžýáíéůúňťďĚŠČŘŽÝÁÍÉŮÚŇŤĎ");
    for (QChar c : text)
        if (letters.contains(c))
            return true;
    static const QStringList words{"Storno", "Ano", "Ne", "&Ano", "&Ne", "Zavrit", "Nastaveni"};
    return words.contains(text.trimmed());
}

// Every text a window shows: captions, labels, buttons, tabs, lists and their headers, tool tips.
void Texts(QWidget* window, std::vector<std::pair<QString, QString>>& out) {
    auto add = [&out](QObject* where, const QString& text) {
        if (!text.isEmpty())
            out.emplace_back(where->objectName().isEmpty() ? QString(where->metaObject()->className())
                                                            : where->objectName(),
                             text);
    };
    add(window, window->windowTitle());
    QList<QWidget*> widgets = window->findChildren<QWidget*>();
    widgets.prepend(window);
    for (QWidget* w : widgets) {
        if (!w->isVisibleTo(window) && w != window)
            continue;
        add(w, w->toolTip());
        if (auto* label = qobject_cast<QLabel*>(w))
            add(w, label->text());
        else if (auto* button = qobject_cast<QAbstractButton*>(w))
            add(w, button->text());
        else if (auto* group = qobject_cast<QGroupBox*>(w))
            add(w, group->title());
        else if (auto* tabs = qobject_cast<QTabBar*>(w))
            for (int i = 0; i < tabs->count(); ++i)
                add(w, tabs->tabText(i));
        else if (auto* combo = qobject_cast<QComboBox*>(w))
            for (int i = 0; i < combo->count(); ++i)
                add(w, combo->itemText(i));
        else if (auto* view = qobject_cast<QAbstractItemView*>(w); view && view->model()) {
            const QAbstractItemModel* model = view->model();
            for (int c = 0; c < model->columnCount(); ++c)
                add(w, model->headerData(c, Qt::Horizontal).toString());
            for (int r = 0; r < std::min(model->rowCount(), 200); ++r)
                for (int c = 0; c < model->columnCount(); ++c)
                    add(w, model->index(r, c).data().toString());
        }
    }
}

// Commands left out: they end the run, close the group the walk needs, or print.
const std::set<std::string> kNotClicked{
    "File_Exit_Action",  "View_Close_Action",          "File_CloseAll_Action",     "Project_ClosePlc_Action",
    "Project_RemovePlc_Action", "File_Print_Action",   "Project_PrintProject_Action", "Help_Help_Action",
    "Help_OrdanixDoc_Action",
};

TEST(EnglishEnvironment, EveryWindowACommandBringsUpSpeaksEnglish) {
    ASSERT_TRUE(StoreLanguage(LANG_ID_ENGLISH));
    TempFolder folder("korvel-english");
    const std::string group = folder.file("Line1.kpr");
    std::ofstream(group, std::ios::binary) << "[ProjectGroup]\r\n*Plc1/Plc1.plc\r\n";
    fs::create_directories(folder.file("Line1/Plc1"));
    ASSERT_TRUE(WriteGroupOptionsFile(0, group));
    ASSERT_TRUE(CreatePlcProjectFiles(0, folder.file("Line1/Plc1/Plc1.plc")));
    {
        platform::Registry registry(HKEY_CURRENT_USER);
        ASSERT_TRUE(registry.OpenKey(KvProjectLifecycle::kRegistryKey, true));
        registry.WriteString(KvProjectLifecycle::kLastGroupValue, group);
    }

    std::vector<std::string> czech; // "command: window/widget: text"
    std::set<QString> reported;
    std::string command = "start";
    auto read = [&](QWidget* window) {
        std::vector<std::pair<QString, QString>> texts;
        Texts(window, texts);
        for (const auto& [where, text] : texts)
            if (IsCzech(text) && reported.insert(window->objectName() + where + text).second)
                czech.push_back(command + ": " + platform::FromQString(window->objectName() + "/" + where + ": " + text));
    };
    // Every modal window is read once and then cancelled, as Esc would; the start's first one, the
    // offer of the last group, is taken with OK.
    QTimer watcher;
    QPointer<QWidget> last;
    bool groupTaken = false;
    QObject::connect(&watcher, &QTimer::timeout, [&] {
        QWidget* modal = QApplication::activeModalWidget();
        if (!modal || !modal->isVisible() || modal == last)
            return;
        last = modal;
        read(modal);
        auto* dialog = qobject_cast<QDialog*>(modal);
        if (!groupTaken && modal->objectName() == "SelectProjectDlg") {
            groupTaken = true;
            if (auto* ok = modal->findChild<QAbstractButton*>("OkBtn")) {
                QTimer::singleShot(0, ok, &QAbstractButton::click);
                return;
            }
        }
        if (dialog)
            QTimer::singleShot(0, dialog, &QDialog::reject);
        else
            modal->close();
    });
    watcher.start(10);

    KvEnvironmentRun run;
    run.arguments = {"korvel", "/NoSplashScreen"};
    int clicked = 0;
    bool opened = false;
    auto walk = [&](TMainForm& main) {
        auto settle = [](int ms) {
            QEventLoop loop;
            QTimer::singleShot(ms, &loop, &QEventLoop::quit);
            loop.exec();
        };
        for (QWidget* window : QApplication::topLevelWidgets())
            if (window->isVisible())
                read(window);
        // Twice: the first pass opens the main file, compiles and connects, which enables more.
        std::set<std::string> done;
        for (int pass = 0; pass < 2; ++pass)
        for (const KvCommandDef& def : MainCommandTable()) {
            QAction* action = main.Commands()->Action(def.name);
            if (!action || action->menu() || !action->isEnabled() || kNotClicked.count(def.name) ||
                !done.insert(def.name).second)
                continue;
            command = def.name;
            ++clicked;
            last = nullptr; // a dialog of an earlier command may come again
            action->trigger();
            settle(80);
            for (QWidget* window : QApplication::topLevelWidgets())
                if (window->isVisible() && !qobject_cast<QMenu*>(window))
                    read(window);
        }
        Application()->Terminate();
    };
    // The group opens once the offer's dialog has returned to the start's handler: the walk begins
    // from the outer loop, not inside that dialog's.
    run.whenShown = [&](TMainForm& main) {
        auto* poll = new QTimer(&main);
        int left = 200;
        QObject::connect(poll, &QTimer::timeout, [&, poll, left]() mutable {
            opened = main.windowTitle().indexOf("Plc1") >= 0;
            if (opened || --left == 0) {
                poll->stop();
                walk(main);
            }
        });
        poll->start(50);
    };
    EXPECT_EQ(RunEnvironment(run, ProgramParts()), 0);
    EXPECT_TRUE(opened) << "the group did not open";
    EXPECT_GT(clicked, 40);
    std::string all;
    for (const std::string& line : czech)
        all += line + "\n";
    EXPECT_TRUE(czech.empty()) << all;
}

} // namespace
