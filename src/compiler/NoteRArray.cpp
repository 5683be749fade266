/*
 * Collects notes of which registers the symbols and absolute operands of a compile occupy, tells
 * whether an operand overlaps a symbol's registers, and prints the sorted notes as a map. Symbol
 * notes go into the array and their register ranges into m_Declared, a set of disjoint ranges that
 * Collides searches. Plain absolute operands are held in a short form until JoinAbsoluteUses turns
 * them into full notes, which Sort does before ordering them. WriteMap sorts first and then asks
 * the lookup table, and optionally the compiler, for names, types and members.
 */
#include "NoteRArray.h"

#include "Compiler380.h"
#include "CompileResults.h"
#include "platform/win/KvAssert.h"
#include "CompilerMessages.h"
#include "compiler/lookup/ElementaryTypes.h"
#include "compiler/lookup/KvLookupTable.h"
#include "kvutils/KvMsgTable.h"
#include "compiler/lookup/StructDescr.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <iterator>
#include <vector>
#include <cstring>

void NoteRArray::AddNote(int firstReg, int firstBit, int lastReg, int lastBit, char width, int elementSize, int count,
                         SymbolPosition symbol, int typeId)
{
    if (symbol.scope < 0 && symbol.index < 0) {
        // The note an absolute operand makes: kept short, as long as that is all it says.
        const int size = elementSize < 0 ? -1 : std::max(elementSize, 1);
        // The short form stores no last register, so it is used only when JoinAbsoluteUses can
        // work it out again from the size: register 100 with size 4 must end at 103, and a size of
        // 0 takes one register.
        if (symbol.scope == -1 && symbol.index == -1 && count == 1 && typeId == 0 && firstBit >= 0 &&
            firstBit <= 255 && (lastBit == 0 || lastBit == 1) && elementSize >= 0 && elementSize <= 255 &&
            size > 0 && std::int64_t(lastReg) == std::int64_t(firstReg) + size - 1) {
            AddAbsoluteNote(firstReg, firstBit, width, elementSize, lastBit == 1);
            return;
        }
        JoinAbsoluteUses(); // the absolute notes keep their order
    }
    NoteRItem n;
    n.firstReg = firstReg;
    n.firstBit = static_cast<std::uint8_t>(firstBit);
    n.lastReg = lastReg;
    n.lastBit = static_cast<std::uint8_t>(lastBit);
    n.width = static_cast<std::uint8_t>(width);
    n.elementSize = elementSize;
    n.count = count;
    n.symbolScope = symbol.scope;
    n.symbolIndex = symbol.index;
    n.typeId = typeId;
    if (GetCount() == GetSize())
        SetSize(GetSize() * 2 + 1000, -1); // a fixed step would copy the notes of every absolute operand over and over
    Add(n);
    // Absolute notes stay out of the ranges, so operands collide with symbols but not with each
    // other.
    if (n.IsAbsolute())
        return;
    // A range that ends before it starts would break the order of the disjoint ranges, so it is
    // kept apart and Collides tests it on its own.
    if (lastReg < firstReg) {
        m_Inverted.emplace_back(firstReg, lastReg);
        return;
    }
    // Merge [firstReg, lastReg] into the disjoint ranges.
    int first = firstReg, last = lastReg;
    // Ranges that overlap or merely touch become one. With 10-19 and 30-39 stored, adding 20-29
    // steps back to the first, takes in both and leaves 10-39. The 64-bit sums keep the +1 and -1
    // from overflowing at the ends of the int range.
    auto it = m_Declared.upper_bound(first);
    if (it != m_Declared.begin() && std::int64_t(std::prev(it)->second) >= std::int64_t(first) - 1)
        --it;
    while (it != m_Declared.end() && std::int64_t(it->first) <= std::int64_t(last) + 1) {
        first = std::min(first, it->first);
        last = std::max(last, it->second);
        it = m_Declared.erase(it);
    }
    m_Declared.emplace(first, last);
}

