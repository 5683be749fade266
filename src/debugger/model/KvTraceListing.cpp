/*
 * Turns the recorded run of a hit trap into listing lines on the trace page. A break buffer is
 * first decoded into entries, each pairing a record with the trace item at the address reached so
 * far; ListBreakBuffer then adds file headings, pre-translation lines and value columns.
 * ListPlcTraceBuffer makes a similar walk directly over the steps of a trace buffer. Both follow
 * the address themselves: a value or an untaken step moves to the next trace item, a code record
 * or a taken step names the next address. ItemAfter relies on the trace table's cursor, so
 * FindByAddress must have found the current item just before it.
 */
#include "KvTraceListing.h"

#include "KvFullBreakCondition.h"
#include "compiler/KvCompiledFiles.h"
#include "compiler/TraceClass.h"
#include "dataviews/KvValueText.h"
#include "debugger/RlyBreakBuf.h"
#include "debugger/TraceBuf.h"
#include "kvutils/KvMsgTable.h"
#include "kvutils/KvPaths.h"

#include <cstdio>
#include <fstream>
#include <sstream>

namespace {

constexpr int kMsgNoItem = 3325, kMsgNoLine = 3326, kMsgNoFile = 3327, kMsgEnd = 3328, kMsgOlderHeader = 3329,
              kMsgHeader = 3330, kMsgAdvancedHeader = 3331;

bool IsHeader(BYTE type) { return (type & RlyBreakBuf::rbbitFmask) != 0; }

bool IsCodeRecord(BYTE type)
{
    const BYTE kind = type & RlyBreakBuf::rbbitFOFAmask;
    return kind == RlyBreakBuf::KIND_CODE_POSITION || kind == RlyBreakBuf::KIND_CODE_ADDRESS;
}

// Value, code-position and code-address records are listed; blocks and the end marker are not.
bool IsListed(BYTE type)
{
    return type != RlyBreakBuf::rbbitEmpty && (!IsHeader(type) || IsCodeRecord(type));
}

std::string BankLetter(unsigned bank) { return std::string(1, char('A' + bank)) + "'"; }

// The line of a file, or the error text of a missing file or line.
const std::string* LineOf(const std::vector<std::string>* lines, int line, std::string& error)
{
    // Only a failure writes the error text; on success the result points into the vector and lives
    // no longer than it does.
    if (!lines) {
        error = GetMsgStr(kMsgNoFile);
        return nullptr;
    }
    if (line < 1 || static_cast<std::size_t>(line) > lines->size()) {
        error = GetMsgStr(kMsgNoLine);
        return nullptr;
    }
    return &(*lines)[static_cast<std::size_t>(line) - 1];
}

// The item after the one found last, the cursor left on the found one: the next lookup, at that
// item's address, then takes the table's quick step instead of a search from the start.
const TraceInfo* ItemAfter(TraceClass& trace) { return trace.At(trace.GetCursor() + 1); }

} // namespace

std::vector<KvTraceListingEntry> DecodeBreakBuffer(RlyBreakBuf& iterator, TraceClass& trace, bool sourceLevel)
{
    std::vector<KvTraceListingEntry> out;
    BYTE type = iterator.getCurRecordType();
    while (type != RlyBreakBuf::rbbitEmpty && IsHeader(type) && !IsCodeRecord(type))
        type = iterator.Next(true);
    // The trace table's addresses are relative to the code base, so a start of 0x8120 with base
    // 0x8000 is looked up as 0x120.
    auto current = static_cast<std::int32_t>(iterator.GetTraceStart() - iterator.GetCodeBase());
    while (IsListed(type)) {
        // A record cut off by the buffer's end would list bytes that never came: the walk ends there.
        RlyBreakBuf probe = iterator;
        probe.Next(false);
        // The step is tried on a copy first: an unchanged offset means that no complete record is
        // left.
        if (probe.GetCurOffset() == iterator.GetCurOffset()) {
            iterator.Next(true);
            break;
        }
        KvTraceListingEntry e;
        e.IsValue = !IsHeader(type);
        // With no item here, a value record leaves the address as it is, so further values also
        // find none until a code record names a new address.
        e.Item = trace.FindByAddress(current);
        if (e.Item) {
            e.SourceMode = sourceLevel && e.Item->sourceFile >= 0 && e.Item->sourceLine >= 0;
            e.File = e.SourceMode ? e.Item->sourceFile : e.Item->file;
            e.Line = e.SourceMode ? e.Item->sourceLine : e.Item->line;
        }
        iterator.GetCurValues(e.First, e.Second);
        if (e.IsValue) {
            e.FirstSize = iterator.GetCurFirstValueSize();
            e.SecondSize = iterator.GetCurSecondValueSize();
            if (e.Item) {
                if (const TraceInfo* next = ItemAfter(trace))
                    current = static_cast<std::int32_t>(next->address);
            }
        } else {
            // The code record is listed at the address reached before it, and only what follows
            // uses its target: after a value at 0x10 with the next item at 0x14, a record naming
            // 0x40 is listed at 0x14 and the next one at 0x40.
            current = static_cast<std::int32_t>(e.First);
        }
        out.push_back(e);
        type = iterator.Next(true);
    }
    return out;
}

