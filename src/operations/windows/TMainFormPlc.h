// The main window's controller side: the runner of every controller operation (the channel taken in the
// operation window, the failure window afterwards), the controller commands (send, receive, update,
// EEPROM, run, halt, load and save code, communication on and off, the pause), the controller object's
// callbacks and the communication thread's reports, and the controller-status box they keep up to date.
// It is the main window's controller owner and the controller calls of its command targets.
#pragma once

#include "operations/IKvCompiledProgramHost.h"
#include "operations/KvCompiledProgram.h"
#include "operations/KvPlcActionStates.h"
#include "operations/KvPlcOperation.h"
#include "operations/KvPlcStatusBox.h"
#include "shell/IKvMainCommandTargets.h"
#include "shell/windows/IKvMainFormOwners.h"

#include <QObject>
#include <QPointer>

#include <atomic>
#include <functional>
#include <string>

class QLabel;
class TMainForm;
class TPlcClass;

class TMainFormPlc : public QObject,
                     public IKvPlcStatusOwner,
                     public IKvMainCommandTargets,
                     public IKvCompiledProgramHost {
    Q_OBJECT
public:
    // Registers itself as the main window's controller owner and as its controller commands' target.
    explicit TMainFormPlc(TMainForm& form);
    ~TMainFormPlc() override;

    // The runner: true only for outcome 1. The texts: the hint shown while the channel is requested,
    // the progress caption and the failure window's caption.
    bool RunPlcOperation(KvPlcOperation& operation, const std::string& hint, const std::string& progressCaption,
                         const std::string& failureCaption);
    std::int32_t LastOutcome() const { return m_LastOutcome; }

    // The enabled state of the program and controller commands.
    void UpdatePlcActions();
    void DisablePlcActions();
    void ProgramChangingHook(bool) {}
    void RefreshCommunicationActions();
    const KvPlcStatusModel& StatusModel() const { return m_Status; }
    bool ProgramsMatch() const { return m_ProgramsMatch; }

    // The controller's error list of the failure window and of outcome 6: the information dialog's page
    // 1, set by the controller dialogs (TMainFormPlcDialogs); the failure caption. Each request is counted.
    std::function<void(const std::string& caption)> ShowPlcErrorPage;
    int ErrorPageRequests() const { return m_ErrorPageRequests; }

    // The compiled program file of the current project: read when it opens (the commands follow), written
    // when it closes.
    void LoadCompiledProgram();
    void SaveCompiledProgram();

    // IKvCompiledProgramHost
    bool GetGlobalModified() const override;
    void SetGlobalModified(bool modified) override;
    void FillDebugContextBuildMenu(bool fill) override;
    void RequestPlcReinit() override;
    void ProgramLoadedHook() override {}
    void MarkProgramNewlyLoaded() override;
    void EnableSaveAsLibrary(bool enabled) override;
    void EnableProgramInfo(bool enabled) override;

    // IKvMainCommandTargets: the controller's.
    void PlcSendCode() override;
    void PlcReceiveCode() override;
    void LoadCodeFile() override;
    void SaveCodeFile() override;
    void PlcUpdateProgram() override;
    void PlcHalt(bool ask) override;
    void PlcRun() override;
    void ToggleCommunication() override;
    void PlcProgramEeprom() override;
    void SetCommunicationPause(bool pause) override;

    // IKvPlcStatusOwner
    HRESULT SetChannelParams(TCommContext& ctx, int channel) override;
    HRESULT ApplySerialParams(ISerialLineSettings* modem) override;
    void EnablePlcActions(std::uint16_t mask, bool enable) override;
    void AskSaveModifiedFiles(bool& proceed) override;
    void PlcChannelChanged(int channel) override;
    void ShowModemDialing(bool dialing) override;
    void ShowModemState(bool offHook) override;
    void IsProgramCompiled(bool& compiled) override;
    void AskRestartKind(HWND owner, bool forced) override;
    void ShowOnlineChangesMessages(const std::string& messages) override;
    void OnlineChangesOptionChanged(bool option, bool connectedAndSupported, bool force) override;
    void PlcConnectionChanged(bool initialised) override;
    bool AskPlcPassword(std::string& password) override;
    void ShowCommunicationTry() override;
    void CommunicationOn(bool accessObtained) override;
    void NotifyCommunicationOff(LPARAM runningCount) override;
    void ShowWaitingForAccess() override;
    void CommunicationPassDone(LPARAM runningCount) override;

private:
    bool RunCommand(void (*callback)(void*, TCommContext&), std::int32_t mode, const std::string& hint,
                    int progressId, int failureId);
    KvPlcActionInputs ActionInputs() const;
    void ApplyStates(const KvPlcActionStates& states);
    // The debugger's commands for a connection with a program on either side, or without.
    void UpdateDebugActions(bool connected);
    void SetActionEnabled(std::string_view name, bool enabled);
    QLabel* OperationHintLine();
    void SetHintLine(const std::string& text);
    void ShowStatusBox();
    void ConnectionChangedOnUiThread(bool initialised);
    static void ResetDebugContext();

    TMainForm& m_Form;
    KvCompiledProgram m_CompiledProgram;
    KvPlcStatusModel m_Status;
    bool m_ProgramsMatch = false;
    bool m_Running = false;
    std::int32_t m_LastOutcome = 0;
    int m_ErrorPageRequests = 0;
    int m_LastConnected = -1; // of PlcConnectionChanged
    std::atomic<bool> m_Toggling{false};
    QPointer<QLabel> m_OperationHint;
};
