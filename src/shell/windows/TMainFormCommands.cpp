/*
 * Turns a command table into the main window's actions, menus, tool bars and language menu, and
 * runs, enables and localises them while the environment lives. A triggered action either goes as
 * a message to the last active dockable window, or calls the current target set, whose default
 * implementation hands the work on to owners registered by kind. Two layers decide whether a
 * command is enabled: its own state, set by the update methods, and an action group per kind of
 * owner that is switched off while that owner is absent. Application idle, hint and focus-change
 * hooks drive the updates, and an event filter paints the two special menu-bar buttons. The
 * actions must exist before menus, bars, handlers and gates are built, because those steps find
 * them by name.
 */
#include "TMainFormCommands.h"

#include "KvEnvironmentStartup.h"

#include "KvIdeAccessors.h"
#include "TAppDataModule.h"
#include "TKvHelpViewer.h"
#include "TMainForm.h"
#include "TMainFormPluginUi.h"
#include "TxDockForm.h"

#include "automation/KvAppEnvironment.h"
#include "automation/KvFireFunctions.h"
#include "automation/windows/TKvPluginsForm.h"
#include "editor/windows/TxTextFileSynEdit.h"
#include "kvutils/KvBroadcast.h"
#include "kvutils/KvMessageBox.h"
#include "kvutils/KvMsgTable.h"
#include "kvutils/controls/TKvPanelWithCanvas.h"
#include "platform/com/TaskMemory.h"
#include "panels/KvPanelEditorDocument.h"
#include "platform/com/EOleSysError.h"
#include "platform/vcl/QtText.h"
#include "platform/vcl/TApplication.h"
#include "platform/vcl/TScreen.h"
#include "platform/vcl/WindowLayer.h"
#include "platform/win/KvAssert.h"
#include "platform/win/UserFolders.h"
#include "compiler/CompileResults.h"
#include "compiler/ProgSpaceClass.h"
#include "plccomm/TPlcClass.h"
#include "projects/KvProject.h"
#include "shell/KvFileDialogs.h"
#include "shell/KvLanguageChoice.h"
#include "shell/KvMainCommandTable.h"
#include "shell/KvStartSwitches.h"

#include <QActionGroup>
#include <QApplication>
#include <QDesktopServices>
#include <QEvent>
#include <QHBoxLayout>
#include <QKeySequence>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QPainter>
#include <QPrintDialog>
#include <QPrinter>
#include <QSplitter>
#include <QTabWidget>
#include <QToolBar>
#include <QToolButton>
#include <QToolTip>
#include <QUrl>

#include <algorithm>
#include <filesystem>

namespace {

// The builds are the main window's, the work of the editors' closed lists is theirs; the rest goes to
// the owner registered for it (SetCommandTargets), and the command rule keeps its commands disabled
// until one is.
class KvBuiltCommandTargets : public IKvMainCommandTargets {
public:
    // The reference is kept, not copied, so the object behind it must outlive this target set. The
    // main form passes itself here and also holds the command set that owns this object.
    explicit KvBuiltCommandTargets(IKvBuildCommands& builds) : m_Builds(builds) {}
    bool CompileOrBuild(bool rebuild, bool libraryBuild, bool closeWhenDone) override {
        return m_Builds.CompileOrBuild(rebuild, libraryBuild, closeWhenDone);
    }
    void SaveProjectAsLibrary(bool hadErrors, bool report) override { m_Builds.SaveProjectAsLibrary(hadErrors, report); }
    void DecompileProgram() override { m_Builds.DecompileProgram(); }
    // Index 0 starts the list, and callers count upwards until they get an empty name, so the
    // empty string serves as the end mark of the closed-file lists.
    std::string ClosedSourceFileName(int index) override { return TxTextFileSynEdit::GetClosedEditorFileName(index); }
    std::string ClosedPanelFileName(int index) override { return KvPanelEditorDocument::GetClosedEditorFileName(index); }
    // The leading :: is needed: without it the name would resolve to this very method and the call
    // would recurse without end.
    void ShowPluginsForm() override { ::ShowPluginsForm(); }

    // One slot per owner kind, indexed by the enum's numeric value. The pointers are borrowed;
    // null means that nobody serves the kind. An owner that goes away has to be cleared through
    // SetCommandTargets first, or its slot would dangle.
    std::array<IKvMainCommandTargets*, kCommandTargetCount> Owners{};
    IKvMainCommandTargets* Owner(KvCommandTarget kind) const { return Owners[static_cast<std::size_t>(kind)]; }

    // The project group and its projects.
    std::string GetNewProjectGroupName() override {
        // Methods with a result cannot use Forward, so they test the slot themselves and answer
        // with a neutral value. An empty name here makes NewProjectGroup stop without creating
        // anything.
        IKvMainCommandTargets* o = Owner(KvCommandTarget::ProjectGroup);
        return o ? o->GetNewProjectGroupName() : std::string();
    }
    void OpenProjectGroupFile(const std::string& file, bool createIfMissing, bool select) override {
        Forward(KvCommandTarget::ProjectGroup, [&](auto& o) { o.OpenProjectGroupFile(file, createIfMissing, select); });
    }
    void NewPlcProject() override { Forward(KvCommandTarget::ProjectGroup, [](auto& o) { o.NewPlcProject(); }); }
    void AddPlcProject(const std::string& file) override {
        Forward(KvCommandTarget::ProjectGroup, [&](auto& o) { o.AddPlcProject(file); });
    }
    void RemovePlcProject() override { Forward(KvCommandTarget::ProjectGroup, [](auto& o) { o.RemovePlcProject(); }); }
    void CloseCurrentPlc() override { Forward(KvCommandTarget::ProjectGroup, [](auto& o) { o.CloseCurrentPlc(); }); }
    void ShowProjectGroupList() override {
        Forward(KvCommandTarget::ProjectGroup, [](auto& o) { o.ShowProjectGroupList(); });
    }
    void CopyPlcProject() override { Forward(KvCommandTarget::ProjectGroup, [](auto& o) { o.CopyPlcProject(); }); }
    void ArchiveProjectGroup() override {
        Forward(KvCommandTarget::ProjectGroup, [](auto& o) { o.ArchiveProjectGroup(); });
    }
    void UnarchiveProjectGroup() override {
        Forward(KvCommandTarget::ProjectGroup, [](auto& o) { o.UnarchiveProjectGroup(); });
    }

    // Find in files and the back step.
    void RunFindInFiles(bool asOutput) override {
        Forward(KvCommandTarget::Searches, [&](auto& o) { o.RunFindInFiles(asOutput); });
    }
    void SearchBackStep() override { Forward(KvCommandTarget::Searches, [](auto& o) { o.SearchBackStep(); }); }

    // The controller's commands and dialogs.
    void PlcSendCode() override { Forward(KvCommandTarget::ControllerCommands, [](auto& o) { o.PlcSendCode(); }); }
    void PlcReceiveCode() override { Forward(KvCommandTarget::ControllerCommands, [](auto& o) { o.PlcReceiveCode(); }); }
    void LoadCodeFile() override { Forward(KvCommandTarget::ControllerCommands, [](auto& o) { o.LoadCodeFile(); }); }
    void SaveCodeFile() override { Forward(KvCommandTarget::ControllerCommands, [](auto& o) { o.SaveCodeFile(); }); }
    void PlcUpdateProgram() override {
        Forward(KvCommandTarget::ControllerCommands, [](auto& o) { o.PlcUpdateProgram(); });
    }
    void PlcHalt(bool ask) override { Forward(KvCommandTarget::ControllerCommands, [&](auto& o) { o.PlcHalt(ask); }); }
    void PlcRun() override { Forward(KvCommandTarget::ControllerCommands, [](auto& o) { o.PlcRun(); }); }
    void ToggleCommunication() override {
        Forward(KvCommandTarget::ControllerCommands, [](auto& o) { o.ToggleCommunication(); });
    }
    void PlcProgramEeprom() override {
        Forward(KvCommandTarget::ControllerCommands, [](auto& o) { o.PlcProgramEeprom(); });
    }
    void SetCommunicationPause(bool pause) override {
        Forward(KvCommandTarget::ControllerCommands, [&](auto& o) { o.SetCommunicationPause(pause); });
    }
    void ShowComparePrograms() override {
        Forward(KvCommandTarget::ControllerDialogs, [](auto& o) { o.ShowComparePrograms(); });
    }
    void ShowOnlineEdit() override { Forward(KvCommandTarget::ControllerDialogs, [](auto& o) { o.ShowOnlineEdit(); }); }
    void ShowProgramInformation() override {
        Forward(KvCommandTarget::ControllerDialogs, [](auto& o) { o.ShowProgramInformation(); });
    }
    void ShowPlcInformation(const std::string& page) override {
        Forward(KvCommandTarget::ControllerDialogs, [&](auto& o) { o.ShowPlcInformation(page); });
    }
    void ShowHWConfiguration() override {
        Forward(KvCommandTarget::ControllerDialogs, [](auto& o) { o.ShowHWConfiguration(); });
    }
    void GenerateModulesFile() override {
        Forward(KvCommandTarget::ControllerDialogs, [](auto& o) { o.GenerateModulesFile(); });
    }

    // The debugger.
    void ExecPauseDebugContext() override { Forward(KvCommandTarget::Debugger, [](auto& o) { o.ExecPauseDebugContext(); }); }
    // Breakpoint commands are forwarded to the Traps slot, while stepping and inspectors go to
    // Debugger. The two can therefore be served by different objects and are enabled independently
    // of each other.
    void ExecDebugAllTrapsOnOff(bool checked) override {
        Forward(KvCommandTarget::Traps, [&](auto& o) { o.ExecDebugAllTrapsOnOff(checked); });
    }
    void ExecDebugTrapOnOff() override { Forward(KvCommandTarget::Traps, [](auto& o) { o.ExecDebugTrapOnOff(); }); }
    void ExecDebugTrap() override { Forward(KvCommandTarget::Traps, [](auto& o) { o.ExecDebugTrap(); }); }
    void ExecDebugConditionalTrap() override {
        Forward(KvCommandTarget::Traps, [](auto& o) { o.ExecDebugConditionalTrap(); });
    }
    void ExecDebugDataTrap() override { Forward(KvCommandTarget::Traps, [](auto& o) { o.ExecDebugDataTrap(); }); }
    void ExecDebugStep() override { Forward(KvCommandTarget::Debugger, [](auto& o) { o.ExecDebugStep(); }); }
    void ExecDebugTraceMacro() override { Forward(KvCommandTarget::Debugger, [](auto& o) { o.ExecDebugTraceMacro(); }); }
    void ExecDebugGoUntilMacroEnd() override {
        Forward(KvCommandTarget::Debugger, [](auto& o) { o.ExecDebugGoUntilMacroEnd(); });
    }
    void ShowAllInspectors() override { Forward(KvCommandTarget::Debugger, [](auto& o) { o.ShowAllInspectors(); }); }
    std::vector<std::string> InspectorMenuItems() override {
        IKvMainCommandTargets* o = Owner(KvCommandTarget::Debugger);
        return o ? o->InspectorMenuItems() : std::vector<std::string>();
    }
    void RunInspectorMenuItem(int index) override {
        Forward(KvCommandTarget::Debugger, [&](auto& o) { o.RunInspectorMenuItem(index); });
    }
    std::vector<std::string> DebugContextBuildItems() override {
        IKvMainCommandTargets* o = Owner(KvCommandTarget::Debugger);
        return o ? o->DebugContextBuildItems() : std::vector<std::string>();
    }
    int DebugContextBuildItemImage(int index) override {
        IKvMainCommandTargets* o = Owner(KvCommandTarget::Debugger);
        // -1 stands for "no picture"; FillInspectorMenu sets an icon for values from 0 upwards.
        return o ? o->DebugContextBuildItemImage(index) : -1;
    }
    void RunDebugContextBuildItem(int index) override {
        Forward(KvCommandTarget::Debugger, [&](auto& o) { o.RunDebugContextBuildItem(index); });
    }