// A file that cannot be opened is stored as null, so it is not tried again until the cache is
// replaced. Each vector sits behind its own pointer, which keeps results handed out earlier valid
// when the map grows.
const std::vector<std::string>* KvSourceLines::Get(const std::string& path)
{
    auto found = m_Files.find(path);
    if (found != m_Files.end())
        return found->second.get();
    std::unique_ptr<std::vector<std::string>> lines;
    std::ifstream in(path, std::ios::binary);
    if (in) {
        lines = std::make_unique<std::vector<std::string>>();
        std::string line;
        while (std::getline(in, line)) {
            if (!line.empty() && line.back() == '\r')
                line.pop_back();
            lines->push_back(std::move(line));
        }
    }
    return m_Files.emplace(path, std::move(lines)).first->second.get();
}

KvTraceListing::KvTraceListing(IKvTracePage* page, TraceClass* trace, const KvCompiledFiles* files,
                               std::string projectBase, bool advanced)
    : m_Page(page), m_Trace(trace), m_Files(files), m_ProjectBase(std::move(projectBase)),
      m_Width(advanced ? kWidthAdvanced : kWidthOlder), m_Advanced(advanced)
{
}

void KvTraceListing::Add(std::string file, std::string prefix, std::string text, int line, int column, int kind)
{
    KvTraceRecord r;
    r.File = std::move(file);
    r.Prefix = std::move(prefix);
    r.Text = std::move(text);
    r.Line = line;
    r.Column = column;
    r.Kind = kind;
    m_Page->AddTraceRecord(r);
}

std::string KvTraceListing::FileName(int number) const
{
    const char* name = m_Files && number >= 0 ? m_Files->GetName(number) : nullptr;
    return name ? name : "";
}

std::string KvTraceListing::Relative(const std::string& path) const
{
    return m_ProjectBase.empty() ? path : GetRelativePath(path, m_ProjectBase);
}

std::string KvTraceListing::ExpandTabs(const std::string& text)
{
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        // Counts from the text already expanded: after "ab" a tab adds six blanks, while a tab at
        // column 8 adds a full eight.
        if (c == '\t')
            out.append(8 - out.size() % 8, ' ');
        else
            out += c;
    }
    return out;
}

std::string KvTraceListing::WriteTraceListingValue(ULONGLONG value, std::size_t size, bool second,
                                                   const TraceInfo* item, int width)
{
    const std::uint32_t flags = item ? item->descriptor : 0;
    const bool floating = (flags & 0x80) != 0;
    std::string text;
    int typeId = 0;
    switch (size) {
    case 0:
        // A first value of width 0 is shown only when the descriptor has one of its low three bits
        // set, otherwise its column stays blank; a second value is shown as 0 or 1 regardless.
        if (second || (flags & 0x07))
            text = value ? "1" : "0";
        break;
    case 1: typeId = 2; break;
    case 2: typeId = 3; break;
    case 4: typeId = floating ? 14 : 4; break;
    case 8: typeId = floating ? 15 : 5; break;
    default: break;
    }
    if (typeId != 0) {
        std::uint8_t bytes[8];
        // Lays the value out low byte first whatever the host's byte order, so 0x1234 becomes 34
        // 12 and six zero bytes.
        for (int i = 0; i < 8; ++i)
            bytes[i] = static_cast<std::uint8_t>(value >> (8 * i));
        char buffer[kPlcValueTextMin];
        FormatPlcValue(buffer, bytes, typeId, kRadixDefault, true, true, 1);
        text = buffer;
    }
    // Pads on the left; a text longer than the column is kept whole and pushes the rest of the
    // line to the right.
    if (text.size() < static_cast<std::size_t>(width))
        text.insert(0, static_cast<std::size_t>(width) - text.size(), ' ');
    return text;
}

std::string KvTraceListing::WriteTraceListingLine(const std::vector<std::string>* lines,
                                                  const KvTraceListingEntry& entry) const
{
    std::string error;
    const std::string* source = LineOf(lines, entry.Line, error);
    if (!source)
        return error;
    std::string out = " ";
    // Source mode has no value columns. A code record gets blanks as wide as both columns and
    // their gap, 28 at width 13 and 36 at width 17, so that the source text stays aligned.
    if (!entry.SourceMode) {
        if (entry.IsValue)
            out += WriteTraceListingValue(entry.First, entry.FirstSize, false, entry.Item, m_Width) + "  " +
                   WriteTraceListingValue(entry.Second, entry.SecondSize, true, entry.Item, m_Width);
        else
            out.append(2 * static_cast<std::size_t>(m_Width) + 2, ' ');
    }
    out += " : ";
    out += ExpandTabs(*source);
    return out;
}

