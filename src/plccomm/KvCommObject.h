// One operand of controller memory that a window wants refreshed on every communication pass, and the
// value texts the data windows show for raw controller bytes.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>

class KvCommCollection;

class KvCommObject {
public:
    // State bits.
    static constexpr std::uint8_t DataOnHeap = 0x01, Active = 0x02, AddressError = 0x04, OutsideContext = 0x08,
                                  Absolute = 0x10, Placed = 0x40, Registered = 0x80;
    // Options bits.
    static constexpr std::uint8_t ContextOperand = 0x01;
    // Area codes besides the register letters.
    static constexpr std::uint8_t TableArea = 'T', DataboxBit = 0x80;

    explicit KvCommObject(bool contextOperand = false);
    KvCommObject(const KvCommObject& other);
    KvCommObject& operator=(const KvCommObject&) = delete;
    ~KvCommObject();

    void CopyFrom(const KvCommObject& source);
    void SetDataSize(std::uint8_t size);
    void FreeData();
    void SetActive(bool active);
    // False when the object cannot be registered (no registry, or a value wider than its set's limit).
    bool SetRegistered(bool registered);
    bool IsDataValid() const;
    char GetStateChar() const;
    void RunDeferredCall();

    std::uint8_t* Value() { return (State & DataOnHeap) ? Heap.get() : Data.data(); }
    const std::uint8_t* Value() const { return (State & DataOnHeap) ? Heap.get() : Data.data(); }

    bool IsActive() const { return State & Active; }
    bool IsRegistered() const { return State & Registered; }
    bool IsContext() const { return Options & ContextOperand; }
    bool IsDatabox() const { return Area & DataboxBit; }
    bool IsTable() const { return Area == TableArea; }

    std::array<std::uint8_t, 8> Data{};
    std::uint32_t DeferredArg = 0;
    std::atomic<void (*)(std::uint32_t)> DeferredCall{nullptr};
    std::uint8_t State = 0;
    std::uint8_t Options = 0;
    std::uint8_t DataSize = 0;
    std::uint16_t Address = 0;
    std::uint8_t ItemSize = 1;
    std::uint8_t BitMask = 0;
    std::uint8_t Area = ' ';
    std::uint8_t AreaReserved = 0;
    std::uint16_t DataOffset = 0;
    std::function<void(bool valid)> OnChange;

private:
    void TakeMembers(const KvCommObject& other);
    void NotifySized();
    std::unique_ptr<std::uint8_t[]> Heap;
};

// False exactly for the quiet-NaN patterns other than 0x7FC00000 (and their negatives); infinities and
// 0x7FC00000 are numbers here. Only this test decides what the formatter is given; see FormatCommValue.
bool IsFloatNumber(const void* fourBytes);
// Writes the value as text (not terminated) and returns its length; text must hold at least 81 chars.
int FormatCommValue(char* text, const void* value, int displayType, bool prefix);
int GetWatchDisplayType(int itemSize, bool isFloat, int requested);