    // Panels and transfers.
    void OpenPanelWindow(const std::string& file) override {
        Forward(KvCommandTarget::Panels, [&](auto& o) { o.OpenPanelWindow(file); });
    }
    void ShowTransferManager() override {
        Forward(KvCommandTarget::TransferManager, [](auto& o) { o.ShowTransferManager(); });
    }

private:
    // Calls the work with the registered owner, or does nothing when the slot is null. The gates
    // normally keep such a command disabled, but an owner can vanish between two gate checks, so
    // the null test is what prevents a call through a null pointer then.
    template <class Work> void Forward(KvCommandTarget kind, Work&& work) {
        if (IKvMainCommandTargets* o = Owner(kind))
            work(*o);
    }
    IKvBuildCommands& m_Builds;
};

// The message of each routed command.
struct RoutedCommand {
    const char* name;
    UINT msg;
};
// Several actions may share one message, as Cut and CutAlt do, so the receiving window needs no
// knowledge of which one was used. A name listed here must also be in the command table, because
// ConnectHandlers uses the looked-up action without a null test.
constexpr RoutedCommand kRouted[] = {
    {"File_Save_Action", cmdmsg::Save},          {"File_SaveAs_Action", cmdmsg::SaveAs},
    {"Edit_Undo_Action", cmdmsg::Undo},          {"Edit_Redo_Action", cmdmsg::Redo},
    {"Edit_Cut_Action", cmdmsg::Cut},            {"Edit_CutAlt_Action", cmdmsg::Cut},
    {"Edit_Copy_Action", cmdmsg::Copy},          {"Edit_CopyAlt_Action", cmdmsg::Copy},
    {"Edit_Paste_Action", cmdmsg::Paste},        {"Edit_Delete_Action", cmdmsg::Delete},
    {"Edit_SelectAll_Action", cmdmsg::SelectAll}, {"Search_Find_Action", cmdmsg::Find},
    {"Search_Replace_Action", cmdmsg::Replace},  {"Search_SearchAgain_Action", cmdmsg::SearchAgain},
    {"Search_GoToLine_Action", cmdmsg::GoToLine},
};

// Pictures of the image list the tool buttons and menu items show.
struct CommandImage {
    const char* name;
    int image;
};
// Looked up by action name when MakeAction creates the action. Different commands may show the
// same picture, for example image 37 for the trap commands; a command without an entry simply has
// no icon. The numbers are positions in the image list, so reordering that list means editing this
// table.
constexpr CommandImage kImages[] = {
    {"File_NewSource_Action", 0},           {"File_Open_Action", 1},
    {"File_Save_Action", 2},                {"File_SaveAll_Action", 3},
    {"View_Close_Action", 4},               {"File_Print_Action", 5},
    {"Edit_Cut_Action", 6},                 {"Edit_Copy_Action", 7},
    {"Edit_Paste_Action", 8},               {"Edit_Undo_Action", 9},
    {"Edit_Redo_Action", 10},               {"Search_Find_Action", 11},
    {"Search_SearchAgain_Action", 12},      {"Search_Replace_Action", 13},
    {"Search_FindInFiles_Action", 14},      {"Search_GoToLine_Action", 15},
    {"Project_NewProject_Action", 16},      {"Project_OpenProject_Action", 17},
    {"Project_ClosePlc_Action", 19},        {"View_ProjectMgrAction", 20},
    {"View_OpenedFiles_Action", 22},        {"Program_CompileProject_Action", 23},
    {"Program_BuildProject_Action", 24},    {"File_SaveAsLibrary_Action", 25},
    {"Control_CommunicationConnect_Action", 27}, {"Control_CommunicationOn_Action", 27},
    {"Control_CommunicationOff_Action", 28}, {"Program_SendCode_Action", 29},
    {"Program_ReceiveCode_Action", 30},     {"Control_Run_Action", 31},
    {"Control_Halt_Action", 32},            {"Debug_PauseDebugContext_Action", 33},
    {"Debug_Step_Action", 34},              {"View_Pane_LeftPaneMode_Action", 35},
    {"Debug_Trap_Action", 37},              {"View_Watch_Action", 38},
    {"View_Memory_Action", 39},             {"View_Accumulator_Action", 40},
    {"View_ShowAllInspectors_Action", 42},  {"Debug_TraceMacro_Action", 43},
    {"Project_NewFileToPlc_Action", 45},    {"Project_AddFileToPlc_Action", 45},
    {"Project_RemoveFileFromPlc_Action", 46}, {"View_Symbols_Action", 50},
    {"File_NewPanel_Action", 57},           {"View_Pane_RightPaneMode_Action", 59},
    {"View_Pane_LeftPane_Action", 61},      {"View_Pane_RightPane_Action", 62},
    {"View_Pane_BottomPane_Action", 63},    {"View_Pane_MaximizeRestoreEditor_Action", 64},
    {"Project_PlcList_Action", 68},         {"Project_PlcFileList_Action", 68},
    {"Project_NewPlc_Action", 16},          {"Debug_BuildDebugContext_Action", 42},
    {"View_HidePouInspectors_Action", 44},  {"Debug_AllTrapsOnOff_Action", 37},
    {"Debug_ConditionalTrap_Action", 37},   {"Debug_TrapOnOff_Action", 37},
    {"Debug_GoUntilMacroEnd_Action", 34},   {"Tools_TransferManager_Action", 74},
    {"Control_GetPLCInfo_Action", 76},      {"View_Messages_Action", 80},
    {"Search_PreviousMessage_Action", 81},  {"Search_NextMessage_Action", 82},
    {"Help_Help_Action", 84},               {"Help_About_Action", 85},
    {"Control_SetPLCClock_Action", 89},     {"Program_OnlineEdit_Action", 92},
    {"Program_ComparePrograms_Action", 94}, {"Tools_Plugins_Action", 98},
    {"File_Exit_Action", 116},
};

// The tool bars' buttons; "|" is a separator.
struct BarContents {
    // A pointer to member lets the table name a tool bar without having a form at hand;
    // BuildToolBars resolves it against its own form with the .* operator.
    QToolBar* TMainForm::*bar;
    const char* visibility;
    std::initializer_list<const char*> commands;
};

QString Q(const std::string& text) { return platform::ToQString(text); }

// The hint's short part (before "|") is the tool tip, the long part (after it, or all) the status tip.
void SetHint(QAction* action, const std::string& hint) {
    const QString text = Q(hint);
    action->setProperty("hint", text);
    const qsizetype bar = text.indexOf('|');
    action->setToolTip(bar < 0 ? text : text.left(bar));
    action->setStatusTip(bar < 0 ? text : text.mid(bar + 1));
}

// Splits a comma-separated list into alternative shortcuts: "Ctrl+C, Ctrl+Ins" gives two
// sequences, each of which triggers the action. The comma is thus reserved as the separator, so
// neither a multi-stroke sequence nor the comma key itself can be written in the table. An empty
// string yields no shortcut.
QList<QKeySequence> KeysOf(const char* keys) {
    QList<QKeySequence> list;
    for (const QString& key : QString(keys).split(',', Qt::SkipEmptyParts))
        list.push_back(QKeySequence(key.trimmed()));
    return list;
}

// KvRect has exclusive right and bottom edges, whereas a QRect built from two points includes both
// corners, hence the -1. {0, 0, 16, 16} becomes the corners (0,0) and (15,15), which is 16 by 16
// pixels.
QRect ToQRect(const KvRect& r) { return QRect(QPoint(r.left, r.top), QPoint(r.right - 1, r.bottom - 1)); }

// A frame of a strip, its transparent colour replaced.
QImage FrameOf(const QImage& strip, int x, int width, const QColor& background) {
    QImage frame = strip.copy(x, 0, width, strip.height()).convertToFormat(QImage::Format_ARGB32);
    // The strip's top left pixel defines the transparent colour, so no drawing may touch that
    // pixel. The comparison is exact, which is why the strips are drawn without antialiasing:
    // blended edge pixels would not match and would leave a coloured fringe.
    const QRgb transparent = strip.pixel(0, 0);
    for (int y = 0; y < frame.height(); ++y)
        for (int i = 0; i < frame.width(); ++i)
            if (frame.pixel(i, y) == transparent)
                frame.setPixel(i, y, background.rgb());
    return frame;
}

// Five channel kinds in rows of six states: a lamp in the state's colour, dots for the kind.
QImage DrawStatusStrip() {
    constexpr QRgb kTransparent = 0xFFFF00FF;
    QImage strip(16 * kStatusFrames, 16, QImage::Format_ARGB32);
    strip.fill(kTransparent);
    const QColor states[kStatusStatesPerKind] = {QColor(128, 128, 128), QColor(0, 160, 0),  QColor(200, 0, 0),
                                                 QColor(230, 140, 0),   QColor(140, 60, 200), QColor(0, 90, 200)};
    QPainter p(&strip);
    p.setRenderHint(QPainter::Antialiasing, false);
    for (int frame = 0; frame < kStatusFrames; ++frame) {
        const int x = frame * 16;
        const int state = frame % kStatusStatesPerKind;
        const int kind = frame / kStatusStatesPerKind;
        p.setPen(QColor(40, 40, 40));
        p.setBrush(states[state]);
        p.drawEllipse(x + 3, 1, 10, 10);
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(255, 255, 255, 200));
        p.drawRect(x + 5, 3, 2, 2);
        p.setBrush(QColor(30, 30, 30));
        for (int dot = 0; dot <= kind; ++dot)
            p.drawRect(x + 3 + dot * 2, 13, 1, 2);
    }
    return strip;
}

// Online changes off (a grey pencil) and on (an amber flash).
QImage DrawOnlineChangesStrip() {
    constexpr QRgb kTransparent = 0xFFFF00FF;
    QImage strip(36, 16, QImage::Format_ARGB32);
    strip.fill(kTransparent);
    QPainter p(&strip);
    p.setPen(QColor(60, 60, 60));
    p.setBrush(QColor(150, 150, 150));
    const QPoint pencil[] = {{4, 12}, {12, 3}, {14, 5}, {6, 14}, {3, 15}};
    p.drawPolygon(pencil, 5);
    p.setBrush(QColor(240, 160, 0));
    const QPoint flash[] = {{30, 1}, {23, 9}, {27, 9}, {24, 15}, {32, 6}, {28, 6}};
    p.drawPolygon(flash, 6);
    return strip;
}

// The menu bar places its corner items by their size hint, which a tool button takes from its icon
// size: the icon size is chosen so that the hint is the item's width.
void FitToolButton(QToolButton* button, int width) {
    button->setIconSize(QSize(width, 16));
    const int extra = button->sizeHint().width() - width;
    button->setIconSize(QSize(std::max(1, width - extra), 16));
    button->setFixedWidth(width);
}

} // namespace

// The order of the steps matters. The actions come first, since the later steps find them by name;
// the handlers are connected before the gates are closed for the first time, so alias items see
// the resulting changes of their targets. Localize needs the finished menus, and
// EnableProjectActions comes last to set the states for the current project. The target pointer
// starts at the built-in set, because filling the inspector menu already asks it for items.
TMainFormCommands::TMainFormCommands(TMainForm& form)
    : m_Form(form), m_OwnTargets(std::make_unique<KvBuiltCommandTargets>(form)),
      m_pTargets(m_OwnTargets.get()) {
    setObjectName("MainFormCommands");
    for (const KvCommandDef& def : MainCommandTable())
        MakeAction(def);
    // The form's own about action is the table's.
    delete m_Form.Help_About_Action;
    // From here on the form's pointer refers to the table's action, so code reading
    // Help_About_Action gets the one that carries the handler, texts and icon. The old action
    // leaves the menus it was in when it is deleted.
    m_Form.Help_About_Action = Action("Help_About_Action");
    // setChecked emits toggled but not triggered, so marking the item here does not send a pause
    // command to the controller.
    Action("PlcStatus_LM_CommPause")->setChecked(true);
    BuildMenus();
    BuildToolBars();
    BuildLanguageMenu();
    ConnectHandlers();
    GateCommands();

    auto* hintRow = new QHBoxLayout(m_Form.HintPanel);
    hintRow->setContentsMargins(4, 0, 4, 0);
    m_pHintLabel = new QLabel(m_Form.HintPanel);
    m_pHintLabel->setObjectName("HintLine");
    hintRow->addWidget(m_pHintLabel);

    // The two owner-drawn items of the menu bar.
    m_Form.PlcStatusMnu->installEventFilter(this);
    // Without the hover attribute Qt delivers no HoverEnter and HoverLeave events to the button,
    // and the event filter relies on both to show and hide the status hint.
    m_Form.PlcStatusMnu->setAttribute(Qt::WA_Hover);
    // The width is derived from single frames, so each strip's width is divided by its number of
    // frames. This also draws both strips for the first time; later calls reuse them.
    const int width = StatusItemWidth(OnlineChangesStrip().width() / kOnlineChangesFrames,
                                      StatusStrip().width() / kStatusFrames);
    FitToolButton(m_Form.PlcStatusMnu, width);
    m_Form.PrjMngrMnu->installEventFilter(this);
    m_Form.PrjMngrMnu->setAttribute(Qt::WA_Hover);
    // The button is a square as high as the menu bar but at least 16 pixels, the height
    // FitToolButton gives the icon.
    const int side = std::max(16, m_Form.MainMenu->sizeHint().height());
    FitToolButton(m_Form.PrjMngrMnu, side);
    m_Form.PrjMngrMnu->setFixedHeight(side);
    connect(m_Form.PrjMngrMnu, &QToolButton::clicked, Action("View_ProjectMgrAction"), &QAction::trigger);
    m_Form.PlcStatusMnu->setFixedHeight(side);

    // The cool bar's rows follow the window's width.
    m_Form.installEventFilter(this);

    if (TApplication* application = Application()) {
        // The former handler is kept and runs before this one, so several parts can share the
        // single idle hook; the hint hook works the same way. The destructor puts the saved
        // handlers back, which means that hooks set later must be removed before this object goes,
        // or they are dropped with it.
        m_PreviousIdle = application->OnIdle;
        application->OnIdle = [this](bool& done) {
            if (m_PreviousIdle)
                m_PreviousIdle(done);
            ApplicationIdle();
        };
        m_PreviousHint = application->OnHint;
        application->OnHint = [this] {
            if (m_PreviousHint)
                m_PreviousHint();
            ApplicationHint();
        };
    }
    // This hook is not chained: setting it replaces whatever was there, and the destructor resets
    // it to null.
    Screen()->OnActiveControlChange = [this] { ScreenActiveControlChange(); };
    Localize();
    EnableProjectActions();
}

