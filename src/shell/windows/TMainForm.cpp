/*
 * Runs the main window of the development environment: it builds the menus, tool bars and status
 * bar, creates the compiler, controller, symbol and COM objects behind them, and passes events on
 * to the owners held in m_Owners. Events come in as controller callbacks and as private window
 * messages, and an owner may be missing, so it is tested at the moment of the call. Construction
 * follows a fixed order, since later objects take raw pointers to earlier ones, and
 * FreeCoreObjects undoes it with the users going before what they use. A normal close runs
 * closeEvent, FormCloseQuery and FormClose; m_Closed then tells the destructor that this work is
 * done.
 */
#include "TMainForm.h"
#include "TMainFormPluginUi.h"
#include "KvMainFormBuild.h"
#include "KvMainFormAppCommands.h"

#include "automation/CompilerSinkObject.h"
#include "automation/KvCreateApplication.h"
#include "compiler/build/KvBuildDriver.h"
#include "compiler/build/TCompilerForm.h"

#include "KvIdeAccessors.h"
#include "TAboutBox.h"
#include "TAppDataModule.h"
#include "TKvOpenFilesForm.h"
#include "TMainFormCommands.h"
#include "TxMessagesForm.h"

#include "automation/windows/KvFormTimers.h"
#include "automation/windows/TKvMsgCatcherForCOM.h"
#include "compiler/adapter/XCompiler380.h"
#include "dataviews/KvSymbolAnalyser.h"
#include "debugger/model/KvFullBreakCondition.h"
#include "kvutils/KvBroadcast.h"
#include "kvutils/KvMessageBox.h"
#include "kvutils/KvMsgTable.h"
#include "kvutils/KvWipe.h"
#include "kvutils/controls/TKvPanelWithCanvas.h"
#include "options/TxTransferDoc.h"
#include "platform/com/Apartment.h"
#include "platform/com/ClassObjects.h"
#include "platform/com/EOleSysError.h"
#include "platform/vcl/QtText.h"
#include "platform/vcl/TScreen.h"
#include "platform/vcl/WindowLayer.h"
#include "platform/vcl/TApplication.h"
#include "platform/win/Sync.h"
#include "plccomm/KvCommCollection.h"
#include "plccomm/KvPlcCommDataPort.h"
#include "debugger/model/KvTrapControl.h"
#include "plccomm/TPlcClass.h"
#include "plccomm/TPlcCommThread.h"
#include "projects/KvControllerSection.h"
#include "projects/KvMainFileEditorMessages.h"
#include "editor/TxSynDebugInfo.h"
#include "shell/KvContextHelp.h"
#include "shell/KvCurrentProjectModel.h"
#include "shell/KvFileTypeRegistry.h"
#include "shell/KvShellMessages.h"
#include "shell/KvStartSwitches.h"
#include "symbmngr/KvSymbolTables.h"

#include <QAction>
#include <QApplication>
#include <QDialog>
#include <QCloseEvent>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QMouseEvent>
#include <QProgressBar>
#include <QScreen>
#include <QStatusBar>
#include <QTabBar>
#include <QTabWidget>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>
#include <QToolTip>

#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

// One flag for the whole process, set when the main window handles mainmsg::Closing. It stays set
// after that, and being atomic it can be read from other threads without a lock.
std::atomic<bool> g_Closing{false};

// Starting widths in pixels; SetStatusPanelText widens a panel whose text needs more.
constexpr int kStatusPanelWidths[TMainForm::kStatusPanelCount] = {70, 50, 40, 40, 70, 10};

QMenu* NewMenu(const char* name, QWidget* parent) {
    auto* menu = new QMenu(parent);
    menu->setObjectName(name);
    return menu;
}

QToolBar* NewToolBar(const char* name, QWidget* parent) {
    auto* bar = new QToolBar(parent);
    bar->setObjectName(name);
    bar->setMovable(true);
    bar->setFloatable(false);
    return bar;
}

// The menus of the bar with their caption ids; the hint is the next id.
struct MenuCaption {
    // A pointer to member lets the table be constant: CreateDesignedContents stores the new menu
    // through it, and Localize reads it back to set the texts.
    QMenu* TMainForm::*menu;
    int id;
};
// The order is the order in the menu bar and must match the names array in CreateDesignedContents,
// which is read by position. FileMenu, for example, takes its caption from 3007 and its hint from
// 3008.
constexpr MenuCaption kMenuCaptions[] = {
    {&TMainForm::FileMenu, 3007},    {&TMainForm::EditMenu, 3042},    {&TMainForm::SearchMenu, 3058},
    {&TMainForm::ViewMenu, 3209},    {&TMainForm::ProjectMenu, 3080}, {&TMainForm::ProgramMenu, 3111},
    {&TMainForm::ControlMenu, 3135}, {&TMainForm::DebugMenu, 3165},   {&TMainForm::ToolsMenu, 3263},
    {&TMainForm::HelpMenu, 3281},
};

} // namespace

bool TMainForm::IsClosing() { return g_Closing.load(); }
void TMainForm::ResetClosingForTests() { g_Closing = false; }

