// The help viewer: one window that shows the pages of the program's help sets, their contents
// and their keyword index, and context help's entry points.
#pragma once

#include "platform/vcl/TForm.h"
#include "shell/KvHelpSets.h"

#include <string>

class QTextBrowser;

class TKvHelpViewer : public TForm {
    Q_OBJECT
public:
    explicit TKvHelpViewer(QWidget* parent = nullptr);
    ~TKvHelpViewer() override;

    // The one viewer, made when first needed.
    static TKvHelpViewer* Instance();
    static TKvHelpViewer* Existing();

    void Show(const KvHelpAnswer& answer);
    QTextBrowser* Browser() const { return m_pBrowser; }
    // What is shown: a page's file name, "contents" or "index".
    const std::string& Shown() const { return m_Shown; }

private:
    QTextBrowser* m_pBrowser = nullptr;
    std::string m_Shown;
};

// Context help for a word from a window (null: none); the main window's help command passes the
// word at the active window's caret. Nothing happens without the help set.
void ShowHelpForWord(const std::string& word, QWidget* window);
void ShowHelpContents();