// The hooks capture this object, so they must be taken back before it is gone; otherwise the next
// idle, hint or focus change would call into freed memory.
TMainFormCommands::~TMainFormCommands() {
    if (TApplication* application = Application()) {
        application->OnIdle = m_PreviousIdle;
        application->OnHint = m_PreviousHint;
    }
    Screen()->OnActiveControlChange = nullptr;
    QToolTip::hideText();
}

// Replaces the whole target set; null returns to the built-in one. The gates are recomputed at
// once, because a foreign set counts as serving all the forwarded kinds, even those whose slot in
// the built-in set is empty. The caller keeps ownership of the set.
void TMainFormCommands::SetTargets(IKvMainCommandTargets* targets) {
    m_pTargets = targets ? targets : m_OwnTargets.get();
    UpdateCommandTargets();
}

// Registers or, with null, removes the owner of one kind. The cast is valid because the
// constructor creates m_OwnTargets as exactly this class. The slot is stored even while a foreign
// set is active and takes effect once SetTargets(nullptr) brings the built-in set back.
void TMainFormCommands::SetCommandTargets(KvCommandTarget kind, IKvMainCommandTargets* targets) {
    static_cast<KvBuiltCommandTargets&>(*m_OwnTargets).Owners[static_cast<std::size_t>(kind)] = targets;
    UpdateCommandTargets();
}

void TMainFormCommands::SetProjectTargets(IKvMainCommandTargets* projects) {
    SetCommandTargets(KvCommandTarget::ProjectGroup, projects);
}

void TMainFormCommands::SetSearchTargets(IKvMainCommandTargets* searches) {
    SetCommandTargets(KvCommandTarget::Searches, searches);
}

// ---- The command rule

bool TMainFormCommands::HasCommandTarget(KvCommandTarget kind) const {
    const KvIdeWindows& windows = IdeWindows();
    auto hasNode = [this](const char* name) {
        ITarnProjectManager* manager = m_Form.PrjMngr();
        if (!manager)
            return false;
        // SearchNodeName takes a writable char pointer, hence the copy of the literal.
        std::string copy = name;
        ULONG node = 0;
        // Both the success code and a nonzero node are required. A failing call counts as "not
        // there" instead of raising an exception, which suits a query that runs from the idle
        // loop.
        return manager->SearchNodeName(copy.data(), &node) == S_OK && node != 0;
    };
    using T = KvCommandTarget;
    switch (kind) {
    case T::MainWindow: return true;
    case T::NotBuilt: return false;
    case T::ProjectGroup:
    case T::Searches:
    case T::ControllerCommands:
    case T::ControllerDialogs:
    case T::Debugger:
    case T::Traps:
    case T::Panels:
    case T::TransferManager:
        // Targets set as a whole serve every command themselves.
        return m_pTargets != m_OwnTargets.get() ||
               static_cast<const KvBuiltCommandTargets&>(*m_OwnTargets).Owner(kind) != nullptr;
    case T::DebugOwner: return m_Form.Owners().debug != nullptr;
    case T::ConnectionPage: return hasNode("PlcType");
    case T::ProgramModulesPage: return hasNode("PlcCommonPrjPlugins");
    case T::ProjectManagerWindow: return windows.prjMngr != nullptr;
    case T::ProjectFilesWindow: return windows.projectFiles != nullptr;
    case T::ProjectsWindow: return windows.projects != nullptr;
    case T::WatchWindow: return windows.watch2 != nullptr;
    case T::MemoryWindows: return windows.firstMemory != nullptr || windows.currentMemory != nullptr;
    case T::AccumulatorWindow: return windows.plc != nullptr;
    case T::SymbolsWindow: return windows.symbols != nullptr;
    case T::BreakpointsWindow: return windows.breakpoints != nullptr;
    case T::EvaluateWindow: return windows.evaluate != nullptr;
    case T::IecPartsWindow: return windows.iecParts != nullptr;
    case T::CommMonitorWindow: return GetCommunScanner() != nullptr;
    case T::SymbMngrWindow: return windows.symbMngr != nullptr;
    case T::ControllerDocumentation: {
        // The overload with an error code makes a missing or unreadable path answer false; the
        // other overload could throw out of the idle handler.
        std::error_code ignored;
        return std::filesystem::is_regular_file(ControllerDocumentationFile(platform::GetProgramFolder()), ignored);
    }
    }
    return false;
}

// Brings each gate in line with its owner's presence. Restarting the timer first means that a
// check caused by an opening menu also postpones the next periodic one. Kinds without a group are
// passed over, among them MainWindow, whose commands are not gated.
void TMainFormCommands::UpdateCommandTargets() {
    m_TargetsChecked.start();
    for (int kind = 0; kind < kCommandTargetCount; ++kind)
        if (QActionGroup* gate = m_TargetGates[static_cast<std::size_t>(kind)]) {
            const bool present = HasCommandTarget(static_cast<KvCommandTarget>(kind));
            // Comparing first avoids switching the group, and with it all its actions and their
            // change signals, when nothing has changed.
            if (gate->isEnabled() != present)
                gate->setEnabled(present);
        }
}

// Puts each command that depends on an owner into the action group of its kind. An action is
// enabled when both its own state and its group allow it, so SetEnabled can be called at any time
// without regard to the gate.
void TMainFormCommands::GateCommands() {
    for (const KvCommandDef& def : MainCommandTable()) {
        const std::optional<KvCommandTarget> target = CommandTarget(def.name);
        // Catches a command added to the table without an entry in the command rule; the next line
        // dereferences the optional and needs a value.
        KV_ASSERT(target.has_value(), "every command has its owner in the command rule");
        if (*target == KvCommandTarget::MainWindow)
            continue;
        // A group keeps each command's asked state while it disables them all, and gives it back.
        QActionGroup*& gate = m_TargetGates[static_cast<std::size_t>(*target)];
        if (!gate) {
            gate = new QActionGroup(this);
            // Action groups are exclusive by default, which would make the checkable commands of
            // one kind behave like radio buttons.
            gate->setExclusionPolicy(QActionGroup::ExclusionPolicy::None);
        }
        gate->addAction(Action(def.name));
    }
    // Refreshing when a menu opens makes the items right at the moment the user sees them, even if
    // the periodic check is not yet due.
    for (QMenu* menu : {m_Form.FileMenu, m_Form.EditMenu, m_Form.SearchMenu, m_Form.ViewMenu, m_Form.ProjectMenu,
                        m_Form.ProgramMenu, m_Form.ControlMenu, m_Form.DebugMenu, m_Form.ToolsMenu, m_Form.HelpMenu,
                        m_Form.PlcStatusMenu})
        connect(menu, &QMenu::aboutToShow, this, &TMainFormCommands::UpdateCommandTargets);
    UpdateCommandTargets();
}


// Returns null for an unknown name. On, AddItems and SetEnabled tolerate that, but many callers
// dereference the result directly, so renaming a command in the table means changing the literals
// in this file as well.
QAction* TMainFormCommands::Action(std::string_view name) const {
    const auto it = m_Actions.find(name);
    return it == m_Actions.end() ? nullptr : it->second;
}

QMenu* TMainFormCommands::Menu(std::string_view name) const {
    const auto it = m_Menus.find(name);
    return it == m_Menus.end() ? nullptr : it->second;
}

// Maps a visibility action to the bar it shows or hides; null for any other action. The entries
// are made in BuildToolBars.
QToolBar* TMainFormCommands::ToolBarOf(QAction* visibilityAction) const {
    const auto it = m_ToolBarOfAction.find(visibilityAction);
    return it == m_ToolBarOfAction.end() ? nullptr : it->second;
}

// Creates one action from its table row. The form is the parent and therefore the owner; the map
// holds plain pointers and keeps the first action if a name were to occur twice.
QAction* TMainFormCommands::MakeAction(const KvCommandDef& def) {
    auto* action = new QAction(&m_Form);
    action->setObjectName(def.name);
    if (def.designed)
        action->setText(def.designed);
    // An alias gets no keys of its own. If two actions of one window carried the same shortcut, Qt
    // would report it as ambiguous and trigger neither of them.
    if (!(def.flags & kvcmd::Alias)) {
        action->setShortcuts(KeysOf(def.keys));
        action->setShortcutContext(Qt::WindowShortcut);
    }
    action->setCheckable((def.flags & kvcmd::Checkable) != 0);
    action->setEnabled(!(def.flags & kvcmd::Off));
    action->setVisible(!(def.flags & kvcmd::Hidden));
    // Without the application's data module the commands still work, just without pictures.
    if (m_Form.AppData())
        for (const CommandImage& image : kImages)
            if (std::string_view(image.name) == def.name)
                action->setIcon(m_Form.AppData()->AppImageList.Icon(image.image));
    // The keys work wherever the focus is in the main window, also for commands in no menu.
    m_Form.addAction(action);
    m_Actions.emplace(def.name, action);
    return action;
}

// The parent menu owns the new submenu. No caption is given here: the name goes into the map so
// that Localize can find the menu and set its title.
QMenu* TMainFormCommands::NewSubmenu(const char* name, QMenu* parent) {
    auto* menu = new QMenu(parent);
    menu->setObjectName(name);
    parent->addMenu(menu);
    m_Menus.emplace(name, menu);
    return menu;
}

// Adds existing actions in the given order, with "|" as a separator. The same action may be placed
// in several menus and shares its text, state and handler among them. A name that is not in the
// table is silently left out.
void TMainFormCommands::AddItems(QMenu* menu, std::initializer_list<const char*> names) {
    for (const char* name : names) {
        if (std::string_view(name) == "|")
            menu->addSeparator();
        else if (QAction* action = Action(name))
            menu->addAction(action);
    }
}

