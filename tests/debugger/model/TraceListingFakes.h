// The trace page as a list of its lines, and break buffers built record by record.
#pragma once

#include "debugger/model/KvTraceListing.h"

#include <cstdint>
#include <string>
#include <vector>

class RecordingTracePage : public IKvTracePage {
public:
    void ClearTracePage(bool show, bool fixedFont) override {
        records.clear();
        ++clears;
        lastShow = show;
        lastFixedFont = fixedFont;
    }
    void AddTraceRecord(const KvTraceRecord& record) override { records.push_back(record); }
    std::vector<std::string> Texts() const {
        std::vector<std::string> out;
        for (const KvTraceRecord& r : records)
            out.push_back(r.Prefix + "|" + r.Text);
        return out;
    }

    std::vector<KvTraceRecord> records;
    int clears = 0;
    bool lastShow = true, lastFixedFont = false;
};

// The bytes of a relay break buffer: slot byte, flag byte, length, the records, the end marker.
class BreakBufferBytes {
public:
    explicit BreakBufferBytes(std::uint8_t slotByte) : bytes{slotByte, 0, 0, 0} {}
    BreakBufferBytes& Value(std::uint8_t type, std::uint64_t first, int firstSize, std::uint64_t second,
                            int secondSize) {
        bytes.push_back(type);
        Le(first, firstSize);
        Le(second, secondSize);
        return *this;
    }
    BreakBufferBytes& Block(std::uint8_t type, int length) {
        bytes.push_back(type);
        Le(static_cast<std::uint64_t>(length), 2);
        bytes.insert(bytes.end(), static_cast<std::size_t>(length), 0x11);
        return *this;
    }
    BreakBufferBytes& CodePosition(std::uint16_t position) {
        bytes.push_back(0x08);
        Le(position, 2);
        return *this;
    }
    // The length field covers the records and the end marker; cut drops bytes from the end again.
    std::vector<std::uint8_t> Done(std::size_t cut = 0) {
        std::vector<std::uint8_t> out = bytes;
        out.push_back(0xFF);
        const std::size_t length = out.size() - 4;
        out[2] = static_cast<std::uint8_t>(length);
        out[3] = static_cast<std::uint8_t>(length >> 8);
        out.resize(out.size() - cut);
        return out;
    }

private:
    void Le(std::uint64_t v, int n) {
        for (int i = 0; i < n; ++i)
            bytes.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
    }
    std::vector<std::uint8_t> bytes;
};
