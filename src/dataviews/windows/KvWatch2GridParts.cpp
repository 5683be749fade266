/*
 * Draws the pieces of a watch grid row and carries out the commands on it. FillWatch2Row paints
 * the background and returns the pen colour for the row's text; tree prefix, kind icon and text
 * are separate drawing steps. The format functions hand a row's declared type, display type and
 * radix to the format rules and write back only a changed result. The memory jumps pass an operand
 * text on to a memory window.
 */
#include "KvWatch2GridParts.h"

#include "platform/vcl/WindowLayer.h"
#include "shell/windows/KvIdeAccessors.h"
#include "shell/windows/TxDockForm.h"

#include <QPainter>
#include <QPalette>

#include <algorithm>

QColor FillWatch2Row(QPainter& p, const QPalette& pal, const QRect& rect, bool focused, bool selected) {
    QColor brush = pal.color(QPalette::Base);
    QColor pen = pal.color(QPalette::Text);
    if (focused) {
        brush = pal.color(QPalette::Highlight);
        pen = pal.color(QPalette::HighlightedText);
    } else if (selected) {
        // A row selected without focus changes its background only; the pen stays the normal text
        // colour.
        brush = pal.color(QPalette::Button);
    }
    p.fillRect(rect, brush);
    return pen;
}

void DrawWatch2TreePrefix(QPainter& p, const QPalette& pal, int fontHeight, const std::string& prefix, const QRect& area,
                          bool focused) {
    // Each prefix character takes a cell of u pixels. With a font height of 16, b is 9 and u is
    // 18, so the third character starts 2 + 2 * 18 = 38 pixels from the area's left edge.
    const int b = fontHeight / 2 + 1;
    const int u = 2 * b;
    const QColor shadow = pal.color(QPalette::Dark);
    const QColor fontColor = focused ? pal.color(QPalette::HighlightedText) : pal.color(QPalette::Text);
    const int midY = area.top() + area.height() / 2;
    const int boxTop = midY - u / 2;
    for (std::size_t i = 0; i < prefix.size(); ++i) {
        const int left = area.left() + 2 + int(i) * u;
        const char c = prefix[i];
        const char next = i + 1 < prefix.size() ? prefix[i + 1] : 0;
        switch (c) {
        case '+':
        case '-': {
            const QRect box(left, boxTop, u - 1, u - 1);
            p.setPen(fontColor);
            p.setBrush(focused ? pal.color(QPalette::Highlight) : pal.color(QPalette::Light));
            p.drawRect(box);
            p.drawLine(box.left() + 2, box.center().y(), box.right() - 2, box.center().y());
            if (c == '+')
                p.drawLine(box.center().x(), box.top() + 2, box.center().x(), box.bottom() - 2);
            else {
                p.setPen(shadow);
                // An open node starts the line that leads down to its children in the next row.
                p.drawLine(box.center().x(), box.bottom() + 1, box.center().x(), area.bottom());
            }
            break;
        }
        case '>': {
            p.setPen(shadow);
            // After an 'L' the stroke starts half a cell earlier to join that corner. With b = 9
            // it runs from left - 9 to left + 13, otherwise from left to left + 9.
            const bool afterL = i > 0 && prefix[i - 1] == 'L';
            p.drawLine(left - (afterL ? u / 2 : 0), midY, left + (afterL ? b * 3 / 2 : b), midY);
            break;
        }
        case 'L':
            p.setPen(shadow);
            // The vertical stroke ends at the middle of the row, closing the branch, whereas '|'
            // runs on to the bottom to meet the row below.
            p.drawLine(left + b, area.top(), left + b, midY);
            p.drawLine(left + b, midY, left + u + 1, midY);
            break;
        case '|':
            p.setPen(shadow);
            p.drawLine(left + b, area.top(), left + b, area.bottom());
            // The line gets a side stroke only when a box or an arrow follows directly; before
            // another level it just passes through.
            if (next == '+' || next == '-' || next == '>')
                p.drawLine(left + b, midY, left + u, midY);
            break;
        default:
            break;
        }
    }
    // The box brush would otherwise fill shapes drawn later. The pen is left at its last colour,
    // so the caller sets its own before drawing text.
    p.setBrush(Qt::NoBrush);
}

// There is no image list of the kinds: they are drawn.
QPixmap DrawWatch2KindIcon(int picture, int size) {
    QPixmap pixmap(size, size);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    struct Look {
        QColor Fill;
        const char* Letter;
    };
    // Stays as it is for a picture number without a case: a grey icon with a question mark.
    Look look{QColor(128, 128, 128), "?"};
    switch (picture) {
    case 1: look = {QColor(0, 128, 0), "G"}; break;     // global
    case 3: look = {QColor(0, 96, 192), "E"}; break;    // external
    case 18: look = {QColor(128, 0, 128), "T"}; break;  // temporary
    case 6: look = {QColor(0, 128, 128), "I"}; break;   // input
    case 8: look = {QColor(192, 96, 0), "O"}; break;    // output
    case 7: look = {QColor(96, 96, 0), "X"}; break;     // input and output
    case 9: look = {QColor(64, 64, 160), "L"}; break;   // local
    case 12: look = {QColor(160, 0, 0), "C"}; break;    // constant
    case 13: look = {QColor(160, 120, 0), "R"}; break;  // retentive
    default: break;
    }
    p.setPen(look.Fill.darker(140));
    p.setBrush(look.Fill);
    // The half-pixel inset puts the one-pixel outline on whole pixels: for size 16 the frame runs
    // from 0.5 to 15.5.
    p.drawRoundedRect(QRectF(0.5, 0.5, size - 1.0, size - 1.0), 2, 2);
    QFont font = p.font();
    // Leaves a margin around the letter, but not below 6 pixels: size 16 gives 12, size 8 gives 6.
    font.setPixelSize(std::max(6, size - 4));
    font.setBold(true);
    p.setFont(font);
    p.setPen(Qt::white);
    p.drawText(QRect(0, 0, size, size), Qt::AlignCenter, look.Letter);
    return pixmap;
}

