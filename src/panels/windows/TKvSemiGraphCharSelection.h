// The character dialog: all 256 cell codes in 8 lines of 32 (the line-drawing codes drawn as they
// join), the code under the caret, a sample of the character alone and joined with itself, and the
// character and background colours. The caller sets CharColor and BackgColor before showing it and
// reads them after; the hidden place button (result Yes) is shown by callers that place the character.
#pragma once

#include "panels/KvPanelData.h"
#include "platform/vcl/Colors.h"
#include "platform/vcl/TDialogForm.h"

#include <cstdint>

class QGroupBox;
class QLabel;
class QPushButton;
class TKv16ColorSelector;
class TKvTextPanelEditor;

class TKvSemiGraphCharSelection : public TDialogForm {
    Q_OBJECT
public:
    explicit TKvSemiGraphCharSelection(QWidget* owner);
    ~TKvSemiGraphCharSelection() override;
    void Localize();

    // The caret on the cell of the code.
    void SetChar(std::uint8_t code);
    // The code under the caret; the cells of codes 0 and 9 give a space.
    std::uint8_t GetChar() const;
    void SetExampleFont(const QFont& font);
    void DrawExample();
    void ShowPlaceButton(bool show);
    // The sample's text: the character, three blanks and the character three times.
    std::string ExampleText() const;

    TColor CharColor = 0xC0C0C0;
    TColor BackgColor = 0x000000;

    TKvTextPanelEditor* SelPanelEd = nullptr;
    QLabel* CharL = nullptr;
    QLabel* SelCharNumL = nullptr;
    QWidget* ExampleImg = nullptr;
    QGroupBox* CharColorGB = nullptr;
    QGroupBox* BackgColorGB = nullptr;
    TKv16ColorSelector* CharColorSel = nullptr;
    TKv16ColorSelector* BackgColorSel = nullptr;
    QPushButton* OkBtn = nullptr;
    QPushButton* CancelBtn = nullptr;
    QPushButton* PlaceBtn = nullptr;

protected:
    void showEvent(QShowEvent* event) override;

private:
    void ShowStatus(int line, int column);
    KvPanelData m_Table;
    QFont m_ExampleFont;
};
