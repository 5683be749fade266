// The main window's command set: the actions of the command table with their keys and states, the
// menus, the six tool bars, the popups, the reopen menus, the language menu, the two owner-drawn
// items of the menu bar (the project-manager button and the controller-status box), the hint line,
// the tracking of the active window and the idle update. Owned by the main window; the work behind a
// command goes to its owner (IKvMainCommandTargets, the main window's owners, the docking layer).
#pragma once

#include "IKvMainFormOwners.h"

#include "kvutils/KvMsgTable.h"
#include "shell/IKvMainCommandTargets.h"
#include "shell/KvIdleUpdate.h"
#include "shell/KvMainCommandRules.h"
#include "shell/KvMainCommandTable.h"
#include "shell/KvShellMessages.h"

#include <QColor>
#include <QElapsedTimer>
#include <QImage>
#include <QIcon>
#include <QObject>
#include <QPointer>

#include <array>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

class QAction;
class QActionGroup;
class QLabel;
class QMenu;
class QPainter;
class QToolBar;
class TForm;
class TMainForm;
class TxDockForm;
class TxTextFileSynEdit;

class TMainFormCommands : public QObject, public IKvCommandsOwner {
    Q_OBJECT
public:
    explicit TMainFormCommands(TMainForm& form);
    ~TMainFormCommands() override;

    // The owners of the work not done here; null: the calls do nothing.
    void SetTargets(IKvMainCommandTargets* targets);
    IKvMainCommandTargets& Targets() const { return *m_pTargets; }
    // The owner of one kind of commands among the window's own targets (ProjectGroup, Searches,
    // ControllerCommands, ControllerDialogs, Debugger, Traps, Panels, TransferManager); null: none. The
    // command rule keeps a kind's commands disabled while it has no owner.
    void SetCommandTargets(KvCommandTarget kind, IKvMainCommandTargets* targets);
    void SetProjectTargets(IKvMainCommandTargets* projects);
    void SetSearchTargets(IKvMainCommandTargets* searches);
    // The create-inspector menu of the debug-context tool bar: emptied (false), or filled with the
    // program instances the debugger's owner offers (true), as a program is loaded or built.
    void FillDebugContextBuildMenu(bool fill);
    // Whether the owner of that kind of commands is there now (a registered target, owner or window).
    bool HasCommandTarget(KvCommandTarget kind) const;
    // The command rule applied: each kind's commands enabled as asked while their owner is there,
    // disabled while not. Runs on idle, when a menu opens and when targets are set.
    void UpdateCommandTargets();

    QAction* Action(std::string_view name) const;
    QMenu* Menu(std::string_view name) const;
    // The picture of a create-inspector item's image (90-92); the shared image list's when unset.
    std::function<QIcon(int image)> BuildItemIcon;
    QToolBar* ToolBarOf(QAction* visibilityAction) const;

    // Captions, hints, status texts and the menus' own texts from the current message table.
    void Localize();
    const std::array<std::string, 33>& StatusTexts() const { return m_StatusTexts; }

    // IKvCommandsOwner
    void NewProjectGroup() override;
    void UpdateProgramActions() override;
    void EnableProjectActions() override;
    void EnableMessageActions(bool previous, bool next) override;

    // File, Save all: 34170 to every form, then the project file (also a build's first step).
    void SaveAll();
    // What a build leaves: Print project and Save as library need a program image.
    void EnablePrintProject(bool enable);
    void EnableSaveAsLibrary(bool enable);

    // The routed commands: the active dockable window gets the command's message.
    void SendCommandToForm(QAction* sender);
    // View, Close: the active form closes (the main window through its close query); File, Open; the
    // window with the number shown (nothing when none has it).
    void CloseActiveForm();
    void OpenFile();
    void ShowNumberedWindow(int number);
    void ReopenItemClick(QAction* item);
    void FilesPopupMenuPopup();
    void PrevOpenedFilesPopupMenuPopup();
    void AvailablePlcsPopupMenuPopup();
    void ToggleToolBar(QToolBar* bar);
    // Lays the visible bands out in rows for the bar's width.
    void CoolBarResize(int width);

    // The active window, tracked from the focus; guarded, so a window gone is never used.
    void ScreenActiveControlChange();
    TxDockForm* ActiveDockForm() const;
    QWidget* ActiveForm() const { return m_pActiveForm; }
    QWidget* ActiveControl() const { return m_pActiveControl; }
    void SetCurrentEditor(TxTextFileSynEdit* editor);
    TxTextFileSynEdit* CurrentEditor() const;
    // Control, Halt (also the application object's halt): the owner's halt.
    void PlcHalt();