TMainForm::TMainForm(const KvMainFormOwners& owners, QWidget* parent) : TKvMainForm(parent), m_Owners(owners) {
    setObjectName("MainForm");
    // Must come first: it creates HintTimer and the tool bars that the next lines use.
    CreateDesignedContents();
    HintTimer->stop();
    HintTimer->setInterval(kHintHidePauseMs);
    // Without a primary screen the width counts as 0, the narrowest case.
    ArrangeCoolBar(QGuiApplication::primaryScreen() ? QGuiApplication::primaryScreen()->geometry().width() : 0);

    const HRESULT init = CoInitialize(nullptr);
    // S_FALSE, for a thread where COM is already initialised, counts as success too and needs its
    // own CoUninitialize. After a failure there must be none, so the outcome is kept for the
    // destructor.
    m_ComInitialised = SUCCEEDED(init);
    try {
        CheckOleResult(CoCreateInstance(CLSID_StdGlobalInterfaceTable, nullptr, CLSCTX_INPROC_SERVER,
                                        IID_IGlobalInterfaceTable, m_Git.GetVoidAddressOf()));
        platform::ComPtr<IUnknown> application;
        CheckOleResult(CreateKorvelApplication(IID_IUnknown, application.GetVoidAddressOf()));
        // The table gives other apartments access to the application object through the cookie. It
        // keeps its own reference until the cookie is revoked, so resetting the pointers here
        // would not be enough to let the object go.
        CheckOleResult(m_Git->RegisterInterfaceInGlobal(application.Get(), IID_IUnknown, &m_GitCookie));
        CheckOleResult(application.As(m_PrjMngr));
        CheckOleResult(application.As(m_ControlPrjMngr));
    } catch (...) {
        // The destructor does not run when a constructor throws, so the cookie, the interfaces and
        // the apartment are given back here. The interfaces go first, because they must not be
        // released after CoUninitialize.
        ReleaseComObjects();
        if (m_ComInitialised)
            CoUninitialize();
        m_ComInitialised = false;
        throw;
    }

    // m_Commands does not exist yet, so this call sets only the window title, the menu captions
    // and the About text.
    Localize();
    // The ".sym" scan extension goes to the application object's variables interface; an object that
    // does not serve it yet gets the built-in types alone.
    platform::ComPtr<ITarnVariables> variables;
    if (SUCCEEDED(m_PrjMngr.As(variables)))
        RegisterBuiltInFileTypes(IsAsmSwitchOn());
    else
        GetFileTypeRegistry().RegisterBuiltInTypes(IsAsmSwitchOn());
    // Needed before BuildCoreObjects, which hands the compiler a raw pointer to it.
    m_BuildWindows = std::make_unique<KvMessagesBuildWindows>();
    BuildCoreObjects();
    KvDataViewsHost::IsIecProject = &::IsIecProject;
    KvDataViewsHost::GetCurrentPlc = &::GetCurrentPlc;
    KvFullBreakCondition::IsIecSourceFile = &::IsIecSourceFile;
    SetApplicationMainWindow(Handle());
    // Both objects must exist before PublishToApplicationObject, which passes their raw pointers
    // on.
    m_AppFace = std::make_unique<AppFace>(*this);
    m_AppCommands = std::make_unique<KvMainFormAppCommands>(*this);
    PublishToApplicationObject(true);
    SetShellMainWindow(this);
    CreateToolWindows();
    m_Commands = std::make_unique<TMainFormCommands>(*this);
    m_PluginUi = std::make_unique<TMainFormPluginUi>(*this);
    // The owners arrived before m_Commands was created; setting them again lets an empty commands
    // slot fall back to the window's own object.
    SetOwners(m_Owners);
    KeyPreview = true;
    OnShortCut = [this](TWMKey& message, bool& handled) { FormShortCut(message, handled); };
    OnKeyDown = [this](WORD& key, TShiftState shift) { FormKeyDown(key, shift); };
}

void TMainForm::SetOwners(const KvMainFormOwners& owners) {
    // The whole set is replaced at once. The callbacks read m_Owners when they run, so new owners
    // take effect without connecting anything again.
    m_Owners = owners;
    if (!m_Owners.commands)
        m_Owners.commands = m_Commands.get();
}

void TMainForm::CreateToolWindows() {
    m_pFirstMessages = new TxMessagesForm(1, this);
    m_pSecondMessages = TxMessagesForm::Second();
    m_pOpenFiles = new TKvOpenFilesForm(this);
    // The editor windows open through their owner, the opened one becoming the active form; panel
    // windows come with their windows.
    KvCatcherWindows catcher;
    catcher.openFileInEditor = [this](const std::string& file, int line) -> HWND {
        if (!m_Owners.editor)
            return 0;
        m_Owners.editor->OpenFileInEditor(file, line);
        TCustomForm* active = Screen()->ActiveForm();
        return active ? active->Handle() : 0;
    };
    // Without an editor owner the answer is false and the three output values stay as the caller
    // left them.
    catcher.editorWindow = [this](HWND form, std::string& file, ULONG& line, ULONG& editor) {
        return m_Owners.editor && m_Owners.editor->EditorWindowState(form, file, line, editor);
    };
    m_MsgCatcher = std::make_unique<TKvMsgCatcherForCOM>(std::move(catcher));
    m_AppData = std::make_unique<TAppDataModule>();
    std::vector<QIcon> icons;
    // Copied in order, so an icon keeps the index it has in AppImageList.
    for (int i = 0; i < m_AppData->AppImageList.Count(); ++i)
        icons.push_back(m_AppData->AppImageList.Icon(i));
    SetImageList(std::move(icons));
    CreateBuildObjects();
}

void TMainForm::FreeToolWindows() {
    // The windows go while the main window is whole: they may sit in its dock sites.
    FreeBuildObjects();
    // The order is the reverse of CreateToolWindows: build objects, message catcher, then the
    // windows. Deleting a window pointer that is already null does nothing.
    m_MsgCatcher.reset();
    delete m_pOpenFiles.data();
    delete m_pSecondMessages.data();
    delete m_pFirstMessages.data();
    // Cleared only when this window is the registered one, so that another main window keeps its
    // registration.
    if (GetShellMainWindow() == this)
        SetShellMainWindow(nullptr);
}

TxMessagesForm* TMainForm::FirstMessagesForm() const { return m_pFirstMessages; }
TxMessagesForm* TMainForm::SecondMessagesForm() const { return m_pSecondMessages; }
TKvOpenFilesForm* TMainForm::OpenFilesForm() const { return m_pOpenFiles; }

std::string TMainForm::ProjectFolder() { return GetCurrentPlcDir(); }
std::string TMainForm::PlcFolder() { return GetCurrentPlcDir(); }

bool TMainForm::Uses32BitInstructionSet() {
    const TPlcClass* plc = m_Plc.get();
    if (!plc)
        return ::Uses32BitInstructionSet(false, 0, 0, GetCompileCpuType());
    // The controller is asked for its type only while connected; otherwise 0 is passed, as in the
    // case without a controller above.
    return ::Uses32BitInstructionSet(plc->ServerConnected(), plc->ServerConnected() ? plc->GetType() : 0,
                                     plc->SeriesLetter, GetCompileCpuType());
}

void TMainForm::BuildDefaultLayout() {
    // Held over all the docking and sizing below, so code that looks at the flag can tell these
    // changes from the user's own.
    LayoutInProgress = true;
    if (m_pOpenFiles)
        DockForm(m_pOpenFiles, LeftSite(), KvDockAlign::Client);
    for (TxMessagesForm* messages : {m_pFirstMessages.data(), m_pSecondMessages.data()})
        if (messages)
            DockForm(messages, KvMainSite::Bottom, KvDockAlign::Client);
    // The first messages window's page comes to the front.
    if (m_pFirstMessages)
        DockForm(m_pFirstMessages, KvMainSite::Bottom, KvDockAlign::Client);
    SetPaneSize(KvPane::Left, kDefaultLeftPaneWidth);
    // A fifth of the window height, but at least 1: a height of 900 gives 180, and a height of 4
    // gives 1 instead of 0.
    SetPaneSize(KvPane::Bottom, std::max(1, height() / 5));
    // The right panel keeps its width for when it is first shown.
    SetPaneSize(KvPane::Right, kDefaultRightPaneWidth);
    RightPane->hide();
    LayoutInProgress = false;
    // Sent after the flag has been cleared, so the open files window handles it with the layout
    // finished.
    if (m_pOpenFiles)
        platform::GetWindowLayer().SendMessage(m_pOpenFiles->Handle(), WM_KV_OPEN_WINDOWS, 1, 0);
}

