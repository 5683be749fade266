/*
 * Runs the controller commands of the main window and keeps their actions, the hint line and the
 * status box in step with the controller object. A command goes through RunPlcOperation, which
 * lets one operation at a time run in a modal catcher and then reports a failure. In the other
 * direction come the controller's callbacks: a finished communication pass is fed to m_Status,
 * whose box ShowStatusBox copies to the command form, and connection changes are queued to the
 * user-interface thread before they touch actions. m_ProgramsMatch carries the last comparison
 * from UpdatePlcActions to the following passes.
 */
#include "TMainFormPlc.h"

#include "TKvAskPlcPasswForm.h"
#include "TKvModalCatcherForm.h"
#include "TKvPlcRestartTypeDlg.h"
#include "TKvPlcCommunResult.h"

#include "automation/KvConnectionPoints.h"
#include "automation/KvFireFunctions.h"
#include "compiler/CompileResults.h"
#include "compiler/KvMemoTabSpace.h"
#include "compiler/ProgSpaceClass.h"
#include "debugger/KvDebugContext.h"
#include "editor/KvTextEditorOptions.h"
#include "editor/TxSynDebugInfo.h"
#include "kvutils/KvBroadcast.h"
#include "kvutils/KvMessageBox.h"
#include "kvutils/KvMsgTable.h"
#include "operations/KvChannelParams.h"
#include "operations/KvPlcCodeFiles.h"
#include "platform/vcl/QtText.h"
#include "platform/vcl/WindowLayer.h"
#include "plccomm/KvCommCollection.h"
#include "plccomm/TPlcClass.h"
#include "plccomm/TPlcCommThread.h"
#include "projects/KvProject.h"
#include "shell/KvFileDialogs.h"
#include "shell/windows/KvIdeAccessors.h"
#include "shell/windows/TMainForm.h"
#include "shell/windows/TMainFormCommands.h"
#include "shell/windows/TxMessagesForm.h"
#include "platform/win/Sync.h"
#include "kvutils/controls/TKvPanelWithCanvas.h"

#include <QAction>
#include <QApplication>
#include <QLabel>
#include <QMenu>
#include <QPalette>
#include <QProgressBar>
#include <QToolTip>

#include <algorithm>

namespace {

// The one type of binary program files.
constexpr BYTE kBinaryProgramFiles[] = {38};

constexpr UINT kPassDoneToForms = commmsg::PassDone;

// Turns a box colour into a QColor. Two marker values come first: Menu gives an invalid QColor,
// ToolTip the current tooltip background. Any other value has red in the low byte, so 0x0080FF
// becomes red 255, green 128, blue 0.
QColor BoxColour(std::uint32_t colour) {
    if (colour == plcbox::Menu)
        return QColor();
    if (colour == plcbox::ToolTip)
        return QToolTip::palette().color(QPalette::ToolTipBase);
    return QColor(static_cast<int>(colour & 0xFF), static_cast<int>((colour >> 8) & 0xFF),
                  static_cast<int>((colour >> 16) & 0xFF));
}

} // namespace

TMainFormPlc::TMainFormPlc(TMainForm& form) : m_Form(form), m_CompiledProgram(*this, GetCurrentProject()) {
    setObjectName("MainFormPlc");
    // The owners are read, changed in one field and set back as a whole, so the other owners stay
    // registered.
    KvMainFormOwners owners = m_Form.Owners();
    owners.plc = this;
    m_Form.SetOwners(owners);
    if (TMainFormCommands* commands = m_Form.Commands())
        commands->SetCommandTargets(KvCommandTarget::ControllerCommands, this);
    // The actions start disabled; later reports from the controller object enable them.
    DisablePlcActions();
    if (TPlcClass* plc = m_Form.Plc())
        PlcChannelChanged(plc->Channel);
}

