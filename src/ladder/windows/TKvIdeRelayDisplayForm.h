// The project manager's page "Source code displayed by LD viewer": whether the relay view shows
// bookmarks, and its fixed-pitch font and size with a sample. Leaving the page with Apply enabled
// puts the values in force in every relay view; "Use as default" also writes them to the registry.
#pragma once

#include "options/windows/TKvOptionPage.h"

#include <string>

class QCheckBox;
class QComboBox;
class QLabel;

class TKvIdeRelayDisplayForm final : public TKvOptionPage {
    Q_OBJECT

public:
    explicit TKvIdeRelayDisplayForm(QWidget* owner);

    void Localize() override;
    // The fixed-pitch faces of the screen, the option's face selected (a missing one: the fallback face
    // the views draw in).
    void FillFontNames();
    // The sizes of a face: 7 to 30 for a scalable one, else its own sizes within 7 to 30; the size
    // before the first one above the option's selected, else the first.
    void FillFontSizes(const std::string& name);
    void UpdateSample();
    // The controls into the options, then every view redraws (34269).
    void Apply();

    QCheckBox* ShowBookmarksCB = nullptr;
    QLabel* FontNameL = nullptr;
    QComboBox* FontNameCB = nullptr;
    QLabel* FontSizeL = nullptr;
    QComboBox* FontSizeCB = nullptr;
    QLabel* FontSampleL = nullptr;
    QLabel* FontSampleP = nullptr;
    QWidget* SubPanel = nullptr;
    QCheckBox* UseAsImplicitCB = nullptr;

protected:
    void LoadControls() override;
    void StoreControls() override;
    void RefreshNodeTexts() override;
    // Only the bookmarks' value node switches its box.
    bool DoubleClickNode(int index) override { return index == 1 && TKvOptionPage::DoubleClickNode(index); }

private:
    void SetFontNodes();
    bool m_Filling = false;
};
