// How the source editors show and handle text: current-line and debug-line marking, bookmarks, gutter,
// right margin, highlighting, tabs, and per language category the font, its size, the tab width, smart
// tabs and the enhanced Home key. One form, two roles: the project manager's page "Text editor
// options" (no editor: it edits the shared editor options, which every editor takes over) and the modal
// dialog of one editor's local menu (that editor alone, or with "Set to all" everything and the registry).
#pragma once

#include "options/windows/TKvOptionPage.h"
#include "platform/synedit/TSynEdit.h"
#include "platform/vcl/TModalResult.h"

#include <QPointer>

#include <array>
#include <string>
#include <vector>

class QCheckBox;
class QComboBox;
class QLabel;
class QPushButton;
class QSpinBox;
class QTabWidget;
class TxTextFileSynEdit;

class TKvIdeTextEdDisplayForm final : public TKvOptionPage {
    Q_OBJECT

public:
    static constexpr int kCategories = 5;
    static constexpr int kValueNodes = 37;

    // owner: the project manager window (page, editor none) or the editor window (dialog). category: the
    // sheet the dialog serves, -1 to take it from the editor's file type.
    TKvIdeTextEdDisplayForm(QWidget* owner, int category, TSynEdit* editor);

    bool IsDialog() const { return Editor != nullptr; }
    // Dialog mode: shows the form modally over its owner; OK applies.
    TModalResult ShowModal();

    void Localize() override;
    // Every control from the options it edits (the editor's own on the dialog's sheet).
    void ShowOptions();
    // The controls into the options: the shared ones and every editor, or the dialog's editor alone.
    void ApplyOptions();
    // The fixed-pitch faces into the five font-name lists.
    void FillFontNames();
    // The sizes of the sheet's chosen face, the size in force selected.
    void FillFontSizes(int sheet);
    void ShowFontSample();

    // One language sheet's controls.
    struct Sheet {
        QWidget* TS = nullptr;
        QLabel* ForFileExtL = nullptr;
        QCheckBox* SmartTabsCB = nullptr;
        QCheckBox* EnhancedHomeKeyCB = nullptr;
        QLabel* TabSizeL = nullptr;
        QSpinBox* TabSizeE = nullptr;
        QLabel* FontNameL = nullptr;
        QComboBox* FontNameCB = nullptr;
        QLabel* FontSizeL = nullptr;
        QComboBox* FontSizeCB = nullptr;
    };
    std::array<Sheet, kCategories> Sheets;

    QCheckBox *MarkCursorLineCB = nullptr, *ShowBookmarksCB = nullptr, *HighlightCursorLineCB = nullptr,
              *HighlightBreakLineCB = nullptr, *SyntaxHilightCB = nullptr, *VisibleGutterCB = nullptr,
              *VisibleRightMarginCB = nullptr, *TabsToSpacesCB = nullptr, *LibRemoveExtensionsCB = nullptr,
              *ColumnBlocksCB = nullptr;
    QLabel *LeftMarginSizeL = nullptr, *RightMarginSizeL = nullptr, *FontSampleL = nullptr,
           *FontSampleP = nullptr;
    QSpinBox *LeftMarginSizeE = nullptr, *RightMarginSizeE = nullptr;
    QTabWidget* LangSpecificPC = nullptr;
    QWidget* SubPanel = nullptr;
    QCheckBox* UseAsImplicitCB = nullptr;
    QPushButton *OkBtn = nullptr, *CancelBtn = nullptr;

    // The editor the dialog serves (not owned; none on the page).
    QPointer<TSynEdit> Editor;

protected:
    void LoadControls() override { ShowOptions(); }
    void StoreControls() override;
    void RefreshNodeTexts() override;
    bool ShowsValueNode(int index) const override { return index != kColumnBlocksNode; }
    bool DoubleClickNode(int index) override { return index > 0 && TKvOptionPage::DoubleClickNode(index); }

private:
    static constexpr int kGutterNode = 6, kGutterWidthNode = 7, kRightMarginNode = 8,
                         kRightMarginLineNode = 9, kColumnBlocksNode = 12, kFirstSheetNode = 13;

    void CreateControls();
    void CommonCBClick(QCheckBox* box);
    // A margin's box: its size field enabled while ticked; the nodes of the box and of the size after it.
    void MarginBoxClick(QCheckBox* box, QLabel* label, QSpinBox* field, int boxNode, bool setNodes);
    void VisibleGutterCBClick(bool setNodes);
    void VisibleRightMarginCBClick(bool setNodes);
    void TabSizeChange(int sheet);
    void FontNameChange(int sheet);
    void FontSizeChange(int sheet);
    int ActiveSheet() const;
    // The sheet's font size in force: the dialog editor's on its own sheet, else the shared option.
    int CurrentFontSize(int sheet) const;
    void ApplyToEditor();
    TxTextFileSynEdit* TextEditor() const;

    int category_ = 4;
    QWidget* dialogOwner_ = nullptr;
    // The check boxes in value-node order (node index - 1), null where a node is no check box.
    std::array<QCheckBox*, kValueNodes> nodeBoxes_{};
};

// Shows the dialog for one editor of an editor window and frees it afterwards.
void ShowTextEditorOptionsDialog(QWidget* owner, TSynEdit* editor, int category);
