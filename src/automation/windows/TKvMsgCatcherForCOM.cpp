/*
 * Receives window messages in a hidden form and turns the ones it knows into bus events or opened
 * files. WndProc sorts them: one request goes to OpenFile, two variable requests are completed
 * with data from the editor window, and the rest go to CatchBusMessage. The environment's windows
 * are reached only through the functions in windows_, whose members may be empty and are tested
 * before use.
 */
#include "TKvMsgCatcherForCOM.h"

#include "automation/KvFireFunctions.h"
#include "automation/KvMsgCatcher.h"
#include "platform/vcl/TScreen.h"
#include "projects/KvMainFileEditorMessages.h"
#include "shell/KvFileTypeRegistry.h"

#include <QWidget>

#include <algorithm>
#include <cctype>

namespace {

constexpr UINT WM_KV_IEC_DEFINE_VARIABLE = 35432;
constexpr UINT WM_KV_INSERT_VARIABLE = 35433;
constexpr int kPanelFileType = 8, kOldPanelFileType = 9;

std::string Lower(std::string text) {
    // tolower is undefined for negative values, so each character is taken as unsigned.
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
    return text;
}

std::string ExtensionOf(const std::string& path) {
    const std::size_t slash = path.find_last_of("/\\");
    const std::size_t dot = path.rfind('.');
    // A dot before the last slash belongs to a folder: "a.b/file" gives an empty text,
    // "a/file.TXT" gives ".TXT".
    return dot == std::string::npos || (slash != std::string::npos && dot < slash) ? std::string() : path.substr(dot);
}

std::string TextAt(WPARAM address) {
    // The message carries the address as a number, so the text must lie in this process and stay
    // alive until the message is handled.
    const char* text = reinterpret_cast<const char*>(address);
    return text ? text : "";
}

} // namespace

TKvMsgCatcherForCOM::TKvMsgCatcherForCOM(KvCatcherWindows windows) : windows_(std::move(windows)) {
    setObjectName("KvMsgCatcherForCOM");
    setWindowTitle("Message Catcher For COM");
    setWindowFlags(Qt::FramelessWindowHint);
    resize(320, 106);
}

void TKvMsgCatcherForCOM::WndProc(TMessage& message) {
    TForm::WndProc(message);
    if (message.Msg < 32768)
        return;
    switch (message.Msg) {
    case WM_KV_OPEN_FILE_AT_LINE:
        message.Result = OpenFile(TextAt(message.WParam), static_cast<int>(message.LParam));
        break;
    case WM_KV_IEC_DEFINE_VARIABLE:
    case WM_KV_INSERT_VARIABLE: {
        std::string file;
        ULONG line = 0, editor = 0;
        const HWND form = static_cast<HWND>(message.LParam);
        // A form that is no editor window fires nothing and leaves Result as the base class set
        // it.
        if (!windows_.editorWindow || !windows_.editorWindow(form, file, line, editor))
            break;
        if (message.Msg == WM_KV_INSERT_VARIABLE)
            FireTextEditorFileVariableInsert(file, editor);
        else
            FireTextEditorFileIECVariableSelection(TextAt(message.WParam), file, line, form,
                                                   static_cast<ULONG>(message.WParam));
        break;
    }
    default:
        message.Result = CatchBusMessage(message.Msg, message.WParam, message.LParam, message.Result);
        break;
    }
}

LRESULT TKvMsgCatcherForCOM::OpenFile(const std::string& file, int line) {
    // The file sinks are asked first, and the built-in windows open the file only when none took
    // it. The result is a window handle, -1 when a sink took the file but no form can be named, or
    // 0 when nothing opened.
    if (FireFileAction(file, faOpen)) {
        // A file sink showed it: the window with the active control answers when there is one.
        if (QWidget* control = Screen()->ActiveControl())
            if (TCustomForm* owner = TCustomForm::OfWidget(control->window()))
                return owner->Handle();
        return -1;
    }
    const std::string ext = Lower(ExtensionOf(file));
    // Without the test for an empty extension, a file that has none would match a panel type
    // registered with an empty one.
    if (!ext.empty() &&
        (ext == Lower(GetFileTypeExt(kPanelFileType)) || ext == Lower(GetFileTypeExt(kOldPanelFileType))))
        return windows_.openPanelWindow ? windows_.openPanelWindow(file) : 0;
    return windows_.openFileInEditor ? windows_.openFileInEditor(file, line) : 0;
}
