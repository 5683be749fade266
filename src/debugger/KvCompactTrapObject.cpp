/*
 * Writes the stored copy of a line breakpoint as one flat row of values and reads it back. The
 * values carry no labels, so WriteCompactTrapObject and ReadCompactTrapObject must keep the same
 * order and number of fields. CanStoreCompactTrapObject is the check to make before writing,
 * because the writer tests nothing itself. Context names go out as one text joined by "|", after
 * their count and before their addresses.
 */
#include "KvCompactTrapObject.h"

#include "kvutils/KvOFStream.h"
#include "kvutils/SectionFileTokenizer.h"

namespace {

std::string JoinedNames(const std::vector<KvContextName>& names) {
    std::string joined;
    for (std::size_t i = 0; i < names.size(); ++i) {
        if (i > 0)
            joined += '|';
        joined += names[i].Name;
    }
    return joined;
}

// Gives at least one name, with address 0 for the caller to fill: "A|B" gives two names, "A||B"
// three with an empty one in the middle, and an empty text one empty name.
std::vector<KvContextName> SplitNames(const std::string& joined) {
    std::vector<KvContextName> names;
    std::size_t start = 0;
    for (;;) {
        const std::size_t bar = joined.find('|', start);
        names.push_back({joined.substr(start, bar == std::string::npos ? std::string::npos : bar - start), 0});
        if (bar == std::string::npos)
            return names;
        start = bar + 1;
    }
}

std::int32_t Flag(bool on) { return on ? 1 : 0; }

} // namespace

bool CanStoreCompactTrapObject(const KvCompactTrapObject& trap) {
    for (const std::string* text : {&trap.FileName, &trap.VariableText, &trap.Value1Text, &trap.Value2Text})
        if (!IsStorableQuotedText(*text))
            return false;
    if (!trap.HasContextNames())
        return true;
    // A "|" inside a name would come back as a separator: the single name "A|B" would be written
    // with count 1 but split into two on reading.
    for (const KvContextName& name : *trap.ContextNames)
        if (name.Name.find('|') != std::string::npos)
            return false;
    return IsStorableQuotedText(JoinedNames(*trap.ContextNames));
}

void WriteCompactTrapObject(const KvCompactTrapObject& trap, KvOFStream& out) {
    out << Flag(trap.Enabled) << trap.VariableText << trap.Value1Text << trap.Value2Text
        << static_cast<std::int32_t>(trap.PassCount) << static_cast<std::int32_t>(trap.Operator)
        << static_cast<std::int32_t>(trap.JoiningCode) << Flag(trap.UseContext) << trap.Action
        << Flag(trap.TraceToSubroutines) << Flag(trap.UntilReturn) << Flag(trap.GenerateTraceList)
        << Flag(trap.DetailList) << trap.FileName << trap.Line << Flag(trap.LineMoved) << trap.OwnerWindow
        << static_cast<std::int32_t>(trap.LocationFlags);
    // A missing list and an empty one both become a lone 0, with no text or addresses after it,
    // and both are read back as no list.
    if (!trap.HasContextNames()) {
        out << std::int32_t{0};
        return;
    }
    out << static_cast<std::int32_t>(trap.ContextNames->size()) << JoinedNames(*trap.ContextNames);
    for (const KvContextName& name : *trap.ContextNames)
        out << name.Address;
}

std::unique_ptr<KvCompactTrapObject> ReadCompactTrapObject(SectionFileTokenizer& in) {
    auto trap = std::make_unique<KvCompactTrapObject>();
    KvKeyValueReader values(in);
    trap->Enabled = values.Bool();
    trap->VariableText = values.String();
    trap->Value1Text = values.String();
    trap->Value2Text = values.String();
    trap->PassCount = static_cast<std::uint16_t>(values.Int());
    trap->Operator = static_cast<std::uint8_t>(values.Int());
    trap->JoiningCode = static_cast<std::uint8_t>(values.Int());
    trap->UseContext = values.Bool();
    trap->Action = values.Int();
    trap->TraceToSubroutines = values.Bool();
    trap->UntilReturn = values.Bool();
    trap->GenerateTraceList = values.Bool();
    trap->DetailList = values.Bool();
    trap->FileName = values.String();
    trap->Line = values.Int();
    trap->LineMoved = values.Bool();
    trap->OwnerWindow = values.ULong();
    trap->LocationFlags = static_cast<std::uint16_t>(values.Int());
    const std::int32_t count = values.Int();
    if (values.Ok() && count > 0) {
        std::vector<KvContextName> names = SplitNames(values.String());
        // With a count of 3 but two names read, the names are kept with address 0 and the
        // addresses on the line stay unread.
        if (names.size() == static_cast<std::size_t>(count))
            for (KvContextName& name : names)
                name.Address = values.ULong();
        trap->ContextNames = std::move(names);
    }
    if (!values.Ok() || in.Failed())
        return nullptr;
    return trap;
}
