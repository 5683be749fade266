// The search dialogs: find (with its find-in-files page), replace, the question before each prompted
// replacement and go to line. They do not search: on confirmation they keep their histories and last
// options (editor/KvSearchDialogState.h) and call the caller's callback, which reads them and searches.
#pragma once

#include "platform/vcl/TDialogForm.h"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

class QAction;
class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QPushButton;
class QRadioButton;
class QSpinBox;
class QTabWidget;
class QToolBar;

// The find dialog's appearance bits (SetOptions).
enum TxFindDialogOption : std::uint32_t {
    fdoHideCase = 0x00000001,
    fdoHideWholeWords = 0x00000002,
    fdoHideDirection = 0x00000004,
    fdoHideScope = 0x00000008,
    fdoHideOrigin = 0x00000010,
    fdoHideToolBar = 0x00000100,
    fdoHideOnCursor = 0x00000200,
    fdoHideSelected = 0x00000400,
    fdoHideClipboard = 0x00000800,
    fdoHideTakeSelText = 0x00001000,
    fdoDisableCase = 0x00002000,
    fdoDisableWholeWords = 0x00004000,
    fdoDisableDirection = 0x00008000,
    fdoDisableScope = 0x00010000,
    fdoDisableOrigin = 0x00020000,
    fdoDisableToolBar = 0x00080000,
    fdoDisableOnCursor = 0x00100000,
    fdoDisableSelected = 0x00200000,
    fdoDisableClipboard = 0x00400000,
    fdoDisableTakeSelText = 0x00800000,
    fdoShowHelp = 0x01000000,
};

// What the find and replace dialogs share: the tool bar that takes the text at the caret, the selected
// text or the clipboard's; the take-selected-text check box; the options, direction, scope and origin
// of an editor search.
class TxSearchDialogBase : public TDialogForm {
    Q_OBJECT
public:
    // Set by the caller before showing: the word at the caret and the selected text of its view.
    std::string CaretText;
    std::string SelectedText;

    std::string GetTextToFind() const;
    // Also selects the text.
    void SetTextToFind(const std::string& text);
    // The selected text when the take-selected-text box is checked, else the text at the caret; when
    // that is empty, the other one.
    void TakeInitialText();

    QToolBar* ToolBar = nullptr;
    QAction* OnCursorBtn = nullptr;
    QAction* SelectedBtn = nullptr;
    QAction* ClipboardSeparator = nullptr;
    QAction* ClipboardBtn = nullptr;
    QCheckBox* TakeSelTextCB = nullptr;
    QGroupBox* OptionsGroup = nullptr;
    QCheckBox* CaseSensitiveCB = nullptr;
    QCheckBox* WholeWordsCB = nullptr;
    QGroupBox* DirectionGroup = nullptr;
    QRadioButton* ForwardRB = nullptr;
    QRadioButton* BackwardRB = nullptr;
    QGroupBox* ScopeGroup = nullptr;
    QRadioButton* GlobalRB = nullptr;
    QRadioButton* SelectedTextRB = nullptr;
    QGroupBox* OriginGroup = nullptr;
    QRadioButton* FromCursorRB = nullptr;
    QRadioButton* EntireScopeRB = nullptr;
    QPushButton* OkBtn = nullptr;
    QPushButton* CancelBtn = nullptr;

protected:
    explicit TxSearchDialogBase(QWidget* owner);
    // The combo box of the text to find on the shown page.
    virtual QComboBox* TextBox() const = 0;
    void CreateToolBar();
    // The options group and the three choice groups, in a grid of two columns.
    QWidget* CreateOptionGroups(QCheckBox* extraOption);
    // The controls from editor search bits and back (match case, whole word, backwards, selected text
    // only, entire scope).
    std::uint8_t EditorBitsOfControls() const;
    std::uint8_t PanelBitsOfControls() const;
    void SetControlsFromEditorBits(std::uint8_t options);
    void SetControlsFromPanelBits(std::uint8_t options);
    // The disable bits of the tool buttons (the find dialog's appearance options; 0 for replace).
    virtual std::uint32_t ToolDisableBits() const { return 0; }
    void showEvent(QShowEvent* event) override;
    // The dialog grows or shrinks by the widget's height as it is shown or hidden.
    void SetShownResizing(QWidget* widget, bool shown);
};

