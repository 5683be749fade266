// The trace listing of a hit trap: the records of a break buffer (or the steps of an older
// controller's trace buffer) turned into lines of source text with their operand and accumulator
// values, written to the trace page.
#pragma once

#include "platform/win/WinTypes.h"

#include <cstddef>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

class KvCompiledFiles;
class KvFullBreakCondition;
class RlyBreakBuf;
class TraceBuf;
class TraceClass;
struct TraceInfo;

// One line of the trace page.
struct KvTraceRecord {
    std::string File;   // empty: none
    std::string Prefix; // empty: none
    std::string Text;
    int Line = 0;
    int Column = 0;
    int Kind = 1;
    bool operator==(const KvTraceRecord&) const = default;
};

// The trace page of the messages window; the window implements it, tests record it.
class IKvTracePage {
public:
    virtual ~IKvTracePage() = default;
    // Empties the page (0x844E): shown when show, in the fixed font when fixedFont.
    virtual void ClearTracePage(bool show, bool fixedFont) = 0;
    // Adds a line (0x8442).
    virtual void AddTraceRecord(const KvTraceRecord& record) = 0;
};

// One record of a break buffer with the trace item at its code address.
struct KvTraceListingEntry {
    bool IsValue = true;             // else a code-position or code-address record
    const TraceInfo* Item = nullptr; // none at the address
    bool SourceMode = false;         // the line is the item's pre-translation line
    int File = -1;                   // compiled-file number of the line
    int Line = 0;
    ULONGLONG First = 0, Second = 0;
    std::size_t FirstSize = 0, SecondSize = 0;
};

// The records from the iterator's current one, leading blocks skipped, until the end marker or a
// block. At source level an item with a pre-translation source gives that file and line.
std::vector<KvTraceListingEntry> DecodeBreakBuffer(RlyBreakBuf& iterator, TraceClass& trace, bool sourceLevel);

// The lines of source files, each file read once.
class KvSourceLines {
public:
    // Null when the file cannot be read. Lines without their line break (and trailing carriage return).
    const std::vector<std::string>* Get(const std::string& path);

private:
    std::unordered_map<std::string, std::unique_ptr<std::vector<std::string>>> m_Files;
};

class KvTraceListing {
public:
    static constexpr int kWidthAdvanced = 17, kWidthOlder = 13;

    // projectBase: paths are written relative to it (the controller project). advanced: the
    // controller supports the debug context (wider value columns, its header).
    KvTraceListing(IKvTracePage* page, TraceClass* trace, const KvCompiledFiles* files, std::string projectBase,
                   bool advanced);

    // The buffer is walked on a copy of the iterator, from its current record.
    void ListBreakBuffer(const RlyBreakBuf* iterator, const KvFullBreakCondition* breakpoint);
    void ListPlcTraceBuffer(const TraceBuf* buffer);

    // The text of one record; lines is the open file (null: none).
    std::string WriteTraceListingLine(const std::vector<std::string>* lines, const KvTraceListingEntry& entry) const;
    // One value column of width characters by the value's byte width.
    static std::string WriteTraceListingValue(ULONGLONG value, std::size_t size, bool second,
                                              const TraceInfo* item, int width);
    // Tabs to the next multiple of 8 columns.
    static std::string ExpandTabs(const std::string& text);

private:
    void Add(std::string file, std::string prefix, std::string text, int line, int column, int kind);
    std::string FileName(int number) const;
    std::string Relative(const std::string& path) const;

    IKvTracePage* m_Page;
    TraceClass* m_Trace;
    const KvCompiledFiles* m_Files;
    std::string m_ProjectBase;
    int m_Width;
    bool m_Advanced;
    KvSourceLines m_Sources;
};