void TMainForm::ShowAboutBox() {
    TAboutBox box(this);
    box.ShowModal();
}

void TMainForm::PublishToApplicationObject(bool publish) {
    // The environment is read, changed and written back, so fields set by others survive.
    // Withdrawing works only while the environment still names this window's AppFace; otherwise
    // the method returns before touching the services too, and a window that goes late cannot
    // unpublish another one.
    KvAppEnvironment environment = GetKvAppEnvironment();
    if (publish) {
        environment.mainWindow = m_AppFace.get();
        environment.currentPlc = &GetCurrentPlcState;
    } else if (environment.mainWindow == m_AppFace.get()) {
        environment.mainWindow = nullptr;
        environment.currentPlc = nullptr;
    } else {
        return;
    }
    SetKvAppEnvironment(environment);
    // The service interfaces reach the messages windows, the main window's commands and the controller
    // object the main window owns.
    static KvAppMessagesWindows messages;
    KvAppServicesEnvironment services = GetKvAppServicesEnvironment();
    services.messages = publish ? &messages : nullptr;
    services.commands = publish ? m_AppCommands.get() : nullptr;
    services.currentPlc = publish ? std::function<TPlcClass*()>(&::GetCurrentPlc) : nullptr;
    SetKvAppServicesEnvironment(services);
}

TMainForm::AppFace::AppFace(TMainForm& form) : m_Form(form), m_Timers(std::make_unique<KvFormTimers>(&form)) {}
TMainForm::AppFace::~AppFace() = default;
HWND TMainForm::AppFace::Handle() { return m_Form.Handle(); }
bool TMainForm::AppFace::IsMinimized() { return m_Form.isMinimized(); }
// As the platform restores a window: back to the state it had before it went down, maximised included.
void TMainForm::AppFace::Restore() {
    // Qt keeps the maximised flag beside the minimised one, so the earlier state can still be read
    // while the window is down.
    if (m_Form.windowState().testFlag(Qt::WindowMaximized))
        m_Form.showMaximized();
    else
        m_Form.showNormal();
}
void TMainForm::AppFace::Minimize() { m_Form.showMinimized(); }
void TMainForm::AppFace::ShowEnvironment(bool show) {
    // The floating tool windows are top-level widgets of their own; docked ones follow the main window.
    const auto floating = [this] {
        // Collected anew at each call. Hidden windows, dialogs, popups and tool tips are left out,
        // so showing the environment does not bring up a window the user had closed.
        std::vector<QWidget*> forms;
        for (QWidget* w : QApplication::topLevelWidgets())
            if (w != &m_Form && w->isVisible() && qobject_cast<QDialog*>(w) == nullptr &&
                w->windowType() != Qt::Popup && w->windowType() != Qt::ToolTip)
                forms.push_back(w);
        return forms;
    };
    if (show) {
        // A client's hidden environment comes up maximised, as the start-up laid it out.
        if (m_Form.isMinimized() || !m_Form.isVisible())
            Restore();
        // Only the minimised bit is removed, so a tool window that was maximised comes back
        // maximised.
        for (QWidget* w : floating())
            w->setWindowState(w->windowState() & ~Qt::WindowMinimized);
        m_Form.raise();
        m_Form.activateWindow();
    } else {
        // Qt still counts a minimised window as visible, so the show branch finds these windows
        // again through the same filter.
        for (QWidget* w : floating())
            w->setWindowState(w->windowState() | Qt::WindowMinimized);
        m_Form.showMinimized();
    }
}
bool TMainForm::AppFace::GetIECSymbolDisplay() { return m_Form.PreferAbsoluteIec; }
void TMainForm::AppFace::SetIECSymbolDisplay(bool set) { m_Form.PreferAbsoluteIec = set; }
bool TMainForm::AppFace::SetTimer(UINT id, UINT periodMs, std::function<void()> proc) {
    return m_Timers->SetTimer(id, periodMs, std::move(proc));
}
void TMainForm::AppFace::KillTimer(UINT id) { m_Timers->KillTimer(id); }

TMainForm::~TMainForm() {
    // Only the window's own fallback object is taken out of the slot, before it is deleted below;
    // a commands owner set from outside stays.
    if (m_Owners.commands == m_Commands.get())
        m_Owners.commands = nullptr;
    m_PluginUi.reset();
    m_Commands.reset();
    FreeToolWindows();
    // A window destroyed without its close (a failed start-up, a test) still lets its objects go.
    PublishToApplicationObject(false);
    // After a normal close FormClose has already done all this. The global hooks and the
    // application's main window are cleared only if they still point here.
    if (!m_Closed) {
        FreeCoreObjects();
        ReleaseComObjects();
        if (KvDataViewsHost::GetCurrentPlc == &::GetCurrentPlc) {
            KvDataViewsHost::IsIecProject = nullptr;
            KvDataViewsHost::GetCurrentPlc = nullptr;
        }
        if (GetApplicationMainWindow() == Handle())
            SetApplicationMainWindow(0);
    }
    // Last, because interfaces must be released while COM is still initialised on this thread.
    if (m_ComInitialised)
        CoUninitialize();
}

void TMainForm::ReleaseComObjects() {
    // Revoking needs the table, so it comes before m_Git is reset. Each step copes with something
    // that was not created, which lets the constructor call this from any point of its failure,
    // and a second call finds nothing left to do.
    if (m_Git && m_GitCookie)
        m_Git->RevokeInterfaceFromGlobal(m_GitCookie);
    m_GitCookie = 0;
    m_Git.Reset();
    m_ControlPrjMngr.Reset();
    m_PrjMngr.Reset();
}