// The order of the calls is the order of the items on screen, which is why submenus are created
// between two AddItems calls. The form made the top-level menus beforehand; here they are
// registered by name for Localize and then filled.
void TMainFormCommands::BuildMenus() {
    TMainForm& f = m_Form;
    for (auto [name, menu] : {std::pair{"FileMenu", f.FileMenu}, {"EditMenu", f.EditMenu},
                              {"SearchMenu", f.SearchMenu}, {"ViewMenu", f.ViewMenu},
                              {"ProjectMenu", f.ProjectMenu}, {"ProgramMenu", f.ProgramMenu},
                              {"ControlMenu", f.ControlMenu}, {"DebugMenu", f.DebugMenu},
                              {"ToolsMenu", f.ToolsMenu}, {"HelpMenu", f.HelpMenu}})
        m_Menus.emplace(name, menu);

    QMenu* fileNew = NewSubmenu("File_New", f.FileMenu);
    AddItems(fileNew, {"File_NewSource_Action", "File_New_Project", "File_New_Plc", "File_NewPanel_Action"});
    AddItems(f.FileMenu, {"File_Open_Action", "File_OpenProject"});
    QMenu* reopen = NewSubmenu("File_Reopen", f.FileMenu);
    // Disabled until a closed file is known. A disabled submenu cannot be opened and so could not
    // fill itself, which is why the File menu's aboutToShow, connected below, does the filling.
    reopen->menuAction()->setEnabled(false);
    AddItems(f.FileMenu, {"|", "File_ArchivePrjojectGroup_Action", "File_UnarchivePrjojectGroup_Action",
                          "File_CopyProject_Action", "File_SaveAsLibrary_Action", "|", "File_Save_Action",
                          "File_SaveAs_Action", "File_SaveAll_Action", "View_Close_Action", "File_CloseAll_Action",
                          "|", "File_Print_Action", "|", "File_Exit_Action"});
    connect(f.FileMenu, &QMenu::aboutToShow, this, &TMainFormCommands::FilesPopupMenuPopup);

    AddItems(f.EditMenu, {"Edit_Undo_Action", "Edit_Redo_Action", "|", "Edit_Cut_Action", "Edit_Copy_Action",
                          "Edit_Paste_Action", "Edit_Delete_Action", "|", "Edit_SelectAll_Action"});
    AddItems(f.SearchMenu, {"Search_Find_Action", "Search_Replace_Action", "Search_SearchAgain_Action",
                            "Search_GoToLine_Action", "|", "Search_FindInFiles_Action", "Search_FindAsOutput_Action",
                            "|", "Search_BackStep_Action", "Search_PreviousMessage_Action",
                            "Search_NextMessage_Action", "Search_SymbolDefinition_Action"});

    AddItems(f.ViewMenu, {"View_ProjectMgrAction", "|", "View_Messages_Action", "View_Watch_Action",
                          "View_Memory_Action", "View_Accumulator_Action", "View_Symbols_Action"});
    QMenu* inspectors = NewSubmenu("View_Inspectors", f.ViewMenu);
    AddItems(f.ViewMenu, {"View_BreakpointList_Action"});
    QMenu* others = NewSubmenu("View_OtherWindows", f.ViewMenu);
    AddItems(others, {"View_Messages1_Action", "View_Messages2_Action", "View_Memory1_Action", "View_Memory2_Action"});
    AddItems(f.ViewMenu, {"|", "View_ProjectFiles", "View_Projects_Action", "View_RelatedFiles",
                          "View_OpenWindows_Action", "View_OpenedFiles_Action", "Project_PlcFileList_Action", "|"});
    QMenu* numbers = NewSubmenu("View_WindowNumber", f.ViewMenu);
    // The nine items must stay the first entries of this submenu in number order, because the View
    // menu's handler finds the item of window n at position n - 1. Adding them to the form as well
    // makes Alt+1 to Alt+9 work while the menu is closed.
    for (int number = 1; number <= 9; ++number) {
        QAction* item = numbers->addAction(QString("&%1").arg(number));
        item->setObjectName(QString("View_WindowNumber%1").arg(number));
        item->setCheckable(true);
        item->setShortcut(QKeySequence(QString("Alt+%1").arg(number)));
        item->setShortcutContext(Qt::WindowShortcut);
        m_Form.addAction(item);
        connect(item, &QAction::triggered, this, [this, number] { ShowNumberedWindow(number); });
    }
    AddItems(f.ViewMenu, {"View_NextEditor_Action", "View_PrevEditor_Action", "|"});
    QMenu* panes = NewSubmenu("View_Panes", f.ViewMenu);
    AddItems(panes, {"View_Pane_MaximizeRestoreEditor_Action", "View_Pane_LeftPane_Action", "View_Pane_BottomPane_Action",
                     "View_Pane_RightPane_Action", "View_Pane_LeftPaneMode_Action", "View_Pane_RightPaneMode_Action"});
    QMenu* bars = NewSubmenu("View_ToolBars_Action", f.ViewMenu);
    bars->setTitle("Toolbars");
    const std::initializer_list<const char*> barItems = {
        "ToolBarVisibility_Files_Action",    "ToolBarVisibility_Project_Action",   "ToolBarVisibility_Debug_Action",
        "ToolBarVisibility_DebugContext_Action", "ToolBarVisibility_DockPanes_Action", "ToolBarVisibility_Windows_Action",
        "|", "ToolBarVisibility_Normalize_Action"};
    AddItems(bars, barItems);
    AddItems(f.CoolBarPopupMenu, barItems);
    AddItems(f.ViewMenu, {"|", "View_Close_Action"});
    // Rebuilt on opening, as inspectors and window numbers change in between. A number is checked
    // when some window holds it, which also corrects the mark that a click on the checkable item
    // has toggled.
    connect(f.ViewMenu, &QMenu::aboutToShow, this, [this, numbers] {
        FillInspectorMenu(Menu("View_Inspectors"), false);
        for (int number = 1; number <= 9; ++number)
            numbers->actions()[number - 1]->setChecked(WindowNumbers().GetWindowWithNumber(number) != nullptr);
    });
    // The check marks are read from the bars' real visibility just before a menu shows, so they
    // are right no matter how a bar was shown or hidden. The bars themselves are mapped later, in
    // BuildToolBars, but the lambda does not run before a menu opens.
    auto checkBars = [this] {
        for (auto& [action, bar] : m_ToolBarOfAction)
            action->setChecked(bar->isVisible());
    };
    connect(bars, &QMenu::aboutToShow, this, checkBars);
    connect(f.CoolBarPopupMenu, &QMenu::aboutToShow, this, checkBars);

    AddItems(f.ProjectMenu, {"View_ProjectMgrAction", "|", "Project_MainFile_Action", "|", "Project_NewProject_Action",
                             "Project_OpenProject_Action", "Project_PlcList_Action", "|", "Project_NewPlc_Action",
                             "Project_AddPlc_Action", "Project_RemovePlc_Action", "Project_ClosePlc_Action",
                             "Project_CopyProject_Action", "|", "Project_PlcFileList_Action",
                             "Project_NewFileToPlc_Action", "Project_AddFileToPlc_Action",
                             "Project_RemoveFileFromPlc_Action", "|", "Project_CompileProject",
                             "Project_PrintProject_Action"});
    AddItems(f.ProgramMenu, {"Program_CompileProject_Action", "Program_BuildProject_Action", "Program_Decompile_Action",
                             "|", "Program_SendCode_Action", "Program_ReceiveCode_Action", "Program_LoadCode_Action",
                             "Program_SaveCode_Action", "Program_UpdatePLCProgram_Action",
                             "Program_ComparePrograms_Action", "|", "Program_OnlineEdit_Action",
                             "Program_GetProgramInfo_Action"});
    AddItems(f.ControlMenu, {"Control_Halt_Action", "Control_Run_Action", "|", "Control_CommunicationConnect_Action",
                             "Control_CommunicationOn_Action", "Control_CommunicationOff_Action", "|",
                             "Control_GetPLCInfo_Action", "Control_GetPLCErrors_Action",
                             "Control_AdditionalPlcInfos_Action", "Control_SetPLCClock_Action",
                             "Control_GetDriverInfo_Action", "|", "Control_GetHWConfiguration_Action",
                             "Control_GenerateModulesFile_Action", "Control_ProgramEEPROM_Action",
                             "Control_HangUpModem_Action"});
    AddItems(f.PlcStatusMenu, {"Control_CommunicationConnect_Action", "Control_CommunicationOn_Action",
                               "Control_CommunicationOff_Action", "|", "Control_Run_Action", "Control_Halt_Action",
                               "|", "PlcStatus_LM_CommPause", "PlcStatus_LM_OnlineCHanges_On",
                               "PlcStatus_LM_OnlineCHanges_Off"});
    AddItems(f.DebugMenu, {"Debug_EvaluateModify_Action", "|", "Debug_BuildDebugContext_Action",
                           "Debug_KillDebugContext_Action", "Debug_PauseDebugContext_Action",
                           "View_HidePouInspectors_Action"});
    // The same submenu object hangs in both the View and the Debug menu. Either parent refills it
    // on opening, hence the second connection below.
    f.DebugMenu->addMenu(inspectors);
    AddItems(f.DebugMenu, {"|", "Debug_AllTrapsOnOff_Action", "Debug_TrapOnOff_Action", "Debug_Trap_Action",
                           "Debug_ConditionalTrap_Action", "Debug_DataTrap_Action", "|", "Debug_Step_Action",
                           "Debug_TraceMacro_Action", "Debug_GoUntilMacroEnd_Action", "|", "Debug_AddWatch_Action",
                           "Debug_TransferCircuit_Action"});
    connect(f.DebugMenu, &QMenu::aboutToShow, this, [this] { FillInspectorMenu(Menu("View_Inspectors"), false); });

    // The Tools menu: the transfer list (made by the form) stays where the form put it.
    f.ToolsMenu->removeAction(f.Tools_Transfers->menuAction());
    AddItems(f.ToolsMenu, {"Tools_ProgModulesInfo_Action", "Tools_Plugins_Action"});
    NewSubmenu("Tools_LanguageSelection", f.ToolsMenu);
    AddItems(f.ToolsMenu, {"|", "Tools_TransferManager_Action"});
    f.ToolsMenu->addMenu(f.Tools_Transfers);
    m_Menus.emplace("Tools_Transfers", f.Tools_Transfers);
    AddItems(f.ToolsMenu, {"|", "Tools_CommScanner_Action", "Tools_TestSymbMngr_Action", "Tools_ShowIECPartList_Action"});
    connect(f.ToolsMenu, &QMenu::aboutToShow, this,
            [this] { m_Form.Tools_Transfers->menuAction()->setEnabled(!m_Form.Tools_Transfers->isEmpty()); });

    f.HelpMenu->removeAction(f.Help_About_Action);
    AddItems(f.HelpMenu, {"Help_Help_Action", "Help_OrdanixDoc_Action", "|", "Help_About_Action"});

    connect(f.PrevOpenedFilesPopupMenu, &QMenu::aboutToShow, this, &TMainFormCommands::PrevOpenedFilesPopupMenuPopup);
    connect(f.AvailablePlcsPopupMenu, &QMenu::aboutToShow, this, &TMainFormCommands::AvailablePlcsPopupMenuPopup);
    connect(f.DebugContextShowInspectorsPopupMenu, &QMenu::aboutToShow, this,
            [this] { FillInspectorMenu(m_Form.DebugContextShowInspectorsPopupMenu, false); });
    connect(f.DebugContextBuildPopupMenu, &QMenu::aboutToShow, this,
            [this] { FillInspectorMenu(m_Form.DebugContextBuildPopupMenu, true); });

    FillInspectorMenu(inspectors, false);

    // The switches that show the developer commands.
    const bool comMon = HasCmdLineSwitch("UseComMon");
    const bool symbMngr = HasCmdLineSwitch("UseTestSymbMngr");
    Action("Tools_CommScanner_Action")->setVisible(comMon);
    Action("Tools_TestSymbMngr_Action")->setVisible(symbMngr);
    Action("Tools_ShowIECPartList_Action")->setVisible(symbMngr);
}

// Fills the form's six tool bars from a local table, ties each to its visibility action and
// attaches the drop-down menus. It runs after the actions exist, since the names are looked up
// without a null test.
void TMainFormCommands::BuildToolBars() {
    const BarContents bars[] = {
        {&TMainForm::FilesToolBar, "ToolBarVisibility_Files_Action",
         {"File_Open_Action", "File_Save_Action", "File_SaveAll_Action", "Project_OpenProject_Action"}},
        {&TMainForm::DebugToolBar, "ToolBarVisibility_Debug_Action",
         {"Program_CompileProject_Action", "Control_Run_Action", "Control_Halt_Action", "|",
          "Debug_AllTrapsOnOff_Action", "Debug_Trap_Action", "Debug_ConditionalTrap_Action", "Debug_TrapOnOff_Action",
          "|", "Debug_TraceMacro_Action", "Debug_Step_Action", "Debug_GoUntilMacroEnd_Action"}},
        {&TMainForm::DockPanesToolBar, "ToolBarVisibility_DockPanes_Action",
         {"View_Pane_MaximizeRestoreEditor_Action", "View_Pane_LeftPane_Action", "View_Pane_BottomPane_Action",
          "View_Pane_RightPane_Action", "View_Pane_LeftPaneMode_Action", "View_Pane_RightPaneMode_Action"}},
        {&TMainForm::ProjectToolBar, "ToolBarVisibility_Project_Action",
         {"Project_PlcList_Action", "Project_NewPlc_Action", "Project_NewFileToPlc_Action",
          "Project_AddFileToPlc_Action", "Project_RemoveFileFromPlc_Action"}},
        {&TMainForm::WindowsToolBar, "ToolBarVisibility_Windows_Action",
         {"Project_PlcFileList_Action", "View_OpenedFiles_Action"}},
        {&TMainForm::DebugContextToolBar, "ToolBarVisibility_DebugContext_Action",
         {"Debug_BuildDebugContext_Action", "View_HidePouInspectors_Action", "View_ShowAllInspectors_Action"}},
    };
    for (const BarContents& contents : bars) {
        QToolBar* bar = m_Form.*contents.bar;
        bar->setIconSize(QSize(16, 16));
        for (const char* name : contents.commands) {
            if (std::string_view(name) == "|")
                bar->addSeparator();
            else
                bar->addAction(Action(name));
        }
        bar->setVisible(true);
        // Qt lists a bar's toggle action in the main window's own context menu. Using it would
        // hide a bar without recomputing the rows, so it is hidden and ToggleToolBar does the job.
        bar->toggleViewAction()->setVisible(false);
        m_ToolBarOfAction[Action(contents.visibility)] = bar;
        connect(Action(contents.visibility), &QAction::triggered, this, [this, bar] { ToggleToolBar(bar); });
    }
    // The buttons with a drop-down menu.
    auto dropDown = [](QToolBar* bar, QAction* action, QMenu* menu, QToolButton::ToolButtonPopupMode mode) {
        // A bar creates the button when the action is added to it, so this must follow the loop
        // above. With MenuButtonPopup a click on the button still runs the action, and the small
        // arrow opens the menu.
        if (auto* button = qobject_cast<QToolButton*>(bar->widgetForAction(action))) {
            button->setMenu(menu);
            button->setPopupMode(mode);
        }
    };
    dropDown(m_Form.DebugContextToolBar, Action("Debug_BuildDebugContext_Action"), m_Form.DebugContextBuildPopupMenu,
             QToolButton::MenuButtonPopup);
    dropDown(m_Form.DebugContextToolBar, Action("View_ShowAllInspectors_Action"),
             m_Form.DebugContextShowInspectorsPopupMenu, QToolButton::MenuButtonPopup);
    dropDown(m_Form.FilesToolBar, Action("File_Open_Action"), m_Form.PrevOpenedFilesPopupMenu,
             QToolButton::MenuButtonPopup);
    dropDown(m_Form.FilesToolBar, Action("Project_OpenProject_Action"), m_Form.AvailablePlcsPopupMenu,
             QToolButton::MenuButtonPopup);
    // Only recomputes the rows for the present width; it neither shows nor hides a bar.
    connect(Action("ToolBarVisibility_Normalize_Action"), &QAction::triggered, this,
            [this] { CoolBarResize(m_Form.width()); });
}

// One checkable item per table row. The object name set here is what LanguageMenuPopup later
// compares to find the item of the current language, so the two must use the same field.
void TMainFormCommands::BuildLanguageMenu() {
    QMenu* menu = Menu("Tools_LanguageSelection");
    for (const KvLanguageItem& language : LanguageItemTable()) {
        QAction* item = menu->addAction(language.caption);
        item->setObjectName(language.name);
        item->setCheckable(true);
        item->setVisible(language.visible);
        const LANGID id = language.id;
        connect(item, &QAction::triggered, this, [this, id] { SelectLanguage(id); });
    }
    connect(menu, &QMenu::aboutToShow, this, &TMainFormCommands::LanguageMenuPopup);
}

