/*
 * Reads the controller's module descriptors and the names stored behind them, and turns one module
 * into the strings a rack view shows. Read locks the channel, fetches the status and the I/O map,
 * then takes a descriptor per module and, where the map entry is longer than a descriptor, passes
 * the rest to Parse. The descriptors and the extra data lie in two vectors with the same index,
 * which View relies on. The adapter at the top carries these requests to the controller class
 * through one context of its own, which also holds the channel's semaphore.
 */
#include "KvHardwareData.h"

#include "kvutils/KvMsgTable.h"
#include "KvModulesFile.h"
#include "plccomm/TCommContext.h"
#include "plccomm/TPlcClass.h"
#include "platform/win/KvByteOrder.h"

#include <cstdio>
#include <cstring>

namespace {

constexpr std::size_t kDescriptorSize = tdd::Size;
constexpr std::uint16_t kNoDetails = 0x7F;

// A zero-terminated text within [p, p + room); the text without its zero, or false when none ends there.
bool TextWithin(const std::uint8_t* p, std::size_t room, std::string& out, std::size_t& used)
{
    const void* zero = std::memchr(p, 0, room);
    if (!zero)
        return false;
    used = static_cast<std::size_t>(static_cast<const std::uint8_t*>(zero) - p);
    out.assign(reinterpret_cast<const char*>(p), used);
    // The count takes in the zero, so a caller can step straight to the next text: "AB" and its
    // zero give 3.
    ++used;
    return true;
}

std::string Hex2(unsigned v)
{
    char b[8];
    std::snprintf(b, sizeof b, "$%02X", v & 0xFF);
    return b;
}

class ControllerSysCommunication final : public IKvPlcSysCommunication {
public:
    explicit ControllerSysCommunication(TPlcClass& plc) : plc_(plc) {}
    // Gives the semaphore back when the owner leaves without unlocking. The controller object must
    // therefore outlive this one.
    ~ControllerSysCommunication() override
    {
        if (held_)
            plc_.ReleaseSemaphore(ctx_);
    }
    HRESULT LockChannel(bool lock, int timeoutMs) override
    {
        if (!lock) {
            // Unlocking without a lock succeeds. The flag drops even when the release fails, so
            // the destructor does not release a second time.
            const bool ok = !held_ || plc_.ReleaseSemaphore(ctx_);
            held_ = false;
            return ok ? S_OK : E_FAIL;
        }
        if (!plc_.ServerConnected() || !plc_.AttachServer(ctx_))
            return E_FAIL;
        held_ = plc_.RequestSemaphore(ctx_, timeoutMs) == 0;
        return held_ ? S_OK : E_FAIL;
    }
    HRESULT GetLStat(tlstat& status) override { return Result(plc_.GetLStat(status, ctx_)); }
    HRESULT GetIoMap(tiomap& map) override { return Result(plc_.ReadIoMap(map, ctx_, true)); }
    HRESULT GetDeviceDescr(int module, tdd& descriptor) override { return Result(plc_.getdd(module, descriptor, ctx_)); }
    HRESULT GetBlock(std::uint32_t address, int length, std::uint8_t* buffer, int* received) override
    {
        // Cleared first, so that an error left by an earlier call does not count against this one.
        // The received length is handed out even on failure, which lets Read parse a short block.
        ctx_.Status = 0;
        const int n = plc_.getBlock(address, length, buffer, ctx_);
        if (received)
            *received = n;
        return ctx_.Status == 0 && n == length ? S_OK : E_FAIL;
    }

private:
    HRESULT Result(bool ok)
    {
        // The request has already run when this is reached, as it is the argument. It counts as
        // good only if the context's status agrees; the status is then reset for the next request.
        const bool good = ok && ctx_.Status == 0;
        ctx_.Status = 0;
        return good ? S_OK : E_FAIL;
    }

    TPlcClass& plc_;
    TCommContext ctx_;
    bool held_ = false;
};

} // namespace

std::unique_ptr<IKvPlcSysCommunication> MakeControllerSysCommunication(TPlcClass& plc)
{
    return std::make_unique<ControllerSysCommunication>(plc);
}