void TMainForm::CreateDesignedContents() {
    MainMenu = menuBar();
    MainMenu->setObjectName("MainMenu");
    PrjMngrMnu = new QToolButton(MainMenu);
    PrjMngrMnu->setObjectName("PrjMngrMnu");
    PrjMngrMnu->setAutoRaise(true);
    MainMenu->setCornerWidget(PrjMngrMnu, Qt::TopLeftCorner);
    for (const MenuCaption& caption : kMenuCaptions) {
        static const char* const names[] = {"FileMenu",    "EditMenu",    "SearchMenu", "ViewMenu",
                                            "ProjectMenu", "ProgramMenu", "ControlMenu", "DebugMenu",
                                            "ToolsMenu",   "HelpMenu"};
        // The loop variable is a reference into the table, so the difference of the addresses is
        // the entry's index: 0 gives "FileMenu", 9 gives "HelpMenu".
        QMenu* menu = NewMenu(names[&caption - kMenuCaptions], MainMenu);
        this->*caption.menu = menu;
        MainMenu->addMenu(menu);
    }
    Tools_Transfers = NewMenu("Tools_Transfers", ToolsMenu);
    ToolsMenu->addMenu(Tools_Transfers);
    Tools_Transfers->menuAction()->setEnabled(false);
    Help_About_Action = HelpMenu->addAction(QString());
    Help_About_Action->setObjectName("Help_About_Action");
    connect(Help_About_Action, &QAction::triggered, this, &TMainForm::ShowAboutBox);
    PlcStatusMenu = NewMenu("PlcStatusMenu", this);
    PlcStatusMnu = new QToolButton(MainMenu);
    PlcStatusMnu->setObjectName("PlcStatusMnu");
    PlcStatusMnu->setAutoRaise(true);
    // The menu opens at the press of the button, so the arrow is not needed and the style sheet
    // hides it.
    PlcStatusMnu->setPopupMode(QToolButton::InstantPopup);
    PlcStatusMnu->setMenu(PlcStatusMenu);
    PlcStatusMnu->setStyleSheet("QToolButton::menu-indicator { image: none; }");
    MainMenu->setCornerWidget(PlcStatusMnu, Qt::TopRightCorner);

    // Three rows of bands; a band break is a tool-bar break.
    FilesToolBar = NewToolBar("FilesToolBar", this);
    DebugToolBar = NewToolBar("DebugToolBar", this);
    DockPanesToolBar = NewToolBar("DockPanesToolBar", this);
    ProjectToolBar = NewToolBar("ProjectToolBar", this);
    WindowsToolBar = NewToolBar("WindowsToolBar", this);
    DebugContextToolBar = NewToolBar("DebugContextToolBar", this);
    addToolBar(Qt::TopToolBarArea, FilesToolBar);
    addToolBar(Qt::TopToolBarArea, DebugToolBar);
    addToolBar(Qt::TopToolBarArea, DockPanesToolBar);
    addToolBarBreak(Qt::TopToolBarArea);
    addToolBar(Qt::TopToolBarArea, ProjectToolBar);
    addToolBar(Qt::TopToolBarArea, WindowsToolBar);
    addToolBarBreak(Qt::TopToolBarArea);
    addToolBar(Qt::TopToolBarArea, DebugContextToolBar);
    // A band takes its row once it holds buttons.
    for (QToolBar* bar : {FilesToolBar, DebugToolBar, DockPanesToolBar, ProjectToolBar, WindowsToolBar,
                          DebugContextToolBar})
        bar->setVisible(!bar->actions().isEmpty());
    CoolBarPopupMenu = NewMenu("CoolBarPopupMenu", this);

    StatusBarPanel = new QWidget(this);
    StatusBarPanel->setObjectName("StatusBarPanel");
    auto* row = new QHBoxLayout(StatusBarPanel);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(2);
    HintPanel = new TKvPanelWithCanvas(StatusBarPanel);
    HintPanel->setObjectName("HintPanel");
    HintPanel->setFrameShape(QFrame::StyledPanel);
    HintPanel->setFrameShadow(QFrame::Sunken);
    ProgressBar = new QProgressBar(HintPanel);
    ProgressBar->setObjectName("ProgressBar");
    ProgressBar->hide();
    // The hint panel takes all the spare width; the status panels are added with stretch 0 and
    // keep their own.
    row->addWidget(HintPanel, 1);
    auto* status = new QWidget(StatusBarPanel);
    status->setObjectName("StatusBar");
    auto* panels = new QHBoxLayout(status);
    panels->setContentsMargins(0, 0, 0, 0);
    panels->setSpacing(2);
    for (int i = 0; i < kStatusPanelCount; ++i) {
        auto* panel = new QLabel(status);
        panel->setObjectName(QString("StatusPanel%1").arg(i));
        panel->setFixedWidth(kStatusPanelWidths[i]);
        panel->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        panel->setFrameShape(QFrame::StyledPanel);
        panel->setFrameShadow(QFrame::Sunken);
        panels->addWidget(panel);
        StatusPanels[static_cast<std::size_t>(i)] = panel;
    }
    row->addWidget(status, 0);
    statusBar()->setSizeGripEnabled(true);
    statusBar()->addWidget(StatusBarPanel, 1);

    HintTimer = new QTimer(this);
    HintTimer->setObjectName("HintTimer");
    connect(HintTimer, &QTimer::timeout, this, &TMainForm::HintTimerTimer);
    for (std::size_t i = 0; i < PluginActions.size(); ++i) {
        auto* action = new QAction(this);
        // Object names count from 1 and the array from 0: PluginActions[0] is "PluginAction1". The
        // actions start hidden.
        action->setObjectName(QString("PluginAction%1").arg(i + 1));
        action->setVisible(false);
        PluginActions[i] = action;
    }
    WindowPopupMenu = NewMenu("WindowPopupMenu", this);
    PrevOpenedFilesPopupMenu = NewMenu("PrevOpenedFilesPopupMenu", this);
    AvailablePlcsPopupMenu = NewMenu("AvailablePlcsPopupMenu", this);
    ClipIndexesPopupMenu = NewMenu("ClipIndexesPopupMenu", this);
    DebugContextBuildPopupMenu = NewMenu("DebugContextBuildPopupMenu", this);
    DebugContextShowInspectorsPopupMenu = NewMenu("DebugContextShowInspectorsPopupMenu", this);

    // The three page controls are not created here and must already exist. Without mouse tracking
    // Qt reports moves only while a button is held down, and eventFilter would have no hovering to
    // show hints for.
    for (QTabWidget* pages : {LeftDockPageCtrl, BottomDockPageControl, CentralDockPageCtrl}) {
        pages->tabBar()->setMouseTracking(true);
        pages->tabBar()->installEventFilter(this);
    }
}

void TMainForm::ArrangeCoolBar(int screenWidth) {
    const bool ownRow = screenWidth <= kNarrowScreenWidth;
    // Nothing is done when the break is already as wanted, so repeated calls do not disturb the
    // tool bars. A width equal to kNarrowScreenWidth still counts as narrow.
    if (toolBarBreak(DebugContextToolBar) == ownRow)
        return;
    if (ownRow)
        insertToolBarBreak(DebugContextToolBar);
    else
        removeToolBarBreak(DebugContextToolBar);
}

void TMainForm::Localize() {
    // The caption names the open group and project in no language; a change of language keeps it.
    if (windowTitle().isEmpty())
        setWindowTitle(platform::ToQString(GetApplicationTitle().empty() ? std::string("Korvel")
                                                                         : GetApplicationTitle()));
    // Runs again at each mainmsg::LanguageChanged, so texts set here must come from the message
    // table every time and not be built on the old ones.
    for (const MenuCaption& caption : kMenuCaptions) {
        QMenu* menu = this->*caption.menu;
        menu->setTitle(platform::ToQString(GetMsgStr(caption.id)));
        menu->menuAction()->setStatusTip(platform::ToQString(GetMsgStr(caption.id + 1)));
    }
    Help_About_Action->setText(platform::ToQString(GetMsgStr(3286)));
    if (m_Commands)
        m_Commands->Localize();
}

