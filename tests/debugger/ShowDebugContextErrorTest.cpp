/*
 * Checks the text, caption and style of the error box by putting a recording window layer in place
 * of the real one.
 */
#include "debugger/ShowDebugContextError.h"

#include "platform/vcl/WindowLayer.h"

#include <gtest/gtest.h>

namespace {

class RecordingLayer : public platform::IWindowLayer {
public:
    // Starts at 99 so that an owner of 0 can only come from the call.
    HWND Owner = 99;
    std::string Text, Caption;
    UINT Type = 0;

    int MessageBox(HWND owner, const std::string& text, const std::string& caption, UINT type) override
    {
        Owner = owner;
        Text = text;
        Caption = caption;
        Type = type;
        return IDOK;
    }
    LRESULT SendMessage(HWND, UINT, WPARAM, LPARAM) override { return 0; }
    bool PostMessage(HWND, UINT, WPARAM, LPARAM) override { return false; }
    std::vector<HWND> OpenForms() override { return {}; }
    HWND ActiveForm() override { return 0; }
};

TEST(ShowDebugContextError, TaskModalErrorBoxWithoutOwner)
{
    RecordingLayer layer;
    platform::SetWindowLayer(&layer);
    ShowDebugContextError(0x0100007E);
    // The layer is a local object, so it is taken out again before it goes out of scope.
    platform::SetWindowLayer(nullptr);
    EXPECT_EQ(layer.Owner, 0u);
    EXPECT_EQ(layer.Caption, "Debug context error");
    EXPECT_EQ(layer.Text,
              "CommObjReg: KvDebugContext::GetLastSetDebugRequest(KvDebugContext::WHOLE_MASK) == 0100007E");
    // The style packs several fields into one number, so each is masked before comparing.
    EXPECT_EQ(layer.Type & MB_MODEMASK, MB_TASKMODAL);
    EXPECT_EQ(layer.Type & MB_ICONMASK, MB_ICONERROR);
}

} // namespace