// Layout: a big-endian entry size n, 32 names of n bytes (16 inputs, then 16 outputs), a
// big-endian length, then that many bytes of zero-terminated texts. With n = 8 the length stands
// at 2 + 32 * 8 = 258, so at least 260 bytes are needed. No bytes at all give a set that is
// neither present nor refused.
KvModuleExtraData KvModuleExtraData::Parse(const std::uint8_t* bytes, std::size_t count)
{
    KvModuleExtraData d;
    if (!bytes || count == 0)
        return d;
    d.Present = true;
    // Drops what was parsed so far, so a refused block shows no partial names. Present stays true,
    // which tells it from a module without extra data.
    const auto refuse = [&d] {
        d.Refused = true;
        d.InputNames.clear();
        d.OutputNames.clear();
        d.Texts.clear();
        d.AdditionalLength = 0;
        return d;
    };
    if (count < 2)
        return refuse();
    const std::size_t n = KvLoadBE16(bytes);
    const std::size_t lengthAt = 2 + 32 * n;
    if (lengthAt + 2 > count)
        return refuse();
    d.EntrySize = static_cast<int>(n);
    for (std::size_t j = 0; j < 32; ++j) {
        const std::uint8_t* p = bytes + 2 + j * n;
        std::size_t used = 0;
        std::string name;
        // A name fills at most its n bytes; one without its zero there ends at the entry's end.
        if (!TextWithin(p, n, name, used))
            name.assign(reinterpret_cast<const char*>(p), n);
        (j < 16 ? d.InputNames : d.OutputNames).push_back(std::move(name));
    }
    const std::size_t length = KvLoadBE16(bytes + lengthAt);
    const std::size_t textsAt = lengthAt + 2;
    if (textsAt + length > count)
        return refuse();
    d.AdditionalLength = static_cast<int>(length);
    std::size_t at = 0;
    // Ends at the given length or at the first empty text, so zero padding adds no entries. A
    // length of 6 holding "AB" and "CD" with their zeros moves the offset to 3, then to 6.
    while (at < length) {
        std::string text;
        std::size_t used = 0;
        if (!TextWithin(bytes + textsAt + at, length - at, text, used))
            return refuse(); // a text that runs past the length given
        if (text.empty())
            break;
        d.Texts.push_back(std::move(text));
        at += used;
    }
    return d;
}

// The result follows the latest request, not all of them: a module that fails before a later one
// succeeds is left as a cleared descriptor, and the read still counts as done.
KvHardwareData::ReadResult KvHardwareData::Read(const KvPlcSysFactory& factory)
{
    descriptors_.clear();
    extra_.clear();
    // The object is owned here: whatever happens below, it is released.
    std::unique_ptr<IKvPlcSysCommunication> services = factory ? factory() : nullptr;
    if (!services)
        return ReadResult::Failed;
    if (services->LockChannel(true, 2000) != S_OK)
        return ReadResult::NotLocked;
    bool lastOk = false;
    tlstat status;
    tiomap map;
    if ((lastOk = services->GetLStat(status) == S_OK) && (lastOk = services->GetIoMap(map) == S_OK)) {
        const int count = status.Bytes[46];
        // Both vectors get their full size before the loop, so the reference to a descriptor stays
        // valid and a skipped module still has its empty extra data.
        descriptors_.assign(static_cast<std::size_t>(count), tdd{});
        extra_.assign(static_cast<std::size_t>(count), KvModuleExtraData{});
        for (int i = 0; i < count; ++i) {
            tdd& dd = descriptors_[static_cast<std::size_t>(i)];
            lastOk = services->GetDeviceDescr(i, dd) == S_OK;
            if (!lastOk) {
                dd.Clear(); // shown as an all-zero descriptor
                continue;
            }
            const TAddrLen entry = map.Module(i);
            // The entry's length includes the descriptor, so nothing follows unless it is longer.
            // This test also keeps the unsigned subtraction below from wrapping round.
            if (dd.Kind() == kNoDetails || map.ModuleCount() == 0 || entry.Length <= kDescriptorSize)
                continue;
            std::vector<std::uint8_t> bytes(entry.Length - kDescriptorSize);
            int received = 0;
            lastOk = services->GetBlock(entry.Address + kDescriptorSize, static_cast<int>(bytes.size()), bytes.data(),
                                        &received) == S_OK;
            // Only what came is parsed, however much was asked for.
            const std::size_t got = received < 0 ? 0 : std::min<std::size_t>(static_cast<std::size_t>(received), bytes.size());
            extra_[static_cast<std::size_t>(i)] = KvModuleExtraData::Parse(bytes.data(), got);
        }
    }
    // Reached after failed requests too. A failed unlock makes the result Failed, though the data
    // already read stays in the vectors.
    if (services->LockChannel(false, 0) != S_OK)
        lastOk = false;
    return lastOk ? ReadResult::Read : ReadResult::Failed;
}

