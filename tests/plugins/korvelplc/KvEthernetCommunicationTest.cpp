// The gateway without sockets: request frame checks, the datagram's pad rule, the request flags and
// the answer datagram.
#include "plugins/korvelplc/KvEthernetCommunication.h"

#include "platform/commservers/LinkFrames.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

namespace lf = platform::commservers::link;

namespace {

using Bytes = std::vector<std::uint8_t>;

// 0x05 is the station the gateway serves and 0x1F a requesting one. Tests use 0x22 as a second
// requester, to tell which sender was remembered.
constexpr std::uint8_t kPlc = 0x05, kPc = 0x1F;

// A short frame is six bytes: SD, DA, SA, FC, CHS, ED. The rows rely on this when they change
// offset 4 for the checksum or 5 for the end byte.
Bytes Short(std::uint8_t da, std::uint8_t sa, std::uint8_t fc = 0x49) {
    Bytes b;
    lf::AppendShortFrame(b, da, sa, fc);
    return b;
}

// A long frame is SD, LE, LE repeated, SD repeated, DA, SA, FC, the data, CHS and ED. With the
// default single data byte that makes 10 bytes and an LE of 4, for DA, SA, FC and the byte.
Bytes Long(std::uint8_t da, std::uint8_t sa, Bytes data = {0x0A}) {
    Bytes b;
    lf::AppendLongFrame(b, da, sa, 0x48, data);
    return b;
}

Bytes Cat(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const Bytes& p : parts)
        out.insert(out.end(), p.begin(), p.end());
    return out;
}

// Changes one byte in a copy and leaves the checksum as it was. An offset outside the frame
// throws, so a wrong row fails instead of testing nothing.
Bytes With(Bytes b, std::size_t at, std::uint8_t value) {
    b.at(at) = value;
    return b;
}

// `drop` must not exceed the size, or the unsigned subtraction wraps round.
Bytes Cut(Bytes b, std::size_t drop) {
    b.resize(b.size() - drop);
    return b;
}

// The six header bytes are the id, two zero bytes and the length field, numbers with the high byte
// first. The length field is passed apart from the body so that a test can make the two disagree.
Bytes Datagram(std::uint16_t id, const Bytes& body, std::uint16_t lengthField, bool pad) {
    Bytes d = {static_cast<std::uint8_t>(id >> 8),          static_cast<std::uint8_t>(id),         0, 0,
               static_cast<std::uint8_t>(lengthField >> 8), static_cast<std::uint8_t>(lengthField)};
    d.insert(d.end(), body.begin(), body.end());
    if (pad)
        d.push_back(0);
    return d;
}

class Gateway : public ::testing::Test {
protected:
    void SetUp() override {
        // Without the lock no datagram is taken, and without the controller address the DA check
        // would refuse the frames built for `kPlc`.
        CreateGatewayLock();
        GatewayControllerAddress = kPlc;
    }
    void TearDown() override {
        // The request buffer is shared and not a member of the gateway, so a request left in it
        // could be seen by the next test.
        gateway.ClearPendingRequest();
        DeleteGatewayLock();
        GatewayControllerAddress = 0;
    }
    // The numbers are port 0 and the loopback address in host order. Making the object opens no
    // socket; that is left to Start, which one test here calls, and only to see it refused.
    KvEthernetCommunication gateway{0, 0x7F000001};
};

} // namespace