void KvTraceListing::ListBreakBuffer(const RlyBreakBuf* buffer, const KvFullBreakCondition* breakpoint)
{
    m_Page->ClearTracePage(false, true);
    if (!buffer || !buffer->HasValidBreak())
        return;
    RlyBreakBuf walk = *buffer;
    RlyBreakBuf* iterator = &walk;
    // Drops the lines cached by the last listing, so files changed since then are read anew.
    m_Sources = KvSourceLines();
    // The bank is taken from the top three bits of the slot byte: 0x40 gives 2 and so the letter
    // C.
    Add({}, {}, GetMsgStr(m_Advanced ? kMsgAdvancedHeader : kMsgHeader) + BankLetter((iterator->GetSlotByte() >> 5) & 7),
        0, 0, 1);
    const bool sourceLevel = breakpoint && !breakpoint->DetailList;
    const std::vector<KvTraceListingEntry> entries = DecodeBreakBuffer(*iterator, *m_Trace, sourceLevel);

    // Starts at -2 because -1 can stand in an entry, and that number has to count as a change of
    // file too.
    int openFile = -2;
    const std::vector<std::string>* lines = nullptr;
    std::string openName;
    int lastLine = -1, lastPreLine = -1;
    for (const KvTraceListingEntry& e : entries) {
        if (!e.Item) {
            Add({}, "Trace", GetMsgStr(kMsgNoItem), 0, 0, 1);
            continue;
        }
        if (e.File != openFile) {
            openFile = e.File;
            openName = FileName(e.File);
            lines = m_Sources.Get(openName);
            Add({}, {}, "# " + Relative(openName), 0, 0, 1);
            lastLine = -1;
        }
        // In a detailed listing the pre-translation line is written once, ahead of the run of
        // items that came from it.
        if (!sourceLevel && e.Item->sourceFile >= 0 && e.Item->sourceLine >= 0 && e.Item->sourceLine != lastPreLine) {
            lastPreLine = e.Item->sourceLine;
            const std::string preName = FileName(e.Item->sourceFile);
            std::string text;
            if (const std::string* source = LineOf(m_Sources.Get(preName), e.Item->sourceLine, text))
                text = ExpandTabs(*source);
            Add(preName, " @", text, e.Item->sourceLine, 1, 1);
        }
        std::string text = WriteTraceListingLine(lines, e);
        if (!sourceLevel || e.Line != lastLine) {
            lastLine = e.Line;
            Add(Relative(openName), {}, std::move(text), e.Line, 1, 0);
        }
    }
    Add({}, {}, GetMsgStr(kMsgEnd), 0, 0, 1);
}

void KvTraceListing::ListPlcTraceBuffer(const TraceBuf* buffer)
{
    m_Page->ClearTracePage(false, true);
    if (!buffer)
        return;
    // The entries hold the code addresses as the controller sent them: the steps are relative to the
    // code base, as the trace table is.
    const std::vector<TraceStep> steps = TraceSteps(*buffer, buffer->GetBase());
    if (steps.empty())
        return;
    m_Sources = KvSourceLines();
    Add({}, {}, GetMsgStr(kMsgOlderHeader) + BankLetter(buffer->GetAccuBank()), 0, 0, 1);
    auto current = static_cast<std::int32_t>(steps[0].CodeAddress);
    // Step 0 gives only the starting address and accumulator. Each pass lists an item with the
    // value of the step before and then takes over its own step, so n steps make n - 1 passes.
    WORD accumulator = steps[0].Value;
    int openFile = -2;
    const std::vector<std::string>* lines = nullptr;
    std::string openName;
    for (std::size_t i = 1; i < steps.size(); ++i) {
        const TraceInfo* item = m_Trace->FindByAddress(current);
        if (!item) {
            Add({}, "Trace", GetMsgStr(kMsgNoItem), 0, 0, 1);
        } else {
            if (item->file != openFile) {
                openFile = item->file;
                openName = FileName(item->file);
                lines = m_Sources.Get(openName);
                Add({}, {}, openName, 0, 0, 1);
            }
            std::string text;
            if (const std::string* source = LineOf(lines, item->line, text)) {
                char acc[8];
                std::snprintf(acc, sizeof acc, "%04X", unsigned(accumulator));
                text = std::string(" Acc=$") + acc + " : " + ExpandTabs(*source);
            }
            Add(openName, {}, std::move(text), item->line, 1, 0);
        }
        accumulator = steps[i].Value;
        // A taken step names where the program went on; otherwise the item after the current one.
        if (steps[i].Taken)
            current = static_cast<std::int32_t>(steps[i].CodeAddress);
        else if (item)
            if (const TraceInfo* next = ItemAfter(*m_Trace))
                current = static_cast<std::int32_t>(next->address);
    }
    Add({}, {}, GetMsgStr(kMsgEnd), 0, 0, 1);
}
