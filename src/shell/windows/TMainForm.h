// The environment's one main window: the docking main window with the menu bar, the tool bars in
// rows, the status bar and the popup menus; the owner of the run-long objects (symbol manager,
// compiler, controller object, the editors' debug state, the transfer list) from construction to
// close; the holder of the application object's project-manager interfaces and of its entry in the
// Global Interface Table; and the routing table of the private messages sent to the main window.
#pragma once

#include "IKvMainFormOwners.h"
#include "IKvShellMainWindow.h"
#include "TKvMainForm.h"

#include "automation/KorvelTypeLib.h"
#include "automation/KvAppEnvironment.h"
#include "shell/IKvBuildCommands.h"
#include "platform/com/GlobalInterfaceTable.h"

#include <QPointer>

#include <array>
#include <atomic>
#include <memory>
#include <mutex>
#include <set>
#include <string>

class KvBuildDriver;
class IXBuildWindows;
class KvCompilerFormWindows;
class KvConnectedTranslators;
class KvCurrentProjectModel;
class KvMainFormAppCommands;
class KvMainFormBuildHost;
class TCompilerForm;
class KvFormTimers;
class KvMessageMainFileEditors;
class KvMessagesBuildWindows;
class KvPlcCommDataPort;
class KvSymbolTables;
class TMainFormPluginUi;
class QAction;
class QLabel;
class QMenu;
class QProgressBar;
class QTabWidget;
class QTimer;
class QToolBar;
class QToolButton;
class TAppDataModule;
class TKvMsgCatcherForCOM;
class TKvOpenFilesForm;
class TKvPanelWithCanvas;
class TMainFormCommands;
class TPlcClass;
class TxSynDebugInfo;
class KvTrapControl;
class TxMessagesForm;
class TxTransferDoc;

// Private messages of the main window's table.
namespace mainmsg {
constexpr UINT FirstStart = 32768, LanguageChanged = 32788, Closing = 33832, ReadDirectives = 33833,
               WriteDirectives = 33834, EditorClosing = 33836, CaretPosition = 33850, ModifiedFlag = 33851,
               StatusText2 = 33852, StatusText3 = 33853, UpdateProgramActions = 33869, ProgramPointer = 33885,
               WordAtCaret = 33968, Halted = 33983, Running = 33984, HaltedToAll = 33985, RunningToAll = 33986,
               DebugModeChanged = 33987, AskPassword = 33999, SaveDesktopAndPlc = 34168, SavePlc = 34172,
               ShowDebugLine = 34198, InspectorsChanged = 34271, MessageSelection = 34768,
               SymbolSelection = 34968, ProjectActions = 35018, ProjectFilesChanged = 35019;
}

class TMainForm : public TKvMainForm, public IKvShellMainWindow, public IKvBuildCommands {
    Q_OBJECT
public:
    // The pause for which a tab hint stays.
    static constexpr int kHintHidePauseMs = 2500;
    // Screens this wide or narrower keep the last tool-bar band in a row of its own.
    static constexpr int kNarrowScreenWidth = 640;
    // The left pane's width in the default layout.
    static constexpr int kDefaultLeftPaneWidth = 167;
    static constexpr int kDefaultRightPaneWidth = 156;

    // Makes the core objects and takes the application object's interfaces; a failed COM call
    // throws EOleSysError. The owners of the work the main window hands on may be given later.
    explicit TMainForm(const KvMainFormOwners& owners = {}, QWidget* parent = nullptr);
    ~TMainForm() override;

    // Members left null are skipped; without a commands owner the window's own command set serves.
    void SetOwners(const KvMainFormOwners& owners);
    const KvMainFormOwners& Owners() const { return m_Owners; }

    void BuildCoreObjects();
    void FreeCoreObjects();
    void FormCloseQuery(bool& canClose);
    void FormClose();
    // A controller operation writes into the core objects from its nested loop, so a close asked for
    // meanwhile waits for the operation's end and is then taken as if asked again.
    void SetPlcOperationRunning(bool running);
    bool PlcOperationRunning() const { return m_PlcOperations > 0; }
    void Localize();

    // The tool windows in their places: the open files window in the left pane, the messages
    // windows in the bottom pane, both panes shown, the right panel hidden; the open files window then
    // lists the windows.
    void BuildDefaultLayout();
    // Help, About: the About box, modally.
    void ShowAboutBox();

    // The keyboard. ApplicationMessage is the application's message hook (TApplication::OnMessage,
    // hooked by the program): Alt+F4, Alt(+Shift)+digit, Ctrl(+Shift)+Tab in the panel editor, F1 on an
    // option page of the project manager, Ctrl+Alt+Up. FormShortCut (Ctrl+F4, F2, F3) and FormKeyDown
    // (the transfer items' shortcuts) are the form's own key handlers.
    void ApplicationMessage(TWMKey& message, bool& handled);
    void FormShortCut(TWMKey& message, bool& handled);
    void FormKeyDown(WORD& key, TShiftState shift);
    // The panel editor's text control carries this property (true); Ctrl+Tab in it turns the pages of
    // the page control its window sits in.
    static constexpr const char* kPanelTextEditorProperty = "kvPanelTextEditor";

