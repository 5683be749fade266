// What a controller's modules send and what the definitions file holds: the input as a module's extra
// data, as the text of a definitions file, and its first bytes as a descriptor for the generator.
#include "FuzzSupport.h"

#include "operations/KvHardwareData.h"
#include "operations/KvModulesFile.h"

#include <algorithm>
#include <string>

KORVEL_FUZZ_TARGET
{
    const KvModuleExtraData extra = KvModuleExtraData::Parse(data, size);
    if (!extra.Refused && extra.Present) {
        KORVEL_FUZZ_CHECK(extra.InputNames.size() == 16 && extra.OutputNames.size() == 16);
        for (const auto* names : {&extra.InputNames, &extra.OutputNames})
            for (const std::string& n : *names)
                KORVEL_FUZZ_CHECK(n.size() <= static_cast<std::size_t>(extra.EntrySize));
        std::size_t texts = 0;
        for (const std::string& t : extra.Texts)
            texts += t.size() + 1;
        KORVEL_FUZZ_CHECK(texts <= static_cast<std::size_t>(extra.AdditionalLength));
        KORVEL_FUZZ_CHECK(2 + 32 * static_cast<std::size_t>(extra.EntrySize) + 2 + texts <= size);
    }

    ScannedListClass list;
    LoadScanListText(std::string(reinterpret_cast<const char*>(data), size), "SIM", list);
    tdd descriptor;
    std::copy_n(data, std::min(size, tdd::Size), descriptor.Bytes.begin());
    const DevDescriptsList modules{descriptor};
    const auto records = CollectUnits(modules, 2, list);
    KORVEL_FUZZ_CHECK(!records.empty());
    for (std::size_t i = 1; i < records.size(); ++i)
        KORVEL_FUZZ_CHECK(CompareUnits(records[i - 1], records[i]) <= 0);
    WriteModulesText(records, modules);
    return 0;
}
