// Shows the panel designer in design and in debug mode over a small pump panel, the object dialog and
// the character dialog, and saves a picture of each: panels_windows_picture FOLDER [cs].
#include "support/FakeCommPort.h"
#include "automation/CKorvel.h"
#include "compiler/CompileResults.h"
#include "kvutils/KvMsgTable.h"
#include "panels/KvSemiGraphChars.h"
#include "panels/windows/TKvPanelForm.h"
#include "panels/windows/TKvPanelObjectForm.h"
#include "panels/windows/TKvSemiGraphCharSelection.h"
#include "panels/windows/TKvWhatWithPanelSelection.h"
#include "kvutils/controls/TKv16ColorSelector.h"
#include "platform/com/ClassObjects.h"
#include "platform/com/Com.h"
#include "platform/vcl/TApplication.h"
#include "plccomm/KvCommCollection.h"
#include "shell/windows/WindowPicture.h"
#include "support/CompilerTestHost.h"

#include <QAbstractButton>
#include <QApplication>
#include <QButtonGroup>
#include <QRadioButton>
#include <QMenu>
#include <QMouseEvent>
#include <QTimer>

#include <cstdlib>
#include <filesystem>

namespace {

// Builds a small panel in a real designer window and saves a picture of each state worth looking
// at. Text, DrawPumpPanel and Object fill the panel; main sets up the runtime the window needs,
// then takes the pictures in turn on one form. The order counts, because each step leaves the form
// in the state that the next one starts from: design, debug, a dragged block, then the dialogs. A
// failed picture does not stop the run but makes the exit code 1.
void Text(KvPanelData& panel, int line, int column, const std::string& text, std::uint32_t fg,
          std::uint32_t bg) {
    // One cell for each byte. The cast to an unsigned byte keeps the line-drawing codes above 127
    // from turning negative.
    for (std::size_t i = 0; i < text.size(); ++i)
        panel.SetCell(line, column + static_cast<int>(i), static_cast<std::uint8_t>(text[i]), fg, bg);
}

// A double frame around the panel's title, single frames around two groups.
void DrawPumpPanel(KvPanelData& panel) {
    // Corners lie on the given lines and columns, both inclusive. Between them go right - left - 1
    // horizontal characters: for columns 2 to 44 that is 41, which with two corners makes 43
    // cells.
    auto frame = [&](int top, int left, int bottom, int right, bool twin, std::uint32_t fg) {
        const char tl = twin ? SgDoubleDownRight : SgSingleDownRight,
                   tr = twin ? SgDoubleDownLeft : SgSingleDownLeft;
        const char bl = twin ? SgDoubleUpRight : SgSingleUpRight, br = twin ? SgDoubleUpLeft : SgSingleUpLeft;
        const char h = twin ? SgDoubleHorz : SgSingleHorz, v = twin ? SgDoubleVert : SgSingleVert;
        Text(panel, top, left,
             std::string(1, tl) + std::string(static_cast<std::size_t>(right - left - 1), h) + tr, fg, 0);
        Text(panel, bottom, left,
             std::string(1, bl) + std::string(static_cast<std::size_t>(right - left - 1), h) + br, fg, 0);
        for (int line = top + 1; line < bottom; ++line) {
            Text(panel, line, left, std::string(1, v), fg, 0);
            Text(panel, line, right, std::string(1, v), fg, 0);
        }
    };
    frame(1, 2, 3, 44, true, 0x00FFFF);
    Text(panel, 2, 4, "Pump station 1", 0xFFFFFF, 0);
    frame(5, 2, 10, 22, false, 0xC0C0C0);
    Text(panel, 6, 4, "Counter", 0x00FF00, 0);
    Text(panel, 8, 4, "Motor", 0x00FF00, 0);
    frame(5, 24, 10, 44, false, 0xC0C0C0);
    Text(panel, 6, 26, "Level", 0x00FF00, 0);
    Text(panel, 8, 26, "Valve", 0x00FF00, 0);
    // Twelve cells from column 2 end at column 13, which leaves column 14 free before the second
    // bar.
    Text(panel, 12, 2, std::string(12, SgFullBlock), 0x0000FF, 0);
    Text(panel, 12, 15, std::string(6, SgLowerHalf), 0xFF8000, 0);
}

TKvPanelObject* Object(KvPanelData& panel, const char* expression, int line, int column, int type) {
    auto o = std::make_unique<TKvPanelObject>();
    o->Expression = expression;
    o->ResolveType(false, nullptr);
    o->DisplayType = type;
    o->TextIn1 = "On";
    o->TextIn0 = "Off";
    o->TextIn1Foreg = 0x000000;
    o->TextIn1Backg = 0x00FF00;
    o->TextIn0Foreg = 0xFFFFFF;
    o->TextIn0Backg = 0x000080;
    o->Rect = {column - 1, line - 1, column - 1 + std::max(1, o->GetDisplayWidth()), line};
    return panel.AddObject(std::move(o));
}

} // namespace

