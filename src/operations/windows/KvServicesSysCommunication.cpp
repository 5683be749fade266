/*
 * Reads hardware records of the controller through a COM services object and hands them on in
 * big-endian wire order. The factory creates one services object per call and wraps it; the
 * wrapper fetches each record into a local buffer and swaps the fields that a table names. The
 * caller's record is written only after a successful read.
 */
#include "KvServicesSysCommunication.h"

#include "automation/KorvelTypeLib.h"
#include "platform/com/ClassObjects.h"
#include "platform/com/Unknown.h"
#include "platform/win/KvByteOrder.h"

#include <cstring>
#include <vector>

namespace {

// A multi-byte field by its byte offset in the record and its width in bytes; bytes no field names
// are copied unchanged.
struct Field {
    std::size_t offset;
    int width;
};

// The machine-order fields of a record back into wire order.
template <std::size_t N>
void ToWire(const unsigned char* machine, std::size_t size, const std::vector<Field>& fields, TWireRecord<N>& out) {
    // The whole record is copied first and the named fields are then overwritten: machine bytes 34
    // 12 load as 0x1234 and are stored as 12 34. If the source is shorter than N, the tail of out
    // keeps its old bytes.
    std::memcpy(out.Bytes.data(), machine, std::min(size, N));
    for (const Field& f : fields)
        if (f.offset + static_cast<std::size_t>(f.width) <= N)
            KvStoreBE(out.Bytes.data() + f.offset, f.width, KvLoadLE(machine + f.offset, f.width));
}

// A leading word, then entries of 6 bytes, each a 4-byte and a 2-byte field. Entry 1 has them at
// offsets 8 and 12.
const std::vector<Field> kIoMap = [] {
    std::vector<Field> f{{0, 2}};
    for (std::size_t i = 0; i < tiomap::MaxModules; ++i) {
        f.push_back({2 + 6 * i, 4});
        f.push_back({6 + 6 * i, 2});
    }
    return f;
}();

// Four single words and two runs of sixteen 4-byte fields, at 96 to 159 and 176 to 239, within the
// 272 bytes read.
const std::vector<Field> kDescriptor = [] {
    std::vector<Field> f{{20, 2}, {24, 2}, {26, 2}, {28, 2}};
    for (std::size_t i = 0; i < 16; ++i) {
        f.push_back({96 + 4 * i, 4});
        f.push_back({176 + 4 * i, 4});
    }
    return f;
}();

class ServicesSysCommunication final : public IKvPlcSysCommunication {
public:
    // The result of the query is not kept: an empty sys_ marks the missing interface, and the
    // reading methods then answer E_NOINTERFACE. Locking needs plc_ alone and works without it.
    explicit ServicesSysCommunication(platform::ComPtr<IConnectedPlc> plc) : plc_(std::move(plc)) {
        plc_->QueryInterface(IID_ITarnPlcSysCommunication, sys_.GetVoidAddressOf());
    }
    HRESULT LockChannel(bool lock, int timeoutMs) override {
        return plc_->LockChannel(lock ? VARIANT_TRUE : VARIANT_FALSE, timeoutMs);
    }
    HRESULT GetLStat(tlstat& status) override {
        if (!sys_)
            return E_NOINTERFACE;
        unsigned char b[138] = {};
        const HRESULT hr = sys_->GetLStat(b);
        if (SUCCEEDED(hr))
            // Byte 46 (the module count) is the only field read here; it has no byte order.
            ToWire(b, sizeof b, {}, status);
        return hr;
    }
    HRESULT GetIoMap(tiomap& map) override {
        if (!sys_)
            return E_NOINTERFACE;
        unsigned char b[98] = {};
        const HRESULT hr = sys_->GetIoMap(b);
        if (SUCCEEDED(hr))
            ToWire(b, sizeof b, kIoMap, map);
        return hr;
    }
    HRESULT GetDeviceDescr(int module, tdd& descriptor) override {
        if (!sys_)
            return E_NOINTERFACE;
        unsigned char b[272] = {};
        const HRESULT hr = sys_->GetDeviceDescr(module, b);
        if (SUCCEEDED(hr))
            ToWire(b, sizeof b, kDescriptor, descriptor);
        return hr;
    }
    HRESULT GetBlock(std::uint32_t address, int length, std::uint8_t* buffer, int* received) override {
        if (!sys_)
            return E_NOINTERFACE;
        // Starts at 0, so received gets a defined count even if the call fails without setting it.
        // The data itself goes straight into the caller's buffer in the order it arrives.
        LONG got = 0;
        const HRESULT hr = sys_->GetBlock(address, length, buffer, &got);
        if (received)
            *received = static_cast<int>(got);
        return hr;
    }

private:
    platform::ComPtr<IConnectedPlc> plc_;
    platform::ComPtr<ITarnPlcSysCommunication> sys_;
};

} // namespace

KvPlcSysFactory ServicesSysCommunicationFactory() {
    // COM must already be initialised on the thread that calls this, as CoCreateInstance requires.
    return []() -> std::unique_ptr<IKvPlcSysCommunication> {
        platform::ComPtr<IConnectedPlc> plc;
        HRESULT hr = CoCreateInstance(CLSID_KorvelPlcCommunicationServices, nullptr, CLSCTX_ALL, IID_IConnectedPlc,
                                      plc.GetVoidAddressOf());
        // Only this error leads to a second try, limited to local and in-process servers; another
        // failure, such as an unregistered class, ends in null.
        if (hr == E_INVALIDARG)
            hr = CoCreateInstance(CLSID_KorvelPlcCommunicationServices, nullptr,
                                  CLSCTX_LOCAL_SERVER | CLSCTX_INPROC_SERVER, IID_IConnectedPlc,
                                  plc.GetVoidAddressOf());
        if (FAILED(hr) || !plc)
            return nullptr;
        return std::make_unique<ServicesSysCommunication>(std::move(plc));
    };
}
