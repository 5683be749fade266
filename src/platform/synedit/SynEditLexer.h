// The lexer under the control: drives the attached highlighter line by line, one range per line in
// Scintilla's line state, and after an edit stops as soon as a line ends in the range it had.
#pragma once

#include <Qsci/qscilexercustom.h>

class TSynEdit;

class SynEditLexer : public QsciLexerCustom {
    Q_OBJECT
public:
    explicit SynEditLexer(TSynEdit& owner);

    const char* language() const override { return "Korvel"; }
    QString description(int style) const override;
    QColor defaultColor(int style) const override;
    QColor defaultPaper(int style) const override;
    QFont defaultFont(int style) const override;
    void styleText(int start, int end) override;

private:
    TSynEdit& owner_;
};
