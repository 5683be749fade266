// The dialog in which a watch is entered or changed: its expression, item count and context flag,
// with the expression taken from the editor's caret word, its selection, the clipboard or the IEC
// variable browser, or handed on to the evaluate dialog or the memory window.
#pragma once

#include "KvModalHandOff.h"
#include "platform/vcl/TDialogForm.h"

#include <string>
#include <vector>

class QCheckBox;
class QComboBox;
class QLabel;
class QMenu;
class QPushButton;
class QSpinBox;
class QToolButton;

// The dialog's two options, kept for the run and shared with the evaluate dialog.
struct KvWatchDialogOptions {
    static inline bool SelectedTextByDefault = false;
    static inline bool AskPouInstanceFirst = true;
};

class TKvWatch2EditDlg : public TDialogForm {
    Q_OBJECT
public:
    explicit TKvWatch2EditDlg(QWidget* owner = nullptr);
    ~TKvWatch2EditDlg() override;

    void Localize();
    void SetNames(const std::vector<std::string>& names);
    std::string GetName() const;
    void SetName(const std::string& name);
    int GetItemCount() const;
    void SetItemCount(int count);
    bool GetContext() const;
    void SetContext(bool on);

    std::string CursorText;
    std::string SelectedText;
    // The window that answered the text-at-cursor query, 0 none.
    HWND AnsweringWindow = 0;
    std::string PresetValue;

    QComboBox* NameCB = nullptr;
    QSpinBox* ItemCntV = nullptr;
    QCheckBox* ContextCB = nullptr;
    QCheckBox* SelTextImplicitCB = nullptr;
    QCheckBox* AskIECManForInstanceFirstCB = nullptr;
    QToolButton* EvaluateBtn = nullptr;
    QToolButton* SetToMemoryBtn = nullptr;
    QToolButton* GetTextOnCursorBtn = nullptr;
    QToolButton* GetSelTextBtn = nullptr;
    QToolButton* GetClipboardBtn = nullptr;
    QToolButton* NameBrowseBtn = nullptr;
    QPushButton* OkBtn = nullptr;
    QPushButton* CancelBtn = nullptr;
    QMenu* MemoryMenu = nullptr;
    QLabel* NameL = nullptr;
    QLabel* ItemCntL = nullptr;

    void Evaluate();
    void SetToMemory();
    // ShowModal, and then what Evaluate or Memory hand over.
    TModalResult RunModal();
    void Browse();
    void UpdateButtons();

protected:
    void WndProc(TMessage& message) override;
    void showEvent(QShowEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void PrepareNames();
    void FocusName();
    // The source file and caret line of the answering window when it is an editor window.
    bool AnsweringEditor(std::string& file, unsigned& line) const;
    bool m_bShown = false;
    KvModalHandOff m_HandOff;
};