class TxFindDialog : public TxSearchDialogBase {
    Q_OBJECT
public:
    // A find's options: the dialog's text and options into the shared search state and the dialog
    // hidden; without a dialog (search again) the shared options without the entire scope.
    static std::uint8_t TakeSearch(TxFindDialog* dialog);

    // findInFilesOnly: the find-in-files page alone, the find page's tab hidden.
    explicit TxFindDialog(QWidget* owner, bool findInFilesOnly = false);

    std::uint8_t GetSearchOptions() const;
    void SetSearchOptions(std::uint8_t options);
    std::uint8_t GetPanelSearchOptions() const;
    void SetPanelSearchOptions(std::uint8_t options);
    std::uint8_t GetFindInFilesOptions() const;
    void SetFindInFilesOptions(std::uint8_t options);
    std::string GetDirectory() const;
    void SetDirectory(const std::string& text);
    std::string GetFileMask() const;
    void SetFileMask(const std::string& text);
    std::uint32_t GetOptions() const { return m_Options; }
    void SetOptions(std::uint32_t options);
    bool IsFindInFilesPage() const;

    std::function<void(TxFindDialog&)> OnFind;
    std::function<void(TxFindDialog&)> OnFindInFiles;
    // The browse button's folder list editor: given the folder text, true with the new one.
    std::function<bool(std::string& folders)> OnBrowseFolders;

    QTabWidget* Pages = nullptr;
    QComboBox* TextToFindCB = nullptr;
    QComboBox* FifTextCB = nullptr;
    QCheckBox* FifCaseCB = nullptr;
    QCheckBox* FifWholeWordsCB = nullptr;
    QCheckBox* FifOutputOnlyCB = nullptr;
    QGroupBox* WhereGroup = nullptr;
    QRadioButton* ProjectFilesRB = nullptr;
    QRadioButton* OpenFilesRB = nullptr;
    QRadioButton* FoldersRB = nullptr;
    QGroupBox* FolderGroup = nullptr;
    QLabel* DirLabel = nullptr;
    QComboBox* DirCB = nullptr;
    QPushButton* BrowseBtn = nullptr;
    QCheckBox* SubdirsCB = nullptr;
    QLabel* MaskLabel = nullptr;
    QComboBox* MaskCB = nullptr;
    QCheckBox* SecondMsgCB = nullptr;
    QPushButton* HelpBtn = nullptr;

protected:
    QComboBox* TextBox() const override;
    std::uint32_t ToolDisableBits() const override { return m_Options; }

private:
    void Confirm();
    void PageChanged();
    void EnableFolderControls();
    void Browse();

    std::uint32_t m_Options = 0;
    int m_ShownPage = 0;
};

class TxReplaceDialog : public TxSearchDialogBase {
    Q_OBJECT
public:
    explicit TxReplaceDialog(QWidget* owner);

    std::string GetReplaceText() const;
    std::uint8_t GetSearchOptions() const;
    void SetSearchOptions(std::uint8_t options);
    std::uint8_t GetPanelSearchOptions() const;
    bool GetPromptOnReplace() const;
    void SetPromptOnReplace(bool on);

    std::function<void(TxReplaceDialog&)> OnReplace;

    QComboBox* TextToFindCB = nullptr;
    QComboBox* ReplaceCB = nullptr;
    QCheckBox* PromptCB = nullptr;
    QPushButton* ReplaceAllBtn = nullptr;

protected:
    QComboBox* TextBox() const override { return TextToFindCB; }

private:
    void Confirm(bool all);
};

// The question before one replacement: yes, no, cancel or all (mrAll).
class TxVerifyReplaceDialog : public TDialogForm {
    Q_OBJECT
public:
    TxVerifyReplaceDialog(QWidget* owner, const std::string& searchText, const std::string& question);

    QLabel* MessageLabel = nullptr;
    QPushButton* YesBtn = nullptr;
    QPushButton* NoBtn = nullptr;
    QPushButton* CancelBtn = nullptr;
    QPushButton* AllBtn = nullptr;
};

class TxGotoLineDialog : public TDialogForm {
    Q_OBJECT
public:
    explicit TxGotoLineDialog(QWidget* owner);

    int GetLineNumber() const;
    void SetLineNumber(int line);
    // Lowers the upper bound (65535 at most).
    void SetMaxLineNumber(int line);

    QLabel* LineLabel = nullptr;
    QSpinBox* LineEdit = nullptr;
    QPushButton* OkBtn = nullptr;
    QPushButton* CancelBtn = nullptr;
};
