/*
 * Turns one saved inspector record into the values of a key line and back. Writer and reader
 * handle the fields in the same order, so a change to one needs the same change in the other.
 * Level names travel as one quoted string joined with "|", followed by one number per level; both
 * parts are left out when the path is empty.
 */
#include "KvSavedPouDebugWindowText.h"

#include "kvutils/KvOFStream.h"
#include "kvutils/SectionFileTokenizer.h"

namespace {

// Yields one more name than there are bars: "A||B" gives "A", "" and "B", and an empty string
// gives one empty name.
std::vector<std::string> SplitNames(const std::string& joined) {
    std::vector<std::string> names;
    std::size_t from = 0;
    for (std::size_t bar; (bar = joined.find('|', from)) != std::string::npos; from = bar + 1)
        names.push_back(joined.substr(from, bar - from));
    names.push_back(joined.substr(from));
    return names;
}

} // namespace

void WriteSavedPouInspectorText(const KvSavedPouInspectorTextObject& record, KvOFStream& out) {
    out << StorableQuotedText(record.Name) << record.HostDockSite << (record.CanDock ? '1' : '0')
        << (record.StayOnTop ? '1' : '0');
    out.WriteIntPair(record.Left, record.Top).WriteIntPair(record.Width, record.Height);
    out.WriteIntPair(record.CaretColumn, record.CaretLine);
    out << static_cast<std::int32_t>(record.TreePath.size());
    if (!record.TreePath.empty()) {
        std::string joined;
        for (std::size_t i = 0; i < record.TreePath.size(); ++i)
            joined += (i ? "|" : "") + record.TreePath[i].Name;
        out << StorableQuotedText(joined);
        for (const KvTreePathEntry& e : record.TreePath)
            out << e.Number;
    }
    out << record.TrapCount << record.OwnerIdentity;
}

std::unique_ptr<KvSavedPouInspectorTextObject> ReadSavedPouInspectorText(SectionFileTokenizer& in) {
    auto r = std::make_unique<KvSavedPouInspectorTextObject>();
    KvKeyValueReader values(in);
    r->Name = values.String();
    r->HostDockSite = values.ULong();
    r->CanDock = values.Bool();
    r->StayOnTop = values.Bool();
    r->Left = values.Int();
    r->Top = values.Int();
    r->Width = values.Int();
    r->Height = values.Int();
    r->CaretColumn = values.Int();
    r->CaretLine = values.Int();
    const std::int32_t count = values.Int();
    bool ok = values.Ok() && count >= 0;
    if (ok && count > 0) {
        const std::string joined = values.String();
        std::vector<std::uint32_t> numbers;
        for (std::int32_t i = 0; i < count && values.Ok(); ++i)
            numbers.push_back(values.ULong());
        const std::vector<std::string> names = SplitNames(joined);
        // A name that itself holds a bar throws the split off: two levels "A|B" and "C" give three
        // names for two numbers, so all three entries get number 0.
        const bool numbered = values.Ok() && names.size() == numbers.size();
        for (std::size_t i = 0; i < names.size(); ++i)
            r->TreePath.push_back({names[i], numbered ? numbers[i] : 0});
    }
    r->TrapCount = values.Int();
    r->OwnerIdentity = values.ULong();
    // Keeps the earlier verdict on a negative count, and asks Ok() before ClearFail wipes the
    // answer.
    ok = ok && values.Ok();
    in.ClearFail();
    return ok ? std::move(r) : nullptr;
}
