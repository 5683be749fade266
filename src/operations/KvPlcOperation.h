// One controller operation as the main window's runner takes it (the channel held, the callback run
// with a request context of its own), the callbacks of the controller commands, and what the runner
// decides from the end of a run: the outcome, whether a failure window comes and what it says.
#pragma once

#include "platform/win/WinTypes.h"

#include <cstdint>
#include <string>

class TCommContext;
class TPlcClass;

// Outcomes of a run (the operation window's modal result).
namespace plcop {
constexpr std::int32_t Done = 1, Cancelled = 2, Aborted = 3, ControllerError = 6, Failed = 7;
// Modes of the set-mode operations.
constexpr std::int32_t ModeHalt = 1, ModeRun = 2, ModeEeprom = 7;
// The channel's wait, in ms.
constexpr int kChannelTimeoutMs = 5000;
// The server's answer "Operation canceled.".
constexpr int kCancelledMessage = 5701;
// A refused channel whose HRESULT names no message.
constexpr int kPortNotReleasedMessage = 5727;
} // namespace plcop

struct KvPlcOperation {
    // Runs on the user-interface thread while the channel is held; finds this record through the
    // context (OperationOf).
    void (*Callback)(void* userData, TCommContext& ctx) = nullptr;
    void* UserData = nullptr;
    std::int32_t Mode = 0;
    std::int32_t Flags = 0;
    std::int32_t Result = plcop::Failed;
};

// The record of the run the context belongs to (its user pointer); null outside a run.
KvPlcOperation* OperationOf(TCommContext& ctx);
void SetOperationOf(TCommContext& ctx, KvPlcOperation* operation);

// The retry box's message after a refused channel: the HRESULT's low word when it is negative and
// names a message of the table, else 5727.
int ChannelRefusedMessageId(HRESULT hr);

// The outcome once the callback returned: 3 when the server answered 5701 (the context is then marked
// aborted) or the context was aborted, else the record's.
std::int32_t FinalOutcome(std::int32_t result, TCommContext& ctx);

// What the failure window shows: the status, and the code from the HRESULT's low word (status 32 with
// a non-zero HRESULT) or the context's reply code.
struct KvOperationEnd {
    std::int32_t status = 0;
    std::uint32_t code = 0;
    bool codeFromHResult = false;
};
KvOperationEnd OperationEnd(const TCommContext& ctx);

// What the runner does after the window: success; the failure window (with PlcErrorsBtn or not); the
// controller's error list at once (outcome 6 with status 0).
struct KvOperationReport {
    bool success = false;
    bool failureWindow = false;
    bool errorsButton = false;
    bool errorsAtOnce = false;
};
KvOperationReport ReportOf(std::int32_t outcome, std::int32_t status);

// The failure window's lines: status 255 the text of the code alone; another status 5700 + status and,
// for a non-zero code, a second line (the code's own text, or the controller object's text of it).
struct KvFailureTexts {
    std::string first;
    std::string second;
    bool secondShown = false;
};
KvFailureTexts FailureTexts(std::int32_t status, std::uint32_t code, bool codeFromHResult);

// The callbacks of the commands; the user data is the controller object.
void SendProgramOperation(void* plc, TCommContext& ctx);
void ReceiveProgramOperation(void* plc, TCommContext& ctx);
void UpdateProgramOperation(void* plc, TCommContext& ctx);
void SetModeOperation(void* plc, TCommContext& ctx);