// Bit 0 comes leftmost, the reverse of usual binary notation: 0x0005 gives "1010000000000000".
std::string KvHardwareData::ControlBits(std::uint16_t word)
{
    std::string s(16, '0');
    for (int b = 0; b < 16; ++b)
        if (word & (1u << b))
            s[static_cast<std::size_t>(b)] = '1';
    return s;
}

// Builds code, size and name for the input, then for the output, each ended by a bar. An input in
// use with code $10, size 8 and name "X", beside an unused output, gives "|$10|8|X||||". j must be
// 0 to 15; the line is empty when neither side is used.
std::string KvHardwareData::UnitLine(const tdd& dd, const KvModuleExtraData& extra, int j)
{
    const std::size_t p = static_cast<std::size_t>(j);
    const std::uint8_t in = dd.Bytes[kvdd::InputCodes + p], out = dd.Bytes[kvdd::OutputCodes + p];
    if (in == kvdd::NoUnit && out == kvdd::NoUnit)
        return {};
    const auto side = [&](std::uint8_t code, std::size_t sizes, const std::vector<std::string>& names) {
        if (code == kvdd::NoUnit)
            return std::string("|||");
        // Names are missing when the extra data was absent or refused; the code and size still
        // show.
        const std::string name = p < names.size() ? names[p] : std::string();
        return Hex2(code) + "|" + std::to_string(dd.Bytes[sizes + p]) + "|" + name + "|";
    };
    return "|" + side(in, kvdd::InputSizes, extra.InputNames) + side(out, kvdd::OutputSizes, extra.OutputNames);
}

KvRackView KvHardwareData::View(int t) const
{
    KvRackView v;
    if (t < 0 || t >= Count())
        return v;
    const tdd& dd = Descriptor(t);
    const KvModuleExtraData& extra = Extra(t);
    v.Address = std::to_string(dd.Bytes[0]);
    v.Identification = kvdd::ModuleName(dd);
    v.IoCount = std::to_string(dd.Bytes[23]);
    if (extra.Refused)
        v.Refusal = GetMsgStr(6417);
    // Such a module keeps its address, identification and I/O count, and the fields below stay at
    // their defaults.
    if (dd.Kind() == kNoDetails)
        return v;
    v.Details = true;
    if (dd.Bytes[78] != 0x7F)
        v.Address += GetMsgStr(6415);
    v.InputControl = ControlBits(dd.U16(24));
    v.OutputControl = ControlBits(dd.U16(26));
    char b[32];
    std::snprintf(b, sizeof b, "$%04X", dd.U16(28));
    v.Attributes = b;
    // Runs from the last pair to the first, so bytes 44 and 45 lead and bytes 30 and 31 close the
    // text.
    for (int pair = 7; pair >= 0; --pair) {
        std::snprintf(b, sizeof b, "%02X:%02X  ", dd.Bytes[30 + 2 * pair], dd.Bytes[31 + 2 * pair]);
        v.ErrorStack += b;
    }
    for (int j = 0; j < 16; ++j)
        if (std::string line = UnitLine(dd, extra, j); !line.empty())
            v.UnitLines.push_back(std::move(line));
    // The additional texts are shown for module 0 alone, even if another module's block carries
    // some.
    if (t == 0 && extra.Present && !extra.Refused && extra.AdditionalLength != 0) {
        v.ShowAdditional = true;
        v.Additional = extra.Texts;
    }
    return v;
}
