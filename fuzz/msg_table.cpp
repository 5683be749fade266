// The "STR0" message table: the table as a resource, every id it lists fetched into buffers of
// several sizes, with and without escapes, and the whole load path over it.
#include "FuzzSupport.h"

#include "kvutils/KvMsgTable.h"
#include "platform/win/KvByteOrder.h"

#include <cstring>
#include <span>
#include <string>

KORVEL_FUZZ_TARGET
{
    const std::span<const std::uint8_t> bytes(data, size);
    auto table = KvMsgTable::Create(bytes);
    if (table) {
        char small[5], area[MSG_AREA_SIZE];
        for (std::size_t i = 0; i < table->Count() && i < 64; ++i) {
            const int id = static_cast<int>(KvLoadLE32(data + 8 + 12 * i));
            KORVEL_FUZZ_CHECK(id < 0 || table->Contains(id));
            const std::string text = table->Text(id);
            table->Fetch(id, small, sizeof small);
            KORVEL_FUZZ_CHECK(std::strlen(small) < sizeof small);
            KORVEL_FUZZ_CHECK(text.compare(0, std::strlen(small), small) == 0);
            GetMessageTextWithEscapes(table.get(), id, small, sizeof small);
            KORVEL_FUZZ_CHECK(std::strlen(small) < sizeof small);
            GetMessageTextWithEscapes(table.get(), id, area, sizeof area);
            KORVEL_FUZZ_CHECK(std::strlen(area) < sizeof area);
            table->Fetch(id, area, 1);
            KORVEL_FUZZ_CHECK(area[0] == '\0');
        }
        table->Text(-1);
        table->Text(0x7FFFFFFF);
    }

    // The program's own path: the table found as a resource, its language checked, texts read.
    SetMsgProgramFolder("/nonexistent-korvel-fuzz/");
    SetMsgResourceFinder([bytes](std::string_view) { return bytes; });
    std::string abbreviation;
    if (LoadMessageTable(LANG_ID_ENGLISH, abbreviation)) {
        KORVEL_FUZZ_CHECK(GetMessageTable() != nullptr);
        GetMsgStr(MSG_LANGUAGE_ID);
        GetMsgChars(1000);
        char buffer[3];
        GetMsgChars(MSG_LANGUAGE_ID, buffer, sizeof buffer);
        KORVEL_FUZZ_CHECK(std::strlen(buffer) < sizeof buffer);
    }
    FreeMessageTable();
    SetMsgResourceFinder({});
    SetMsgProgramFolder("");
    return 0;
}