    // The tool windows and the image list it made (null once gone).
    TxMessagesForm* FirstMessagesForm() const;
    TxMessagesForm* SecondMessagesForm() const;
    TKvOpenFilesForm* OpenFilesForm() const;
    TKvMsgCatcherForCOM* MsgCatcher() const { return m_MsgCatcher.get(); }
    TAppDataModule* AppData() const { return m_AppData.get(); }
    // The actions, menus, tool bars and status box (null during construction).
    TMainFormCommands* Commands() const { return m_Commands.get(); }
    // The plug-ins' side of the pool actions, menus, tool bars and docking.
    TMainFormPluginUi* PluginUi() const { return m_PluginUi.get(); }
    KvMessagesBuildWindows* BuildWindows() const { return m_BuildWindows.get(); }

    // IKvBuildCommands: the build driver with the build window (null once gone).
    bool CompileOrBuild(bool rebuild, bool libraryBuild, bool closeWhenDone) override;
    void SaveProjectAsLibrary(bool hadErrors, bool report) override;
    void DecompileProgram() override;
    TCompilerForm* CompilerForm() const { return m_CompilerForm.get(); }
    // The compiler's build windows: its messages to the first messages window, its translate
    // requests to the build window.
    IXBuildWindows* CompilerWindows() const;
    KvMainFormBuildHost* BuildHost() const { return m_BuildHost.get(); }

    // IKvShellMainWindow
    HWND MainWindowHandle() override { return Handle(); }
    std::string ProjectFolder() override;
    std::string PlcFolder() override;
    bool Uses32BitInstructionSet() override;

    // The last tool-bar band joins the row above on a screen wider than kNarrowScreenWidth.
    void ArrangeCoolBar(int screenWidth);

    // Tab hints of the page controls: the mouse moved over a page control's tab bar (local position).
    void DockPageCtrlMouseMove(QTabWidget* pages, const QPoint& position);
    void HintTimerTimer();
    QTimer* HintTimerObject() const { return HintTimer; }

    // The status bar's six panels.
    static constexpr int kStatusPanelCount = 6;
    std::string StatusPanelText(int panel) const;
    void SetStatusPanelText(int panel, const std::string& text);

    // The core objects (null outside construction to close).
    TPlcClass* Plc() const { return m_Plc.get(); }
    KvSymbolTables* SymbolTables() const { return m_SymbolTables.get(); }
    TxSynDebugInfo* SynDebugInfo() const { return m_SynDebugInfo.get(); }
    KvTrapControl* TrapControl() const { return m_TrapControl.get(); }

    // Stops the running program at the relative code address (the trap logic of the debugger's model).
    bool SetTrapAtAddress(std::int32_t address);
    TxTransferDoc* TransferDoc() const { return m_TransferDoc.get(); }
    ITarnProjectManager* PrjMngr() const { return m_PrjMngr.Get(); }
    IKvControlPrjMngr* ControlPrjMngr() const { return m_ControlPrjMngr.Get(); }
    DWORD GitCookie() const { return m_GitCookie; }

    // Process-wide: set by message 33832.
    static bool IsClosing();
    static void ResetClosingForTests();

    // State of the data model the handlers read.
    bool StatusUpdateNeeded = true;
    // The build flag the build driver reads, then the IDE preferences, by their registry values.
    bool BuildFlag = false;
    bool SelectTextOnSearch = false;   // "seltxti"
    bool AskPouInstance = true;        // "askpouinst"
    bool AutoSaveOptions = true;       // "aopts"
    bool AutoSaveDesktop = true;       // "adsktp"
    bool AutoSaveEditedFiles = false;  // "aedfiles"
    bool CompileSound = true;          // "compsnd"
    bool AutoReload = true;            // "autorld"
    bool SaveBreakConditions = true;   // "savbco"
    bool DeleteBreakConditions = true; // "delbco"
    bool PreferAbsoluteIec = false;    // "prefabsiec"
    std::int32_t InspectorWindowMode = 1;
    bool DisableUndock = false;        // "disbaleundock"
    bool RestoreInspectors = true;     // "restoreinspectors"
    bool HideInspectorsOnHalt = true;  // "hideinspectorsonhalt"
    bool ShowInspectorsOnRun = true;   // "showinspectorsonrun"
    bool CommunicationRunning = false;
    std::uint32_t LastCommCycleMs = 0;
    bool LayoutInProgress = false;
    bool ProgPtrResyncPending = false;

