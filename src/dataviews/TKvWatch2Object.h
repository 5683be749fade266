// One watch of the watch window (and the evaluate/modify dialog's expression): a symbol watcher with
// an item count, a format, a preset text, its own communication object that the communication
// thread fills on every pass, and the buffer of the last value shown.
#pragma once

#include "plccomm/KvCommObject.h"
#include "KvSymbolWatcher.h"

#include <cstdint>
#include <memory>
#include <string>

class KvOFStream;
class SectionFileTokenizer;
class TCommContext;

class TKvWatch2Object : public KvSymbolWatcher {
public:
    // Formats of a watch (the radix its value text is shown in).
    enum : std::uint32_t {
        FormatDefault = 0,
        FormatChars,
        FormatBinary,
        FormatHex,
        FormatSigned,
        FormatUnsigned
    };
    static constexpr std::uint32_t kLastFormat = FormatUnsigned;

    TKvWatch2Object(const char* expression, int itemCount);
    TKvWatch2Object(const char* expression, std::uint32_t format, int itemCount, const std::string& preset,
                    bool context);
    // Copies the watcher, the operand and the settings; the copy is unregistered, off and gets fresh
    // zeroed buffers.
    TKvWatch2Object(const TKvWatch2Object& other);
    TKvWatch2Object& operator=(const TKvWatch2Object&) = delete;
    ~TKvWatch2Object();

    // Buffers of the watcher's data size, zero-filled, and the operand copied into the communication
    // object (address 0 until Connect).
    void PrepareData();
    // No buffers, an empty operand: the communication layer reads nothing for the watch.
    void ReleaseData();
    void ApplyItemCount();
    // Re-analyses against the current symbol tables and resizes or releases the buffers.
    void Update();
    // on: places the operand for the connected controller and switches reading on, or flags an
    // address error. off: switches reading off.
    void Connect(bool on);
    // The pass's change callback: true when the value shown changed.
    bool OnCommData(bool valid);
    bool HasValue() const;
    // The text of a visible row, terminated; the number of characters written (0 for an invalid row).
    int GetValueText(char* buffer, int size, bool useData, int visibleRow);
    // The full name of a visible row; empty for an invalid row.
    std::string GetRowName(int visibleRow) const;
    // Writes the buffer's value to the controller; 0 without a buffer, a known controller, or an
    // operand inside its area.
    int WriteValue(bool toggle, TCommContext& ctx);

    // The five values of a watch line of the watch-bank file.
    void WriteBankLine(KvOFStream& out, bool endLine) const;
    // Reads the values of the current key line by the file's version (the reader's header); null
    // when the line cannot be read. The watch is analysed and has no buffers.
    static TKvWatch2Object* ReadBankLine(SectionFileTokenizer& in);

    std::uint32_t GetDataLength() const { return m_nDataLength; }
    const std::uint8_t* GetDataBuffer() const { return m_pDataBuf.get(); }
    std::uint8_t* GetDataBuffer() { return m_pDataBuf.get(); }
    bool HasDataBuffer() const { return m_pDataBuf != nullptr; }
    bool IsValueHeld() const { return m_bValueHeld; }
    KvCommObject& GetCommObject() { return *m_pCommObject; }
    const KvCommObject& GetCommObject() const { return *m_pCommObject; }
    int GetItemCount() const { return m_nItemCount; }
    // Takes effect at the next ApplyItemCount or Update.
    void SetItemCount(int count) { m_nItemCount = count > 0 ? count : 1; }
    const std::string& GetPresetValue() const { return m_PresetValue; }
    void SetPresetValue(const std::string& preset) { m_PresetValue = preset; }
    bool GetContextFlag() const;
    // Change it while the communication object is not registered: the registry sorts by it.
    void SetContextFlag(bool on);

private:
    // The operand's register address on a central-unit type; false when the type is unknown or the
    // operand with its elements does not lie inside its area.
    bool PlaceOperand(int cuType, std::uint16_t& address) const;

    std::uint32_t m_nDataLength = 0;
    std::unique_ptr<KvCommObject> m_pCommObject;
    bool m_bValueHeld = false;
    int m_nItemCount = 1;
    std::string m_PresetValue;
    std::unique_ptr<std::uint8_t[]> m_pDataBuf;
};
