// Link frames: the parser's refusals and the builders, and the simulated controller answering frames
// relayed through the raw service.
#include "platform/commservers/CommServerCodes.h"
#include "CommRequests.h"
#include "platform/commservers/LinkFrames.h"
#include "platform/commservers/sim/SimController.h"

#include <gtest/gtest.h>

using namespace platform::commservers;

namespace {

std::vector<std::uint8_t> Long(std::uint8_t da, std::uint8_t sa, std::uint8_t fc, const std::vector<std::uint8_t>& d)
{
    // The check is an EXPECT because googletest's fatal ASSERT macros only work in functions
    // returning void. Data too long for one frame therefore marks the test failed, and the helper
    // still returns what it holds.
    std::vector<std::uint8_t> out;
    EXPECT_TRUE(link::AppendLongFrame(out, da, sa, fc, d));
    return out;
}

std::vector<std::uint8_t> Short(std::uint8_t da, std::uint8_t sa, std::uint8_t fc)
{
    std::vector<std::uint8_t> out;
    link::AppendShortFrame(out, da, sa, fc);
    return out;
}

// The first argument is taken by value and extended, so the caller's own vector stays as it was.
std::vector<std::uint8_t> Cat(std::vector<std::uint8_t> a, const std::vector<std::uint8_t>& b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

} // namespace

TEST(LinkFrames, BuildersWriteTheFrameLayouts)
{
    // The check sum is the plain sum of the three bytes between the delimiters: 05 + 1F + 49 = 6D.
    EXPECT_EQ(ToHex(Short(0x05, 0x1F, 0x49)), "10 05 1F 49 6D 16");
    // LE counts DA, SA and FC; CHS sums them and the data.
    EXPECT_EQ(ToHex(Long(0x05, 0x1F, 0x48, Hex("6E"))), "68 04 04 68 05 1F 48 6E DA 16");
    std::vector<std::uint8_t> out;
    // The length byte counts three header bytes on top of the data and cannot exceed 255. The
    // longest data gives exactly 0xFF below, so one byte more has no valid length. The refusal
    // must also leave the output untouched, because frames are appended to whatever is already
    // there.
    EXPECT_FALSE(link::AppendLongFrame(out, 0, 0, 0, std::vector<std::uint8_t>(link::MaxLongData + 1)));
    EXPECT_TRUE(out.empty());
    EXPECT_TRUE(link::AppendLongFrame(out, 0, 0, 0, std::vector<std::uint8_t>(link::MaxLongData)));
    EXPECT_EQ(out[1], 0xFF);
}

TEST(LinkFrames, ParserRefusals)
{
    struct Case {
        const char* name;
        std::vector<std::uint8_t> bytes;
        int code;
        std::size_t frames;
    };
    // Each bad row departs from a good frame in one respect, so the expected code can have only
    // one cause. In the row with LE below 3, for example, the check sum 24 is right for 05 + 1F,
    // which leaves the length as the only reason to refuse. Keep this when adding rows: a second
    // defect would make the result depend on the order of the parser's checks.
    const Case cases[] = {
        {"short and long back to back", Cat(Short(1, 2, 0x49), Long(1, 2, 0x48, Hex("0A"))), 0, 2},
        {"short check sum", Hex("10 05 1F 49 6C 16"), code::BadCheckSum, 0},
        {"short end delimiter", Hex("10 05 1F 49 6D 17"), code::BadEndDelimiter, 0},
        {"unknown start", Hex("11 05 1F 49 6D 16"), code::BadStartDelimiter, 0},
        {"acknowledgement in a request", Hex("E5"), code::BadStartDelimiter, 0},
        {"long frame LE bytes differ", Hex("68 04 05 68 05 1F 48 6E DA 16"), code::WrongDataLength, 0},
        {"long frame LE below 3", Hex("68 02 02 68 05 1F 24 16"), code::WrongDataLength, 0},
        {"long frame repeated start", Hex("68 04 04 69 05 1F 48 6E DA 16"), code::BadStartDelimiter, 0},
        {"long frame check sum", Hex("68 04 04 68 05 1F 48 6E DB 16"), code::BadCheckSum, 0},
        {"long frame past the end", Hex("68 04 04 68 05 1F 48 6E DA"), code::WrongDataLength, 0},
        {"short frame past the end", Hex("10 05 1F"), code::WrongDataLength, 0},
        {"good frame then a bad one", Cat(Short(1, 2, 0x49), Hex("10 00")), code::WrongDataLength, 0},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        std::vector<link::Frame> frames;
        EXPECT_EQ(link::ParseFrames(k.bytes, frames), k.code);
        // The frame count is compared only on success. What the vector holds after a refusal, such
        // as a good frame followed by a bad one, is not pinned down here.
        if (k.code == 0) {
            EXPECT_EQ(frames.size(), k.frames);
        }
    }
    std::vector<link::Frame> frames;
    // The third argument makes the parser accept the single byte E5 as a frame of its own. Without
    // it the same byte is refused as an unknown start, as the table above expects.
    ASSERT_EQ(link::ParseFrames(Hex("E5 10 05 1F 49 6D 16"), frames, true), 0);
    ASSERT_EQ(frames.size(), 2u);
    EXPECT_TRUE(frames[0].ack);
    EXPECT_EQ(frames[1].fc, 0x49);
}

// The raw service answers every frame addressed to the controller; long frames carry a service code
// and its request, and come back with the service code, the communication code and the reply.
TEST(SimControllerRawFrames, AnswersFramesWithTheServiceMapping)
{
    SimControllerConfig config;
    config.address = 5;
    SimController c(config);
    const std::uint32_t r0 = simaddr::NotepadBase + 640;
    struct Case {
        const char* name;
        std::vector<std::uint8_t> request;
        // The outcome of the raw service itself. When a service inside a frame is refused, this
        // stays 0 and the refusal travels in the bytes of the answer frame.
        int code;
        std::vector<std::uint8_t> answer;
    };
    // The rows share one controller and depend on their order: the first write stores AB CD, which
    // the read back and the two-frame row then expect. Answers swap the two addresses, so a
    // request 05 from 1F comes back as 1F from 05. Inside an answer, a refused write has code 00
    // followed by the rejection byte 02, while a refused read has only its code, 0x13 = 19.
    const Case cases[] = {
        {"link status", Short(5, 0x1F, 0x49), 0, Short(0x1F, 5, 0x0B)},
        {"other short request acknowledged", Short(5, 0x1F, 0x40), 0, Hex("E5")},
        {"write without reply", Long(5, 0x1F, 0x53, Cat(Hex("03"), AddrReq(2, r0, Hex("AB CD")))), 0,
         Long(0x1F, 5, 0x08, Hex("03 00"))},
        {"read back", Long(5, 0x1F, 0x5B, Cat(Hex("02"), AddrReq(2, r0))), 0,
         Long(0x1F, 5, 0x08, Hex("02 00 AB CD"))},
        {"refused write: the rejection byte", Long(5, 0x1F, 0x53, Cat(Hex("03"), AddrReq(1, 0x300000, Hex("00")))),
         0, Long(0x1F, 5, 0x08, Hex("03 00 02"))},
        {"refused read: code 19", Long(5, 0x1F, 0x5B, Cat(Hex("02"), AddrReq(1, 0x300000))), 0,
         Long(0x1F, 5, 0x08, Hex("02 13"))},
        {"unknown service inside", Long(5, 0x1F, 0x5B, Hex("1F")), 0, Long(0x1F, 5, 0x08, Hex("1F 11"))},
        {"raw inside raw", Long(5, 0x1F, 0x5B, Hex("00")), 0, Long(0x1F, 5, 0x08, Hex("00 11"))},
        {"two frames, one for another station",
         Cat(Short(6, 0x1F, 0x49), Long(5, 0x20, 0x5B, Cat(Hex("02"), AddrReq(1, r0)))), 0,
         Long(0x20, 5, 0x08, Hex("02 00 AB"))},
        {"only another station's frames", Short(6, 0x1F, 0x49), code::Timeout, {}},
        {"secondary frame control", Short(5, 0x1F, 0x09), code::BadFrameControl, {}},
        {"long frame without a service", Long(5, 0x1F, 0x5B, {}), code::BadFrameControl, {}},
        {"bad check sum", Hex("10 05 1F 49 00 16"), code::BadCheckSum, {}},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        const SimAnswer a = c.Answer(svc::RawData, k.request, 1400);
        EXPECT_EQ(a.code, k.code);
        // Zero even for the rows whose inner service is refused, and for those that fail with a
        // code: a code and a rejection are separate results.
        EXPECT_EQ(a.rejection, 0);
        EXPECT_EQ(ToHex(a.reply), ToHex(k.answer));
    }
    // The identification fits one long answer frame; a small answer buffer is refused.
    const SimAnswer id = c.Answer(svc::RawData, Long(5, 0x1F, 0x5B, Hex("6E")), 1400);
    ASSERT_EQ(id.code, 0);
    std::vector<link::Frame> frames;
    ASSERT_EQ(link::ParseFrames(id.reply, frames), 0);
    ASSERT_EQ(frames.size(), 1u);
    // The text starts at data byte 6: the service code and the communication code take two bytes,
    // and the identification reply opens with four length bytes. Seven characters follow.
    EXPECT_EQ(std::string(frames[0].data.begin() + 6, frames[0].data.begin() + 13), "SIM380D");
    EXPECT_EQ(c.Answer(svc::RawData, Long(5, 0x1F, 0x5B, Hex("6E")), 10).code, code::ShortBuffer);
    // An empty request is rejected for its form, whereas damaged frame bytes in the table above
    // give a communication code.
    EXPECT_EQ(c.Answer(svc::RawData, {}, 1400).rejection, reject::BadForm);
}
