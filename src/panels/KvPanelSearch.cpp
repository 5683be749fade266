#include "KvPanelSearch.h"

#include "KvPanelData.h"
#include "KvPanelEditorDocument.h"
#include "kvutils/KvMsgTable.h"
#include "platform/win/AsciiText.h"

bool PanelObjectMatches(const std::string& expression, const std::string& text, int options) {
    const bool matchCase = (options & PanelSearchMatchCase) != 0;
    const bool wholeWords = (options & PanelSearchWholeWords) != 0;
    if (matchCase && wholeWords)
        return expression == text;
    if (matchCase)
        return expression.find(text) != std::string::npos;
    if (wholeWords)
        return platform::EqualsNoCase(expression, text);
    return platform::UpperAscii(expression).find(platform::UpperAscii(text)) != std::string::npos;
}

int PanelSearchStart(const TKvPanelCollection& objects, std::int32_t caretLine, std::int32_t caretColumn,
                     int options) {
    const int count = objects.GetCount();
    if (count == 0)
        return -1;
    if (options & PanelSearchFromStart)
        return 0;
    if (TKvPanelObject* under = objects.FindAtCell(caretLine, caretColumn)) {
        const int next = objects.IndexOf(under) + 1;
        return next < count ? next : -1;
    }
    int lastOnLine = -1;
    for (int i = 0; i < count; ++i) {
        const TKvPanelObject& o = *objects[i];
        if (o.Rect.Top != caretLine - 1)
            continue;
        if (o.Rect.Right >= caretColumn)
            return i;
        lastOnLine = i;
    }
    if (lastOnLine < 0)
        return 0;
    return lastOnLine + 1 < count ? lastOnLine + 1 : -1;
}

TKvPanelObject* FindPanelObject(const TKvPanelCollection& objects, std::int32_t caretLine,
                                std::int32_t caretColumn, const std::string& text, int options) {
    const int start = PanelSearchStart(objects, caretLine, caretColumn, options);
    if (start < 0)
        return nullptr;
    for (int i = start; i < objects.GetCount(); ++i)
        if (PanelObjectMatches(objects[i]->Expression, text, options))
            return objects[i];
    return nullptr;
}

bool FindNextPanelObject(KvPanelEditorDocument& document, const std::string& text, int options) {
    if (!(options & PanelSearchFind))
        return false;
    TKvPanelObject* found =
        FindPanelObject(document.GetPanel().Objects, document.CaretLine, document.CaretColumn, text, options);
    if (!found)
        return false;
    document.CaretLine = found->Rect.Top + 1;
    document.CaretColumn = found->Rect.Left + 1;
    return true;
}

std::string PanelSearchNotFoundText(const std::string& text) {
    return GetMsgStr(6903) + text + GetMsgStr(6904);
}