TMainFormPlc::~TMainFormPlc() {
    if (TMainFormCommands* commands = m_Form.Commands())
        commands->SetCommandTargets(KvCommandTarget::ControllerCommands, nullptr);
    // The entry is cleared only while it still points here, so another object registered in the
    // meantime keeps its place.
    if (m_Form.Owners().plc == this) {
        KvMainFormOwners owners = m_Form.Owners();
        owners.plc = nullptr;
        m_Form.SetOwners(owners);
    }
}

// ---- The runner

QLabel* TMainFormPlc::OperationHintLine() {
    // Over the application's hint line while an operation runs, so that a hint of the mouse does not
    // replace the operation's text.
    if (!m_OperationHint && m_Form.HintPanel) {
        m_OperationHint = new QLabel(m_Form.HintPanel);
        m_OperationHint->setObjectName("OperationHintLine");
        // The label lies on top of the normal hint text, so it needs a filled background to cover
        // it.
        m_OperationHint->setAutoFillBackground(true);
        m_OperationHint->setContentsMargins(4, 0, 4, 0);
        m_OperationHint->hide();
    }
    // Fitted at every call, because the panel may have changed its size since the label was made.
    if (m_OperationHint)
        m_OperationHint->setGeometry(m_Form.HintPanel->contentsRect());
    return m_OperationHint;
}

void TMainFormPlc::SetHintLine(const std::string& text) {
    if (QLabel* line = OperationHintLine()) {
        line->setText(platform::ToQString(text));
        // An empty text still covers the hint line while an operation runs, as with PlcSendCode,
        // which passes no hint. RunPlcOperation therefore clears m_Running before its last call
        // with "", and that call hides the label.
        line->setVisible(!text.empty() || m_Running);
        // Raising the label would put it over the progress bar, so the bar is raised after it.
        line->raise();
        if (m_Form.ProgressBar)
            m_Form.ProgressBar->raise();
    }
}

// Runs one operation to its end and returns true only if the report counts it as a success. A
// refusal, with no controller or with another operation running, also returns false but shows
// nothing and leaves m_LastOutcome as it was.
bool TMainFormPlc::RunPlcOperation(KvPlcOperation& operation, const std::string& hint,
                                   const std::string& progressCaption, const std::string& failureCaption) {
    TPlcClass* plc = m_Form.Plc();
    // One operation at a time: a command started while another one pumps messages is refused.
    if (!plc || m_Running)
        return false;
    m_Running = true;
    // Held to the end, the failure window included: a close asked for meanwhile comes after it.
    struct OperationScope {
        TMainForm& form;
        explicit OperationScope(TMainForm& f) : form(f) { form.SetPlcOperationRunning(true); }
        ~OperationScope() { form.SetPlcOperationRunning(false); }
    } scope(m_Form);
    QApplication::setOverrideCursor(Qt::WaitCursor);
    KvOperationStatusBar bar;
    bar.statusBarPanel = m_Form.StatusBarPanel;
    bar.hintPanel = m_Form.HintPanel;
    bar.hintLine = OperationHintLine();
    bar.progressBar = m_Form.ProgressBar;
    auto catcher = std::make_unique<TKvModalCatcherForm>(*plc, bar, hint, progressCaption, operation);
    SetHintLine(hint);
    const std::int32_t outcome = catcher->Run();
    // The end status is taken from the catcher's context, so it must be read before the catcher is
    // destroyed.
    const KvOperationEnd end = OperationEnd(catcher->Context());
    catcher.reset();
    // Bar, hint line and wait cursor are put back before the failure window opens, so the user
    // answers it with a normal pointer.
    if (m_Form.ProgressBar)
        m_Form.ProgressBar->hide();
    m_Running = false;
    SetHintLine("");
    QApplication::restoreOverrideCursor();
    m_LastOutcome = outcome;

    const KvOperationReport report = ReportOf(outcome, end.status);
    if (report.success)
        return true;
    // The error page opens either at once or on request. When the failure window is shown, its
    // answer replaces errorsAtOnce: only its errors button leads to the page.
    bool showErrors = report.errorsAtOnce;
    if (report.failureWindow) {
        TKvPlcCommunResult window(&m_Form, end.status, end.code, end.codeFromHResult, report.errorsButton);
        window.setWindowTitle(platform::ToQString(failureCaption));
        showErrors = window.ShowModal() == TKvPlcCommunResult::kErrorsResult;
    }
    if (showErrors) {
        // Counted even when no ShowPlcErrorPage handler is set.
        ++m_ErrorPageRequests;
        if (ShowPlcErrorPage)
            ShowPlcErrorPage(failureCaption);
    }
    return false;
}