bool NoteRArray::Collides(int reg, int size)
{
    // A size of 0 or 1 stands for a single register; bit numbers play no part in the test.
    const int last = reg + (size < 2 ? 0 : size - 1);
    bool hit = false;
    if (reg <= last) {
        // As the ranges are disjoint and sorted, only the last one starting at or before the
        // operand's end needs a look. With 10-19 and 30-39 stored, registers 20-23 are compared
        // with 10-19 and miss, while 20-30 are compared with 30-39 and hit.
        auto it = m_Declared.upper_bound(last); // the first range starting after the operand
        hit = it != m_Declared.begin() && std::prev(it)->second >= reg;
    } else {
        // An empty operand range: the ranges' union does not answer it, the notes do.
        for (int i = 0; !hit && i < GetCount(); ++i) {
            const NoteRItem& n = GetData()[i];
            hit = !n.IsAbsolute() && n.firstReg <= last && reg <= n.lastReg;
        }
    }
    for (size_t i = 0; !hit && i < m_Inverted.size(); ++i)
        hit = m_Inverted[i].first <= last && reg <= m_Inverted[i].second;
    // The flag records that some operand has collided and stays set until Clear.
    if (hit)
        m_bCollision = true;
    return hit;
}

const NoteRItem* NoteRArray::FindBySymbol(SymbolPosition symbol) const
{
    // Returns the first match in array order; notes still waiting in m_AbsoluteUses are not
    // searched.
    for (int i = 0; i < GetCount(); ++i) {
        const NoteRItem& n = GetData()[i];
        if (n.symbolScope == symbol.scope && n.symbolIndex == symbol.index)
            return &n;
    }
    return nullptr;
}

void NoteRArray::JoinAbsoluteUses()
{
    if (m_AbsoluteUses.empty())
        return;
    // The array is enlarged once for all waiting notes instead of during the loop.
    const int needed = GetCount() + static_cast<int>(m_AbsoluteUses.size());
    if (needed > GetSize())
        SetSize(needed, -1);
    for (const AbsoluteUse& u : m_AbsoluteUses) {
        NoteRItem n;
        n.firstReg = u.reg;
        n.firstBit = u.bit;
        n.lastReg = u.reg + std::max<int>(u.size, 1) - 1;
        // An absolute note has no last bit of its own, so the field carries the collision flag, by
        // which WriteMap picks the message.
        n.lastBit = u.collides;
        n.width = u.width;
        n.elementSize = u.size;
        n.count = 1;
        Add(n);
    }
    KvBlockVector<AbsoluteUse>().swap(m_AbsoluteUses); // its memory goes
}

void NoteRArray::Sort()
{
    JoinAbsoluteUses();
    // Notes are ordered by first register, an absolute note before the symbols at the same
    // register, then by element size. The stable sort keeps notes that compare equal in the order
    // they were added.
    std::stable_sort(GetData(), GetData() + GetCount(), [](const NoteRItem& a, const NoteRItem& b) {
        if (a.firstReg != b.firstReg)
            return a.firstReg < b.firstReg;
        if (a.IsAbsolute() != b.IsAbsolute())
            return a.IsAbsolute();
        if (a.elementSize != b.elementSize)
            return a.elementSize < b.elementSize;
        if (a.firstBit != 255 && a.firstBit != b.firstBit)
            return a.firstBit < b.firstBit;
        return a.count < b.count;
    });
}

void NoteRArray::Clear()
{
    RemoveAll();
    SetSize(1000, 1000); // the template's RemoveAll drops the grow step
    m_AbsoluteUses.clear();
    m_Comments.clear();
    // The ranges must go together with the notes, or Collides would still report symbols of the
    // previous run.
    m_Declared.clear();
    m_Inverted.clear();
    m_bCollision = false;
}

void NoteRArray::SetComment(SymbolPosition symbol, const char* comment)
{
    // An empty or null comment is ignored, so it does not erase one set earlier.
    if (comment && *comment)
        m_Comments[{symbol.scope, symbol.index}] = comment;
}