    void ApplicationIdle();
    void ApplicationHint();
    std::string HintLineText() const;

    // 0 floating or none, 1 central, 2 left, 3 right, 4 bottom.
    int GetFormDockPos(TxDockForm* form) const;
    void DockFormTo(int position, TxDockForm* form);

    void SetViewShortCuts(bool useShift);
    bool ViewShortCutMode() const { return m_ViewShortCutShift; }

    // The controller-status box, set by the status handlers, then painted.
    int StatusKind = 0;
    int StatusState = -1;
    int OnlineChangesFrame = -1;
    std::string PlcStatusText;
    std::string ProjectBoxText;
    QColor PlcBoxColor, ProjectBoxColor;
    bool ProjectBoxHidden = true;
    void PaintCaptionStatus();
    void PaintStatusBox(QPainter& painter, const KvRect& item);
    void ShowPlcStatusHint(const std::optional<std::string>& text, bool showNow);
    const std::string& PlcStatusHint() const { return m_PlcStatusHint; }
    bool PlcStatusHintShown() const { return m_StatusHintShown; }
    void PaintProjectManagerButton(QPainter& painter, const KvRect& item, bool selected, bool hot);
    // The strips, made on first use.
    const QImage& StatusStrip();
    const QImage& OnlineChangesStrip();

    // Tools, Language selection.
    void LanguageMenuPopup();
    void SelectLanguage(LANGID id);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QAction* MakeAction(const KvCommandDef& def);
    void BuildMenus();
    void BuildToolBars();
    void BuildLanguageMenu();
    void ConnectHandlers();
    void GateCommands();
    void On(const char* name, void (TMainFormCommands::*handler)());
    void SetEnabled(const char* name, bool enabled);
    QMenu* NewSubmenu(const char* name, QMenu* parent);
    void AddItems(QMenu* menu, std::initializer_list<const char*> names);
    void SendToOwnWindow(TForm* window, UINT msg, WPARAM w = 0, LPARAM l = 0);
    void StepNumberedWindow(bool forward);
    void FillInspectorMenu(QMenu* menu, bool buildItems);
    void RefreshOpenFilesWindow();
    void ApplyLocalisation(QAction* action, int captionId, int hintId);

    // Handlers.
    void NewSource();
    void CloseAll();
    void Print();
    void ExitApplication();
    void SaveAsLibrary();
    void ShowMessages();
    void ShowWatch();
    void ShowMemory();
    void ShowOpenWindows();
    void NextEditor() { StepNumberedWindow(true); }
    void PrevEditor() { StepNumberedWindow(false); }
    void MaximizeRestore();
    void AddFileToProject();
    void RemoveFileFromProject();
    void MainFile();
    void OpenProjectGroup();
    void ConnectionCommand();
    void OnlineChangesCommand();
    void CommPauseCommand();
    void BuildDebugContext();
    void ShowHelp();
    void ShowOrdanixDoc();

    TMainForm& m_Form;
    std::unique_ptr<IKvMainCommandTargets> m_OwnTargets;
    IKvMainCommandTargets* m_pTargets = nullptr;
    std::map<std::string, QAction*, std::less<>> m_Actions;
    std::map<std::string, QMenu*, std::less<>> m_Menus;
    std::map<QAction*, QToolBar*> m_ToolBarOfAction;
    std::array<std::string, 33> m_StatusTexts;

    QPointer<QWidget> m_pActiveForm;
    QPointer<TxDockForm> m_pActiveDockForm;
    QPointer<QWidget> m_pActiveControl;
    QPointer<TxTextFileSynEdit> m_pCurrentEditor;
    QLabel* m_pHintLabel = nullptr;

    bool m_ViewShortCutShift = false;
    std::string m_PlcStatusHint;
    bool m_StatusHintShown = false;
    bool m_PrjMngrHintShown = false;
    QImage m_StatusStrip, m_OnlineStrip;
    std::array<QActionGroup*, kCommandTargetCount> m_TargetGates{};
    QElapsedTimer m_TargetsChecked;
    static constexpr qint64 kTargetCheckMs = 100;
    std::function<void(bool&)> m_PreviousIdle;
    std::function<void()> m_PreviousHint;
};