// Wraps a callback with the controller object as its user data. A progressId of 0 means an empty
// progress caption, as PlcHalt uses it. With no controller the null user data never reaches the
// callback, since RunPlcOperation refuses first.
bool TMainFormPlc::RunCommand(void (*callback)(void*, TCommContext&), std::int32_t mode, const std::string& hint,
                              int progressId, int failureId) {
    KvPlcOperation operation;
    operation.Callback = callback;
    operation.UserData = m_Form.Plc();
    operation.Mode = mode;
    return RunPlcOperation(operation, hint, progressId ? GetMsgStr(progressId) : std::string(),
                           GetMsgStr(failureId));
}

// ---- The commands

void TMainFormPlc::PlcSendCode() {
    RunCommand(&SendProgramOperation, 0, "", 10500, 10501);
    UpdatePlcActions();
}

void TMainFormPlc::PlcReceiveCode() {
    // The hook comes before the transfer, while the image still holds the old program. The new
    // initialisation afterwards is requested whatever the result was.
    ProgramChangingHook(false);
    RunCommand(&ReceiveProgramOperation, 0, "", 10502, 10503);
    RequestPlcReinit();
}

void TMainFormPlc::PlcUpdateProgram() {
    RunCommand(&UpdateProgramOperation, plcop::ModeRun, GetMsgStr(8100) + "...", 8101, 8103);
    UpdatePlcActions();
}

void TMainFormPlc::PlcProgramEeprom() {
    // Unlike after receiving a program, a new initialisation is requested only when the operation
    // succeeded.
    if (RunCommand(&SetModeOperation, plcop::ModeEeprom, GetMsgStr(10504), 10505, 10506))
        RequestPlcReinit();
}

void TMainFormPlc::PlcHalt(bool ask) {
    TPlcClass* plc = m_Form.Plc();
    if (!plc)
        return;
    // The question comes only in modes 2 and 4, and only if the caller wants it. Any answer but
    // Yes, Cancel included, leaves the controller as it is.
    const int mode = plc->getMode();
    if (ask && (mode == 2 || mode == 4) &&
        ShowMessageBoxId(m_Form.Handle(), 8102, MB_ICONQUESTION | MB_YESNOCANCEL | MB_SYSTEMMODAL) != IDYES)
        return;
    const bool ok = RunCommand(&SetModeOperation, plcop::ModeHalt, GetMsgStr(8127), 0, 8128);
    // Sent after a failure too, with 0 instead of 1, whereas PlcRun sends its message only on
    // success.
    platform::GetWindowLayer().SendMessage(m_Form.Handle(), mainmsg::Halted, ok ? 1 : 0, 0);
}

void TMainFormPlc::PlcRun() {
    if (RunCommand(&SetModeOperation, plcop::ModeRun, GetMsgStr(8129), 8130, 8131))
        platform::GetWindowLayer().SendMessage(m_Form.Handle(), mainmsg::Running, 1, 0);
}

void TMainFormPlc::LoadCodeFile() {
    const std::string chosen = ExecuteOpenDialog(m_Form.Handle(), kBinaryProgramFiles, "", 38, GetCurrentPlcDir(),
                                                 1, "", platform::TOpenOptions{});
    if (chosen.empty())
        return;
    // The earlier comparison does not hold for a newly loaded image. A cancelled dialog has
    // already returned above and keeps it.
    m_ProgramsMatch = false;
    // Loading needs both the image and the memo space. The leading :: selects the free function,
    // which the member of the same name would otherwise hide.
    if (ProgSpaceClass* image = GetTheProgSpace())
        if (KvMemoTabSpace* memo = GetTheMemoTabSpace())
            ::LoadCodeFile(*image, *memo, chosen);
    ProgramChangingHook(false);
    RequestPlcReinit();
    UpdatePlcActions();
}

