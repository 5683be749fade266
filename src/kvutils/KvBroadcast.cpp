#include "KvBroadcast.h"

#include "platform/vcl/WindowLayer.h"

#include <vector>

namespace {

// The form at index i of the list as it is now, or 0 past its end.
HWND FormAt(platform::IWindowLayer& layer, std::size_t i) {
    std::vector<HWND> forms = layer.OpenForms();
    return i < forms.size() ? forms[i] : 0;
}

} // namespace

int SendMessageToAllForms(HWND sender, UINT msg, WPARAM wParam, LPARAM lParam) {
    platform::IWindowLayer& layer = platform::GetWindowLayer();
    int sent = 0;
    for (std::size_t i = 0;; ++i) {
        HWND form = FormAt(layer, i);
        if (!form)
            break;
        if (form == sender)
            continue;
        layer.SendMessage(form, msg, wParam, lParam);
        ++sent;
    }
    return sent;
}

void PostMessageToAllForms(HWND sender, UINT msg, WPARAM wParam, LPARAM lParam) {
    platform::IWindowLayer& layer = platform::GetWindowLayer();
    for (HWND form : layer.OpenForms()) {
        if (form != sender)
            layer.PostMessage(form, msg, wParam, lParam);
    }
}

LRESULT QueryAllForms(HWND sender, UINT msg, WPARAM wParam, LPARAM lParam, bool expected) {
    platform::IWindowLayer& layer = platform::GetWindowLayer();
    HWND active = layer.ActiveForm();
    if (active && active != sender) {
        LRESULT answer = layer.SendMessage(active, msg, wParam, lParam);
        if ((answer != 0) != expected)
            return answer;
    }
    for (std::size_t i = 0;; ++i) {
        HWND form = FormAt(layer, i);
        if (!form)
            break;
        // The form asked first is not asked again, though a box it showed may have made another active.
        if (form == sender || (active && form == active))
            continue;
        LRESULT answer = layer.SendMessage(form, msg, wParam, lParam);
        if ((answer != 0) != expected)
            return answer;
    }
    return 0;
}