// What the trap logic asks of the main window.
class TMainForm::TrapHost : public IKvTrapHost {
public:
    explicit TrapHost(TMainForm& form) : m_Form(form) {}
    void RemoveTrapMark() override {
        if (m_Form.m_Owners.debug)
            m_Form.m_Owners.debug->RemoveTrapMark();
    }
    // Only leaves a mark; the synchronisation is not done inside this call.
    void ForceProgramPointerSync() override { m_Form.ProgPtrResyncPending = true; }
    void CheckTrapAction(bool checked) override {
        if (m_Form.m_Owners.debug)
            m_Form.m_Owners.debug->CheckTrapAction(checked);
    }
    void PostProgramPointerChanged(std::uint32_t address) override {
        // Posted, not sent, so the trap logic goes on without waiting for the main window. The
        // address travels as the WPARAM.
        platform::GetWindowLayer().PostMessage(m_Form.Handle(), KvTrapControl::kMsgProgramPointerChanged, address, 0);
    }

private:
    TMainForm& m_Form;
};

bool TMainForm::SetTrapAtAddress(std::int32_t address) {
    // False while there is no trap control, that is before BuildCoreObjects and after
    // FreeCoreObjects.
    return m_TrapControl && m_TrapControl->SetTrapAtAddress(address, Handle());
}

void TMainForm::BuildCoreObjects() {
    m_SymbolTables = std::make_unique<KvSymbolTables>(128, 128);
    // The registration is a raw pointer, so FreeCoreObjects takes it back before the tables are
    // deleted.
    SetSymbolTables(m_SymbolTables.get());

    XCompiler380* compiler = NewXCompiler380(IsAsmSwitchOn());
    m_ProjectModel = std::make_unique<KvCurrentProjectModel>();
    // The compiler gets raw pointers to the project model and the build windows. Both must outlive
    // it, which is why FreeCoreObjects deletes the compiler before the model.
    XCompilerEnvironment environment;
    environment.project = m_ProjectModel.get();
    environment.windows = m_BuildWindows.get();
    compiler->SetEnvironment(environment);

    if (m_Owners.project)
        m_Owners.project->LoadIdeRegistryOptions();

    m_Plc = std::make_unique<TPlcClass>();
    RegisterControllerSection(m_Plc.get());
    if (TPlcCommThread* thread = m_Plc->GetCommThread()) {
        // The communication thread addresses its reports to this window handle; they arrive in
        // HandlePrivateMessage.
        thread->MainWindow = Handle();
        thread->OnConnectionChanged = [this](bool initialised) {
            if (m_Owners.plc)
                m_Owners.plc->PlcConnectionChanged(initialised);
        };
    }
    // The host comes first because the trap control keeps a pointer to it, and the trap control
    // must exist before FillControllerSlots, whose callbacks capture it.
    m_TrapHost = std::make_unique<TrapHost>(*this);
    m_TrapControl = std::make_unique<KvTrapControl>(m_Plc.get(), nullptr, m_TrapHost.get());
    FillControllerSlots();
    // The port refers to the controller, and the registry to the port. FreeCoreObjects undoes the
    // chain from the registry's end.
    m_PlcPort = std::make_unique<KvPlcCommDataPort>(*m_Plc);
    if (KvCommCollection* registry = GetCommCollection())
        registry->SetPort(m_PlcPort.get());
    m_MainFileEditors = std::make_unique<KvMessageMainFileEditors>();
    SetMainFileEditors(m_MainFileEditors.get());

    m_SynDebugInfo = std::make_unique<TxSynDebugInfo>();
    m_SynDebugInfo->OnCursorLineChanged = [this](HWND window) {
        if (m_Owners.editor)
            m_Owners.editor->DebugLineShown(window);
    };
    m_SynDebugInfo->OnStateChanged = [](TxSynDebugInfo&, int, int) {};

    m_TransferDoc = std::make_unique<TxTransferDoc>();
}

void TMainForm::FillControllerSlots() {
    TPlcClass& plc = *m_Plc;
    // Pointers to the slots in m_Owners, not copies of the owners: a later SetOwners is seen by
    // all callbacks below without filling them again. The slots are members, so their addresses
    // hold as long as the window.
    IKvPlcStatusOwner* const* status = &m_Owners.plc;
    IKvDebugOwner* const* debug = &m_Owners.debug;
    // Without a status owner this reports success and leaves the context unchanged, while dialling
    // below reports E_NOTIMPL, since nobody could supply the line settings.
    plc.OnSetChannelParams = [status](TCommContext& ctx, int channel) {
        return *status ? (*status)->SetChannelParams(ctx, channel) : S_OK;
    };
    plc.OnDialModem = [status](ISerialLineSettings* modem) {
        return *status ? (*status)->ApplySerialParams(modem) : E_NOTIMPL;
    };
    plc.OnTrapModeChanged = [](bool) {};
    plc.OnStateFlagsChanged = [status](std::uint16_t mask, bool enable) {
        if (*status)
            (*status)->EnablePlcActions(mask, enable);
    };
    plc.OnRunStarted = [](int) {};
    plc.OnStepDone = [this](const std::string& file, int line) {
        if (m_Owners.editor)
            m_Owners.editor->OpenFileInEditor(file, line);
    };
    // Without a status owner, proceed keeps the value the controller gave it; OnIsProgramCompiled
    // treats its flag in the same way.
    plc.OnBeforeStep = [status](bool& proceed) {
        if (*status)
            (*status)->AskSaveModifiedFiles(proceed);
    };
    plc.OnChannelChanged = [status](int channel) {
        if (*status)
            (*status)->PlcChannelChanged(channel);
    };
    plc.OnModemDialing = [status](bool dialing) {
        if (*status)
            (*status)->ShowModemDialing(dialing);
    };
    plc.OnModemStateChanged = [status](bool offHook) {
        if (*status)
            (*status)->ShowModemState(offHook);
    };
    plc.OnAskPassword = [this](std::string& password) { return WaitForPassword(password); };
    plc.OnIsProgramCompiled = [status](bool& compiled) {
        if (*status)
            (*status)->IsProgramCompiled(compiled);
    };
    KvTrapControl* trap = m_TrapControl.get();
    // The trap control acts first and may change ok; the debug owner then sees that result and can
    // still change it. The two callbacks below keep the same order.
    plc.OnTrapStarted = [debug, trap](std::int32_t address, bool& ok) {
        trap->TrapInitialised(address, ok);
        if (*debug)
            (*debug)->PlcTrapStarted(address, ok);
    };
    plc.OnTrapEnded = [debug, trap](bool& ok) {
        trap->TrapEnded(ok);
        if (*debug)
            (*debug)->PlcTrapEnded(ok);
    };
    plc.OnProgramPointerSet = [debug, trap](TCommContext& ctx, std::uint32_t address, bool& ok) {
        trap->ProgPtrChanged(ctx, address, ok);
        if (*debug)
            (*debug)->PlcProgramPointerSet(ctx, address, ok);
    };
    plc.OnAskRestartKind = [status](HWND owner, bool forced) {
        if (*status)
            (*status)->AskRestartKind(owner, forced);
    };
    plc.OnOnlineChangesMessages = [status](const std::string& messages) {
        if (*status)
            (*status)->ShowOnlineChangesMessages(messages);
    };
    plc.OnRequestOnlineChangesChanged = [status](bool option, bool connectedAndSupported, bool force) {
        if (*status)
            (*status)->OnlineChangesOptionChanged(option, connectedAndSupported, force);
    };
}

