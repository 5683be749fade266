// The editor plug-in through which an editor window learns of painting and of lines its editor's
// edits insert and delete: each hook calls its handler when one is set.
#pragma once

#include "platform/synedit/TSynEditPlugin.h"

#include <functional>

class TxDebugSupportPlugin : public TSynEditPlugin {
public:
    explicit TxDebugSupportPlugin(TSynEdit* editor) : TSynEditPlugin(editor) {}

    void AfterPaint(QPainter& painter, const QRect& clip, int firstLine, int lastLine) override;
    void LinesInserted(int firstLine, int count) override;
    void LinesDeleted(int firstLine, int count) override;

    std::function<void(QPainter& painter, const QRect& clip, int firstLine, int lastLine)> OnAfterPaint;
    std::function<void(TxDebugSupportPlugin& sender, int firstLine, int count)> OnLinesInserted;
    std::function<void(TxDebugSupportPlugin& sender, int firstLine, int count)> OnLinesDeleted;
};