void TMainFormPlc::SaveCodeFile() {
    const ProgSpaceClass* image = GetTheProgSpace();
    const KvMemoTabSpace* memo = GetTheMemoTabSpace();
    if (image && memo)
        ::SaveCodeFile(*image, *memo, GetCurrentProject().GetPrjFile());
}

void TMainFormPlc::ToggleCommunication() {
    // exchange tests and sets the flag in one step, so a second call that arrives while SetDumbPlc
    // is still at work returns instead of switching back.
    if (m_Toggling.exchange(true))
        return;
    if (TPlcClass* plc = m_Form.Plc())
        plc->SetDumbPlc(!plc->GetDumbPlc());
    m_Toggling = false;
}

// A pause only sets the thread's Period to 100, and its end sets it to 0; the thread is not
// stopped here. Without a controller or thread the call does nothing.
void TMainFormPlc::SetCommunicationPause(bool pause) {
    if (TPlcClass* plc = m_Form.Plc())
        if (TPlcCommThread* thread = plc->GetCommThread())
            thread->Period = pause ? 100 : 0;
}

void TMainFormPlc::RequestPlcReinit() {
    if (TPlcClass* plc = m_Form.Plc())
        if (TPlcCommThread* thread = plc->GetCommThread())
            thread->RequestInit();
}

// ---- The compiled program file

void TMainFormPlc::LoadCompiledProgram() {
    // Loading comes first, because the action states worked out afterwards depend on whether the
    // program space is empty.
    m_CompiledProgram.LoadCompiledProgram();
    if (TMainFormCommands* commands = m_Form.Commands())
        commands->UpdateProgramActions();
    UpdatePlcActions();
}

void TMainFormPlc::SaveCompiledProgram() { m_CompiledProgram.SaveCompiledProgram(); }

// The flag is a static of the editor options, shared with AskSaveModifiedFiles, and not a state of
// this object.
bool TMainFormPlc::GetGlobalModified() const { return KvTextEditorOptions::GlobalModif; }

void TMainFormPlc::SetGlobalModified(bool modified) { KvTextEditorOptions::GlobalModif = modified; }

void TMainFormPlc::FillDebugContextBuildMenu(bool fill) {
    if (TMainFormCommands* commands = m_Form.Commands())
        commands->FillDebugContextBuildMenu(fill);
}

void TMainFormPlc::MarkProgramNewlyLoaded() {
    if (TPlcClass* plc = m_Form.Plc())
        plc->StepFromProgramStart = true;
}

void TMainFormPlc::EnableSaveAsLibrary(bool enabled) {
    if (TMainFormCommands* commands = m_Form.Commands())
        commands->EnableSaveAsLibrary(enabled);
}

void TMainFormPlc::EnableProgramInfo(bool enabled) { SetActionEnabled("Program_GetProgramInfo_Action", enabled); }

// ---- Enabled states

KvPlcActionInputs TMainFormPlc::ActionInputs() const {
    // Collects what the enabling rules need in one snapshot. Without a controller the defaults of
    // the structure are returned.
    KvPlcActionInputs in;
    const TPlcClass* plc = m_Form.Plc();
    if (!plc)
        return in;
    in.offline = plc->GetDumbPlc();
    in.serverConnected = plc->ServerConnected();
    in.debugContext = plc->AdvancedBreaks;
    in.onlineChanges = plc->OnlineChangesEnabled();
    const ProgSpaceClass* space = GetTheProgSpace();
    ProgSpaceStr* image = plc->CompiledImage();
    // Both the controller's image and a program space of non-zero length are needed.
    in.programInImage = image != nullptr && space && space->GetLength() != 0;
    in.initialised = plc->Initialised;
    // The order of the && matters: the image pointer is followed only after programInImage has
    // shown that it is not null.
    in.headerCrcValid = in.programInImage && CheckProgramHeaderCrc(image->image);
    in.programMapValid = plc->ProgramMapValid;
    in.hasEeprom = plc->EepromEnabled;
    return in;
}

