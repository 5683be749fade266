/*
 * Plays the far end of a line: a thread waits on a UDP socket or a pseudo-terminal, takes request
 * frames from it, has AnswerFor make the answer and writes that back. The callbacks a test sets
 * are shared with that thread under the mutex, and an eventfd wakes it from its endless poll when
 * it must stop. SimLineRig joins such an end to the line server of its kind: it resets the server,
 * starts the end, enters a terminal in the registry where the line needs one, and undoes this in
 * its destructor.
 */
#include "SimLineEnd.h"

#include "platform/commservers/CommServerCodes.h"
#include "automation/KorvelLocalTypeLib.h"
#include "platform/com/ClassObjects.h"
#include "platform/commservers/LinkFrames.h"
#include "platform/commservers/line/LineDevices.h"
#include "platform/commservers/sim/SimServer.h"
#include "platform/win/Registry.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <termios.h>
#include <unistd.h>

namespace platform::commservers {

// The derived destructors have already called Stop, as their threads use derived members; this
// second call then finds nothing to do.
SimLineEnd::~SimLineEnd() { Stop(); }

// The flag is set before the wake-up, so the woken thread sees it, and the descriptor is closed
// only after the join, so the thread never polls a closed one. A repeated call does nothing, since
// wake_ is then -1 and the thread no longer joinable.
void SimLineEnd::Stop()
{
    stop_ = true;
    if (wake_ >= 0) {
        // An eventfd takes writes of eight bytes, hence the 64-bit integer.
        const std::uint64_t one = 1;
        [[maybe_unused]] const auto n = ::write(wake_, &one, sizeof one);
    }
    if (thread_.joinable())
        thread_.join();
    if (wake_ >= 0)
        ::close(wake_);
    wake_ = -1;
}

void SimLineEnd::SetAnswerer(Answerer a)
{
    std::lock_guard l(mutex_);
    answerer_ = std::move(a);
}

void SimLineEnd::SetAnswerFilter(AnswerFilter f)
{
    std::lock_guard l(mutex_);
    filter_ = std::move(f);
}

// Gives an empty answer, which the ends treat as silence, when there is no controller or when it
// returns a code or a rejection.
std::vector<std::uint8_t> SimLineEnd::SimulatorAnswer(std::span<const std::uint8_t> frames)
{
    std::vector<std::uint8_t> out;
    SimServer::Instance().WithController([&](SimController* c) {
        if (!c)
            return;
        SimAnswer a = c->Answer(svc::RawData, frames, link::MaxDatagram);
        if (!a.code && !a.rejection)
            out = std::move(a.reply);
    });
    return out;
}

// Called on the end's thread. A request counts even when it gets no answer, so a test can tell a
// dropped answer from a request that never came.
std::vector<std::uint8_t> SimLineEnd::AnswerFor(std::span<const std::uint8_t> frames)
{
    ++requests_;
    Answerer a;
    AnswerFilter f;
    {
        // The callbacks are copied under the lock and called without it, so one may itself call
        // SetAnswerer or SetAnswerFilter without a deadlock.
        std::lock_guard l(mutex_);
        a = answerer_;
        f = filter_;
    }
    std::vector<std::uint8_t> answer = a ? a(frames) : SimulatorAnswer(frames);
    if (!answer.empty() && f && !f(answer))
        answer.clear();
    return answer;
}

// Binding with port 0 lets the system choose a free port, which getsockname then reads back. The
// port is stored before the thread starts. On a failure socket_ is -1, which Ok reports, and no
// thread runs.
SimUdpEnd::SimUdpEnd()
{
    socket_ = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    wake_ = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (socket_ < 0 || wake_ < 0 || bind(socket_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 ||
        getsockname(socket_, reinterpret_cast<sockaddr*>(&a), &len) != 0) {
        if (socket_ >= 0)
            ::close(socket_);
        socket_ = -1;
        return;
    }
    port_ = ntohs(a.sin_port);
    thread_ = std::thread([this] { Run(); });
}

SimUdpEnd::~SimUdpEnd()
{
    // The thread must have ended before its socket is closed.
    Stop();
    if (socket_ >= 0)
        ::close(socket_);
}

std::string SimUdpEnd::Address() const { return "127.0.0.1:" + std::to_string(port_); }

void SimUdpEnd::SetBeforeAnswer(std::function<void(const sockaddr_in&, std::uint16_t)> f)
{
    std::lock_guard l(mutex_);
    before_ = std::move(f);
}

void SimUdpEnd::Run()
{
    std::uint8_t buffer[link::MaxDatagram];
    while (!stop_) {
        pollfd fds[2] = {{socket_, POLLIN, 0}, {wake_, POLLIN, 0}};
        // A wake-up or an interrupted poll goes back to the loop's condition, where stop_ is
        // checked.
        if (poll(fds, 2, -1) <= 0 || (fds[1].revents & POLLIN))
            continue;
        sockaddr_in from{};
        socklen_t len = sizeof from;
        const ssize_t n = recvfrom(socket_, buffer, sizeof buffer, 0, reinterpret_cast<sockaddr*>(&from), &len);
        std::uint16_t id = 0;
        std::uint8_t kind = 0;
        std::span<const std::uint8_t> frames;
        // The length is tested first, since a failed receive gives -1, which would become a huge
        // size in the cast.
        if (n <= 0 || !link::ReadDatagram(std::span<const std::uint8_t>(buffer, static_cast<std::size_t>(n)), id,
                                          kind, frames))
            continue;
        const std::vector<std::uint8_t> answer = AnswerFor(frames);
        if (answer.empty())
            continue;
        std::function<void(const sockaddr_in&, std::uint16_t)> before;
        {
            std::lock_guard l(mutex_);
            before = before_;
        }
        // Runs after the answer is made and before it is sent, without the lock, so what it sends
        // to the requester goes out ahead of the real answer.
        if (before)
            before(from, id);
        std::vector<std::uint8_t> datagram;
        // The answer carries the id of its request.
        link::AppendDatagram(datagram, id, true, answer);
        sendto(socket_, datagram.data(), datagram.size(), 0, reinterpret_cast<sockaddr*>(&from), len);
    }
}

SimPtyEnd::SimPtyEnd()
{
    master_ = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    // The slave side can be opened only after the master has been granted and unlocked.
    if (master_ < 0 || grantpt(master_) != 0 || unlockpt(master_) != 0) {
        if (master_ >= 0)
            ::close(master_);
        master_ = -1;
        return;
    }
    char name[128] = {};
    if (ptsname_r(master_, name, sizeof name) != 0) {
        ::close(master_);
        master_ = -1;
        return;
    }
    slavePath_ = name;
    slave_ = ::open(name, O_RDWR | O_NOCTTY | O_CLOEXEC);
    termios t{};
    if (slave_ >= 0 && tcgetattr(slave_, &t) == 0) {
        // Raw mode stops the terminal from echoing, translating or holding back bytes until a line
        // end, which would spoil binary frames.
        cfmakeraw(&t);
        tcsetattr(slave_, TCSANOW, &t);
    }
    wake_ = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    thread_ = std::thread([this] { Run(); });
}

SimPtyEnd::~SimPtyEnd()
{
    Stop();
    if (slave_ >= 0)
        ::close(slave_);
    if (master_ >= 0)
        ::close(master_);
}

// A terminal gives a stream without message borders, so bytes gather in input until a frame is
// whole. A frame of 20 bytes that comes as 12 and then 8 is answered after the second read; two
// frames in one read are answered one after the other.
void SimPtyEnd::Run()
{
    std::vector<std::uint8_t> input;
    std::uint8_t buffer[512];
    while (!stop_) {
        pollfd fds[2] = {{master_, POLLIN, 0}, {wake_, POLLIN, 0}};
        if (poll(fds, 2, -1) <= 0 || (fds[1].revents & POLLIN))
            continue;
        const ssize_t n = ::read(master_, buffer, sizeof buffer);
        if (n <= 0)
            continue;
        input.insert(input.end(), buffer, buffer + n);
        // Each whole frame is answered in turn; a line that makes no frame is thrown away, as a
        // controller waits for the next start delimiter.
        for (;;) {
            std::size_t size = 0;
            if (link::ScanFrame(input, size, false) != code::Ok) {
                input.clear();
                break;
            }
            // More bytes are needed; those already read stay in input for the next round.
            if (size == 0 || size > input.size())
                break;
            const std::vector<std::uint8_t> frame(input.begin(), input.begin() + static_cast<std::ptrdiff_t>(size));
            input.erase(input.begin(), input.begin() + static_cast<std::ptrdiff_t>(size));
            const std::vector<std::uint8_t> answer = AnswerFor(frame);
            std::size_t done = 0;
            // A write may take only part of the answer, so the rest is offered again; on an error
            // the rest is dropped.
            while (done < answer.size()) {
                const ssize_t w = ::write(master_, answer.data() + done, answer.size() - done);
                if (w <= 0)
                    break;
                done += static_cast<std::size_t>(w);
            }
        }
    }
}

LONG SetUserLineDevice(const std::string& name, const std::string& device)
{
    HKEY key = nullptr;
    LONG rc = RegCreateKeyEx(HKEY_CURRENT_USER, kLineDevicesKey, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr);
    if (rc != ERROR_SUCCESS)
        return rc;
    // The size of a REG_SZ value includes its closing zero: "/dev/pts/3" is stored as 11 bytes.
    rc = RegSetValueEx(key, name.c_str(), 0, REG_SZ, reinterpret_cast<const BYTE*>(device.c_str()),
                       static_cast<DWORD>(device.size() + 1));
    RegCloseKey(key);
    return rc;
}

// Removes the whole key, so devices set outside a rig go as well.
void ClearUserLineDevices() { RegDeleteTree(HKEY_CURRENT_USER, kLineDevicesKey); }

// Ethernet needs no registry entry, because Configure hands the address to the client. Serial
// ports count from 0 in the settings but from 1 in the names, so kSerialPort 1 is entered as
// "COM2".
SimLineRig::SimLineRig(LineKind kind) : kind_(kind)
{
    LineServer::Instance(kind).Reset();
    if (kind == LineKind::Ethernet) {
        udp_ = std::make_unique<SimUdpEnd>();
        return;
    }
    pty_ = std::make_unique<SimPtyEnd>();
    EXPECT_EQ(SetUserLineDevice(kind == LineKind::Serial ? "COM" + std::to_string(kSerialPort + 1) : "USB",
                                pty_->DevicePath()),
              ERROR_SUCCESS);
}

SimLineRig::~SimLineRig()
{
    // The server is reset while the end still exists, and the end goes afterwards.
    LineServer::Instance(kind_).Reset();
    pty_.reset();
    udp_.reset();
    ClearUserLineDevices();
}

// The constructor makes exactly one of the two ends, so without a UDP end there is a terminal.
SimLineEnd& SimLineRig::End() const
{
    if (udp_)
        return *udp_;
    return *pty_;
}

std::string SimLineRig::Device() const { return udp_ ? udp_->Address() : pty_->DevicePath(); }

// A client without the settings interface of this line kind gives back the failure of its
// QueryInterface. The rs485 flag matters only for the serial line.
HRESULT SimLineRig::Configure(IUnknown* client, int timeoutMs, bool rs485) const
{
    switch (kind_) {
    case LineKind::Ethernet: {
        ComPtr<IEthernetSettings3> settings;
        HRESULT hr = client->QueryInterface(IidOf<IEthernetSettings3>(), settings.GetVoidAddressOf());
        return FAILED(hr) ? hr : settings->SetSettings(udp_->Address().c_str(), timeoutMs, 0);
    }
    case LineKind::Serial: {
        ComPtr<ISerialLineSettings> settings;
        HRESULT hr = client->QueryInterface(IidOf<ISerialLineSettings>(), settings.GetVoidAddressOf());
        return FAILED(hr) ? hr : settings->SetSettings(kSerialPort, 12, 1, rs485 ? 1 : 0, timeoutMs, 0);
    }
    case LineKind::Usb: {
        ComPtr<IUsbSettings> settings;
        HRESULT hr = client->QueryInterface(IidOf<IUsbSettings>(), settings.GetVoidAddressOf());
        return FAILED(hr) ? hr : settings->SetSettings(0, 1, timeoutMs);
    }
    }
    return E_INVALIDARG;
}

} // namespace platform::commservers
