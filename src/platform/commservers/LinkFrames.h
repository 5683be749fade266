// Link frames of the controller protocol as they travel on a line: short frames (SD 0x10, DA, SA, FC,
// CHS, ED 0x16), long frames (SD 0x68, LE, LE, SD 0x68, DA, SA, FC, data, CHS, ED 0x16) and the single
// acknowledgement byte 0xE5. The parser is apart from anything that answers the frames, so the line
// channels and the simulator's raw service share it.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

namespace platform::commservers::link {

constexpr std::uint8_t ShortStart = 0x10;
constexpr std::uint8_t LongStart = 0x68;
constexpr std::uint8_t EndDelimiter = 0x16;
constexpr std::uint8_t Ack = 0xE5;

// Frame control as the simulator reads and writes it (docs/simulated-controller.md).
constexpr std::uint8_t FcPrimary = 0x40;       // set in every request
constexpr std::uint8_t FcFunctionMask = 0x0F;
constexpr std::uint8_t FcRequestStatus = 0x09; // short request: link status
constexpr std::uint8_t FcLinkStatus = 0x0B;    // short answer to it
constexpr std::uint8_t FcUserData = 0x08;      // long answer carrying a service's result

// Data bytes of a long frame at most: LE is one byte and counts DA, SA and FC.
constexpr std::size_t MaxLongData = 255 - 3;

struct Frame {
    bool ack = false;  // the single byte 0xE5
    bool isLong = false;
    std::uint8_t da = 0, sa = 0, fc = 0;
    std::vector<std::uint8_t> data;
};

// Splits frames lying back to back. Result 0, or the communication code of the first bad frame:
// 12 wrong check sum, 13 wrong end delimiter, 14 unknown start delimiter (or a long frame's repeated
// SD differs), 15 the two LE bytes differ, LE below 3, or a frame runs past the end.
int ParseFrames(std::span<const std::uint8_t> bytes, std::vector<Frame>& out, bool allowAck = false);

// Length of the frame at the start of bytes as far as its head tells: size 0 while more bytes are
// needed; a code 14 or 15 for a head that no frame has (unknown SD, unequal LE, LE below 3, or a long
// frame's repeated SD). The body is checked by ParseFrames.
int ScanFrame(std::span<const std::uint8_t> bytes, std::size_t& size, bool allowAck = true);

void AppendShortFrame(std::vector<std::uint8_t>& out, std::uint8_t da, std::uint8_t sa, std::uint8_t fc);
// False (and nothing appended) for more than MaxLongData bytes of data.
bool AppendLongFrame(std::vector<std::uint8_t>& out, std::uint8_t da, std::uint8_t sa, std::uint8_t fc,
                     std::span<const std::uint8_t> data);

// One controller message in a long frame (docs/link-frames.md): data = service code, request.
constexpr std::uint8_t FcRequestUserData = FcPrimary | FcUserData;
// False when the request does not fit one frame.
bool AppendMessageFrame(std::vector<std::uint8_t>& out, std::uint8_t plc, std::uint8_t pc, std::uint8_t service,
                        std::span<const std::uint8_t> request);

// Reads the answer to one message: one long frame to pc from plc, FC user data without the primary
// bit, data = service code, communication code, reply. Result 0 with the reply, the code the
// controller answered, or the frame's fault: 9 to another PC address, 10 from another controller
// address, 11 a wrong FC or a frame of another kind, 12 to 15 as ParseFrames, 15 data too short,
// 45 the answer of another service.
int ReadMessageAnswer(std::span<const std::uint8_t> frames, std::uint8_t pc, std::uint8_t plc,
                      std::uint8_t service, std::vector<std::uint8_t>& reply);

// The datagram of the UDP channel and the gateway: request id (2), kind (request 0, answer 2), 0,
// length big-endian (request: of the frames; answer: of the whole datagram), frames, and a pad byte
// that makes an answer even.
constexpr std::size_t DatagramHeader = 6;
constexpr std::size_t MaxDatagram = 1400;
void AppendDatagram(std::vector<std::uint8_t>& out, std::uint16_t id, bool answer,
                    std::span<const std::uint8_t> frames);
// False for a datagram shorter than its header; else the id, the kind byte and the frames (without
// the pad byte the length field reveals).
bool ReadDatagram(std::span<const std::uint8_t> datagram, std::uint16_t& id, std::uint8_t& kind,
                  std::span<const std::uint8_t>& frames);

} // namespace platform::commservers::link
