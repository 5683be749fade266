// Finding a panel object by its expression, walking the objects in collection order from the caret
// without wrapping; the options and the last search are shared by all panel windows for the run.
#pragma once

#include "kvutils/KvPanelSearchOptions.h"

#include <cstdint>
#include <string>

class KvPanelData;
class KvPanelEditorDocument;
class TKvPanelCollection;
class TKvPanelObject;

struct KvPanelSearchState {
    static inline std::string SearchText;
    static inline std::uint8_t SearchOptions = 0;
    static inline bool SearchInBackground = false;
};

bool PanelObjectMatches(const std::string& expression, const std::string& text, int options);
// The index the search starts at (caret counted from 1); -1 when nothing is left to search.
int PanelSearchStart(const TKvPanelCollection& objects, std::int32_t caretLine, std::int32_t caretColumn,
                     int options);
TKvPanelObject* FindPanelObject(const TKvPanelCollection& objects, std::int32_t caretLine,
                                std::int32_t caretColumn, const std::string& text, int options);
// The caret goes to the top-left cell of the object found; without one (or without the find bit) it
// stays where it was. False when nothing was found.
bool FindNextPanelObject(KvPanelEditorDocument& document, const std::string& text, int options);
// The text among the background characters, from the cell after the caret (before it, backwards; the
// first or last cell with the from-start bit), line by line. True with line and column (from 1) at the
// first cell of the text found; false leaves them.
bool FindPanelText(const KvPanelData& panel, std::int32_t& line, std::int32_t& column, const std::string& text,
                   int options);
// "Search string '…' not found."
std::string PanelSearchNotFoundText(const std::string& text);
