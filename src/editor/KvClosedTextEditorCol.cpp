/*
 * Holds the closed editors' states in a vector that owns them, and carries them to and from a
 * section of the desktop file. Adding and loading both look a file up by name to keep one entry
 * per file, but settle duplicates differently: Add lets the newer entry replace the older, while
 * LoadDsk keeps the first line read. StoreDsk and LoadDsk must agree on the order of the values,
 * since these are read back by position.
 */
#include "KvClosedTextEditorCol.h"

#include "kvutils/KvOFStream.h"
#include "kvutils/SectionFileTokenizer.h"
#include "projects/KvProject.h"

namespace {

constexpr const char* kSection = "closedtextsyneditors";
constexpr const char* kKey = "txsyned";

} // namespace

void KvClosedTextEditorCol::Add(std::unique_ptr<KvClosedTextEditorObj> entry) {
    if (entry == nullptr || entry->FileName.empty())
        return;
    // Removing the older entry first also moves a file that is closed again to the end, which
    // keeps the closing order.
    RemoveByName(entry->FileName);
    m_Items.push_back(std::move(entry));
}

int KvClosedTextEditorCol::FindByName(const std::string& fileName) const {
    for (std::size_t i = 0; i < m_Items.size(); ++i)
        if (SameFileName(m_Items[i]->FileName, fileName))
            return static_cast<int>(i);
    return -1;
}

void KvClosedTextEditorCol::RemoveByName(const std::string& fileName) {
    const int i = FindByName(fileName);
    if (i >= 0)
        m_Items.erase(m_Items.begin() + i);
}

std::unique_ptr<KvClosedTextEditorObj> KvClosedTextEditorCol::TakeOut(int index) {
    if (index < 0 || index >= GetCount())
        return nullptr;
    // Ownership leaves the slot before the erase, which would otherwise destroy the entry.
    std::unique_ptr<KvClosedTextEditorObj> entry = std::move(m_Items[static_cast<std::size_t>(index)]);
    m_Items.erase(m_Items.begin() + index);
    return entry;
}

std::string KvClosedTextEditorCol::GetFileName(int index) const {
    return index >= 0 && index < GetCount() ? At(index).FileName : std::string();
}

void KvClosedTextEditorCol::StoreDsk(KvOFStream& out) const {
    out.BeginSection(kSection);
    for (const auto& e : m_Items) {
        if (!IsStorableQuotedText(e->FileName))
            continue;
        out.BeginKey(kKey);
        // The 64-bit time goes out as two 32-bit halves, low first: 0x500000007 is written as 7,
        // then 5.
        out << e->FileName << e->CaretLine << e->CaretColumn << e->BlockBeginLine << e->BlockBeginColumn
            << e->BlockEndLine << e->BlockEndColumn << static_cast<std::uint32_t>(e->FileTime & 0xFFFFFFFFu)
            << static_cast<std::uint32_t>(e->FileTime >> 32);
        for (const auto& b : e->Bookmarks)
            out << b.Column << b.Line;
        out << static_cast<std::int32_t>(e->SwitchToGraphics ? 1 : 0) << KvOFStream::EndLine;
    }
    out.EndSection();
}

void KvClosedTextEditorCol::LoadDsk(SectionFileTokenizer& in) {
    Clear();
    in.ClearFail();
    if (!in.OpenSection(kSection)) {
        in.ClearFail();
        return;
    }
    while (in.FindKey(kKey, false)) {
        auto e = std::make_unique<KvClosedTextEditorObj>();
        // A line cut short leaves the rest at the initial values, with no bookmark and no graphic page.
        KvKeyValueReader values(in);
        e->FileName = values.String();
        e->CaretLine = values.Int();
        e->CaretColumn = values.Int();
        // The fallback of 1 repeats the struct's initial value for the block.
        e->BlockBeginLine = values.Int(1);
        e->BlockBeginColumn = values.Int(1);
        e->BlockEndLine = values.Int(1);
        e->BlockEndColumn = values.Int(1);
        const std::uint64_t low = values.ULong();
        const std::uint64_t high = values.ULong();
        // Both halves are read into 64-bit variables, so the shift loses no bits: low 7 and high 5
        // give 0x500000007 again.
        e->FileTime = high << 32 | low;
        for (auto& b : e->Bookmarks) {
            b.Column = values.Int();
            b.Line = values.Int();
        }
        e->SwitchToGraphics = values.Bool();
        // Reset for each line, so a failure while reading one is not carried into the next search
        // for a key.
        in.ClearFail();
        // A second line of a file already read adds nothing: the first one stands.
        if (!e->FileName.empty() && FindByName(e->FileName) < 0)
            m_Items.push_back(std::move(e));
    }
    in.ClearFail();
}

KvClosedTextEditorCol& GetClosedTextEditors() {
    static KvClosedTextEditorCol list;
    return list;
}