// For handlers that are methods. Connecting them directly keeps sender() usable, on which
// ShowMessages and ShowMemory depend to tell apart the commands they share.
void TMainFormCommands::On(const char* name, void (TMainFormCommands::*handler)()) {
    if (QAction* action = Action(name))
        connect(action, &QAction::triggered, this, handler);
}

// Connects the table's commands to their work. Three kinds are treated differently: routed
// commands send a message to the active window, aliases trigger another action, and the rest call
// a method or the current target set.
void TMainFormCommands::ConnectHandlers() {
    for (const RoutedCommand& routed : kRouted) {
        QAction* action = Action(routed.name);
        connect(action, &QAction::triggered, this, [this, action] { SendCommandToForm(action); });
    }
    // Menu items that run another command.
    for (const KvCommandDef& def : MainCommandTable())
        if (def.flags & kvcmd::Alias) {
            QAction* item = Action(def.name);
            QAction* target = Action(def.runs);
            // The alias triggers its target instead of repeating the work, so there is a single
            // handler. Triggering a disabled action has no effect, which also covers the moment
            // before the alias has followed its target's state.
            connect(item, &QAction::triggered, target, &QAction::trigger);
            item->setEnabled(target->isEnabled());
            // The alias copies its target's enabled state now and on each later change. Passing
            // the item as context object ends the connection when the item is deleted.
            connect(target, &QAction::changed, item, [item, target] { item->setEnabled(target->isEnabled()); });
        }
    // The address of the member is captured, not its present value. Each click thus reads the
    // pointer anew and reaches the set that SetTargets installed last; a copy of m_pTargets would
    // keep calling the first one.
    IKvMainCommandTargets* const* t = &m_pTargets;
    // Wraps work that takes no argument; the inner lambda drops the checked flag that triggered
    // passes along.
    auto call = [this](const char* name, std::function<void()> work) {
        connect(Action(name), &QAction::triggered, this, [work = std::move(work)] { work(); });
    };
    On("File_NewSource_Action", &TMainFormCommands::NewSource);
    call("File_NewPanel_Action", [t] { (*t)->OpenPanelWindow(""); });
    On("File_Open_Action", &TMainFormCommands::OpenFile);
    // Saving comes first, because archiving before it would miss the edits that are still held in
    // open windows.
    call("File_ArchivePrjojectGroup_Action", [this, t] {
        SaveAll();
        (*t)->ArchiveProjectGroup();
    });
    call("File_UnarchivePrjojectGroup_Action", [t] { (*t)->UnarchiveProjectGroup(); });
    call("File_CopyProject_Action", [t] { (*t)->CopyPlcProject(); });
    On("File_SaveAsLibrary_Action", &TMainFormCommands::SaveAsLibrary);
    On("File_SaveAll_Action", &TMainFormCommands::SaveAll);
    On("View_Close_Action", &TMainFormCommands::CloseActiveForm);
    On("File_CloseAll_Action", &TMainFormCommands::CloseAll);
    On("File_Print_Action", &TMainFormCommands::Print);
    On("File_Exit_Action", &TMainFormCommands::ExitApplication);

    call("Search_FindInFiles_Action", [t] { (*t)->RunFindInFiles(false); });
    call("Search_FindAsOutput_Action", [t] { (*t)->RunFindInFiles(true); });
    call("Search_BackStep_Action", [t] { (*t)->SearchBackStep(); });
    // The second value is sent as the message parameter: 0 steps to the previous message, 1 to the
    // next. The init-capture "next = next" turns the structured binding into an ordinary lambda
    // member.
    for (auto [name, next] : {std::pair{"Search_PreviousMessage_Action", 0}, {"Search_NextMessage_Action", 1}})
        call(name, [this, next = next] { SendToOwnWindow(GetMessagesForm(0), cmdmsg::NextMessage, next); });

    call("View_ProjectMgrAction", [this] { QueryAllForms(m_Form.Handle(), cmdmsg::ShowPrjMngr, 0, 0, false); });
    for (const char* name : {"View_Messages_Action", "View_Messages1_Action", "View_Messages2_Action"})
        On(name, &TMainFormCommands::ShowMessages);
    On("View_Watch_Action", &TMainFormCommands::ShowWatch);
    for (const char* name : {"View_Memory_Action", "View_Memory1_Action", "View_Memory2_Action"})
        On(name, &TMainFormCommands::ShowMemory);
    call("View_Accumulator_Action", [] { ShowIdeWindow(GetPlcForm()); });
    call("View_Symbols_Action", [] { ShowIdeWindow(GetSymbolsForm()); });
    call("View_BreakpointList_Action", [] { ShowIdeWindow(GetBreakpointsForm()); });
    call("View_ShowAllInspectors_Action", [t] { (*t)->ShowAllInspectors(); });
    call("View_HidePouInspectors_Action", [this] {
        if (m_Form.Owners().debug)
            m_Form.Owners().debug->HideAllPouInspectors();
    });
    call("View_ProjectFiles", [this] { SendToOwnWindow(GetProjectFilesForm(), cmdmsg::ShowProjectFiles); });
    call("View_Projects_Action", [this] { SendToOwnWindow(GetProjectsForm(), cmdmsg::ShowProjects); });
    call("View_RelatedFiles", [this] { SendToOwnWindow(GetProjectFilesForm(), cmdmsg::ShowRelatedFiles); });
    On("View_OpenWindows_Action", &TMainFormCommands::ShowOpenWindows);
    call("View_OpenedFiles_Action", [this] { QueryAllForms(m_Form.Handle(), cmdmsg::ShowOpenFiles, 0, 0, false); });
    On("View_NextEditor_Action", &TMainFormCommands::NextEditor);
    On("View_PrevEditor_Action", &TMainFormCommands::PrevEditor);
    On("View_Pane_MaximizeRestoreEditor_Action", &TMainFormCommands::MaximizeRestore);
    for (auto [name, pane] : {std::pair{"View_Pane_LeftPane_Action", KvPane::Left},
                              {"View_Pane_BottomPane_Action", KvPane::Bottom},
                              {"View_Pane_RightPane_Action", KvPane::Right}})
        call(name, [this, pane = pane] { m_Form.SetPaneVisible(pane, !m_Form.GetPaneVisible(pane)); });
    // Each mode button flips its pane between high and low and then shows the picture that belongs
    // to the new mode. The action pointer is captured because the icon changes along with the
    // pane.
    for (auto [name, pane, high, low] :
         {std::tuple{"View_Pane_LeftPaneMode_Action", KvPane::Left, kAppImageLeftPaneHigh, kAppImageLeftPaneLow},
          {"View_Pane_RightPaneMode_Action", KvPane::Right, kAppImageRightPaneHigh, kAppImageRightPaneLow}}) {
        QAction* action = Action(name);
        call(name, [this, action, pane = pane, high = high, low = low] {
            const bool nowHigh = !m_Form.GetPaneHigh(pane);
            m_Form.SetPaneHigh(pane, nowHigh);
            if (m_Form.AppData())
                action->setIcon(m_Form.AppData()->AppImageList.Icon(nowHigh ? high : low));
        });
    }

    call("Project_NewProject_Action", [this] { NewProjectGroup(); });
    On("Project_OpenProject_Action", &TMainFormCommands::OpenProjectGroup);
    On("Project_MainFile_Action", &TMainFormCommands::MainFile);
    call("Project_PlcList_Action", [this] { SendToOwnWindow(GetProjectsForm(), cmdmsg::ShowListDialog); });
    call("Project_NewPlc_Action", [t] { (*t)->NewPlcProject(); });
    call("Project_AddPlc_Action", [t] { (*t)->AddPlcProject(""); });
    call("Project_RemovePlc_Action", [t] { (*t)->RemovePlcProject(); });
    call("Project_ClosePlc_Action", [t] { (*t)->CloseCurrentPlc(); });
    call("Project_CopyProject_Action", [t] { (*t)->ShowProjectGroupList(); });
    call("Project_PlcFileList_Action", [this] { SendToOwnWindow(GetProjectFilesForm(), cmdmsg::ShowListDialog); });
    call("Project_NewFileToPlc_Action",
         [this] { QueryAllForms(m_Form.Handle(), cmdmsg::NewFileToProject, 0, 0, false); });
    On("Project_AddFileToPlc_Action", &TMainFormCommands::AddFileToProject);
    On("Project_RemoveFileFromPlc_Action", &TMainFormCommands::RemoveFileFromProject);

    call("Program_CompileProject_Action", [t] { (*t)->CompileOrBuild(false, false, false); });
    call("Program_BuildProject_Action", [t] { (*t)->CompileOrBuild(true, false, false); });
    call("Program_Decompile_Action", [t] { (*t)->DecompileProgram(); });
    call("Program_SendCode_Action", [t] { (*t)->PlcSendCode(); });
    call("Program_ReceiveCode_Action", [t] { (*t)->PlcReceiveCode(); });
    call("Program_LoadCode_Action", [t] { (*t)->LoadCodeFile(); });
    call("Program_SaveCode_Action", [t] { (*t)->SaveCodeFile(); });
    call("Program_UpdatePLCProgram_Action", [t] { (*t)->PlcUpdateProgram(); });
    call("Program_ComparePrograms_Action", [t] { (*t)->ShowComparePrograms(); });
    call("Program_OnlineEdit_Action", [t] { (*t)->ShowOnlineEdit(); });
    call("Program_GetProgramInfo_Action", [t] { (*t)->ShowProgramInformation(); });

    call("Control_Halt_Action", [this] { PlcHalt(); });
    call("Control_Run_Action", [t] { (*t)->PlcRun(); });
    for (const char* name : {"Control_CommunicationConnect_Action", "Control_CommunicationOn_Action",
                             "Control_CommunicationOff_Action"})
        On(name, &TMainFormCommands::ConnectionCommand);
    // One dialog serves all five commands, and the command's own name tells it which page to open.
    // Capturing the bare pointer is fine because the names are string literals, which live as long
    // as the program.
    for (const char* name : {"Control_GetPLCInfo_Action", "Control_GetPLCErrors_Action",
                             "Control_AdditionalPlcInfos_Action", "Control_SetPLCClock_Action",
                             "Control_GetDriverInfo_Action"})
        call(name, [t, name] { (*t)->ShowPlcInformation(name); });
    call("Control_GetHWConfiguration_Action", [t] { (*t)->ShowHWConfiguration(); });
    call("Control_GenerateModulesFile_Action", [t] { (*t)->GenerateModulesFile(); });
    call("Control_ProgramEEPROM_Action", [t] { (*t)->PlcProgramEeprom(); });
    On("PlcStatus_LM_OnlineCHanges_On", &TMainFormCommands::OnlineChangesCommand);
    On("PlcStatus_LM_OnlineCHanges_Off", &TMainFormCommands::OnlineChangesCommand);
    On("PlcStatus_LM_CommPause", &TMainFormCommands::CommPauseCommand);

    call("Debug_EvaluateModify_Action",
         [this] { QueryAllForms(m_Form.Handle(), cmdmsg::EvaluateModify, 0, 0, false); });
    On("Debug_BuildDebugContext_Action", &TMainFormCommands::BuildDebugContext);
    call("Debug_KillDebugContext_Action", [] { SendMessageToAllForms(0, cmdmsg::CloseInspectors, 0, 1); });
    call("Debug_PauseDebugContext_Action", [t] { (*t)->ExecPauseDebugContext(); });
    // Qt flips the check mark of a checkable action before it emits triggered, so isChecked
    // already gives the wanted new state when the handler runs.
    QAction* allTraps = Action("Debug_AllTrapsOnOff_Action");
    call("Debug_AllTrapsOnOff_Action", [t, allTraps] { (*t)->ExecDebugAllTrapsOnOff(allTraps->isChecked()); });
    call("Debug_TrapOnOff_Action", [t] { (*t)->ExecDebugTrapOnOff(); });
    call("Debug_Trap_Action", [t] { (*t)->ExecDebugTrap(); });
    call("Debug_ConditionalTrap_Action", [t] { (*t)->ExecDebugConditionalTrap(); });
    call("Debug_DataTrap_Action", [t] { (*t)->ExecDebugDataTrap(); });
    call("Debug_Step_Action", [t] { (*t)->ExecDebugStep(); });
    call("Debug_TraceMacro_Action", [t] { (*t)->ExecDebugTraceMacro(); });
    call("Debug_GoUntilMacroEnd_Action", [t] { (*t)->ExecDebugGoUntilMacroEnd(); });
    call("Debug_AddWatch_Action", [this] { SendToOwnWindow(GetWatch2Form(), cmdmsg::AddWatch); });

    // A failing ShowNode is turned into an exception by CheckOleResult; a missing project manager
    // just makes the command do nothing.
    call("Tools_ProgModulesInfo_Action", [this] {
        if (ITarnProjectManager* manager = m_Form.PrjMngr())
            CheckOleResult(manager->ShowNode("PlcCommonPrjPlugins", VARIANT_FALSE));
    });
    call("Tools_Plugins_Action", [t] { (*t)->ShowPluginsForm(); });
    call("Tools_TransferManager_Action", [t] { (*t)->ShowTransferManager(); });
    call("Tools_CommScanner_Action", [this] { SendToOwnWindow(GetCommunScanner(), cmdmsg::ShowCommMonitor); });
    call("Tools_TestSymbMngr_Action", [this] { QueryAllForms(m_Form.Handle(), cmdmsg::ShowSymbMngr, 1, 0, false); });
    call("Tools_ShowIECPartList_Action",
         [this] { QueryAllForms(m_Form.Handle(), cmdmsg::ShowIecPartList, 1, 0, false); });

    On("Help_Help_Action", &TMainFormCommands::ShowHelp);
    On("Help_OrdanixDoc_Action", &TMainFormCommands::ShowOrdanixDoc);
    connect(Action("Help_About_Action"), &QAction::triggered, &m_Form, &TMainForm::ShowAboutBox);

    // Belonging to the form lets the shortcuts of the plug-in actions work wherever the focus is
    // in the window, as for the table's own commands.
    for (QAction* action : m_Form.PluginActions)
        m_Form.addAction(action);
}

