// The record stream a transfer's postprocessor writes: file records (0x01 and the name) and message
// records (any other lead byte, 0x02 by rule: line, column and intro length as little-endian 32-bit
// integers, the intro, the text). Texts run to the next 0x01 or 0x02; the stream ends where it ends
// or at a byte 0x7F in place of a lead byte, a file name or a text.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

struct KvTransferMessage {
    std::string fileName; // the file record in force, "" before the first
    std::string intro;
    std::string text;
    std::int32_t line = 0;
    std::int32_t column = 0;
};

class KvTransferStream {
public:
    static constexpr std::size_t kMaxFileName = 259;
    static constexpr std::size_t kMaxIntro = 511;
    static constexpr std::size_t kMaxText = 511;
    static constexpr int kFileLead = 0x01;
    static constexpr int kMessageLead = 0x02;
    static constexpr int kEnd = 0x7F;

    // Gives the next byte; false at the end of the input (after which it is not called again).
    using ByteSource = std::function<bool(std::uint8_t& byte)>;
    using MessageSink = std::function<void(KvTransferMessage&& message)>;

    explicit KvTransferStream(ByteSource source) : m_Source(std::move(source)) {}

    // The next byte, or kEnd at the end of the input.
    int ReadByte();
    // After a lead byte 0x01: the file name, cut to kMaxFileName (and at a zero byte). Returns the
    // byte that ended the record: 0x01, 0x02 or kEnd.
    int ReadFileRecord(std::string& fileName);
    // After any other lead byte: one message; the integers' and the intro's missing bytes count as
    // 0x7F. A negative intro length gives an empty intro; one past kMaxIntro keeps the first kMaxIntro
    // bytes and drops the rest, as the texts do. Returns the byte that ended the record.
    int ReadMessageRecord(KvTransferMessage& message);
    // The whole stream: every message record with the file name in force, in order.
    void ReadPostprocessorOutput(const MessageSink& sink);

private:
    // A byte of the integers or the intro, where 0x7F is data; false once the input has ended.
    bool ReadData(std::uint8_t& byte);
    std::int32_t ReadInt32();
    // Bytes up to the next lead byte or the end, the first max kept.
    int ReadText(std::string& text, std::size_t max);

    ByteSource m_Source;
    bool m_bEnded = false;
};