// Returns 2 for wrong arguments, 1 when the setup or a picture fails, and 0 otherwise.
int main(int argc, char** argv) {
    QApplication app(argc, argv);
    TApplication application;
    const auto arguments = windowpicture::ReadArguments(argc, argv, "panels_windows_picture");
    if (!arguments)
        return 2;
    CoInitialize(nullptr);
    auto factory = platform::MakeComObject<CKorvelFactory>();
    DWORD cookie = 0;
    // Registered before the form exists, so that creating this class inside the process reaches
    // the factory here without a registry entry.
    CoRegisterClassObject(CLSID_KorvelApp, factory.Get(), CLSCTX_INPROC_SERVER, REGCLS_MULTIPLEUSE, &cookie);
    std::string abbreviation;
    // Loaded before any window is built, so the windows find their texts in the chosen language.
    LoadMessageTable(arguments->czech ? LANG_ID_CZECH : LANG_ID_ENGLISH, abbreviation);
    NewCompileResults();
    // A writable array and not a pointer to a literal, because mkdtemp puts the real name in place
    // of the X characters.
    char folder[] = "/tmp/korvel-panel-picture-XXXXXX";
    if (!mkdtemp(folder))
        return 1;
    TestCompiler compiler(NullCompiler::UseLib::Never);
    // The program declares CNT, which one of the panel objects names, so it has to be compiled
    // before the objects resolve their types.
    if (!compiler.CompileMainFile(folder, "#program T\n#REG WORD CNT\n#REG BYTE B0\nP 0\nE\n", 0, false))
        return 1;
    KvCommCollection registry;
    OnlineCommPort port;
    registry.SetPort(&port);
    registry.StdValid = true;
    // Save stands before "&& ok" in each line below, so a picture is still taken after an earlier
    // one has failed.
    bool ok = true;
    {
        // The inner block ends the form's life before the compile results are freed and the folder
        // is removed.
        TKvPanelForm form(nullptr, std::string(folder) + "/pumps.pnk");
        form.resize(1000, 360);
        form.move(30, 30);
        KvPanelData& panel = form.Panel();
        DrawPumpPanel(panel);
        TKvPanelObject* counter = Object(panel, "CNT", 6, 12, 7);
        TKvPanelObject* motor = Object(panel, "R10.2", 8, 12, TKvPanelObject::TwoStateType);
        TKvPanelObject* level = Object(panel, "RW4", 6, 33, 6);
        TKvPanelObject* valve = Object(panel, "R11.0", 8, 33, TKvPanelObject::TwoStateType);
        motor->Protected = true;
        form.SetCaret(6, 12);
        ok = windowpicture::Save(form, arguments->folder + "/panel-designer" + arguments->suffix) && ok;

        // Values are stored low byte first: 0x39, 0x30 is 0x3039, shown as 12345.
        counter->Value()[0] = 0x39;
        counter->Value()[1] = 0x30;
        // 0x04 has bit 2 set, the bit that R10.2 names, so the motor is on.
        motor->Value()[0] = 0x04;
        // 0xE8, 0x03 is 0x03E8, which is 1000.
        level->Value()[0] = 0xE8;
        level->Value()[1] = 0x03;
        // Bit 0 is clear, so the valve shows the other of the two states.
        valve->Value()[0] = 0x00;
        form.show();
        form.SetDebug(true);
        form.Perform(panelmsg::PassDone, 1, 0);
        ok = windowpicture::Save(form, arguments->folder + "/panel-designer-debug" + arguments->suffix) && ok;
        // Back to design mode, where blocks are edited.
        form.SetDebug(false);

        // A block dragged: the preview where it would land, then the menu after the drag.
        form.Block = {2, 5, 22, 10};
        QWidget* view = form.Editor->viewport();
        auto mouse = [&form, view](QEvent::Type type, int line, int column, Qt::MouseButtons buttons) {
            // Two pixels in from the corner, so the point lies inside the cell and not on its
            // border.
            const QPoint at = form.Editor->CellPoint(line, column) + QPoint(2, 2);
            // As Qt itself reports it, a move names no button of its own and tells only which ones
            // are held.
            QMouseEvent event(type, QPointF(at), QPointF(view->mapToGlobal(at)),
                              type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton, buttons,
                              Qt::NoModifier);
            QApplication::sendEvent(view, &event);
        };
        // The press falls inside the block, which makes the moves a drag of the block: 6 lines
        // down and 26 columns to the right in the end.
        mouse(QEvent::MouseButtonPress, 6, 4, Qt::LeftButton);
        mouse(QEvent::MouseMove, 8, 20, Qt::LeftButton);
        mouse(QEvent::MouseMove, 12, 30, Qt::LeftButton);
        // Taken before the release, while the preview is still on the view.
        ok = windowpicture::Save(form, arguments->folder + "/panel-block-drag" + arguments->suffix) && ok;
        mouse(QEvent::MouseButtonRelease, 12, 30, Qt::NoButton);
        ok = windowpicture::Save(*form.WhatAfterPopupMenu,
                                 arguments->folder + "/panel-after-drag-menu" + arguments->suffix) &&
             ok;
        form.WhatAfterPopupMenu->hide();
        // Ends the drag's block, so the next picture starts from a new selection.
        form.CancelBlock();

        // The block dialog over a block of the panel, double lines and a fill in colours of its own.
        form.Block = {2, 5, 22, 10};
        {
            TKvWhatWithPanelSelection blockDialog(&form);
            blockDialog.Init(form);
            // Clicked and not just checked, so the dialog's own handlers run as they do for a
            // user.
            blockDialog.HowPaintButtons->button(FrameDouble)->click();
            blockDialog.HowFill_Colors->click();
            blockDialog.FillBrushColorSel->SetSelectedColor(0x800000);
            blockDialog.DrawExample();
            blockDialog.move(60, 60);
            ok = windowpicture::Save(blockDialog,
                                     arguments->folder + "/panel-block-dialog" + arguments->suffix) &&
                 ok;
        }
        form.CancelBlock();

        // The find dialog with the background search, as Edit > Find shows it.
        QTimer::singleShot(300, [&ok, &arguments] {
            if (QWidget* modal = QApplication::activeModalWidget()) {
                ok = windowpicture::Save(*modal,
                                         arguments->folder + "/panel-find-dialog" + arguments->suffix) &&
                     ok;
                modal->close();
            }
        });
        // The block dialog's selection is gone; the caret is put on the counter again before the
        // search.
        form.SetCaret(6, 12);
        form.Perform(panelmsg::Find, 0, 0);

        TKvPanelObjectForm dialog(&form);
        dialog.SetObject(*motor, form.Editor->font());
        dialog.move(60, 60);
        ok =
            windowpicture::Save(dialog, arguments->folder + "/panel-object-dialog" + arguments->suffix) && ok;

        TKvSemiGraphCharSelection characters(&form);
        characters.SetChar(SgDoubleDownRight);
        // Red is in the low byte here too, so this is yellow on a dark blue background.
        characters.CharColor = 0x00FFFF;
        characters.BackgColor = 0x800000;
        characters.SetExampleFont(form.Editor->font());
        characters.ShowPlaceButton(true);
        characters.move(60, 60);
        ok = windowpicture::Save(characters,
                                 arguments->folder + "/panel-character-dialog" + arguments->suffix) &&
             ok;
    }
    // Matches NewCompileResults above and comes after the block, when no window uses the results
    // any more.
    FreeCompileResults();
    std::filesystem::remove_all(folder);
    return ok ? 0 : 1;
}
