/*
 * Forwards editor events unchanged; the line hooks also pass the plug-in itself, so one handler
 * can tell several editors apart, while painting passes no sender.
 */
#include "TxDebugSupportPlugin.h"

void TxDebugSupportPlugin::AfterPaint(QPainter& painter, const QRect& clip, int firstLine, int lastLine) {
    if (OnAfterPaint)
        OnAfterPaint(painter, clip, firstLine, lastLine);
}

void TxDebugSupportPlugin::LinesInserted(int firstLine, int count) {
    if (OnLinesInserted)
        OnLinesInserted(*this, firstLine, count);
}

void TxDebugSupportPlugin::LinesDeleted(int firstLine, int count) {
    if (OnLinesDeleted)
        OnLinesDeleted(*this, firstLine, count);
}
