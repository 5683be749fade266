/*
 * Runs the controller operations and turns their endings into what the user is shown. An operation
 * body gets the TPlcClass object as untyped data and leaves its result in the KvPlcOperation that
 * the context's TransferData points to. FinalOutcome then lets a cancellation override that
 * result, OperationEnd picks the code that belongs to the status, and ReportOf and FailureTexts
 * derive the windows and texts. The context's Status and ReplyCode must therefore still describe
 * the failure when a body returns.
 */
#include "KvPlcOperation.h"

#include "kvutils/KvMessageBox.h"
#include "kvutils/KvMsgTable.h"
#include "plccomm/TCommContext.h"
#include "plccomm/TPlcClass.h"

KvPlcOperation* OperationOf(TCommContext& ctx) { return static_cast<KvPlcOperation*>(ctx.TransferData); }

void SetOperationOf(TCommContext& ctx, KvPlcOperation* operation) { ctx.TransferData = operation; }

int ChannelRefusedMessageId(HRESULT hr) {
    // The low 16 bits of a failed HRESULT count as a message number only when the table has a text
    // for it; otherwise the general message is used.
    if (hr < 0) {
        const int id = static_cast<int>(HRESULT_CODE(hr));
        if (!GetMsgStr(id).empty())
            return id;
    }
    return plcop::kPortNotReleasedMessage;
}

std::int32_t FinalOutcome(std::int32_t result, TCommContext& ctx) {
    // A cancellation may show only in the result code. It is recorded in the context as well, and
    // it replaces even a successful result.
    if (HRESULT_CODE(ctx.Result) == plcop::kCancelledMessage)
        ctx.Cancelled = true;
    return ctx.Cancelled ? plcop::Aborted : result;
}

KvOperationEnd OperationEnd(const TCommContext& ctx) {
    KvOperationEnd end;
    end.status = ctx.Status;
    if (ctx.Status == commcode::ComError && ctx.Result != 0) {
        end.code = HRESULT_CODE(ctx.Result);
        end.codeFromHResult = true;
    } else {
        end.code = ctx.ReplyCode;
    }
    return end;
}

KvOperationReport ReportOf(std::int32_t outcome, std::int32_t status) {
    KvOperationReport report;
    if (outcome == plcop::Done) {
        report.success = true;
        return report;
    }
    if (outcome == plcop::Aborted)
        return report;
    // Status 255 never offers the controller's errors. For ControllerError, status 5 gives the
    // failure window with the errors button, while status 0 gives no window and shows the errors
    // at once.
    const bool errors = outcome == plcop::ControllerError && status != 255;
    report.failureWindow = status != 0;
    report.errorsButton = report.failureWindow && errors;
    report.errorsAtOnce = !report.failureWindow && errors;
    return report;
}

KvFailureTexts FailureTexts(std::int32_t status, std::uint32_t code, bool codeFromHResult) {
    KvFailureTexts texts;
    // Here the code is itself the message number, so there is no second line. Other statuses take
    // their text from 5700 on: status 3 reads 5703.
    if (status == 255) {
        texts.first = GetMsgStr(static_cast<int>(code));
        return texts;
    }
    texts.first = GetMsgStr(5700 + status);
    if (code != 0) {
        texts.secondShown = true;
        texts.second = GetMsgStr(codeFromHResult ? static_cast<int>(code) : TPlcClass::GetErrorMsgIDS(code));
    }
    return texts;
}

namespace {

TPlcClass& PlcOf(void* data) { return *static_cast<TPlcClass*>(data); }

void SetResult(TCommContext& ctx, std::int32_t result) {
    if (KvPlcOperation* operation = OperationOf(ctx))
        operation->Result = result;
}

} // namespace

void SendProgramOperation(void* plc, TCommContext& ctx) {
    SetResult(ctx, PlcOf(plc).transmiteProg(ctx) ? plcop::Done : plcop::Failed);
}

void ReceiveProgramOperation(void* plc, TCommContext& ctx) {
    SetResult(ctx, PlcOf(plc).receiveProg(ctx) ? plcop::Done : plcop::Failed);
}

void UpdateProgramOperation(void* data, TCommContext& ctx) {
    TPlcClass& plc = PlcOf(data);
    SetResult(ctx, plcop::Failed);
    if (plc.getMode(ctx) == plcop::ModeRun) {
        std::uint16_t sw = 0;
        if (!plc.getState(sw, ctx)) {
            SetResult(ctx, plcop::ControllerError);
            return;
        }
        // Asks only when the controller runs and bit 0x40, which PlcModeText shows as blocked
        // outputs, is clear.
        if ((sw & 0x40) == 0) {
            // Other requesters of the channel wait for the answer instead of timing out.
            plc.ActivityCounter = -1;
            const int answer = ShowMessageBoxId(0, 8104, MB_ICONQUESTION | MB_YESNO, GetMsgStr(8100));
            // Reset before the answer is looked at, so that a refusal does not leave the counter
            // at -1.
            plc.ActivityCounter = 0;
            if (answer != IDYES) {
                SetResult(ctx, plcop::Aborted);
                return;
            }
        }
    }
    SetResult(ctx, plc.updateProg(ctx) ? plcop::Done : plcop::ControllerError);
}

void SetModeOperation(void* data, TCommContext& ctx) {
    TPlcClass& plc = PlcOf(data);
    KvPlcOperation* operation = OperationOf(ctx);
    // The default for the early returns below, which set no result of their own.
    SetResult(ctx, plcop::Failed);
    if (!operation)
        return;
    if (plc.setMode(operation->Mode, operation->Flags, ctx)) {
        operation->Result = plcop::Done;
        return;
    }
    // After a communication error no state is requested, and the context keeps that error for the
    // report.
    if (ctx.Status == commcode::ComError)
        return;
    // Saved because getState works on the same context and can overwrite both.
    const std::int32_t status = ctx.Status;
    const std::uint32_t code = ctx.ReplyCode;
    std::uint16_t sw = 0;
    if (!plc.getState(sw, ctx))
        return;
    // The failure window names why the mode was refused, whichever case follows.
    ctx.Status = status;
    ctx.ReplyCode = code;
    // The state word's lowest bit decides by itself: ControllerError then holds even with status
    // and code 0.
    if (sw & 0x0001) {
        operation->Result = plcop::ControllerError;
        return;
    }
    // A refusal without status, code or error bit is still a refusal: RUN's and HALT's follow-ups
    // must not run for a mode that was not set.
    operation->Result = status == 0 && code == 0 ? plcop::Failed : plcop::ControllerError;
}