void TMainForm::FreeCoreObjects() {
    m_TransferDoc.reset();
    m_SynDebugInfo.reset();
    if (m_Plc) {
        // No prompt is shown any more, and a thread waiting for one is let go.
        m_AbandonPasswordWaits = true;
        // Communication is paused before the port, the trap control and the controller are taken
        // down, while all of them still exist.
        if (TPlcCommThread* thread = m_Plc->GetCommThread())
            thread->PauseComm();
        if (KvCommCollection* registry = GetCommCollection())
            registry->SetPort(nullptr);
        m_PlcPort.reset();
        RegisterControllerSection(nullptr);
        // The trap control holds raw pointers to the controller and to the host, so it goes before
        // both.
        m_TrapControl.reset();
        m_Plc.reset();
        m_TrapHost.reset();
    }
    if (GetMainFileEditors() == m_MainFileEditors.get())
        SetMainFileEditors(nullptr);
    m_MainFileEditors.reset();
    // The model is created right after the compiler, so its presence also tells that there is a
    // compiler to delete. The compiler goes first because it points to the model.
    if (m_ProjectModel) {
        DeleteXCompiler380();
        m_ProjectModel.reset();
    }
    if (m_SymbolTables) {
        // Unregistered first, so that a lookup made during the clearing does not find tables that
        // are half gone.
        SetSymbolTables(nullptr);
        m_SymbolTables->Clear();
        m_SymbolTables.reset();
    }
}

void TMainForm::FormCloseQuery(bool& canClose) {
    // While COM clients are counted, the close is refused at once, without trying to close the
    // project group.
    if (GetStartedByComCount() != 0) {
        canClose = false;
        return;
    }
    VARIANT_BOOL closed = VARIANT_FALSE;
    // A failed call throws, and closeEvent turns that into a message and keeps the window open. A
    // group that was not closed comes back as VARIANT_FALSE and also stops the close.
    CheckOleResult(m_ControlPrjMngr->CloseGroupFile(&closed));
    canClose = closed != VARIANT_FALSE;
}

void TMainForm::SetPlcOperationRunning(bool running) {
    // Operations may overlap, so calls must come in pairs. With two running and a close asked for,
    // the first end takes the count from 2 to 1 and returns; the second reaches 0 and closes the
    // window.
    m_PlcOperations += running ? 1 : -1;
    if (m_PlcOperations > 0 || !m_CloseAfterOperation)
        return;
    m_CloseAfterOperation = false;
    // Posted: the operation's caller still holds the core objects until it returns.
    QTimer::singleShot(0, this, [this] { close(); });
}

void TMainForm::FormClose() {
    // Set before the work, so that a further close event is simply accepted and the destructor
    // does not free the same objects again.
    m_Closed = true;
    Screen()->OnActiveControlChange = nullptr;
    Screen()->OnActiveFormChange = nullptr;
    // Sent while the core objects still exist, so the forms can use them in their own closing
    // work.
    SendMessageToAllForms(0, mainmsg::Closing, 0, 0);
    const DWORD cookie = m_GitCookie;
    m_GitCookie = 0;
    // The result is kept and checked on the last line, so a failure to revoke cannot skip the rest
    // of the clean-up. The cookie is zeroed beforehand and is therefore not revoked twice.
    const HRESULT revoked = m_Git ? m_Git->RevokeInterfaceFromGlobal(cookie) : S_OK;
    m_Git.Reset();
    m_ControlPrjMngr.Reset();
    m_PrjMngr.Reset();
    KvDataViewsHost::IsIecProject = nullptr;
    KvDataViewsHost::GetCurrentPlc = nullptr;
    if (GetApplicationMainWindow() == Handle())
        SetApplicationMainWindow(0);
    FreeCoreObjects();
    CheckOleResult(revoked);
}

void TMainForm::closeEvent(QCloseEvent* event) {
    if (m_Closed) {
        event->accept();
        return;
    }
    // The request is remembered and the event refused; SetPlcOperationRunning closes the window
    // when the last operation ends.
    if (PlcOperationRunning()) {
        m_CloseAfterOperation = true;
        event->ignore();
        return;
    }
    bool canClose = true;
    // An error in the query keeps the window open, since nothing has been freed yet. An error in
    // FormClose below is only shown, and the close goes on, because the window could not work
    // without its objects.
    try {
        FormCloseQuery(canClose);
    } catch (const EOleSysError& error) {
        ShowMessageBoxStr(Handle(), error.Message(), MB_ICONERROR);
        canClose = false;
    }
    if (!canClose) {
        event->ignore();
        return;
    }
    try {
        FormClose();
    } catch (const EOleSysError& error) {
        ShowMessageBoxStr(Handle(), error.Message(), MB_ICONERROR);
    }
    event->accept();
    // The run ends with its main window, also when a client started it hidden: the event loop only
    // counts the windows that are shown.
    if (Application() && Application()->MainForm() == this)
        Application()->Terminate();
}

// ---- Tab hints

bool TMainForm::eventFilter(QObject* watched, QEvent* event) {
    // The moves are only observed: the event still goes to the base class, so the tabs behave as
    // usual. The position is relative to the tab bar, as tabAt expects.
    if (event->type() == QEvent::MouseMove)
        for (QTabWidget* pages : {LeftDockPageCtrl, BottomDockPageControl, CentralDockPageCtrl})
            if (watched == pages->tabBar())
                DockPageCtrlMouseMove(pages, static_cast<QMouseEvent*>(event)->position().toPoint());
    return TKvMainForm::eventFilter(watched, event);
}

