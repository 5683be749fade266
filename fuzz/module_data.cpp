// What a controller's modules send and what the definitions file holds: the input as a module's extra
// data, as the text of a definitions file, its first bytes as a descriptor for the generator, and as the
// answers of a controller's system services to the hardware dialog's reading (status, I/O map, each
// module's descriptor and extra data), shown as the rack's view.
#include "FuzzSupport.h"

#include "operations/KvHardwareData.h"
#include "operations/IKvPlcSysCommunication.h"
#include "operations/KvModulesFile.h"

#include <algorithm>
#include <memory>
#include <string>

namespace {

// A controller whose system services answer from the input, as the hardware dialog reads it: per call
// a result byte (0 S_OK) and the record's bytes; a block also says how many bytes came.
class InputServices final : public IKvPlcSysCommunication {
public:
    explicit InputServices(korvel_fuzz::Input& in) : in_(in) {}
    HRESULT LockChannel(bool lock, int) override { return lock ? Result() : S_OK; }
    HRESULT GetLStat(tlstat& status) override { return Record(status.Bytes.data(), status.Bytes.size()); }
    HRESULT GetIoMap(tiomap& map) override { return Record(map.Bytes.data(), map.Bytes.size()); }
    HRESULT GetDeviceDescr(int, tdd& descriptor) override
    {
        return Record(descriptor.Bytes.data(), descriptor.Bytes.size());
    }
    HRESULT GetBlock(std::uint32_t, int length, std::uint8_t* buffer, int* received) override
    {
        const HRESULT hr = Result();
        // The count it reports may be anything; the bytes it writes stay within the buffer.
        *received = static_cast<std::int16_t>(in_.Word());
        for (int i = 0; i < length; ++i)
            buffer[i] = in_.Byte();
        return hr;
    }

private:
    HRESULT Result() { return in_.Byte() == 0 ? S_OK : E_FAIL; }
    HRESULT Record(std::uint8_t* bytes, std::size_t size)
    {
        const HRESULT hr = Result();
        for (std::size_t i = 0; i < size; ++i)
            bytes[i] = in_.Byte();
        return hr;
    }
    korvel_fuzz::Input& in_;
};

} // namespace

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

    // The same bytes as a controller's answers to the hardware dialog's reading, and the rack's view.
    korvel_fuzz::Input in(data, size);
    KvHardwareData hardware;
    const auto read = hardware.Read([&in] { return std::make_unique<InputServices>(in); });
    KORVEL_FUZZ_CHECK(read != KvHardwareData::ReadResult::NotLocked || hardware.Count() == 0);
    for (int t = 0; t < hardware.Count() && t < 64; ++t) {
        const KvRackView view = hardware.View(t);
        KORVEL_FUZZ_CHECK(!view.Address.empty() && view.UnitLines.size() <= 16);
        KORVEL_FUZZ_CHECK(view.Details || (view.UnitLines.empty() && view.InputControl.empty()));
        KORVEL_FUZZ_CHECK(!view.ShowAdditional || (t == 0 && view.Additional == hardware.Extra(t).Texts));
    }
    KORVEL_FUZZ_CHECK(hardware.View(-1).Address.empty() && hardware.View(hardware.Count()).Address.empty());
    return 0;
}