void TMainFormPlc::SetActionEnabled(std::string_view name, bool enabled) {
    TMainFormCommands* commands = m_Form.Commands();
    QAction* action = commands ? commands->Action(name) : nullptr;
    // A command whose owner is not there stays disabled by the command rule, whatever is asked here.
    if (action)
        action->setEnabled(enabled);
}

void TMainFormPlc::ApplyStates(const KvPlcActionStates& states) {
    for (const KvPlcActionState& s : states.actions)
        SetActionEnabled(s.name, s.enabled);
    // eepromVisible is optional: when unset, the visibility of the command stays as it was.
    if (states.eepromVisible)
        if (TMainFormCommands* commands = m_Form.Commands())
            if (QAction* eeprom = commands->Action("Control_ProgramEEPROM_Action"))
                eeprom->setVisible(*states.eepromVisible);
}

void TMainFormPlc::UpdateDebugActions(bool connected) {
    if (IKvDebugOwner* debug = m_Form.Owners().debug)
        debug->UpdateDebugActions(connected);
}

void TMainFormPlc::DisablePlcActions() {
    m_ProgramsMatch = false;
    ApplyStates(DisabledPlcActionStates(ActionInputs()));
    UpdateDebugActions(false);
}

// Works out the states from a fresh snapshot and applies them. The programs are compared last, and
// only if the rules ask for it; otherwise m_ProgramsMatch stays false, which the next passes
// report as no match.
void TMainFormPlc::UpdatePlcActions() {
    m_ProgramsMatch = false;
    const KvPlcActionInputs inputs = ActionInputs();
    const KvPlcActionStates states = PlcActionStates(inputs);
    ApplyStates(states);
    // Debugging needs a connection and at least one source of the program: a valid program map or
    // a program in the image.
    UpdateDebugActions(inputs.serverConnected && (inputs.programMapValid || inputs.programInImage));
    if (states.compareProgram)
        if (TPlcClass* plc = m_Form.Plc())
            m_ProgramsMatch = plc->compareProgs();
}

void TMainFormPlc::EnablePlcActions(std::uint16_t mask, bool enable) {
    // A call from another thread is queued to the user-interface thread and returns at once, so
    // its caller must not expect the actions to have changed yet.
    if (!platform::GetWindowLayer().IsUserInterfaceThread()) {
        QMetaObject::invokeMethod(this, [this, mask, enable] { EnablePlcActions(mask, enable); },
                                  Qt::QueuedConnection);
        return;
    }
    // The general refresh comes first, so that the commands named by the mask get the requested
    // state afterwards, even where the refresh decided otherwise.
    if (mask & plcgroup::ProgramCommands)
        enable ? UpdatePlcActions() : DisablePlcActions();
    const TPlcClass* plc = m_Form.Plc();
    for (std::string_view name : MaskedPlcActions(mask, plc && plc->AdvancedBreaks))
        SetActionEnabled(name, enable);
    // Both hook bits work whether enable is true or false.
    if (mask & plcgroup::ProgramChanging)
        ProgramChangingHook(false);
    if (mask & plcgroup::ProgramChangingForced)
        ProgramChangingHook(true);
}

// ---- The controller object's callbacks

HRESULT TMainFormPlc::SetChannelParams(TCommContext& ctx, int channel) {
    // Without the :: this would call the member itself again and never end.
    return ::SetChannelParams(ctx, channel);
}

HRESULT TMainFormPlc::ApplySerialParams(ISerialLineSettings* modem) {
    return ::ApplySerialParams(modem);
}

