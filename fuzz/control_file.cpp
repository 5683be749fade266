// The uninstall control file: whatever the bytes, the records read keep to what the writer can store,
// and the reversed copy the removal reads, reversed again, gives the lines back with the same count.
#include "FuzzSupport.h"

#include "setup/KvControlFile.h"

#include <string>
#include <vector>

namespace {

std::size_t LineCount(const std::string& text) {
    std::size_t lines = 0;
    for (std::size_t i = 0; i < text.size(); ++i)
        if (text[i] == '\n' || (text[i] == '\r' && (i + 1 == text.size() || text[i + 1] != '\n')))
            ++lines;
    return lines + (!text.empty() && text.back() != '\n' && text.back() != '\r' ? 1 : 0);
}

} // namespace

KORVEL_FUZZ_TARGET {
    const std::string text(reinterpret_cast<const char*>(data), size);
    std::vector<KvControlRecord> records;
    ReadControlRecords(text, records);
    KORVEL_FUZZ_CHECK(records.size() <= LineCount(text));
    for (const KvControlRecord& r : records) {
        KORVEL_FUZZ_CHECK(!r.Values.empty());
        for (const std::string& v : r.Values)
            KORVEL_FUZZ_CHECK(v.find_first_of("\"\r\n") == std::string::npos && v.size() < 256);
    }

    std::size_t count = 0, again = 0;
    const std::string reversed = MakeReversedCopy(text, count);
    KORVEL_FUZZ_CHECK(count <= LineCount(text));
    KORVEL_FUZZ_CHECK(LineCount(reversed) == LineCount(text));
    const std::string twice = MakeReversedCopy(reversed, again);
    KORVEL_FUZZ_CHECK(again == count);
    std::size_t unused = 0;
    KORVEL_FUZZ_CHECK(MakeReversedCopy(twice, unused) == reversed);
    return 0;
}