    // The designed contents.
    QMenuBar* MainMenu = nullptr;
    QToolButton* PrjMngrMnu = nullptr;
    QToolButton* PlcStatusMnu = nullptr;
    QMenu *FileMenu = nullptr, *EditMenu = nullptr, *SearchMenu = nullptr, *ViewMenu = nullptr,
          *ProjectMenu = nullptr, *ProgramMenu = nullptr, *ControlMenu = nullptr, *DebugMenu = nullptr,
          *ToolsMenu = nullptr, *HelpMenu = nullptr, *PlcStatusMenu = nullptr;
    QAction* Help_About_Action = nullptr;
    QMenu* Tools_Transfers = nullptr;
    QToolBar *FilesToolBar = nullptr, *DebugToolBar = nullptr, *DockPanesToolBar = nullptr,
             *ProjectToolBar = nullptr, *WindowsToolBar = nullptr, *DebugContextToolBar = nullptr;
    QMenu* CoolBarPopupMenu = nullptr;
    QWidget* StatusBarPanel = nullptr;
    TKvPanelWithCanvas* HintPanel = nullptr;
    QProgressBar* ProgressBar = nullptr;
    std::array<QLabel*, kStatusPanelCount> StatusPanels{};
    QTimer* HintTimer = nullptr;
    std::array<QAction*, 32> PluginActions{};
    QMenu *WindowPopupMenu = nullptr, *PrevOpenedFilesPopupMenu = nullptr, *AvailablePlcsPopupMenu = nullptr,
          *ClipIndexesPopupMenu = nullptr, *DebugContextBuildPopupMenu = nullptr,
          *DebugContextShowInspectorsPopupMenu = nullptr;

protected:
    void WndProc(TMessage& message) override;
    void closeEvent(QCloseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void CreateDesignedContents();
    void CreateToolWindows();
    void FreeToolWindows();
    void CreateBuildObjects();
    void FreeBuildObjects();
    void FillControllerSlots();
    void HandlePrivateMessage(TMessage& message);
    void AnswerPassword(HANDLE event, std::string* text);
    bool WaitForPassword(std::string& password);
    void ShowPositionInStatus(LPARAM position);
    void ReleaseComObjects();

    // The main window as the application object sees it.
    class AppFace : public IKvMainWindow {
    public:
        explicit AppFace(TMainForm& form);
        ~AppFace() override;
        HWND Handle() override;
        bool IsMinimized() override;
        void Restore() override;
        void Minimize() override;
        void ShowEnvironment(bool show) override;
        bool GetIECSymbolDisplay() override;
        void SetIECSymbolDisplay(bool set) override;
        bool SetTimer(UINT id, UINT periodMs, std::function<void()> proc) override;
        void KillTimer(UINT id) override;

    private:
        TMainForm& m_Form;
        std::unique_ptr<KvFormTimers> m_Timers;
    };
    void PublishToApplicationObject(bool publish);

    KvMainFormOwners m_Owners;
    std::unique_ptr<AppFace> m_AppFace;
    std::unique_ptr<KvMainFormAppCommands> m_AppCommands;
    bool m_ComInitialised = false;
    bool m_Closed = false;
    int m_PlcOperations = 0; // running, nested ones counted
    bool m_CloseAfterOperation = false;
    platform::ComPtr<IGlobalInterfaceTable> m_Git;
    DWORD m_GitCookie = 0;
    platform::ComPtr<ITarnProjectManager> m_PrjMngr;
    platform::ComPtr<IKvControlPrjMngr> m_ControlPrjMngr;

    std::unique_ptr<KvSymbolTables> m_SymbolTables;
    std::unique_ptr<KvCurrentProjectModel> m_ProjectModel;
    std::unique_ptr<TPlcClass> m_Plc;
    std::unique_ptr<KvPlcCommDataPort> m_PlcPort;
    std::unique_ptr<KvMessageMainFileEditors> m_MainFileEditors;
    std::unique_ptr<TxSynDebugInfo> m_SynDebugInfo;
    class TrapHost;
    std::unique_ptr<TrapHost> m_TrapHost;
    std::unique_ptr<KvTrapControl> m_TrapControl;
    std::unique_ptr<TxTransferDoc> m_TransferDoc;
    std::unique_ptr<KvMessagesBuildWindows> m_BuildWindows;
    std::unique_ptr<KvConnectedTranslators> m_Translators;
    std::unique_ptr<TCompilerForm> m_CompilerForm;
    std::unique_ptr<KvCompilerFormWindows> m_CompilerWindows;
    std::unique_ptr<KvMainFormBuildHost> m_BuildHost;
    std::unique_ptr<KvBuildDriver> m_BuildDriver;

    QPointer<TxMessagesForm> m_pFirstMessages;
    QPointer<TxMessagesForm> m_pSecondMessages;
    QPointer<TKvOpenFilesForm> m_pOpenFiles;
    std::unique_ptr<TKvMsgCatcherForCOM> m_MsgCatcher;
    std::unique_ptr<TAppDataModule> m_AppData;

    // Password requests of the communication thread waiting for their answer, by event.
    std::mutex m_PasswordLock;
    std::set<HANDLE> m_PasswordWaits;
    std::atomic<bool> m_AbandonPasswordWaits{false};

    QPointer<QTabWidget> m_HintPages;
    std::unique_ptr<TMainFormCommands> m_Commands;
    std::unique_ptr<TMainFormPluginUi> m_PluginUi;
};