// ---- Localisation

void TMainFormCommands::ApplyLocalisation(QAction* action, int captionId, int hintId) {
    action->setText(Q(GetMsgStr(captionId)));
    SetHint(action, hintId ? GetMsgStr(hintId) : std::string());
}

// Sets all texts from the message table and can be repeated after a language change. Commands
// without a caption id keep their designed text.
void TMainFormCommands::Localize() {
    for (const KvCommandDef& def : MainCommandTable()) {
        const KvCommandTexts texts = CommandTextIds(def);
        if (texts.captionId)
            ApplyLocalisation(Action(def.name), texts.captionId, texts.hintId);
    }
    // A menu's hint directly follows its caption in the message table: a caption with id 100 takes
    // its hint from 101. Menus marked captionOnly pass 0, so the neighbouring message is not
    // mistaken for a hint.
    for (const KvMenuDef& def : MainMenuTable())
        if (QMenu* menu = Menu(def.name))
            ApplyLocalisation(menu->menuAction(), def.captionId, def.captionOnly ? 0 : def.captionId + 1);
    const std::string prjMngrHint = GetMsgStr(3212);
    m_Form.PrjMngrMnu->setToolTip(Q(prjMngrHint));
    m_Form.PrjMngrMnu->setStatusTip(Q(prjMngrHint));
    m_Form.PrjMngrMnu->setProperty("hint", Q(prjMngrHint));
    const auto ids = StatusTextIds();
    for (std::size_t i = 0; i < ids.size(); ++i)
        m_StatusTexts[i] = GetMsgStr(ids[i]);
}

// ---- Routing to the active window

void TMainFormCommands::SendCommandToForm(QAction* sender) {
    UINT msg = 0;
    for (const RoutedCommand& routed : kRouted)
        if (sender && sender->objectName() == routed.name)
            msg = routed.msg;
    if (!msg)
        return;
    if (TxDockForm* form = ActiveDockForm())
        platform::GetWindowLayer().SendMessage(form->Handle(), msg, 0, 0);
    UpdateProgramActions();
}

// Accepts null, so callers can pass the result of a window getter directly; a window that does not
// exist makes the command do nothing.
void TMainFormCommands::SendToOwnWindow(TForm* window, UINT msg, WPARAM w, LPARAM l) {
    if (window)
        platform::GetWindowLayer().SendMessage(window->Handle(), msg, w, l);
}

// ---- File

void TMainFormCommands::NewSource() {
    // The question appears only if files can be added to the current project. Yes starts a new
    // project file; any other answer, like a disabled command, falls through to an empty editor
    // that belongs to no project.
    if (Action("Project_NewFileToPlc_Action")->isEnabled() &&
        ShowMessageBoxId(m_Form.Handle(), 3349, MB_ICONQUESTION | MB_YESNO) == IDYES) {
        QueryAllForms(m_Form.Handle(), cmdmsg::NewFileToProject, 0, 0, false);
        return;
    }
    if (m_Form.Owners().editor)
        m_Form.Owners().editor->OpenFileInEditor("", 0);
}

void TMainFormCommands::OpenFile() {
    static constexpr BYTE kTypes[] = {1, 2, 37, 25, 8, 0, 255};
    const std::string file = ExecuteOpenDialog(m_Form.Handle(), kTypes, "", 255, GetCurrentPlcDir(), 1, "");
    if (!file.empty())
        QueryAllForms(m_Form.Handle(), cmdmsg::OpenFile, reinterpret_cast<WPARAM>(file.c_str()), 0, false);
}

// The windows save their files first and the project file is written after them, so that it can
// take in what the windows changed while saving.
void TMainFormCommands::SaveAll() {
    SendMessageToAllForms(m_Form.Handle(), cmdmsg::SaveAll, 0, 0);
    if (m_Form.Owners().project)
        m_Form.Owners().project->WritePlcFile();
}

// Uses the form that holds the focus, dockable or not, unlike the routed commands, which go to the
// last dockable one.
void TMainFormCommands::CloseActiveForm() {
    if (QWidget* form = m_pActiveForm)
        form->close();
}

// Works in two passes. All windows are asked first, and a nonzero answer from one of them cancels
// the command before anything is closed, so the user is not left with half of the windows gone.
void TMainFormCommands::CloseAll() {
    if (QueryAllForms(m_Form.Handle(), cmdmsg::CanCloseAll, 1, 0, false) != 0)
        return;
    SendMessageToAllForms(m_Form.Handle(), cmdmsg::CloseAll, 1, 0);
    // Handles events queued by the closing windows before returning, so the caller finds the work
    // they posted already done.
    QApplication::processEvents();
}

void TMainFormCommands::Print() {
    TxDockForm* form = ActiveDockForm();
    if (!form)
        return;
    QPrinter printer;
    QPrintDialog dialog(&printer, &m_Form);
    // The active window is fetched again after the modal dialog, since it may have been closed
    // while the dialog was open. The printer is a local object passed by address; that works
    // because SendMessage does not return before the window has finished with it.
    if (dialog.exec() == QDialog::Accepted && (form = ActiveDockForm()))
        platform::GetWindowLayer().SendMessage(form->Handle(), cmdmsg::Print, reinterpret_cast<WPARAM>(&printer), 0);
}

void TMainFormCommands::ExitApplication() { m_Form.close(); }

void TMainFormCommands::SaveAsLibrary() {
    const bool built = m_pTargets->CompileOrBuild(true, true, true);
    m_pTargets->SaveProjectAsLibrary(built, true);
}

// ---- Reopen menus and the group's projects

void TMainFormCommands::FilesPopupMenuPopup() {
    QMenu* reopen = Menu("File_Reopen");
    reopen->clear();
    // Both lists are read through the current target set by callbacks, so a replaced set supplies
    // its own closed files. The menu is rebuilt from scratch each time the File menu opens.
    const auto items = BuildReopenItems([this](int i) { return m_pTargets->ClosedSourceFileName(i); },
                                        [this](int i) { return m_pTargets->ClosedPanelFileName(i); });
    for (const KvReopenItem& item : items) {
        if (item.IsSeparator()) {
            reopen->addSeparator();
            continue;
        }
        QAction* action = reopen->addAction(Q(item.caption));
        connect(action, &QAction::triggered, this, [this, action] { ReopenItemClick(action); });
    }
    reopen->menuAction()->setEnabled(!items.empty());
}

// Lists up to 20 closed source files and then up to 20 closed panels. The helper stops at the
// first empty name and returns how many items it added.
void TMainFormCommands::PrevOpenedFilesPopupMenuPopup() {
    QMenu* menu = m_Form.PrevOpenedFilesPopupMenu;
    menu->clear();
    auto addGroup = [&](const std::function<std::string(int)>& names) {
        int count = 0;
        for (int i = 0; i < 20; ++i) {
            const std::string name = names(i);
            if (name.empty())
                break;
            QAction* action = menu->addAction(Q(name));
            connect(action, &QAction::triggered, this, [this, action] { ReopenItemClick(action); });
            ++count;
        }
        return count;
    };
    addGroup([this](int i) { return m_pTargets->ClosedSourceFileName(i); });
    // The empty item between the groups shows only when panel files follow.
    QAction* between = menu->addAction(QString());
    between->setEnabled(false);
    between->setVisible(addGroup([this](int i) { return m_pTargets->ClosedPanelFileName(i); }) > 0);
}

// The file is recovered from the item's text, so captions must stay in a form that
// ReopenItemFileName can read back. Project and group files go to the project owner, with "create
// if missing" off; other files are offered to the forms as an open request.
void TMainFormCommands::ReopenItemClick(QAction* item) {
    const std::string file = ReopenItemFileName(platform::FromQString(item->text()));
    if (file.empty())
        return;
    if (IsProjectOrGroupFileName(file))
        m_pTargets->OpenProjectGroupFile(file, false, true);
    else
        QueryAllForms(m_Form.Handle(), cmdmsg::OpenFile, reinterpret_cast<WPARAM>(file.c_str()), 0, false);
}

void TMainFormCommands::AvailablePlcsPopupMenuPopup() {
    QMenu* menu = m_Form.AvailablePlcsPopupMenu;
    menu->clear();
    ITarnProjectManager* manager = m_Form.PrjMngr();
    if (!manager)
        return;
    // The callee allocates the string and the caller frees it, so it is copied into a std::string
    // before CoTaskMemFree. A null result is treated as an empty list.
    LPSTR text = nullptr;
    CheckOleResult(manager->GetProjectNamesWithPaths(&text));
    const std::string lines = text ? text : "";
    CoTaskMemFree(text);
    int current = -1;
    CheckOleResult(manager->GetCurProjectIx(&current));
    for (const KvGroupProject& project : OtherProjectsOfGroup(lines, current)) {
        QAction* action = menu->addAction(Q(project.name));
        SetHint(action, project.file);
        // The handler runs long after this loop has ended and its project list is gone, so it
        // needs its own copy of the file name.
        const std::string file = project.file;
        connect(action, &QAction::triggered, this, [this, file] { m_pTargets->OpenProjectGroupFile(file, false, true); });
    }
}

// ---- Tool bars

void TMainFormCommands::ToggleToolBar(QToolBar* bar) {
    bar->setVisible(!bar->isVisible());
    CoolBarResize(m_Form.width());
}

// Distributes the shown bars over rows for the given width. LayoutBandRows answers one flag per
// band, true where a new row begins. The bars are listed in the order in which they stand; a
// different order here would set the breaks at the wrong bars.
void TMainFormCommands::CoolBarResize(int width) {
    std::vector<QToolBar*> bands;
    std::vector<int> widths;
    for (QToolBar* bar : {m_Form.FilesToolBar, m_Form.DebugToolBar, m_Form.DockPanesToolBar, m_Form.ProjectToolBar,
                          m_Form.WindowsToolBar, m_Form.DebugContextToolBar})
        if (!bar->isHidden()) {
            bands.push_back(bar);
            widths.push_back(bar->sizeHint().width());
        }
    const std::vector<bool> rows = LayoutBandRows(widths, width);
    // Starts at 1, as the first band opens the first row in any case. A break is touched only
    // where it differs from the wanted one, which spares needless relayouts while the window is
    // being resized.
    for (std::size_t i = 1; i < bands.size(); ++i) {
        if (m_Form.toolBarBreak(bands[i]) == rows[i])
            continue;
        if (rows[i])
            m_Form.insertToolBarBreak(bands[i]);
        else
            m_Form.removeToolBarBreak(bands[i]);
    }
}

// ---- The active window

void TMainFormCommands::ScreenActiveControlChange() {
    QWidget* const old = m_pActiveForm;
    QWidget* control = Screen()->ActiveControl();
    QWidget* owner = nullptr;
    for (QWidget* w = control; w; w = w->parentWidget())
        if (dynamic_cast<TCustomForm*>(w)) {
            owner = w;
            break;
        }
    m_pActiveForm = owner;
    if (owner && KvDockStr::IsDockable(owner)) {
        m_pActiveDockForm = qobject_cast<TxDockForm*>(owner);
        m_pActiveControl = control;
    }
    // The list of open windows is refreshed only when the focus has really moved to another
    // dockable form, and not while a layout is being restored, when the focus jumps from window to
    // window.
    if (!m_Form.LayoutInProgress && owner != old && owner && KvDockStr::IsDockable(owner))
        RefreshOpenFilesWindow();
    ApplicationHint();
}

TxDockForm* TMainFormCommands::ActiveDockForm() const { return m_pActiveDockForm; }

// Raising the flag makes the next idle pass recompute the commands that depend on the editor and
// its caret.
void TMainFormCommands::SetCurrentEditor(TxTextFileSynEdit* editor) {
    m_pCurrentEditor = editor;
    m_Form.StatusUpdateNeeded = true;
}

TxTextFileSynEdit* TMainFormCommands::CurrentEditor() const { return m_pCurrentEditor; }

void TMainFormCommands::PlcHalt() {
    // The controller's halt flag 8 or online changes make the owner ask first.
    const TPlcClass* plc = m_Form.Plc();
    // Flags of 10 contain 8 (10 & 8 = 8) and lead to a question, flags of 6 do not (6 & 8 = 0)
    // unless online changes are enabled. Without a controller object the answer is false.
    m_pTargets->PlcHalt(plc && ((plc->HaltFlags & 8) != 0 || plc->OnlineChangesEnabled()));
}

void TMainFormCommands::RefreshOpenFilesWindow() {
    SendToOwnWindow(GetOpenFilesForm(), cmdmsg::OpenFilesWindow, 1, 0);
}