TEST_F(Gateway, RequestFramesAreCheckedInOrder) {
    struct Row {
        const char* what;
        Bytes frames;
        int status;
    };
    const Bytes good = Long(kPlc, kPc, {0x0A});
    // A status names the first check that fails: 14 the SD, 15 a length, 12 the CHS, 13 the ED, 10
    // the station. The LE of 255 in a nine-byte body must be caught before the checksum is sought,
    // or the read would run past the end. One bad frame refuses the whole body, even after good
    // ones.
    const std::vector<Row> rows = {
        {"short frame", Short(kPlc, kPc), 0},
        {"long frame", good, 0},
        {"several frames", Cat({Short(kPlc, kPc), good, Long(kPlc, 0x22, {0x02, 1, 2, 3})}), 0},
        {"the repeated SD is the controller's to check", With(good, 3, 0x00), 0},
        {"unknown SD", With(Short(kPlc, kPc), 0, 0x11), 14},
        {"acknowledgement in a request", Bytes{0xE5}, 14},
        {"unequal LE", With(good, 2, good[2] + 1), 15},
        {"LE below DA, SA and FC", Bytes{0x68, 2, 2, 0x68, kPlc, kPc, 0x24, 0x16}, 15},
        {"wrong CHS", With(good, good.size() - 2, 0), 12},
        {"wrong ED", With(Short(kPlc, kPc), 5, 0x17), 13},
        {"another station", Short(kPlc + 1, kPc), 10},
        {"short frame cut", Cut(Short(kPlc, kPc), 1), 15},
        {"long frame cut", Cut(good, 1), 15},
        {"long head cut", Bytes{0x68, 4, 4}, 15},
        {"LE past the end", Bytes{0x68, 0xFF, 0xFF, 0x68, kPlc, kPc, 0x48, 0, 0}, 15},
        {"bad second frame", Cat({good, With(Short(kPlc, kPc), 4, 0)}), 12},
        {"zero pad byte taken as a frame", Cat({good, Bytes{0}}), 14},
    };
    for (const Row& r : rows) {
        // Called this way the check only judges: the good rows leave nothing queued either.
        EXPECT_EQ(gateway.CheckRequestFrames(r.frames.data(), r.frames.size(), false), r.status) << r.what;
        EXPECT_FALSE(gateway.IsRequestQueued()) << r.what;
    }
}

TEST_F(Gateway, PadByteIsDroppedOnlyWhenTheLengthFieldHoldsTheBody) {
    const Bytes odd = Long(kPlc, kPc, {0x0A, 0x01}); // 11 bytes
    ASSERT_EQ(odd.size() % 2, 1u);
    struct Row {
        const char* what;
        Bytes datagram;
        std::size_t body;
    };
    // The odd body is 11 bytes, so with header and pad the datagram is 18, of which 12 follow the
    // header. A field of 11 shows that the last byte is padding; 18 or 0 does not, and all 12
    // bytes are kept.
    const std::vector<Row> rows = {
        {"no pad", Datagram(1, odd, static_cast<std::uint16_t>(odd.size()), false), odd.size()},
        {"pad, field = body", Datagram(1, odd, static_cast<std::uint16_t>(odd.size()), true), odd.size()},
        {"pad, field = datagram", Datagram(1, odd, static_cast<std::uint16_t>(odd.size() + 7), true),
         odd.size() + 1},
        {"pad, field 0", Datagram(1, odd, 0, true), odd.size() + 1},
        {"header only", Datagram(1, {}, 0, false), 0},
    };
    for (const Row& r : rows) {
        std::span<const std::uint8_t> body;
        ASSERT_TRUE(KvEthernetCommunication::RequestBody(r.datagram, body)) << r.what;
        EXPECT_EQ(body.size(), r.body) << r.what;
        // The body is a view into the datagram from offset 6, not a copy, so the datagram must
        // outlive it.
        EXPECT_EQ(body.data(), r.datagram.data() + 6) << r.what;
    }
    std::span<const std::uint8_t> body;
    // Five bytes cannot hold the six-byte header, so there is no body at all. A bare header, by
    // contrast, gives an empty body and succeeds.
    EXPECT_FALSE(KvEthernetCommunication::RequestBody(Bytes{0, 1, 0, 0, 0}, body));

    // A pad byte the field does not reveal is read as a frame start.
    EXPECT_EQ(gateway.TakeDatagram(Datagram(7, odd, 0, true), false).status, 14);
    EXPECT_EQ(
        gateway.TakeDatagram(Datagram(7, odd, static_cast<std::uint16_t>(odd.size()), true), false).status,
        0);
}

