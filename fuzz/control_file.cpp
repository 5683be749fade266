// The uninstall control file: whatever the bytes, the records read keep to what the writer can store,
// the first of them written again by the installer's writer read back alike, and the reversed copy the
// removal reads, reversed again, gives the lines back with the same count.
#include "FuzzSupport.h"

#include "setup/KvControlFile.h"

#include <algorithm>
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

    // The first records written again by the installer's writer read back as they were.
    if (!records.empty()) {
        static korvel_fuzz::ScratchFolder folder("korvel-fuzz-control");
        KvControlFileWriter writer(folder.PathOf(KvControlFileWriter::kFileName));
        KORVEL_FUZZ_CHECK(writer.Open());
        const std::vector<KvControlRecord> first(records.begin(), records.begin() + std::min<std::size_t>(records.size(), 3));
        for (const KvControlRecord& r : first)
            KORVEL_FUZZ_CHECK(writer.Record(r.Done, r.Values));
        std::vector<KvControlRecord> back;
        KORVEL_FUZZ_CHECK(ReadControlRecords(folder.Read(KvControlFileWriter::kFileName), back));
        KORVEL_FUZZ_CHECK(back.size() == first.size());
        for (std::size_t i = 0; i < back.size() && i < first.size(); ++i)
            KORVEL_FUZZ_CHECK(back[i].Done == first[i].Done && back[i].Values == first[i].Values);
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
