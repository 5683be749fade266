/*
 * Turns a postprocessor's bytes into messages by pulling them one at a time from the source given
 * at construction. Each record reader returns the byte that ended its record, and the main loop
 * takes that as the lead byte of the next, so nothing is read twice or put back. The current file
 * name lives in that loop and is copied into each message that follows it.
 */
#include "KvTransferStream.h"

#include <algorithm>

namespace {

// The messages window sees the texts as C strings: a zero byte ends them.
void CutAtZero(std::string& text) {
    const std::size_t zero = text.find('\0');
    if (zero != std::string::npos)
        text.resize(zero);
}

} // namespace

bool KvTransferStream::ReadData(std::uint8_t& byte) {
    // Once the source has failed, the flag keeps it from being called again, and each later read
    // gives kEnd.
    if (m_bEnded || !m_Source(byte)) {
        m_bEnded = true;
        byte = kEnd;
        return false;
    }
    return true;
}

int KvTransferStream::ReadByte() {
    std::uint8_t byte;
    ReadData(byte);
    return byte;
}

std::int32_t KvTransferStream::ReadInt32() {
    std::uint32_t value = 0;
    for (int i = 0; i < 4; ++i) {
        std::uint8_t byte;
        ReadData(byte);
        value |= static_cast<std::uint32_t>(byte) << (8 * i);
    }
    return static_cast<std::int32_t>(value);
}

int KvTransferStream::ReadText(std::string& text, std::size_t max) {
    text.clear();
    int byte = ReadByte();
    // Bytes past max are still consumed, so an overlong text leaves the stream at the next
    // record's lead byte.
    while (byte != kFileLead && byte != kMessageLead && byte != kEnd) {
        if (text.size() < max)
            text += static_cast<char>(byte);
        byte = ReadByte();
    }
    CutAtZero(text);
    return byte;
}

int KvTransferStream::ReadFileRecord(std::string& fileName) { return ReadText(fileName, kMaxFileName); }

int KvTransferStream::ReadMessageRecord(KvTransferMessage& message) {
    message.line = ReadInt32();
    message.column = ReadInt32();
    const std::int32_t n = ReadInt32();
    message.intro.clear();
    // Past the end of the input the rest of the intro is 0x7F bytes; only the kept ones are made.
    for (std::int32_t i = 0; i < n; ++i) {
        std::uint8_t byte;
        if (!ReadData(byte)) {
            // If n is 600 and the input ends after 20 bytes, min(511 - 20, 600 - 20) appends 491
            // bytes, filling the intro to 511.
            const std::size_t missing = std::min<std::size_t>(kMaxIntro - std::min(kMaxIntro, message.intro.size()),
                                                              static_cast<std::size_t>(n - i));
            message.intro.append(missing, static_cast<char>(kEnd));
            break;
        }
        if (message.intro.size() < kMaxIntro)
            message.intro += static_cast<char>(byte);
    }
    CutAtZero(message.intro);
    return ReadText(message.text, kMaxText);
}

void KvTransferStream::ReadPostprocessorOutput(const MessageSink& sink) {
    std::string fileName;
    int byte = ReadByte();
    while (byte != kEnd) {
        if (byte == kFileLead) {
            byte = ReadFileRecord(fileName);
        } else {
            // Only the stream's first byte can be another value here, as later leads come from
            // ReadText.
            KvTransferMessage message;
            byte = ReadMessageRecord(message);
            message.fileName = fileName;
            sink(std::move(message));
        }
    }
}
