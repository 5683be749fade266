// Shows the About box over its background, the splash window, a messages window with lines, the
// open files window, the shared image list with a plug-in's picture added and the plug-ins window on
// the display, and saves a picture of each as it is on the screen: shell_windows_picture FOLDER [cs].
#include "automation/KvPlugins.h"
#include "automation/windows/TKvPluginsForm.h"
#include "shell/KvShellMessages.h"
#include "shell/windows/TAboutBox.h"
#include "shell/windows/TAppDataModule.h"
#include "shell/windows/TKvOpenFilesForm.h"
#include "shell/windows/TxMessagesForm.h"

#include "kvutils/KvMsgTable.h"
#include "kvutils/controls/TxListBox.h"
#include "platform/vcl/TApplication.h"
#include "platform/vcl/TBitmap.h"
#include "platform/vcl/WindowLayer.h"
#include "support/AppClassRegistration.h"
#include "WindowPicture.h"

#include <QApplication>
#include <QGridLayout>
#include <QLabel>
#include <QListWidget>
#include <QScreen>
#include <QTest>

#include <iostream>
#include <string>

namespace {

using windowpicture::Save;

// Passes the pointer on as it is, so what it points to must live at least until the call returns.
// It also carries the address of a structure, cast to a character pointer, for the messages
// window.
void Send(TCustomForm& form, UINT msg, const char* text, LPARAM l = 0) {
    platform::GetWindowLayer().SendMessage(form.Handle(), msg, reinterpret_cast<WPARAM>(text), l);
}

} // namespace

// Each window is built, filled and saved before the next one is created. A failed picture does not
// stop the run; it only turns the exit code from 0 to 1, while 2 stands for unusable arguments.
int main(int argc, char** argv) {
    QApplication app(argc, argv);
    TApplication application;
    // The tool windows advise their sink servers on the application object.
    const korveltest::AppClassRegistration appClass;
    const std::optional<windowpicture::Arguments> arguments = windowpicture::ReadArguments(argc, argv, "shell_windows_picture");
    if (!arguments)
        return 2;
    const QString folder = arguments->folder;
    const QString suffix = arguments->suffix;
    bool ok = true;

    TAboutBox about;
    ok = Save(about, folder + "/about-box" + suffix, 1, 600) && ok;
    TKvSplashForm splash;
    ok = Save(splash, folder + "/splash" + suffix) && ok;

    TxMessagesForm messages(1);
    messages.resize(640, 200);
    messages.move(30, 30);
    // Null for the file and the intro marks a plain line such as the build title or the totals;
    // those rows carry -1 as their line number.
    struct Line {
        const char* file;
        const char* intro;
        const char* text;
        int line;
        bool error;
    } lines[] = {
        {nullptr, nullptr, "Build of /work/boiler/main.kor", -1, false},
        {"/work/boiler/pumps.st", "[Tarn:Warning]", "variable 'speed' is never read", 12, false},
        {"/work/boiler/valves.st", "[Tarn:Error]", "undefined symbol 'VALVE_3'", 40, true},
        {nullptr, nullptr, "Errors: 1, warnings: 1", -1, false},
    };
    for (const Line& l : lines) {
        // A fresh structure for each row, so a row without a file or intro keeps the defaults and
        // does not inherit the previous row's values.
        AddMessageStruct m;
        if (l.file)
            m.fileName = l.file;
        if (l.intro)
            m.intro = l.intro;
        m.text = l.text;
        m.line = l.line;
        m.error = l.error;
        // The structure is a local variable, so the receiver must not free it.
        m.freeAfterUse = false;
        Send(messages, WM_KV_ADD_MESSAGE, reinterpret_cast<const char*>(&m), 1);
    }
    // Counted from 0, this is the third line, the error in valves.st. The navigation state is then
    // updated by an explicit call before the picture is taken.
    messages.ListBox()->setCurrentRow(2);
    messages.UpdateNavigation();
    ok = Save(messages, folder + "/messages" + suffix) && ok;

    TKvOpenFilesForm files;
    files.resize(360, 260);
    files.move(30, 30);
    // main.kor is opened twice on purpose: every opening adds a row, so the picture has the same
    // file listed first and last.
    for (const char* f : {"/work/boiler/main.kor", "/work/boiler/lib/pumps.st", "/work/boiler/panels/overview.kpn",
                          "/work/boiler/main.kor"})
        Send(files, WM_KV_FILE_OPENED, f);
    // Row 1 is pumps.st, so the picture shows a selected file from a subfolder.
    files.FilesListBox()->setCurrentRow(1);
    ok = Save(files, folder + "/open-files" + suffix) && ok;

    TAppDataModule images;
    // A plug-in's action picture follows the list's own, transparent in its bottom-left pixel's colour.
    const TBitmap trendBitmap(windowpicture::PluginTrendPicture());
    images.AppImageList.AddImage(trendBitmap.TransparentPixmap());
    QWidget sheet;
    sheet.setWindowTitle("AppImageList");
    auto* grid = new QGridLayout(&sheet);
    grid->setSpacing(4);
    // The count is read after the plug-in's picture was added, so the sheet ends with that
    // picture.
    for (int i = 0; i < images.AppImageList.Count(); ++i) {
        auto* label = new QLabel(&sheet);
        label->setPixmap(images.AppImageList.Image(i));
        label->setToolTip(TAppDataModule::ImageName(i));
        // Thirteen pictures to a row: picture 14 lands in row 1, column 1.
        grid->addWidget(label, i / 13, i % 13);
    }
    sheet.move(30, 30);
    ok = Save(sheet, folder + "/image-list" + suffix, 3) && ok;

    // The lines are in place before the plug-ins window is created, so it has them to show from
    // the start. Each holds five fields divided by bars, and the first field differs in all three.
    AddPluginStatusLine("1|Loaded OK.|Boiler.Panels.1|Boiler panels|{0E8A2C47-91D6-4C55-8F3B-7D21B64A9C10}");
    AddPluginStatusLine("2|Not loaded.|Boiler.Trends.1|Trend recorder|{0E8A2C47-91D6-4C55-8F3B-7D21B64A9C11}");
    AddPluginStatusLine("0|Access is denied.|Boiler.Gateway.1|Field gateway|{0E8A2C47-91D6-4C55-8F3B-7D21B64A9C12}");
    TKvPluginsForm plugins;
    plugins.show();
    plugins.ListBox->setCurrentRow(2);
    // Setting the current row from code is not a click, so the click handler is called by hand to
    // bring the window in line with the third plug-in, the one that was denied access.
    plugins.ListBoxClick();
    ok = Save(plugins, folder + "/plugins" + suffix) && ok;
    return ok ? 0 : 1;
}