void TMainFormPlc::AskSaveModifiedFiles(bool& proceed) {
    // Refusal is the starting value, so every early return below means do not proceed.
    proceed = false;
    if (KvTextEditorOptions::GlobalModif) {
        const int answer = ShowMessageBoxId(0, 3354, MB_ICONQUESTION | MB_YESNOCANCEL);
        if (answer == IDCANCEL)
            return;
        if (answer == IDYES) {
            // After Yes, the program space is checked once compiling is over; if it is missing or
            // empty, proceed stays false.
            m_Form.CompileOrBuild(false, false, false);
            const ProgSpaceClass* space = GetTheProgSpace();
            if (!space || space->GetLength() == 0)
                return;
        } else {
            // After No the flag is cleared, so the same changes are not asked about again.
            KvTextEditorOptions::GlobalModif = false;
        }
    }
    proceed = true;
}

// HasPrjFile alone decides; the program space is not looked at.
void TMainFormPlc::IsProgramCompiled(bool& compiled) { compiled = GetCurrentProject().HasPrjFile(); }

void TMainFormPlc::AskRestartKind(HWND owner, bool forced) {
    if (TPlcClass* plc = m_Form.Plc())
        AskPlcRestartKind(*plc, owner, forced);
}

bool TMainFormPlc::AskPlcPassword(std::string& password) { return AskPlcPasswordPrompt(&m_Form, m_Form.Plc(), password); }

void TMainFormPlc::ShowOnlineChangesMessages(const std::string& messages) {
    if (messages.empty())
        return;
    std::size_t start = 0;
    // Splits the text at line feeds, drops a trailing carriage return and skips empty lines:
    // "a\r\n\r\nb" gives the two messages "a" and "b". The <= allows start to equal the size after
    // a final line feed; substr then returns an empty string and the loop ends.
    while (start <= messages.size()) {
        const std::size_t end = messages.find('\n', start);
        std::string line = messages.substr(start, end == std::string::npos ? std::string::npos : end - start);
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        if (!line.empty())
            if (TxMessagesForm* window = m_Form.SecondMessagesForm()) {
                AddMessageStruct record;
                record.intro = "[PLC online changes]";
                record.text = line;
                record.displayFile = false;
                window->AddMessage(record, true);
            }
        if (end == std::string::npos)
            break;
        start = end + 1;
    }
}

// Shows the menu command that leads to the opposite state: Off while online changes are requested,
// On otherwise. The box frame is 0 when requested, 1 when not, and -1 when online changes are
// unavailable or have no sink, in which case both commands are hidden.
void TMainFormPlc::OnlineChangesOptionChanged(bool requested, bool available, bool force) {
    TMainFormCommands* commands = m_Form.Commands();
    if (!commands)
        return;
    QAction* on = commands->Action("PlcStatus_LM_OnlineCHanges_On");
    QAction* off = commands->Action("PlcStatus_LM_OnlineCHanges_Off");
    const int before = m_Status.box.onlineChangesFrame;
    if (available && HasOnlineChangesSink()) {
        on->setVisible(!requested);
        off->setVisible(requested);
        m_Status.box.onlineChangesFrame = requested ? 0 : 1;
    } else {
        on->setVisible(false);
        off->setVisible(false);
        m_Status.box.onlineChangesFrame = -1;
    }
    // The box is redrawn only if the frame changed, unless the caller forces it.
    if (force || before != m_Status.box.onlineChangesFrame)
        ShowStatusBox();
}

void TMainFormPlc::PlcConnectionChanged(bool initialised) {
    // The communication thread reports; the commands belong to the user-interface thread.
    QMetaObject::invokeMethod(this, [this, initialised] { ConnectionChangedOnUiThread(initialised); },
                              Qt::QueuedConnection);
}

void TMainFormPlc::ConnectionChangedOnUiThread(bool initialised) {
    const int now = initialised ? 1 : 0;
    // Repeated reports of the same state stop here; each refresh could otherwise compare the
    // programs again.
    if (now == m_LastConnected)
        return;
    m_LastConnected = now;
    EnablePlcActions(plcgroup::ProgramCommands, initialised);
}