void TMainForm::DockPageCtrlMouseMove(QTabWidget* pages, const QPoint& position) {
    const int tab = pages->tabBar()->tabAt(position);
    if (tab < 0) {
        // Forgetting the text here lets the same hint appear again when the mouse returns to the
        // tab.
        pages->setToolTip(QString());
        return;
    }
    QString text;
    // The hint is the form's file name if it has one, then the page's own tool tip, then its
    // title.
    if (QWidget* window = pages->widget(tab)) {
        auto* form = qobject_cast<TxDockForm*>(window);
        const std::string fileName = form ? form->GetMyFileName() : std::string();
        if (!fileName.empty())
            text = platform::ToQString(fileName);
        else if (!window->toolTip().isEmpty())
            text = window->toolTip();
        else
            text = window->windowTitle();
    }
    // An empty text becomes "|" and shows no hint. A text equal to the stored one means the mouse
    // is still on the same tab, so the hint is neither drawn again nor given more time.
    text += '|';
    if (text.startsWith('|') || text == pages->toolTip())
        return;
    // The last hint may belong to another page control, whose text must be cleared, or a return to
    // it would look unchanged and show nothing.
    if (m_HintPages) {
        HintTimer->stop();
        m_HintPages->setToolTip(QString());
    }
    QToolTip::hideText();
    m_HintPages = pages;
    pages->setToolTip(text);
    // The part before "|" is the hint; the status bar's long part is empty.
    QToolTip::showText(pages->tabBar()->mapToGlobal(position), text.left(text.indexOf('|')), pages->tabBar());
    HintTimer->start();
}

void TMainForm::HintTimerTimer() {
    // QTimer repeats until it is stopped, and each hint needs one timeout only. Clearing the text
    // also allows the hint again at the next move over the same tab.
    HintTimer->stop();
    if (m_HintPages) {
        m_HintPages->setToolTip(QString());
        m_HintPages = nullptr;
    }
}

// ---- Status panels

std::string TMainForm::StatusPanelText(int panel) const {
    if (panel < 0 || panel >= kStatusPanelCount)
        return {};
    return platform::FromQString(StatusPanels[static_cast<std::size_t>(panel)]->text());
}

void TMainForm::SetStatusPanelText(int panel, const std::string& text) {
    if (panel < 0 || panel >= kStatusPanelCount)
        return;
    QLabel* label = StatusPanels[static_cast<std::size_t>(panel)];
    const QString shown = platform::ToQString(text);
    label->setText(shown);
    // The designed widths are the first platform's font's; a text of this one is never cut.
    const int needed = label->fontMetrics().horizontalAdvance(shown) + 2 * label->frameWidth() + 2 * label->margin() + 6;
    // Panels grow but do not shrink: a panel of 70 that needs 82 becomes 82 and stays so for
    // shorter texts, which keeps its neighbours from jumping.
    if (needed > label->width())
        label->setFixedWidth(needed);
}

void TMainForm::ShowPositionInStatus(LPARAM position) {
    char text[32];
    // Two 16-bit numbers share the value, the low half shown first: 0x0003000C gives "12 (3)". The
    // modified mark in panel 1 is emptied, since it does not belong to this position, and the
    // repaint shows the change without waiting for the event loop.
    std::snprintf(text, sizeof text, "%d (%d)", static_cast<int>(position & 0xFFFF),
                  static_cast<int>((position >> 16) & 0xFFFF));
    SetStatusPanelText(0, text);
    SetStatusPanelText(1, "");
    statusBar()->repaint();
}

// ---- The controller's password prompt

bool TMainForm::WaitForPassword(std::string& password) {
    // The wait posts AskPassword with an event and the address of a local answer, which
    // AnswerPassword fills in. An entry in m_PasswordWaits means that both are still valid. The
    // result is false, with an empty password, when waits are abandoned, the event cannot be made,
    // the post fails or the answer is empty.
    password.clear();
    if (m_AbandonPasswordWaits)
        return false;
    // Manual reset, because the event is tested twice: by the waiting condition and again under
    // the lock. An automatic one would be used up by the first test.
    HANDLE event = CreateEvent(nullptr, TRUE, FALSE, nullptr);
    if (!event)
        return false;
    {
        std::lock_guard lock(m_PasswordLock);
        // Entered before the message is posted, or the handler could run first, find no entry and
        // drop the request.
        m_PasswordWaits.insert(event);
    }
    std::string answer;
    bool answered = false;
    // Messages are dispatched during the wait, so the prompt can run even when the waiting thread
    // is the window's own. If the post fails there is no wait, and the steps below still clean up.
    if (platform::GetWindowLayer().PostMessage(Handle(), mainmsg::AskPassword, reinterpret_cast<WPARAM>(event),
                                               reinterpret_cast<LPARAM>(&answer)))
        platform::GetWindowLayer().WaitDispatching(
            [&] { return WaitForSingleObject(event, 0) == WAIT_OBJECT_0 || m_AbandonPasswordWaits.load(); });
    {
        // After this the handler no longer touches the answer or the event.
        std::lock_guard lock(m_PasswordLock);
        m_PasswordWaits.erase(event);
        answered = WaitForSingleObject(event, 0) == WAIT_OBJECT_0;
    }
    // Closed only after the entry is gone, so AnswerPassword cannot set a handle that no longer
    // exists.
    CloseHandle(event);
    if (!answered || answer.empty()) {
        WipeSecret(answer);
        return false;
    }
    password = answer;
    WipeSecret(answer);
    return true;
}

void TMainForm::AnswerPassword(HANDLE event, std::string* text) {
    {
        // Drops a message whose wait has already ended. The lock is let go before the prompt
        // opens: the user may take long, and WaitForPassword needs the lock to leave.
        std::lock_guard lock(m_PasswordLock);
        if (!m_PasswordWaits.count(event))
            return;
    }
    std::string password;
    const bool ok = !m_AbandonPasswordWaits && m_Owners.plc && m_Owners.plc->AskPlcPassword(password);
    if (!ok || password.empty()) {
        WipeSecret(password);
        if (!m_AbandonPasswordWaits)
            ShowMessageBoxId(0, 9000, MB_ICONERROR);
    }
    // The wait may have ended while the prompt was open, so the entry is checked again, and the
    // lock is held while the text is written and the event set. A refused prompt comes through
    // here as well, so the waiting call is released and does not hang.
    std::lock_guard lock(m_PasswordLock);
    if (m_PasswordWaits.count(event)) {
        *text = password;
        SetEvent(event);
    }
    WipeSecret(password);
}

// ---- The routing table

void TMainForm::WndProc(TMessage& message) {
    // The base class sees each message first. Numbers from 0x8000 (WM_APP) upwards are left to
    // applications, and only those go on to the routing table.
    TKvMainForm::WndProc(message);
    if (message.Msg >= 0x8000)
        HandlePrivateMessage(message);
}