bool CollapseWatcher(KvSymbolWatcher& w, KvCollapseMode mode) {
    if (!w.IsExpandable())
        return false;
    const bool expanded = w.IsExpanded();
    // ToggleExpand only flips the state, so Expand and Collapse are checked against it first;
    // expanding an open watcher changes nothing and returns false.
    if (mode == KvCollapseMode::Toggle || (mode == KvCollapseMode::Expand && !expanded) ||
        (mode == KvCollapseMode::Collapse && expanded))
        return w.ToggleExpand(0);
    return false;
}

KvFormatActions FormatActionsOfRow(const KvWatcherStructProperties& r, bool communicationOn, bool indexResolves) {
    KvFormatConditions conditions;
    // Both low bits must be set: 7 & 3 is 3 and counts as a pointer row, 5 & 3 is 1 and does not.
    conditions.PointerRow = (r.Attributes & 3) == 3;
    conditions.CommunicationOn = communicationOn;
    conditions.IndexResolves = indexResolves;
    return GetFormatActions({r.GetDeclaredType(), r.GetDisplayType(), r.GetRadix()}, conditions);
}

KvFormatCommand CheckedFormatOfRow(const KvWatcherStructProperties& r) {
    return GetCheckedFormat({r.GetDeclaredType(), r.GetDisplayType(), r.GetRadix()});
}

void ApplyFormatToRow(KvWatcherStructProperties& r, KvFormatCommand command) {
    const KvFormatResult result = ApplyFormatCommand(command, {r.GetDeclaredType(), r.GetDisplayType(), r.GetRadix()});
    if (result.Changed) {
        r.SetDisplayType(result.DisplayType);
        r.SetRadix(result.Radix);
    }
}

std::string PointerOperandOfRowText(const std::string& text) {
    const std::size_t colon = text.find(':');
    // The search for '%' starts at the colon, so one in the name before it is passed over: "p:
    // %MD4" gives "%MD4". Without a colon, or without '%' after it, the result is empty.
    const std::size_t percent = colon == std::string::npos ? colon : text.find('%', colon);
    return percent == std::string::npos ? std::string() : text.substr(percent);
}

bool GoToFirstMemoryWindow(const std::string& operand) {
    TForm* memory = GetMemoryForm(1);
    if (!memory || operand.empty())
        return false;
    // The message carries a bare pointer into operand, valid only as long as the caller's string.
    // It has to be handled during this call; GoToMemoryOfExpression passes a member of a local
    // analyser that is gone soon after.
    platform::GetWindowLayer().SendMessage(memory->Handle(), 0x8992, reinterpret_cast<WPARAM>(operand.c_str()), 1);
    return true;
}

bool GoToMemoryOfExpression(const std::string& expression) {
    if (expression.empty())
        return false;
    KvSymbolAnalyser analyser(expression.c_str());
    return analyser.IsValid() && GoToFirstMemoryWindow(analyser.m_OperandText);
}

// The reference points into the cache, which a later call may empty, so it must be used before Get
// is called again.
const QStaticText& KvLaidOutTexts::Get(const QString& text, const QFont& font) {
    auto it = m_Texts.find(text);
    if (it != m_Texts.end())
        return it->second;
    // Values that keep changing would fill it for ever.
    if (m_Texts.size() >= 8192)
        m_Texts.clear();
    QStaticText laid(text);
    laid.setTextFormat(Qt::PlainText);
    laid.prepare(QTransform(), font);
    return m_Texts.emplace(text, std::move(laid)).first->second;
}

void KvLaidOutTexts::Draw(QPainter& p, const QFont& font, const QFontMetrics& fm, const QRect& area, int from,
                          int baseline, const QString& text) {
    if (text.isEmpty())
        return;
    // Two pixels stay free at the right: an area 100 wide with from = 10 leaves 88. A column
    // narrower than its indent gives 0, not a negative width.
    const int width = std::max(0, area.width() - from - 2);
    const QStaticText& laid = Get(text, font);
    // A text that fits needs no clipping.
    if (laid.size().width() <= width && laid.size().height() <= area.height()) {
        // The clip set for a shortened text stays on the painter, so it has to be switched off
        // here or it would cut texts drawn in other cells.
        p.setClipping(false);
        p.drawStaticText(QPointF(area.left() + from, area.top() + (area.height() - laid.size().height()) / 2), laid);
    } else {
        p.setClipRect(area);
        // drawText at a point expects the baseline, while drawStaticText above takes the top left
        // corner; hence the centring by height there and the caller's baseline here.
        p.drawText(QPoint(area.left() + from, baseline), fm.elidedText(text, Qt::ElideRight, width));
    }
}