TEST_F(Gateway, DatagramsAreQueuedReplacedOrDropped) {
    struct Row {
        const char* what;
        Bytes datagram;
        bool truncated;
        int error;
        int status;
    };
    const Bytes frame = Short(kPlc, kPc);
    // The good row comes first so that the failing one after it finds a queued request to drop. In
    // "pad only" one byte follows the header and the field says 0, so the byte is dropped as
    // padding and the empty body gives 15, not the 14 of an unknown SD.
    const std::vector<Row> rows = {
        {"good", Datagram(1, frame, 6, false), false, 0, 0},
        {"cut by the buffer", Datagram(1, frame, 6, false), true, 0, 25},
        {"shorter than its header", Bytes{0, 1, 0, 0}, false, 0, 15},
        {"empty body", Datagram(1, {}, 0, false), false, 0, 15},
        {"pad only", Datagram(1, {}, 0, true), false, 0, 15},
        {"bad frame", Datagram(1, With(frame, 4, 0), 6, false), false, 0, 12},
        {"receive failed", {}, false, ENETDOWN, 52},
    };
    for (const Row& r : rows) {
        const KvEthernetCommunication::Received got = gateway.TakeDatagram(r.datagram, r.truncated, r.error);
        EXPECT_EQ(got.status, r.status) << r.what;
        // `accepted` says that the gateway dealt with the datagram, even if it refused the
        // contents. It is false only in the cases where the datagram is ignored: during a transfer
        // and without the lock.
        EXPECT_TRUE(got.accepted) << r.what;
        EXPECT_EQ(got.queued, r.status == 0) << r.what;
        EXPECT_EQ(gateway.IsRequestQueued(), r.status == 0)
            << r.what << ": a failed datagram drops the queued one";
    }

    // A newer datagram replaces the queued request.
    const Bytes second = Long(kPlc, 0x22, {0x0A});
    ASSERT_TRUE(gateway.TakeDatagram(Datagram(1, frame, 6, false), false).queued);
    ASSERT_TRUE(
        gateway.TakeDatagram(Datagram(2, second, static_cast<std::uint16_t>(second.size()), false), false)
            .queued);
    EXPECT_EQ(gateway.QueuedRequestLength(), second.size());
    // The buffer holds the frames alone, without the datagram header.
    EXPECT_EQ(Bytes(GatewayRequestBuffer, GatewayRequestBuffer + GatewayRequestLength), second);

    // Taken once; while it is in transfer every datagram is dropped.
    EXPECT_TRUE(gateway.TakePendingRequest());
    // Taking moves the request from queued to in transfer, so a second take finds nothing and the
    // same request cannot be sent twice.
    EXPECT_FALSE(gateway.TakePendingRequest());
    EXPECT_TRUE(gateway.IsRequestInTransfer());
    const KvEthernetCommunication::Received dropped =
        gateway.TakeDatagram(Datagram(3, frame, 6, false), false);
    EXPECT_FALSE(dropped.accepted);
    EXPECT_FALSE(dropped.queued);
    EXPECT_EQ(Bytes(GatewayRequestBuffer, GatewayRequestBuffer + GatewayRequestLength), second)
        << "the request in transfer is not overwritten";
    // Clearing also ends the transfer; until then the gateway would go on ignoring datagrams.
    gateway.ClearPendingRequest();
    EXPECT_FALSE(gateway.IsRequestInTransfer());
}

TEST_F(Gateway, LongRequestBodiesKeepTheirWholeLength) {
    // 300 bytes of frames: more than an 8-bit length holds.
    Bytes frames;
    // Each frame is 4 + 3 + 40 + 2 = 49 bytes, so the loop stops after seven at 343. Kept in eight
    // bits that length would become 87.
    while (frames.size() < 300)
        frames = Cat({frames, Long(kPlc, kPc, Bytes(40, 0x11))});
    ASSERT_TRUE(
        gateway.TakeDatagram(Datagram(9, frames, static_cast<std::uint16_t>(frames.size()), false), false)
            .queued);
    EXPECT_EQ(gateway.QueuedRequestLength(), frames.size());
}

TEST_F(Gateway, ReceiveErrorsHaveTheirStatus) {
    // EMSGSIZE shares status 25 with a datagram cut by the buffer, since both mean that the data
    // did not fit.
    for (const auto& [error, status] : std::vector<std::pair<int, int>>{{ENETDOWN, 52},
                                                                        {ENETRESET, 54},
                                                                        {ENOTCONN, 53},
                                                                        {ETIMEDOUT, 2},
                                                                        {EMSGSIZE, 25},
                                                                        {ECONNREFUSED, 255}})
        EXPECT_EQ(KvEthernetCommunication::ReceiveErrorStatus(error), status) << std::strerror(error);
}

TEST_F(Gateway, NothingIsQueuedWithoutTheLock) {
    DeleteGatewayLock();
    const KvEthernetCommunication::Received r =
        gateway.TakeDatagram(Datagram(1, Short(kPlc, kPc), 6, false), false);
    EXPECT_FALSE(r.accepted);
    EXPECT_FALSE(gateway.TakePendingRequest());
    EXPECT_FALSE(gateway.Start());
    // Start records why it failed, and it gives up before a worker thread is made.
    EXPECT_EQ(gateway.Status(), 59);
    EXPECT_FALSE(gateway.HasWorkerThread());
    CreateGatewayLock();
    // A second create does not stack: one delete removes the lock and the next reports that there
    // was none.
    CreateGatewayLock();
    EXPECT_TRUE(DeleteGatewayLock());
    EXPECT_FALSE(DeleteGatewayLock());
    // The lock is put back so that TearDown finds the state SetUp left.
    CreateGatewayLock();
}