const char* NoteRArray::GetComment(SymbolPosition symbol) const
{
    auto it = m_Comments.find({symbol.scope, symbol.index});
    // Gives an empty string rather than null, so WriteMap can append the result unchecked. The
    // pointer belongs to the stored string and lasts until that comment is replaced or Clear is
    // called.
    return it == m_Comments.end() ? "" : it->second.c_str();
}

namespace {

// Column form: width letter or blank, register in 4 columns, ".bit" or two blanks.
std::string Column(char width, int reg, int bit)
{
    char b[40];
    // Bit 255 means a whole register. The two blanks then take the place of ".3" or the like,
    // which keeps the columns aligned.
    if (bit == 255)
        std::snprintf(b, sizeof b, "%c%4d  ", width ? width : ' ', reg);
    else
        std::snprintf(b, sizeof b, "%c%4d.%d", width ? width : ' ', reg, bit);
    return b;
}

// Inline form: width letter, register, ".bit", a tab.
std::string Inline(char width, int reg, int bit)
{
    std::string s;
    // A width of 0 must be skipped, or a NUL character would end up in the text and cut off the
    // output at fputs.
    if (width)
        s += width;
    s += std::to_string(reg);
    if (bit != 255)
        s += "." + std::to_string(bit);
    return s + "\t";
}

char WidthOfClass(int sizeClass)
{
    static const char letters[] = {'W', 'L', 'F', 'Q', 'D'};
    // The letters are picked by distance from SC_WORD, so their order must follow the size classes
    // up to SC_DOUBLE. Other classes give 0, which prints no letter.
    return sizeClass >= SC_WORD && sizeClass <= SC_DOUBLE ? letters[sizeClass - SC_WORD] : 0;
}

// The host's index ranges "{l..h,l..h}"; empty when the text is not of that form.
std::vector<std::pair<long, long>> ParseIndexRanges(const std::string& text)
{
    std::vector<std::pair<long, long>> ranges;
    if (text.size() < 2 || text.front() != '{' || text.back() != '}')
        return ranges;
    const char* p = text.c_str() + 1;
    while (*p && *p != '}') {
        char* end = nullptr;
        const long low = std::strtol(p, &end, 10);
        // "{1..10,0..3}" gives the pairs 1,10 and 0,3. A malformed range drops the whole list
        // instead of returning part of it, and WriteMap then prints the array without index
        // ranges.
        if (end == p || end[0] != '.' || end[1] != '.')
            return {};
        p = end + 2;
        const long high = std::strtol(p, &end, 10);
        if (end == p)
            return {};
        ranges.emplace_back(low, high);
        p = *end == ',' ? end + 1 : end;
    }
    return ranges;
}

std::string IndexRangesText(const std::vector<std::pair<long, long>>& ranges)
{
    std::string t = "{";
    for (size_t d = 0; d < ranges.size(); ++d) {
        if (d)
            t += ",";
        // Only the first four dimensions are written out; each further one shows as "?".
        t += d < 4 ? std::to_string(ranges[d].first) + ".." + std::to_string(ranges[d].second) : "?";
    }
    return t + "}";
}

// The element number split over the dimensions by their sizes (the last one fastest); a dimension
// whose index passes its upper bound shows "@".
std::string ElementIndexText(const std::vector<std::pair<long, long>>& ranges, int element)
{
    std::string t = "{";
    long rest = element;
    for (size_t d = 0; d < ranges.size(); ++d) {
        long later = 1;
        // The number of elements one step of this dimension spans. Counting an inverted range as 1
        // keeps the product from becoming 0, which would fail in the division below.
        for (size_t k = d + 1; k < ranges.size(); ++k)
            later *= std::max(1L, ranges[k].second - ranges[k].first + 1);
        // For {1..2,0..2}, element 4 gives 1 + 4/3 = 2 with rest 1, hence {2,1}. Element 6 gives
        // 3, which is past the bound 2, hence {@,0}.
        const long value = ranges[d].first + rest / later;
        rest %= later;
        if (d)
            t += ",";
        t += value > ranges[d].second ? "@" : std::to_string(value);
    }
    return t + "}";
}

} // namespace

