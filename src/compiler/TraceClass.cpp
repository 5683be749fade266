/*
 * Maps code addresses to lines of the compiled files and of their sources, and back, by searching
 * the trace items in order. A cursor shared by the lookups remembers a position, so that Next and
 * a following address search go on from there. FindByAddress relies on items sorted by rising
 * address. FindNextLine and GetSourcePosition leave the cursor alone.
 */
#include "TraceClass.h"

#include "CompileResults.h"
#include "KvCompiledFiles.h"

#include <cstring>

namespace {

// The global list may be null too, so callers still test the result.
const KvCompiledFiles* FilesOrGlobal(const KvCompiledFiles* files)
{
    return files ? files : GetTheCompiledFiles();
}

} // namespace

int TraceClass::Serialize(KvArchive& ar)
{
    if (ar.IsLoading())
        Clear();
    int result = KvTCollection::Serialize(ar);
    // Reset after saving as well as after loading.
    m_nCursor = 0;
    return result;
}

void TraceClass::Clear()
{
    // The items taken back leave zeroed slots, as a removal does, in one pass.
    if (m_nCount > 0)
        std::memset(static_cast<void*>(m_pData), 0, sizeof(TraceInfo) * static_cast<std::size_t>(m_nCount));
    m_nCount = 0;
    m_nCursor = 0;
}

void TraceClass::RemoveLast()
{
    if (m_nCount > 0)
        RemoveAt(m_nCount - 1);
    // Keeps the cursor on an existing item, or at 0 when the list is empty.
    if (m_nCursor >= m_nCount)
        m_nCursor = m_nCount > 0 ? m_nCount - 1 : 0;
}

TraceInfo* TraceClass::FindByAddress(std::int32_t address)
{
    if (address == -1)
        return nullptr;
    const auto wanted = static_cast<std::uint32_t>(address);
    // Stepping forward through the code finds the next item at once.
    if (m_nCursor + 1 < m_nCount) {
        // The cursor moves before the compare, so a hit leaves it on the found item. When two
        // items share an address, a repeated search can thus return the second, while the full
        // scan below returns the first.
        ++m_nCursor;
        if (m_pData[m_nCursor].address == wanted)
            return &m_pData[m_nCursor];
    }
    for (int i = 0; i < m_nCount; ++i) {
        // Rising addresses let the scan stop early: among 0, 4 and 10, a search for 6 ends at 10.
        if (m_pData[i].address > wanted)
            return nullptr;
        if (m_pData[i].address == wanted) {
            m_nCursor = i;
            return &m_pData[i];
        }
    }
    return nullptr;
}

TraceInfo* TraceClass::Next()
{
    if (m_nCursor + 1 >= m_nCount)
        return nullptr;
    return &m_pData[++m_nCursor];
}

TraceInfo* TraceClass::FindByLine(const char* fileName, int line, bool bySource, const KvCompiledFiles* files)
{
    files = FilesOrGlobal(files);
    if (m_nCount == 0 || !files || !fileName)
        return nullptr;
    // Items hold file numbers, so the name is turned into its index once, before the scan.
    int number = files->IndexOf(fileName);
    if (number < 0)
        return nullptr;
    for (int i = 0; i < m_nCount; ++i) {
        const TraceInfo& t = m_pData[i];
        bool hit = bySource ? (t.sourceLine == line && t.sourceFile == number) : (t.line == line && t.file == number);
        if (hit) {
            m_nCursor = i;
            return &m_pData[i];
        }
    }
    return nullptr;
}

TraceInfo* TraceClass::FindNextLine(TraceInfo* start, int line, TraceInfo** next, bool bySource)
{
    if (next)
        *next = nullptr;
    // The start must point into this collection's own items, since the scan walks on from it to
    // the end.
    if (m_nCount == 0 || !start || start < m_pData || start >= m_pData + m_nCount)
        return nullptr;
    const std::int32_t file = bySource ? start->sourceFile : start->file;
    if (file == -1)
        return nullptr;
    for (TraceInfo* t = start; t < m_pData + m_nCount; ++t) {
        // Items of other files may lie in between and are passed over.
        if ((bySource ? t->sourceFile : t->file) != file)
            continue;
        auto itemLine = static_cast<std::uint32_t>(bySource ? t->sourceLine : t->line);
        if (itemLine == static_cast<std::uint32_t>(line))
            return t;
        if (itemLine > static_cast<std::uint32_t>(line)) {
            if (next)
                *next = t;
            return nullptr;
        }
    }
    return nullptr;
}

std::int32_t TraceClass::GetLineAddress(const char* fileName, int line, const KvCompiledFiles* files)
{
    // A hit also moves the cursor, through FindByLine.
    TraceInfo* t = FindByLine(fileName, line, false, files);
    return t ? static_cast<std::int32_t>(t->address) : -1;
}

bool TraceClass::GetSourcePosition(int line, int file, int& sourceFile, int& sourceLine,
                                   const KvCompiledFiles* files)
{
    files = FilesOrGlobal(files);
    int count = files ? files->GetCount() : 0;
    sourceLine = 0;
    // The file count is one past the last valid number and so stands for no source file.
    sourceFile = count;
    if (m_nCount == 0 || line == 0 || file >= count)
        return false;
    for (int i = 0; i < m_nCount; ++i) {
        const TraceInfo& t = m_pData[i];
        if (t.line == line && t.file == file) {
            sourceFile = t.sourceFile;
            sourceLine = t.sourceLine;
            // The outputs are filled even when this returns false, as for a source line of 1 or 0.
            return t.sourceFile >= 0 && t.sourceLine > 1;
        }
    }
    return false;
}