TEST_F(Gateway, TransferOutsideAPassReturnsTheRequestToIdle) {
    ASSERT_TRUE(gateway.TakeDatagram(Datagram(1, Short(kPlc, kPc), 6, false), false).queued);
    // The request was queued but never taken by a pass. The transfer must still leave it neither
    // queued nor in transfer, or later datagrams would be ignored.
    gateway.TransferRequest(0);
    EXPECT_FALSE(gateway.IsRequestQueued());
    EXPECT_FALSE(gateway.IsRequestInTransfer());
}

TEST_F(Gateway, AnswerFramesAddressTheLastRequestSender) {
    const Bytes request = Cat({Short(kPlc, kPc), Long(kPlc, 0x22)});
    // The check also remembers the SA of the last frame, here 0x22 and not 0x1F. Answers go to
    // that station.
    ASSERT_EQ(gateway.CheckRequestFrames(request.data(), request.size(), false), 0);

    // A short frame and the acknowledgement: 7 bytes, so a pad byte makes the datagram even.
    const Bytes answer = Cat({Short(0x33, kPlc, 0x0B), Bytes{0xE5}});
    Bytes datagram;
    ASSERT_EQ(gateway.ComposeAnswer(answer, 0xA1B2, datagram), 0);
    ASSERT_EQ(datagram.size(), 14u);
    // The length field of an answer counts everything: 6 for the header, 7 for the frames and 1
    // for the pad make 14.
    EXPECT_EQ(Bytes(datagram.begin(), datagram.begin() + 6), (Bytes{0xA1, 0xB2, 2, 0, 0, 14}));
    // The DA 0x33 is replaced by 0x22 and the checksum made to match. The single-byte
    // acknowledgement has no address and passes unchanged; the pad is left out of the comparison.
    EXPECT_EQ(Bytes(datagram.begin() + 6, datagram.end() - 1), Cat({Short(0x22, kPlc, 0x0B), Bytes{0xE5}}));

    // A long answer: DA and CHS change, nothing else; even, so no pad.
    const Bytes longAnswer = Long(0x00, kPlc, {0x0A, 0x00, 0x12, 0x34, 0x56});
    ASSERT_EQ(longAnswer.size() % 2, 0u);
    ASSERT_EQ(gateway.ComposeAnswer(longAnswer, 7, datagram), 0);
    EXPECT_EQ(datagram.size(), 6 + longAnswer.size());
    EXPECT_EQ(Bytes(datagram.begin() + 6, datagram.end()), Long(0x22, kPlc, {0x0A, 0x00, 0x12, 0x34, 0x56}));

    // An empty answer is a bare header.
    ASSERT_EQ(gateway.ComposeAnswer({}, 7, datagram), 0);
    EXPECT_EQ(datagram, (Bytes{0, 7, 2, 0, 0, 6}));
}

TEST_F(Gateway, BadAnswersAreNotSent) {
    const Bytes good = Long(0x00, kPlc);
    struct Row {
        const char* what;
        Bytes answer;
        int status;
    };
    // An answer is checked for its repeated SD, which in a request is left to the controller. The
    // length rows use 0xE5 because each such byte is a complete frame, so any count is well formed
    // and only the size can fail.
    const std::vector<Row> rows = {
        {"unknown SD", Bytes{0x11, 0, 0, 0, 0, 0x16}, 14},
        {"repeated SD", With(good, 3, 0x69), 14},
        {"unequal LE", With(good, 1, good[1] + 1), 15},
        {"wrong ED", With(good, good.size() - 1, 0), 13},
        {"short frame cut", Cut(Short(0, kPlc), 2), 15},
        {"long frame cut", Cut(good, 1), 15},
        {"too long for one datagram", Bytes(1395, 0xE5), 25},
    };
    Bytes datagram;
    for (const Row& r : rows) {
        EXPECT_EQ(gateway.ComposeAnswer(r.answer, 1, datagram), r.status) << r.what;
        // A refused answer leaves the output empty, so there is no half-built datagram to send.
        EXPECT_TRUE(datagram.empty()) << r.what;
    }
    // 1394 + 6 is exactly the buffer size, and the even length needs no pad. One byte more no
    // longer fits.
    EXPECT_EQ(gateway.ComposeAnswer(Bytes(1394, 0xE5), 1, datagram), 0) << "the largest answer fits";
    EXPECT_EQ(datagram.size(), GatewayBufferSize);
}
