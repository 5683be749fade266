/*
 * Hands styling requests to the owning control and answers style names from its attribute table,
 * default colours from its palette and the default font from the system.
 */
#include "SynEditLexer.h"

#include "SynEditPrivate.h"

#include <QFontDatabase>

SynEditLexer::SynEditLexer(TSynEdit& owner) : QsciLexerCustom(&owner), owner_(owner) {}

QString SynEditLexer::description(int style) const {
    // The range check guards the 256-entry table; a style without an attribute has an empty name,
    // except style 0.
    auto* a = style >= 0 && style < 256 ? owner_.d->attributeOf[static_cast<std::size_t>(style)] : nullptr;
    return a ? QString::fromStdString(a->Name()) : style == 0 ? QStringLiteral("Default") : QString();
}

// The control sets every style itself (TSynEdit::Impl::ApplyStyle); these only seed them.
QColor SynEditLexer::defaultColor(int) const { return owner_.palette().color(QPalette::Text); }
QColor SynEditLexer::defaultPaper(int) const { return owner_.palette().color(QPalette::Base); }
QFont SynEditLexer::defaultFont(int) const { return QFontDatabase::systemFont(QFontDatabase::FixedFont); }

void SynEditLexer::styleText(int start, int end) { owner_.d->StyleText(start, end); }
