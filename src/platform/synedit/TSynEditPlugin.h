// A plug-in of the editor control: told after painting and when lines come or go.
//
// Lines inserted and deleted name the first line whose text moved (1-based) and the number of line
// ends that came or went: a change at the very start of line L names L, anywhere else in it L + 1.
// So Enter at the start of line 5 gives (5, 1), at its end (6, 1), and an undo names what the edit did.
#pragma once

class QPainter;
class QRect;
class TSynEdit;

class TSynEditPlugin {
public:
    explicit TSynEditPlugin(TSynEdit* owner);
    virtual ~TSynEditPlugin();
    TSynEditPlugin(const TSynEditPlugin&) = delete;
    TSynEditPlugin& operator=(const TSynEditPlugin&) = delete;

    TSynEdit* Editor() const { return owner_; }

    // After the text area was painted: its painter, the clip rectangle, the first and last line painted.
    virtual void AfterPaint(QPainter& painter, const QRect& clip, int firstLine, int lastLine);
    virtual void LinesInserted(int firstLine, int count);
    virtual void LinesDeleted(int firstLine, int count);

private:
    friend class TSynEdit;
    TSynEdit* owner_;
};