// ---- The status box

void TMainFormPlc::ShowStatusBox() {
    TMainFormCommands* commands = m_Form.Commands();
    if (!commands)
        return;
    // Copies the whole box to the command form before painting, since the caption is drawn from
    // those fields.
    const KvPlcStatusBox& box = m_Status.box;
    commands->StatusKind = box.channelRow;
    commands->StatusState = box.stateColumn;
    commands->OnlineChangesFrame = box.onlineChangesFrame;
    // The delay is added only if the box is not wide and there is a delay text: "RUN" and "12 ms"
    // give "RUN  12 ms", while a wide box gets "RUN" alone.
    commands->PlcStatusText =
        box.wide || box.delayText.empty() ? box.shortText : box.shortText + "  " + box.delayText;
    commands->PlcBoxColor = BoxColour(box.colour);
    commands->ShowPlcStatusHint(box.hint, false);
    commands->PaintCaptionStatus();
}

void TMainFormPlc::ResetDebugContext() {
    if (TheDebugContext)
        TheDebugContext->Reset();
}

void TMainFormPlc::ShowCommunicationTry() {
    const TPlcClass* plc = m_Form.Plc();
    // Channel -1 stands for no controller object, here and in ShowWaitingForAccess.
    m_Status.ShowCommunicationTry(plc ? plc->Channel : -1);
    ShowStatusBox();
    FireCommunTry();
}

void TMainFormPlc::ShowWaitingForAccess() {
    SetCommunicationOn(false);
    const TPlcClass* plc = m_Form.Plc();
    m_Status.ShowWaitingForAccess(plc ? plc->Channel : -1);
    ShowStatusBox();
}

void TMainFormPlc::CommunicationOn(bool accessObtained) {
    if (TMainFormCommands* commands = m_Form.Commands()) {
        const TPlcClass* plc = m_Form.Plc();
        // The letters C and G hide the two hardware commands. Without a controller the letter is
        // 0, so they are shown.
        const char letter = plc ? plc->SeriesLetter.load() : 0;
        for (const char* name : {"Control_GetHWConfiguration_Action", "Control_GenerateModulesFile_Action"})
            if (QAction* action = commands->Action(name))
                action->setVisible(letter != 'C' && letter != 'G');
    }
    // When communication starts, the debug context is reset before the event is fired, so
    // listeners do not meet the old one; NotifyCommunicationOff does it the other way round.
    ResetDebugContext();
    if (accessObtained)
        FireCommunOnOff(true);
    else
        FireCommunChanged(true);
}

void TMainFormPlc::NotifyCommunicationOff(LPARAM) {
    // Listeners are told while the debug context still has its contents; it is reset afterwards.
    FireCommunChanged(false);
    ResetDebugContext();
}

void TMainFormPlc::CommunicationPassDone(LPARAM) {
    TPlcClass* plc = m_Form.Plc();
    TPlcCommThread* thread = plc ? plc->GetCommThread() : nullptr;
    if (!thread)
        return;
    KvPlcPass pass;
    pass.connected = thread->GetStateWord(pass.stateWord);
    // A negative interval is raised to 0 before the cast; -1 would otherwise become 4294967295 ms.
    pass.passMs = static_cast<std::uint32_t>(std::max(0, thread->PassInterval.load()));
    FireCommunInLoop(pass.connected);

    pass.channel = plc->Channel;
    pass.address = plc->ControllerAddress;
    pass.trapMode = plc->Mode == 4;
    // With advanced breaks, bit 0x04 of the state word tells whether a trap is laid, so 0x0C means
    // yes and 0x08 no. Without them a TrapAddress other than -1 does.
    pass.trapLaid = plc->AdvancedBreaks ? (pass.stateWord & 0x04) != 0 : plc->TrapAddress != -1;
    pass.programValid = plc->ProgramVerified;
    // This is the result of the last UpdatePlcActions. If the effects below refresh the commands,
    // the new comparison shows in the next pass.
    pass.programsMatch = m_ProgramsMatch;
    pass.onlineChangesSupported = plc->OnlineChangesSupported;
    pass.onlineChangesActive = plc->OnlineChangesEnabled();
    pass.nowMs = GetTickCount();
    const KvPlcPassEffects effects = m_Status.CommunicationStatusText(pass);
    // Both command effects are optional; an unset one leaves its commands untouched, so not every
    // pass recalculates them.
    if (effects.eepromEnabled)
        SetActionEnabled("Control_ProgramEEPROM_Action", *effects.eepromEnabled);
    if (TxSynDebugInfo* debug = m_Form.SynDebugInfo())
        debug->SetDebugState(effects.debugState);
    if (effects.programCommands)
        EnablePlcActions(plcgroup::ProgramCommands, *effects.programCommands);
    ShowStatusBox();

    // Registered objects and the other forms are told last, when the actions and the status box
    // already match this pass.
    if (KvCommCollection* registry = GetCommCollection())
        registry->NotifyObjects();
    SendMessageToAllForms(m_Form.Handle(), kPassDoneToForms, 1, 0);
}

