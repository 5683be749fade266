// The base of the setup's wizard pages: a fixed-size dialog centred on the desktop, the intro picture
// on the left, the page's controls beside it and its buttons below, each with its modal result. A page
// takes its texts from the chosen language's string table (LoadTexts); a text the table lacks leaves
// the caption the page was made with.
#pragma once

#include "platform/vcl/TDialogForm.h"

#include <QString>

class KvSetupStrings;
class QHBoxLayout;
class QLabel;
class QPixmap;
class QPlainTextEdit;
class QPushButton;
class QVBoxLayout;

class TKvSetupPage : public TDialogForm {
    Q_OBJECT

public:
    TKvSetupPage(const char* name, const QString& caption, bool picture = true, QWidget* parent = nullptr);

    virtual void LoadTexts(const KvSetupStrings& strings);
    void SetIntroPicture(const QPixmap& picture);

protected:
    QVBoxLayout* Body() const { return m_pBody; }
    QPushButton* AddButton(const char* name, const QString& text, TModalResult result);
    QLabel* AddLabel(const char* name, const QString& text);
    // A read-only list of text lines with both scroll bars and no wrapping.
    QPlainTextEdit* AddList(const char* name);
    // The caption (and hint) of a widget from the table, where the table has them.
    static void SetCaption(const KvSetupStrings& strings, QWidget* widget, int captionId, int hintId = 0);
    void SetTitle(const KvSetupStrings& strings, int id);

    QLabel* m_pImage = nullptr;

private:
    QVBoxLayout* m_pBody = nullptr;
    QHBoxLayout* m_pButtons = nullptr;
};

// Loads the text file into the list; false with the system's text of the failure in error.
bool LoadTextFile(QPlainTextEdit* list, const std::string& path, std::string& error);
