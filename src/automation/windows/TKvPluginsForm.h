// The plug-ins window: one row per status line of plug-in loading, with a three-state box (loaded,
// failed, not loaded) and, below the list, the ProgID of the clicked plug-in and a failure's text.
// Read-only: the boxes never change by a click. Every row is parsed again from the status lines.
#pragma once

#include "automation/KvPlugins.h"
#include "platform/vcl/TDialogForm.h"

class QFrame;
class QLabel;
class QListWidget;
class QPushButton;

class TKvPluginsForm : public TDialogForm {
    Q_OBJECT

public:
    explicit TKvPluginsForm(QWidget* owner = nullptr);

    // The status line of a row, parsed.
    KvPluginStatus ParsePluginStatusLine(int row) const;

    QListWidget* ListBox = nullptr;
    QLabel* DisplayedP = nullptr;
    QPushButton* CloseBtn = nullptr;

    void FormShow();
    void ListBoxClick();

protected:
    void showEvent(QShowEvent* event) override;

private:
    void SetBox(int row, int loadCode);

    QFrame* Panel = nullptr;
};

// Opens the window modally, owned by the application, and frees it when it closes.
void ShowPluginsForm();
