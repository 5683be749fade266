// A form (a main window) shown modally: its modal result ends the run, closing it cancels.
#include "QtTestEnvironment.h"

#include "platform/vcl/TForm.h"

#include <QTimer>
#include <gtest/gtest.h>

namespace {

TEST(TFormShowModal, ModalResultEndsTheRunAndClosingCancels) {
    TForm form;
    QTimer::singleShot(20, &form, [&] {
        EXPECT_TRUE(form.isVisible());
        EXPECT_EQ(form.windowModality(), Qt::ApplicationModal);
        form.SetModalResult(mrYes);
    });
    EXPECT_EQ(form.ShowModal(), mrYes);
    EXPECT_EQ(form.ModalResult(), mrYes);
    EXPECT_FALSE(form.isVisible()) << "hidden and kept";

    QTimer::singleShot(20, &form, [&] { form.close(); });
    EXPECT_EQ(form.ShowModal(), mrCancel);
    EXPECT_FALSE(form.isVisible());

    form.SetModalResult(mrOk); // not shown modally: only kept
    EXPECT_EQ(form.ModalResult(), mrOk);
}

} // namespace
