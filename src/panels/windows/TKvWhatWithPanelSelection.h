// The block dialog: a frame around the marked block of a panel (single or double box lines, one
// chosen character, or new colours only) and, for a block with an inside, a fill (none, in the frame's
// colours, or colours of its own). The sample shows the result on the block's own cells; Use writes it
// into the panel and keeps the dialog open.
#pragma once

#include "panels/KvPanelBlocks.h"
#include "panels/KvPanelFrame.h"
#include "platform/vcl/Colors.h"
#include "platform/vcl/TDialogForm.h"

#include <QFont>
#include <QImage>

class QButtonGroup;
class QCheckBox;
class QGroupBox;
class QLabel;
class QPushButton;
class QRadioButton;
class TKv16ColorSelector;
class TKvPanelForm;

class TKvWhatWithPanelSelection : public TDialogForm {
    Q_OBJECT
public:
    explicit TKvWhatWithPanelSelection(QWidget* owner);
    void Localize();
    // The panel window and its marked block, the pattern colours, the sample's size.
    void Init(TKvPanelForm& window);
    bool IsFillOn() const;
    // The settings the controls stand for.
    KvPanelFrameSettings Settings() const;
    void DrawExample();
    // Writes the frame into the panel; the dialog stays open.
    void Use();
    int SampleColumns() const { return m_SampleColumns; }
    int SampleRows() const { return m_SampleRows; }
    const QImage& SampleImage() const { return m_Sample; }

    QGroupBox* HowPaintRG = nullptr;
    QButtonGroup* HowPaintButtons = nullptr;
    QCheckBox* ConnectLinesCB = nullptr;
    QGroupBox* HowFillGB = nullptr;
    QRadioButton* HowFill_No = nullptr;
    QRadioButton* HowFill_AsFrame = nullptr;
    QRadioButton* HowFill_Colors = nullptr;
    QGroupBox* BoxFrameGB = nullptr;
    TKv16ColorSelector* FramePenColorSel = nullptr;
    TKv16ColorSelector* FrameBrushColorSel = nullptr;
    QPushButton* FrameCharBtn = nullptr;
    QGroupBox* BoxFillGB = nullptr;
    TKv16ColorSelector* FillPenColorSel = nullptr;
    TKv16ColorSelector* FillBrushColorSel = nullptr;
    QPushButton* FillCharBtn = nullptr;
    QLabel* PaintExampleL = nullptr;
    QLabel* ExampleOutImg = nullptr;
    QPushButton* UseBtn = nullptr;
    QPushButton* CancelBtn = nullptr;

private:
    void HowPaintRGClick();
    void HowFillClick();
    void ChooseChar(bool frame);

    TKvPanelForm* m_Window = nullptr;
    KvPanelBlock m_Block;
    QFont m_Font;
    int m_CellWidth = 8, m_CellHeight = 16;
    int m_SampleColumns = 1, m_SampleRows = 1;
    QImage m_Sample;
    QLabel* m_Labels[4] = {};
};