void TMainForm::HandlePrivateMessage(TMessage& message) {
    const UINT msg = message.Msg;
    const WPARAM w = message.WParam;
    const LPARAM l = message.LParam;
    IKvPlcStatusOwner* status = m_Owners.plc;
    switch (msg) {
    case mainmsg::FirstStart:
        // Nothing is opened on its own when COM clients are counted or the window is closing.
        if (GetStartedByComCount() != 0 || IsClosing() || !m_PrjMngr)
            return;
        CheckOleResult(m_PrjMngr->UpdateTree());
        // NewProjectGroup runs only when OpenOrCreateProjectGroup returned true and there is a
        // commands owner.
        if (m_Owners.project && m_Owners.project->OpenOrCreateProjectGroup("", true) && m_Owners.commands)
            m_Owners.commands->NewProjectGroup();
        return;
    case mainmsg::LanguageChanged:
        Localize();
        return;
    case mainmsg::Closing:
        g_Closing = true;
        return;
    case mainmsg::ReadDirectives:
    case mainmsg::WriteDirectives:
    case mainmsg::ProjectFilesChanged:
        HandleMainFileDirectiveMessage(Handle(), msg, w);
        return;
    case mainmsg::EditorClosing:
        if (w && m_Owners.editor)
            m_Owners.editor->ForgetCurrentEditor(reinterpret_cast<const char*>(w));
        return;
    case commmsg::Connecting:
        if (status)
            status->ShowCommunicationTry();
        return;
    case commmsg::Initialised:
        if (status)
            status->CommunicationOn(w != 0);
        return;
    case commmsg::WaitingForAccess:
        if (status)
            status->ShowWaitingForAccess();
        return;
    case commmsg::Lost:
    case commmsg::PassDone:
        // A report left in the queue by a thread that is gone carries an event that is gone too.
        if (!m_Plc || !m_Plc->GetCommThread())
            return;
        // An exception from an owner is shown and ends here, so SetEvent below is still reached
        // and whoever waits on the report's event is released. The event is set after the owners
        // have finished, which makes the report synchronous for the sender.
        try {
            if (status)
                msg == commmsg::Lost ? status->NotifyCommunicationOff(l) : status->CommunicationPassDone(l);
            if (msg == commmsg::PassDone && m_Owners.debug)
                m_Owners.debug->AfterCommunicationPass();
        } catch (const std::exception& error) {
            ShowMessageBoxStr(Handle(), error.what(), MB_ICONERROR);
        }
        SetEvent(reinterpret_cast<HANDLE>(w));
        return;
    case mainmsg::CaretPosition:
        // The LPARAM comes before the colon: l = 12 and w = 5 show "12:5".
        SetStatusPanelText(0, std::to_string(static_cast<long>(l)) + ":" + std::to_string(static_cast<unsigned long>(w)));
        return;
    case mainmsg::ModifiedFlag:
        SetStatusPanelText(1, w ? GetMsgStr(9001) : std::string());
        return;
    case mainmsg::StatusText2:
    case mainmsg::StatusText3:
        // The WPARAM is the address of the text, which must stay valid until the message is
        // handled; null empties the panel.
        SetStatusPanelText(msg == mainmsg::StatusText2 ? 2 : 3, w ? reinterpret_cast<const char*>(w) : "");
        return;
    case mainmsg::UpdateProgramActions:
        if (m_Owners.commands)
            m_Owners.commands->UpdateProgramActions();
        return;
    case mainmsg::ProgramPointer:
    case mainmsg::DebugModeChanged:
        // Only noted here, so several such messages in a row cost one status update.
        StatusUpdateNeeded = true;
        return;
    case mainmsg::WordAtCaret: {
        // Passed on to the active form, whose result becomes the answer. The main window is left
        // out, because it would send the message to itself without end.
        const HWND active = platform::GetWindowLayer().ActiveForm();
        if (active && active != Handle())
            if (TCustomForm* form = TCustomForm::FromHandle(active))
                message.Result = form->Perform(msg, w, l);
        return;
    }
    case mainmsg::Halted:
    case mainmsg::Running:
        // All forms hear of the change first, under a separate message number, so the relay does
        // not come back into this case. The inspectors follow only if their option is set.
        SendMessageToAllForms(0, msg == mainmsg::Halted ? mainmsg::HaltedToAll : mainmsg::RunningToAll, w, 0);
        if (m_Owners.debug) {
            if (msg == mainmsg::Halted && HideInspectorsOnHalt)
                m_Owners.debug->HideAllPouInspectors();
            if (msg == mainmsg::Running && ShowInspectorsOnRun)
                m_Owners.debug->ShowAllPouInspectors();
        }
        StatusUpdateNeeded = true;
        if (m_Owners.editor)
            m_Owners.editor->UpdateEditorStatus();
        return;
    case mainmsg::AskPassword:
        AnswerPassword(reinterpret_cast<HANDLE>(w), reinterpret_cast<std::string*>(l));
        return;
    case commmsg::Corrupted:
        // The mark is set before the message box, so further reports of this kind show no second
        // box while it is open.
        if (m_Plc && !m_Plc->GetDumbPlc()) {
            m_Plc->SetDumbPlc(true);
            ShowMessageBoxId(0, 9002, MB_ICONERROR);
        }
        return;
    case mainmsg::SaveDesktopAndPlc:
        if (m_Owners.project) {
            m_Owners.project->WriteDesktopFile();
            m_Owners.project->WritePlcFile();
        }
        return;
    case mainmsg::SavePlc:
        if (m_Owners.project)
            m_Owners.project->WritePlcFile();
        return;
    case mainmsg::ShowDebugLine:
        if (w && m_SynDebugInfo)
            m_SynDebugInfo->SetCursorLine(reinterpret_cast<const char*>(w), static_cast<int>(l));
        return;
    case mainmsg::InspectorsChanged:
        if (m_Owners.debug)
            m_Owners.debug->UpdateDebugActions(w != 0);
        return;
    case mainmsg::MessageSelection:
        // The WPARAM is a set of bits: 5 enables the first action, disables the second and,
        // through bit 4, shows the position from the LPARAM.
        if (m_Owners.commands)
            m_Owners.commands->EnableMessageActions((w & 1) != 0, (w & 2) != 0);
        if (w & 4)
            ShowPositionInStatus(l);
        return;
    case mainmsg::SymbolSelection: {
        // Panel 0 is shared with the editor's caret position, so a selection in a symbols window
        // that is not active must not overwrite it.
        TForm* symbols = GetSymbolsForm();
        if (symbols && platform::GetWindowLayer().ActiveForm() == symbols->Handle())
            ShowPositionInStatus(l);
        return;
    }
    case mainmsg::ProjectActions:
        if (m_Owners.commands)
            m_Owners.commands->EnableProjectActions();
        return;
    // Other numbers need nothing more, since the base class has already had them in WndProc.
    default:
        return;
    }
}