// The application's hint has priority. If it is empty, the focused control's status tip is used,
// and failing that its tool tip, so the hint line still describes the control being edited.
void TMainFormCommands::ApplicationHint() {
    std::string hint = Application() ? Application()->Hint() : std::string();
    if (hint.empty())
        if (QWidget* control = Screen()->ActiveControl())
            hint = platform::FromQString(control->statusTip().isEmpty() ? control->toolTip() : control->statusTip());
    m_pHintLabel->setText(Q(hint));
}

std::string TMainFormCommands::HintLineText() const { return platform::FromQString(m_pHintLabel->text()); }

// ---- Command states

void TMainFormCommands::SetEnabled(const char* name, bool enabled) {
    if (QAction* action = Action(name))
        action->setEnabled(enabled);
}

// Save follows the editor's modified flag only while that editor has the focus; otherwise its
// state is left alone, since another kind of window may be the one to save. The program commands
// need a code space with a length other than zero.
void TMainFormCommands::UpdateProgramActions() {
    if (TxTextFileSynEdit* editor = m_pCurrentEditor)
        if (Screen()->ActiveControl() == editor)
            SetEnabled("File_Save_Action", editor->Modified());
    const ProgSpaceClass* space = GetTheProgSpace();
    const bool program = space && space->GetLength() != 0;
    for (const char* name : {"Program_Decompile_Action", "Program_SaveCode_Action", "Program_GetProgramInfo_Action"})
        SetEnabled(name, program);
}

// Reads the current project and applies the states that ProjectCommandStates derives from three
// facts: a project is open, it is an IEC project, it has files. To be called again whenever one of
// these changes.
void TMainFormCommands::EnableProjectActions() {
    const KvProject& project = GetCurrentProject();
    const bool open = project.HasPrjFile();
    const KvProjectCommandStates s = ProjectCommandStates(open, project.IsIECProject(), project.GetCount() > 0);
    SetEnabled("File_NewPanel_Action", s.newPanel);
    SetEnabled("File_CopyProject_Action", s.copyProject);
    // Only shown or hidden here: whether it may run is the last build's (EnableSaveAsLibrary).
    Action("File_SaveAsLibrary_Action")->setVisible(s.saveAsLibraryVisible);
    SetEnabled("Project_MainFile_Action", s.mainFile);
    SetEnabled("Project_PlcFileList_Action", s.plcFileList);
    SetEnabled("Project_NewFileToPlc_Action", s.newFileToPlc);
    SetEnabled("Project_AddFileToPlc_Action", s.addFileToPlc);
    SetEnabled("Project_RemoveFileFromPlc_Action", s.removeFileFromPlc);
    SetEnabled("Project_ClosePlc_Action", s.closePlc);
    SetEnabled("Program_CompileProject_Action", s.compile);
    SetEnabled("Program_BuildProject_Action", s.build);
}

void TMainFormCommands::EnablePrintProject(bool enable) { SetEnabled("Project_PrintProject_Action", enable); }

void TMainFormCommands::EnableSaveAsLibrary(bool enable) { SetEnabled("File_SaveAsLibrary_Action", enable); }

void TMainFormCommands::EnableMessageActions(bool previous, bool next) {
    SetEnabled("Search_PreviousMessage_Action", previous);
    SetEnabled("Search_NextMessage_Action", next);
}

// An empty name means that no name was chosen or that no project owner is registered; in both
// cases nothing is created.
void TMainFormCommands::NewProjectGroup() {
    const std::string name = m_pTargets->GetNewProjectGroupName();
    if (!name.empty() && m_Form.Owners().project)
        m_Form.Owners().project->OpenOrCreateProjectGroup(name, false);
}

// A true result from the owner is the request to go on with a new group, so one dialog can lead to
// either outcome.
void TMainFormCommands::OpenProjectGroup() {
    if (m_Form.Owners().project && m_Form.Owners().project->OpenOrCreateProjectGroup("", true))
        NewProjectGroup();
}

// ---- The idle update

void TMainFormCommands::ApplicationIdle() {
    if (TMainFormPluginUi* plugins = m_Form.PluginUi())
        plugins->UpdateActions();
    // Owners come and go while the environment runs; asked now and then, and whenever a menu opens.
    if (!m_TargetsChecked.isValid() || m_TargetsChecked.hasExpired(kTargetCheckMs))
        UpdateCommandTargets();
    if (!m_Form.StatusUpdateNeeded)
        return;
    // Cleared before the work rather than after it: a request raised while the states are being
    // computed then survives and is served by the next pass.
    m_Form.StatusUpdateNeeded = false;
    std::optional<KvIdleEditor> editor;
    if (TxTextFileSynEdit* current = m_pCurrentEditor)
        editor = KvIdleEditor{current->FileName(), current->CaretY(), reinterpret_cast<WPARAM>(current)};
    const KvIdleCommandStates states = ComputeIdleCommandStates(
        m_Form.Plc(), editor ? &*editor : nullptr,
        [this](const KvIdleEditor& e) { return m_pTargets->SyncProgPtrWithCursor(e); });
    // A state without a value means "leave as it is", so the command keeps what another method has
    // set.
    auto apply = [this](const char* name, const std::optional<bool>& state) {
        if (state)
            SetEnabled(name, *state);
    };
    apply("Debug_Step_Action", states.step);
    apply("Debug_TraceMacro_Action", states.traceMacro);
    apply("Program_OnlineEdit_Action", states.onlineEdit);
    apply("Debug_GoUntilMacroEnd_Action", states.goUntilMacroEnd);
    FinishIdleUpdate(editor ? &*editor : nullptr);
}

// ---- Dock positions

int TMainFormCommands::GetFormDockPos(TxDockForm* form) const {
    if (!form)
        return 0;
    auto in = [form](QWidget* site) {
        const auto forms = TKvMainForm::FormsIn(site);
        return site && std::find(forms.begin(), forms.end(), form) != forms.end();
    };
    if (in(m_Form.CentralDockPageCtrl))
        return 1;
    // The left pane holds its forms either in a page control or directly in the panel; the page
    // control is searched if there is one.
    if (in(m_Form.LeftDockPageCtrl ? static_cast<QWidget*>(m_Form.LeftDockPageCtrl) : static_cast<QWidget*>(m_Form.LeftDockPanel)))
        return 2;
    if (in(m_Form.RightDockPanel))
        return 3;
    if (in(m_Form.BottomDockPageControl))
        return 4;
    return 0;
}

// Counterpart of GetFormDockPos. Position 0 passes no site, and a number outside 0 to 4 leaves the
// form where it is. The list of open windows is refreshed in all cases, even for a null form.
void TMainFormCommands::DockFormTo(int position, TxDockForm* form) {
    if (form) {
        switch (position) {
        case 0:
            m_Form.DockForm(form, std::nullopt, KvDockAlign::Client);
            break;
        case 1:
            m_Form.DockForm(form, KvMainSite::Central, KvDockAlign::Client);
            break;
        case 2:
            m_Form.DockForm(form, m_Form.LeftSite(), KvDockAlign::Client);
            break;
        case 3:
            m_Form.DockForm(form, KvMainSite::Right, KvDockAlign::Client);
            break;
        case 4:
            m_Form.DockForm(form, KvMainSite::Bottom, KvDockAlign::Client);
            break;
        default:
            break;
        }
    }
    RefreshOpenFilesWindow();
}

// ---- View

void TMainFormCommands::ShowMessages() {
    const QString name = sender() ? sender()->objectName() : QString();
    int which = 0;
    if (name == "View_Messages1_Action")
        which = 1;
    else if (name == "View_Messages2_Action" || (QApplication::keyboardModifiers() & Qt::ShiftModifier))
        which = 2;
    ShowIdeWindow(GetMessagesForm(which));
}

void TMainFormCommands::ShowMemory() {
    const QString name = sender() ? sender()->objectName() : QString();
    ShowIdeWindow(GetMemoryForm(name == "View_Memory1_Action" ? 1 : name == "View_Memory2_Action" ? 2 : 0));
}

// The window is shown first and then told so. Both steps accept a window that does not exist.
void TMainFormCommands::ShowWatch() {
    TForm* watch = GetWatch2Form();
    ShowIdeWindow(watch);
    SendToOwnWindow(watch, cmdmsg::WatchShown);
}

void TMainFormCommands::ShowOpenWindows() {
    // Same message as in RefreshOpenFilesWindow but with the parameters 0 and 1 instead of 1 and
    // 0, by which the window can tell showing from refreshing.
    SendToOwnWindow(GetOpenFilesForm(), cmdmsg::OpenFilesWindow, 0, 1);
}

void TMainFormCommands::ShowNumberedWindow(int number) {
    // The cast also covers an unused number: it gives null and nothing happens.
    if (auto* window = dynamic_cast<KvDockStr*>(WindowNumbers().GetWindowWithNumber(number)))
        ShowIdeWindow(window->Window());
}

// Steps from the active window's number, or from 0 when none is active, and skips numbers that no
// window holds. A result of 0 means there is no window to go to.
void TMainFormCommands::StepNumberedWindow(bool forward) {
    KvDockStr* active = KvDockStr::GetDockStrOf(ActiveDockForm());
    const int current = active ? active->GetWindowNumber() : 0;
    const int number = StepWindowNumber(current, forward,
                                        [](int n) { return WindowNumbers().GetWindowWithNumber(n) != nullptr; });
    if (number)
        ShowNumberedWindow(number);
}

void TMainFormCommands::MaximizeRestore() {
    m_Form.SetMaximizedCentral(!m_Form.GetMaximizedCentral());
    UpdateProgramActions();
}

// Rebuilds one of the inspector menus from the target set, either with the inspectors or with the
// items that build a debug context. clear deletes the items the menu made itself; the shared
// commands belong to the form, so they are only taken out and can be added again.
void TMainFormCommands::FillInspectorMenu(QMenu* menu, bool buildItems) {
    // The fixed items of the View submenu stay; the inspectors follow them.
    QMenu* view = Menu("View_Inspectors");
    menu->clear();
    if (menu == view)
        AddItems(menu, {"View_ShowAllInspectors_Action", "View_HidePouInspectors_Action"});
    const auto items = buildItems ? m_pTargets->DebugContextBuildItems() : m_pTargets->InspectorMenuItems();
    if (menu == view && !items.empty())
        menu->addSeparator();
    for (std::size_t i = 0; i < items.size(); ++i) {
        if (items[i] == "-") {
            menu->addSeparator();
            continue;
        }
        QAction* item = menu->addAction(Q(items[i]));
        // The index counts separators too, because the target set looks the item up in its own
        // list. For "A", "-", "B" the item B has index 2, although it is the second one that can
        // be clicked.
        const int index = static_cast<int>(i);
        // The BuildItemIcon callback has priority where it is set; the application's image list is
        // the fallback. Inspector items have no picture.
        if (const int image = buildItems ? m_pTargets->DebugContextBuildItemImage(index) : -1; image >= 0) {
            if (BuildItemIcon)
                item->setIcon(BuildItemIcon(image));
            else if (TAppDataModule* images = AppDataModule())
                item->setIcon(images->AppImageList.Icon(image));
        }
        connect(item, &QAction::triggered, this, [this, buildItems, index] {
            buildItems ? m_pTargets->RunDebugContextBuildItem(index) : m_pTargets->RunInspectorMenuItem(index);
        });
    }
}

// ---- Project

void TMainFormCommands::MainFile() {
    const std::string main = GetCurrentProject().GetMainFile();
    if (!main.empty() && m_Form.Owners().editor)
        m_Form.Owners().editor->OpenFileInEditor(main, 0);
}

// Proposes the active window's file for the current project. If the project already contains it,
// the proposal is cleared, so the same file is not offered twice.
void TMainFormCommands::AddFileToProject() {
    std::string proposed;
    if (TxDockForm* form = ActiveDockForm()) {
        proposed = form->GetMyFileName();
        if (!proposed.empty() && GetCurrentProject().IndexOfFile(proposed.c_str()) >= 0)
            proposed.clear();
    }
    // The commands for a new file send 0 in this parameter, while this one sends a pointer to an
    // empty string, so the receiver can tell adding from creating.
    static const char empty[] = "";
    QueryAllForms(m_Form.Handle(), cmdmsg::NewFileToProject, reinterpret_cast<WPARAM>(empty),
                  reinterpret_cast<LPARAM>(proposed.c_str()), false);
}

void TMainFormCommands::RemoveFileFromProject() {
    TxDockForm* form = ActiveDockForm();
    // The windows with a file of their own are the source editors and the panel designers.
    if (!form)
        return;
    const std::string file = form->GetMyFileName();
    // A window without a file name, or with a file outside the project, gives -1 and the command
    // ends without a message. Otherwise the index is sent plus one: the first file, index 0,
    // travels as 1, which keeps 0 free.
    const int index = file.empty() ? -1 : GetCurrentProject().IndexOfFile(file.c_str());
    if (index >= 0)
        SendMessageToAllForms(0, cmdmsg::RemoveProjectFile, static_cast<WPARAM>(index + 1), 1);
}

// ---- PLC

void TMainFormCommands::ConnectionCommand() {
    if (Action("Control_CommunicationConnect_Action")->isVisible()) {
        if (ITarnProjectManager* manager = m_Form.PrjMngr())
            CheckOleResult(manager->ShowNode("PlcType", VARIANT_FALSE));
        return;
    }
    m_pTargets->ToggleCommunication();
}

