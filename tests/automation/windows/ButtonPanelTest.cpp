// The project manager's button panel with real widgets (offscreen): panels put on it and taken back,
// the heights it takes, and what is no panel.
#include "QtApp.h"
#include "automation/windows/KvButtonPanel.h"

#include <QLabel>
#include <QPushButton>

#include <gtest/gtest.h>

#include <memory>

namespace {

class ButtonPanelTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { EnsureQApplication(); }
    void SetUp() override {
        buttonPanel.setGeometry(0, 0, 400, 25);
        apply = new QPushButton("Store", &buttonPanel);
        apply->setGeometry(10, 0, 75, 23);
    }
    // A panel of an option page, under its page, with its handle.
    ULONG Panel(int width, int height, QWidget* parent) {
        auto* panel = new QWidget(parent);
        panel->resize(width, height);
        owned.emplace_back(parent ? nullptr : panel);
        const ULONG handle = AddPanelHandle(panel);
        handles.push_back(handle);
        return handle;
    }
    void TearDown() override {
        for (const ULONG h : handles)
            RemovePanelHandle(h);
    }

    QWidget page;
    QWidget buttonPanel;
    QPushButton* apply = nullptr;
    KvButtonPanel panel{&buttonPanel, 25};
    std::vector<std::unique_ptr<QWidget>> owned;
    std::vector<ULONG> handles;
};

TEST_F(ButtonPanelTest, APanelGoesRightOfTheRightmostAndRaisesThePanel) {
    const ULONG first = Panel(60, 30, &page);
    EXPECT_EQ(panel.Insert(first), S_OK);
    QWidget* w = PanelFromHandle(first);
    EXPECT_EQ(w->parentWidget(), &buttonPanel);
    EXPECT_EQ(buttonPanel.height(), 32);
    EXPECT_EQ(w->pos(), QPoint(10 + 75 + 4, 1));
    EXPECT_EQ(panel.Insert(first), S_FALSE); // there already

    // A lower one goes after it; the height stays.
    const ULONG second = Panel(40, 20, &page);
    EXPECT_EQ(panel.Insert(second), S_OK);
    EXPECT_EQ(PanelFromHandle(second)->x(), 89 + 60 + 4);
    EXPECT_EQ(buttonPanel.height(), 32);

    // Back to its page; the button panel back to the store button's height.
    EXPECT_EQ(panel.Remove(first), S_OK);
    EXPECT_EQ(w->parentWidget(), &page);
    EXPECT_EQ(buttonPanel.height(), 25);
    EXPECT_EQ(panel.Remove(first), E_FAIL); // no longer on it
}

TEST_F(ButtonPanelTest, APanelThatNeverHadAParentCannotGoBack) {
    const ULONG lone = Panel(50, 30, nullptr);
    ASSERT_EQ(panel.Insert(lone), S_OK);
    EXPECT_EQ(buttonPanel.height(), 32);
    EXPECT_EQ(panel.Remove(lone), E_FAIL);
    EXPECT_EQ(buttonPanel.height(), 25);
    owned.back().release(); // the button panel owns it now
}

TEST_F(ButtonPanelTest, WhatIsNoPanelIsRefused) {
    QLabel label("x", &page);
    EXPECT_EQ(panel.Insert(0), E_FAIL);
    EXPECT_EQ(panel.Insert(0x1234), E_FAIL);
    const ULONG gone = Panel(10, 10, &page);
    RemovePanelHandle(gone);
    EXPECT_EQ(panel.Insert(gone), E_FAIL);
    EXPECT_EQ(panel.Remove(gone), E_FAIL);
    EXPECT_EQ(buttonPanel.height(), 25);
}

TEST_F(ButtonPanelTest, RecalcLinesTheControlsUp) {
    const ULONG a = Panel(60, 40, &page);
    ASSERT_EQ(panel.Insert(a), S_OK);
    PanelFromHandle(a)->move(300, 1); // moved away by its page
    panel.Recalc();
    EXPECT_EQ(apply->x(), 10); // the first keeps its place
    EXPECT_EQ(PanelFromHandle(a)->x(), 85);
    EXPECT_EQ(buttonPanel.height(), 42);
}

} // namespace
