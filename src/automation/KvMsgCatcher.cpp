/*
 * Turns a window message into the matching fire function, unpacking its parameters on the way, and
 * hands back the answer it was given unless a translator refuses the build.
 */
#include "KvMsgCatcher.h"

#include "KvFireFunctions.h"

#include <string>

namespace {

// The parameter holds the address of a zero-ended text; a null address gives an empty text.
std::string TextAt(WPARAM address) {
    const char* text = reinterpret_cast<const char*>(address);
    return text ? text : "";
}

} // namespace

LRESULT CatchBusMessage(UINT msg, WPARAM wParam, LPARAM lParam, LRESULT answer) {
    switch (msg) {
    case WM_KV_LANGUAGE_CHANGED:
        FireSetLanguage(static_cast<ULONG>(wParam), TextAt(static_cast<WPARAM>(lParam)));
        break;
    case WM_KV_MAY_BUILD_START:
        if (!FireStartCompiling())
            return -1;
        break;
    case WM_KV_BUILD_ENDED:
        FireEndCompiling();
        break;
    case WM_KV_CONTROLLER_CLOSED:
        FireCloseControler();
        break;
    case WM_KV_MAIN_FILE_DIRECTIVES_CHANGED: // the project's file list changed
        FireFileListChanged();
        break;
    case WM_KV_IEC_ASSISTANT:
        FireTextEditorIECAssistant(static_cast<ULONG>(lParam));
        break;
    case WM_KV_IEC_MANAGER:
        FireTextEditorIECManager(static_cast<ULONG>(lParam));
        break;
    case WM_KV_IEC_SELECT_VARIABLE:
        // The last argument names the message with which the chosen variable is to be sent back.
        FireTextEditorIECVariableSelection(TextAt(wParam), static_cast<ULONG>(lParam), WM_KV_IEC_VARIABLE_ANSWER);
        break;
    default:
        break;
    }
    return answer;
}