// As above, visibility decides: while the "on" item is visible, changes are requested, otherwise
// the request is withdrawn.
void TMainFormCommands::OnlineChangesCommand() {
    if (TPlcClass* plc = m_Form.Plc())
        plc->SetRequestOnlineChanges(Action("PlcStatus_LM_OnlineCHanges_On")->isVisible());
}

void TMainFormCommands::CommPauseCommand() {
    // The check mark was inverted by the click itself.
    m_pTargets->SetCommunicationPause(Action("PlcStatus_LM_CommPause")->isChecked());
}

void TMainFormCommands::FillDebugContextBuildMenu(bool fill) {
    QMenu* menu = m_Form.DebugContextBuildPopupMenu;
    if (fill)
        FillInspectorMenu(menu, true);
    else
        menu->clear();
}

// The menu is refilled first, so the decision rests on current items. A single item is run at
// once, as there is nothing to choose; otherwise the menu opens below the button, provided the
// button is visible.
void TMainFormCommands::BuildDebugContext() {
    QMenu* menu = m_Form.DebugContextBuildPopupMenu;
    FillInspectorMenu(menu, true);
    if (menu->actions().size() == 1) {
        menu->actions().front()->trigger();
        return;
    }
    QWidget* button = m_Form.DebugContextToolBar->widgetForAction(Action("Debug_BuildDebugContext_Action"));
    if (button && button->isVisible())
        menu->popup(button->mapToGlobal(QPoint(0, button->height())));
}

// ---- Help

void TMainFormCommands::ShowHelp() {
    // The answering window writes the word into the string (no fixed buffer to overrun) and answers
    // with its own handle.
    std::string word;
    const LRESULT window = platform::GetWindowLayer().SendMessage(m_Form.Handle(), mainmsg::WordAtCaret,
                                                                  reinterpret_cast<WPARAM>(&word), 0);
    // An answer of 0 means that no window supplied a word, and help is opened without one. The
    // dynamic cast gets from the form class to its widget and gives null if the handle belongs to
    // no known form.
    QWidget* answering = window ? dynamic_cast<QWidget*>(TCustomForm::FromHandle(static_cast<HWND>(window)))
                                : nullptr;
    ShowHelpForWord(word, answering);
}

void TMainFormCommands::ShowOrdanixDoc() {
    QDesktopServices::openUrl(QUrl::fromLocalFile(Q(ControllerDocumentationFile(platform::GetProgramFolder()))));
}

// ---- View shortcuts

void TMainFormCommands::SetViewShortCuts(bool useShift) {
    if (useShift == m_ViewShortCutShift)
        return;
    m_ViewShortCutShift = useShift;
    const QString modifiers = useShift ? "Alt+Shift+" : "Ctrl+Alt+";
    for (const KvViewShortcut& shortcut : ViewShortcutTable())
        Action(shortcut.command)->setShortcut(QKeySequence(modifiers + QChar(shortcut.letter)));
    FireSetHotkeysShiftKey(useShift);
}

// ---- Language

void TMainFormCommands::LanguageMenuPopup() {
    const LANGID current = CurrentTableLanguage();
    QMenu* menu = Menu("Tools_LanguageSelection");
    for (const KvLanguageItem& language : LanguageItemTable())
        for (QAction* item : menu->actions())
            if (item->objectName() == language.name)
                item->setChecked(language.id == current);
}

void TMainFormCommands::SelectLanguage(LANGID id) {
    std::string abbreviation;
    if (SwitchLanguage(id, abbreviation) != KvLanguageSwitch::Switched) {
        // The click has already toggled the item's check mark. If the language was not switched,
        // the marks are set again from the language that is still in force.
        LanguageMenuPopup();
        return;
    }
    // The logic texts are reloaded before the forms are told, so a form that reads them while
    // localising itself gets the new language. The abbreviation is passed as a pointer into a
    // local string and is valid only during the broadcast.
    ReloadLogicTexts();
    // The main window is one of the forms: it localises itself, and with it the commands.
    SendMessageToAllForms(0, mainmsg::LanguageChanged, id, reinterpret_cast<LPARAM>(abbreviation.c_str()));
    if (IKvPrjMngrWindow* manager = GetKvAppEnvironment().prjMngr)
        manager->UpdateTree(true);
    LanguageMenuPopup();
}

// ---- The owner-drawn items

const QImage& TMainFormCommands::StatusStrip() {
    if (m_StatusStrip.isNull())
        m_StatusStrip = DrawStatusStrip();
    return m_StatusStrip;
}

const QImage& TMainFormCommands::OnlineChangesStrip() {
    if (m_OnlineStrip.isNull())
        m_OnlineStrip = DrawOnlineChangesStrip();
    return m_OnlineStrip;
}

// Only schedules a repaint. The drawing itself happens when the paint event reaches eventFilter,
// so several changes in a row cost a single repaint.
void TMainFormCommands::PaintCaptionStatus() { m_Form.PlcStatusMnu->update(); }

// Collects the sizes and current states, lets LayoutStatusBox compute all positions, and then
// draws without further arithmetic of its own. Colours come from the menu bar's palette, so the
// box follows the desktop's theme.
void TMainFormCommands::PaintStatusBox(QPainter& p, const KvRect& item) {
    const QPalette palette = m_Form.MainMenu->palette();
    const QColor menu = palette.color(QPalette::Window);
    const QColor shadow = palette.color(QPalette::Dark);
    const QColor light = palette.color(QPalette::Light);
    const QColor text = palette.color(QPalette::ButtonText);
    const QImage& strip = StatusStrip();
    const QImage& online = OnlineChangesStrip();
    KvStatusBoxInput in;
    in.item = item;
    in.projectHidden = ProjectBoxHidden;
    in.statusFrameWidth = strip.width() / kStatusFrames;
    in.statusFrameHeight = strip.height();
    in.kind = StatusKind;
    in.state = StatusState;
    in.onlineFrameWidth = online.width() / kOnlineChangesFrames;
    in.onlineFrameHeight = online.height();
    in.onlineFrame = OnlineChangesFrame;
    const KvStatusBoxLayout layout = LayoutStatusBox(in);
    p.setRenderHint(QPainter::Antialiasing, false);

    // Dark lines on the left and top and light ones on the right and bottom make the box look
    // pressed in. The lines run on the right and bottom coordinates themselves, one pixel beyond
    // what ToQRect would fill.
    auto sunken = [&](const KvRect& r) {
        p.setPen(shadow);
        p.drawLine(r.left, r.bottom - 1, r.left, r.top);
        p.drawLine(r.left, r.top, r.right, r.top);
        p.setPen(light);
        p.drawLine(r.right, r.top, r.right, r.bottom);
        p.drawLine(r.right, r.bottom, r.left - 1, r.bottom);
    };
    // An invalid colour stands for "no special colour" and gives the menu background. The text is
    // clipped to its box, so a long project name cannot run into the neighbouring part.
    auto boxText = [&](const KvRect& box, const std::string& s, bool right, const QColor& fill) {
        p.fillRect(ToQRect(box), fill.isValid() ? fill : menu);
        const QString t = Q(s);
        const QFontMetrics metrics(p.font());
        const int w = metrics.horizontalAdvance(t), h = metrics.height();
        const int x = right ? RightAlignedTextX(box, w) : CentredTextX(box, w);
        const int y = CentredTextY(box, h);
        p.save();
        p.setClipRect(ToQRect(box));
        p.setPen(text);
        p.drawText(QRect(x, y, w, h), Qt::AlignLeft | Qt::AlignTop, t);
        p.restore();
    };
    if (layout.projectShown) {
        sunken(layout.projectBox);
        boxText(layout.projectText, ProjectBoxText, true, ProjectBoxColor);
        p.fillRect(ToQRect(layout.gapColumn), menu);
    }
    sunken(layout.controllerBox);
    boxText(layout.controllerText, PlcStatusText, false, PlcBoxColor);
    if (layout.onlineChangesFrame)
        p.drawImage(layout.onlineChangesFrame->left, layout.onlineChangesFrame->top,
                    FrameOf(online, layout.onlineChangesSourceX, in.onlineFrameWidth, menu));
    if (layout.statusFrame)
        p.drawImage(layout.statusFrame->left, layout.statusFrame->top,
                    FrameOf(strip, layout.statusSourceX, in.statusFrameWidth, menu));
    // The layout may leave no space over; the test skips the fill when the rectangle has no
    // positive width.
    if (layout.fill.right > layout.fill.left)
        p.fillRect(ToQRect(layout.fill), menu);
}

// Without showNow, a text given while the hint is hidden is just stored for the next hover. While
// the hint is visible, a new text replaces it at once, but an equal or missing one is ignored, so
// periodic updates do not make it flicker. With showNow the hint appears in any case, with the
// stored text if none is given.
void TMainFormCommands::ShowPlcStatusHint(const std::optional<std::string>& text, bool showNow) {
    if (!showNow && !m_StatusHintShown) {
        if (text)
            m_PlcStatusHint = *text;
        return;
    }
    if (!showNow && m_StatusHintShown && (!text || *text == m_PlcStatusHint))
        return;
    if (text)
        m_PlcStatusHint = *text;
    QToolButton* item = m_Form.PlcStatusMnu;
    QToolTip::hideText();
    // Just below the box.
    QToolTip::showText(item->mapToGlobal(QPoint(0, item->height())), Q(m_PlcStatusHint), item);
    m_StatusHintShown = true;
}

// The frame shows the button's state through two colours: pressed is dark at the top left and
// light at the bottom right, hovered is the reverse, and otherwise both lines take the background
// colour and vanish. Without the data module the picture is null and only the frame is drawn.
void TMainFormCommands::PaintProjectManagerButton(QPainter& p, const KvRect& item, bool selected, bool hot) {
    const QPalette palette = m_Form.MainMenu->palette();
    const QColor menu = palette.color(QPalette::Window);
    const QColor shadow = palette.color(QPalette::Dark);
    const QColor light = palette.color(QPalette::Light);
    const QPixmap picture = m_Form.AppData() ? m_Form.AppData()->AppImageList.Image(kAppImageProjectManager) : QPixmap();
    const KvButtonBox b = ProjectManagerButtonBox(item, picture.width(), picture.height());
    p.fillRect(ToQRect(item), menu);
    p.setPen(selected ? shadow : hot ? light : menu);
    p.drawLine(b.x1, b.y2, b.x1, b.y1);
    p.drawLine(b.x1, b.y1, b.x2, b.y1);
    p.setPen(selected ? light : hot ? shadow : menu);
    p.drawLine(b.x2, b.y1, b.x2, b.y2);
    p.drawLine(b.x2, b.y2, b.x1, b.y2);
    if (!picture.isNull())
        p.drawPixmap(b.pictureX, b.pictureY, picture);
}

// Takes over painting and hints of the two menu-bar buttons and watches the form's size. Returning
// true ends the handling, so after a paint event the button does not draw its own look over the
// custom one. Events that are not consumed go on to the widget.
bool TMainFormCommands::eventFilter(QObject* watched, QEvent* event) {
    if (watched == m_Form.PlcStatusMnu) {
        switch (event->type()) {
        case QEvent::Paint: {
            QPainter painter(m_Form.PlcStatusMnu);
            PaintStatusBox(painter, {0, 0, m_Form.PlcStatusMnu->width(), m_Form.PlcStatusMnu->height()});
            return true;
        }
        case QEvent::HoverEnter:
            // The stored hint is shown immediately on entering, without the usual tool tip delay;
            // passing no text means "use the stored one".
            if (!m_StatusHintShown && !m_PlcStatusHint.empty())
                ShowPlcStatusHint(std::nullopt, true);
            break;
        case QEvent::HoverLeave:
            if (m_StatusHintShown)
                QToolTip::hideText();
            // Reset on leaving even if no hint was shown, so that the next hover starts afresh and
            // texts arriving in between are stored instead of popping up.
            m_StatusHintShown = false;
            break;
        case QEvent::ToolTip:
            return true; // the status hint is shown by the box itself
        default:
            break;
        }
    } else if (watched == m_Form.PrjMngrMnu) {
        QToolButton* button = m_Form.PrjMngrMnu;
        switch (event->type()) {
        case QEvent::Paint: {
            QPainter painter(button);
            PaintProjectManagerButton(painter, {0, 0, button->width(), button->height()}, button->isDown(),
                                      button->underMouse());
            return true;
        }
        case QEvent::HoverEnter:
            // The tool tip is the project manager's current window title, so it follows whatever
            // that window displays. Without such a window the flag stays false and the next hover
            // tries again.
            if (!m_PrjMngrHintShown)
                if (TForm* manager = GetPrjMngrForm()) {
                    QToolTip::showText(button->mapToGlobal(QPoint(0, button->height())), manager->windowTitle(), button);
                    m_PrjMngrHintShown = true;
                }
            break;
        case QEvent::HoverLeave:
            if (m_PrjMngrHintShown)
                QToolTip::hideText();
            m_PrjMngrHintShown = false;
            break;
        default:
            break;
        }
    } else if (watched == &m_Form && event->type() == QEvent::Resize) {
        // The rows are recomputed with the form's new width. The event is not consumed, since the
        // form needs it for its own layout.
        CoolBarResize(m_Form.width());
    }
    return QObject::eventFilter(watched, event);
}