int NoteRArray::WriteMap(std::FILE* out, Compiler380& compiler, const std::string& mapPath, int linesWritten,
                         const KvTCollection<std::uint32_t, std::uint32_t&>* timers)
{
    KvLookupTable* table = GetTheLookupTable();
    const bool ask = (compiler.m_nOptions & Compiler380::optAskSymbolManager) != 0;
    const bool iec = compiler.IsIecProject();
    // The number of the line being built, counted from 1 over the whole output. Line breaks have
    // to go through endLine, or the reported positions and the returned count go wrong.
    int line = linesWritten + 1;
    int failed = 0;
    std::string o;
    auto endLine = [&]() {
        o += "\n";
        ++line;
    };
    // Breaks off the unfinished map line so that the message stands on a line of its own; the
    // interrupted entry goes on below it. The number of failures appears in the closing line.
    auto failure = [&](int id) {
        ++failed;
        const std::string text = GetMsgStr(id);
        endLine();
        o += "!!! " + text;
        endLine();
        compiler.ClassifyMessage(text.c_str());
        compiler.ReportError(text.c_str(), line, 1, "Live update", mapPath.c_str());
    };
    auto typeName = [&](int typeId) {
        const char* n = GetTypeNameOfId(iec, typeId);
        return std::string(" ") + (n ? n : "?") + " ";
    };
    // This also brings in the absolute notes still held in short form, which the loop would
    // otherwise miss.
    Sort();
    for (int i = 0; i < GetCount(); ++i) {
        const NoteRItem& n = GetData()[i];
        o += "R" + Column(static_cast<char>(n.width), n.firstReg, n.firstBit) + " ";
        // The last register is shown only for notes with larger elements or several of them. The
        // substr drops the blank that Column puts in place of the width letter.
        if (!n.IsAbsolute() && (n.elementSize > 1 || n.count >= 2))
            o += ":" + Column(0, n.lastReg, n.lastBit).substr(1);
        else
            o += "\t";
        o += " ";
        if (n.IsAbsolute()) {
            o += GetMsgStr(n.lastBit ? MSG_MAP_ABSOLUTE_COLLIDES : MSG_MAP_ABSOLUTE);
            endLine();
            continue;
        }
        const SymbolPosition pos{n.symbolScope, n.symbolIndex};
        SymbolName* s = table ? table->GetSymbol(pos) : nullptr;
        KV_ASSERT(s != 0, "Compiler\\NoteRArr");
        o += "=";
        const std::string name = s->GetName();
        if (s->GetKind() == SYMKIND_STRUCTVAR) {
            const char* def = s->GetDefinition();
            // The first word of the definition, up to a blank, is the name of the structure.
            const char* e = def;
            while (*e && *e != ' ')
                ++e;
            const std::string structName(def, e);
            o += structName + " " + name;
            // When the lookup of the variable itself fails, its members are not checked below, so
            // the same trouble is not reported again for each of them.
            bool checked = true;
            std::string description;
            if (ask) {
                int record = 0;
                const int rc = compiler.GetIecSymbolInfo(name.c_str(), description, record);
                if (rc > 0) {
                    failure(rc);
                    checked = false;
                }
            }
            if (n.count > 1)
                o += " [" + std::to_string(n.count) + "]";
            o += std::string("\t; ") + GetComment(pos);
            endLine();
            SymbolName* st = table->FindName(structName.c_str(), structName.size(), KvLookupTable::kGlobal, true);
            // Without the structure's definition the entry consists of its heading line alone.
            if (!st)
                continue;
            for (int el = 0; el < n.count; ++el) {
                // Each array element needs a fresh walk, since the previous one has run to the end
                // of the structure.
                StructDescr walk(*table, st);
                for (int c = walk.Next(); IsElementaryClass(c); c = walk.Next()) {
                    const int offset = walk.GetItemOffset();
                    const int bit = c == SC_BIT ? walk.GetBitNumber() % 8 : 255;
                    // The element size is the distance between elements, and bits are packed eight
                    // to a register: bit number 11 lies one register further on, as bit 3.
                    const int reg = n.firstReg + el * (n.elementSize) + offset + (c == SC_BIT ? walk.GetBitNumber() / 8 : 0);
                    o += "\tR" + Inline(c == SC_BIT ? 0 : WidthOfClass(c), reg, bit) + "  ";
                    o += std::string(static_cast<size_t>(walk.GetDepth() + 1), '>');
                    if (ask)
                        o += typeName(walk.GetInnermost()->GetTypeId());
                    o += " " + name;
                    if (n.count > 1)
                        o += "[" + std::to_string(el) + "]";
                    char path[256] = {};
                    walk.FormatItemPath(path, sizeof path);
                    // Only members whose path contains an index are checked with the compiler. The
                    // path is appended before the call, so that a failure message follows it.
                    if (ask && checked && std::strchr(path, '[')) {
                        int record = 0;
                        std::string memberPath = name + "~" + path;
                        o += "~" + std::string(path);
                        const int rc = compiler.GetIecMemberInfo(memberPath.c_str(), description, record);
                        if (rc > 0)
                            failure(rc);
                    } else {
                        o += "~" + std::string(path);
                    }
                    endLine();
                }
            }
            continue;
        }
        if (ask)
            o += typeName(n.typeId);
        o += name;
        if (n.count < 2) {
            // Short names get an extra tab to bring their comments nearer to the column of the
            // longer ones.
            if (name.size() < 6)
                o += "\t";
            o += std::string("\t; ") + GetComment(pos);
            endLine();
            continue;
        }
        std::vector<std::pair<long, long>> ranges; // the IEC array's index ranges, when the check gave them
        if (ask) {
            std::string description;
            int record = 0;
            // A positive code is a message id and 0 means the description is valid. With a
            // negative code the array is simply listed without index ranges.
            const int rc = compiler.GetIecSymbolInfo(name.c_str(), description, record);
            if (rc > 0)
                failure(rc);
            else if (rc == 0)
                ranges = ParseIndexRanges(description);
        }
        o += " [" + std::to_string(n.count) + "]";
        if (!ranges.empty())
            o += IndexRangesText(ranges);
        o += std::string("\t; ") + GetComment(pos);
        for (int el = 0; el < n.count; ++el) {
            // Ends the heading on the first pass and the previous element afterwards; the last
            // element is ended after the loop.
            endLine();
            int reg, bit;
            char width = 0;
            if (n.elementSize == 0) {
                // Element size 0 marks a bit array that may start in the middle of a register.
                // From R20.6, element 3 gives b = 9 and so R21.1.
                const int b = (n.firstBit == 255 ? 0 : n.firstBit) + el;
                reg = n.firstReg + b / 8;
                bit = b % 8;
            } else {
                reg = n.firstReg + el * n.elementSize;
                bit = 255;
                width = WidthOfClass(GetTypeSizeClass(n.typeId));
            }
            o += "\tR" + Inline(width, reg, bit) + "  > ";
            // The leading blank is cut because the "> " before it already ends in one.
            if (ask)
                o += typeName(n.typeId).substr(1);
            o += name + "[" + std::to_string(el) + "]";
            if (!ranges.empty())
                o += ElementIndexText(ranges, el);
        }
        endLine();
    }
    if (ask && timers && timers->GetCount() > 0) {
        endLine();
        o += "#TIMERS";
        endLine();
        for (int i = 0; i < timers->GetCount(); ++i) {
            o += std::to_string((*timers)[i]);
            endLine();
        }
    }
    endLine();
    o += failed == 0 ? GetMsgStr(MSG_MAP_NO_ERRORS) : GetMsgStr(MSG_MAP_ERRORS) + " " + std::to_string(failed);
    endLine();
    std::fputs(o.c_str(), out);
    // The number of lines added by this call: with 5 written before and 3 ended here, line is 9
    // and the result 3.
    return line - linesWritten - 1;
}