void TMainFormPlc::PlcChannelChanged(int channel) {
    TPlcClass* plc = m_Form.Plc();
    // The channel used before going offline, or -1 if there is none; RefreshCommunicationActions
    // tests the same field to offer On or Connect.
    const int remembered = plc ? plc->ChannelBeforeDumb : -1;
    m_Status.PlcChannelChanged(channel, remembered, plc && plc->OnlineChangesSupported,
                               plc && plc->OnlineChangesEnabled());
    ShowStatusBox();
    if (plc)
        plc->PerformRequestOnlineChangesChanged(true);
    RefreshCommunicationActions();
}

void TMainFormPlc::ShowModemDialing(bool dialing) {
    m_Status.ShowModemDialing(dialing);
    ShowStatusBox();
}

void TMainFormPlc::ShowModemState(bool offHook) {
    m_Status.ShowModemState(offHook);
    ShowStatusBox();
}

void TMainFormPlc::RefreshCommunicationActions() {
    TMainFormCommands* commands = m_Form.Commands();
    const TPlcClass* plc = m_Form.Plc();
    if (!commands || !plc)
        return;
    const bool offline = plc->GetDumbPlc();
    const bool remembered = plc->ChannelBeforeDumb != -1;
    // One of the three commands is shown at a time: Off while communicating, On when offline with
    // a remembered channel, Connect when offline without one. The same command becomes the default
    // of the status menu.
    const char* chosen = !offline ? "Control_CommunicationOff_Action"
                         : remembered ? "Control_CommunicationOn_Action"
                                      : "Control_CommunicationConnect_Action";
    for (const char* name :
         {"Control_CommunicationConnect_Action", "Control_CommunicationOn_Action", "Control_CommunicationOff_Action"})
        if (QAction* action = commands->Action(name))
            action->setVisible(std::string_view(name) == chosen);
    if (m_Form.PlcStatusMenu)
        m_Form.PlcStatusMenu->setDefaultAction(commands->Action(chosen));
    const char letter = plc->SeriesLetter.load();
    // The hardware commands need communication that no other connection holds, and a series letter
    // other than C or G.
    const bool hardware = !offline && !plc->UsedByOtherConnection && letter != 'C' && letter != 'G';
    for (const char* name : {"Control_GetHWConfiguration_Action", "Control_GenerateModulesFile_Action"})
        if (QAction* action = commands->Action(name))
            action->setVisible(hardware);
    // While another connection holds the controller, the menus are up to date but neither event is
    // fired.
    if (!offline && plc->UsedByOtherConnection)
        return;
    if (!offline) {
        // The same order as in CommunicationOn and NotifyCommunicationOff: reset before announcing
        // on, but after announcing off.
        ResetDebugContext();
        FireCommunOnOff(true);
    } else {
        FireCommunOnOff(false);
        ResetDebugContext();
    }
}
