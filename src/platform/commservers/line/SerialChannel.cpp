/*
 * Runs a serial device without blocking reads or writes: the waiting is done in poll against a
 * steady-clock deadline. Open configures the device and creates an eventfd, and Interrupt writes
 * to that eventfd to end a wait in WaitReadable. Exchange sends a request and collects a given
 * number of binary frames, while WriteText and ReadLine carry lines of text. Both paths share the
 * descriptor, so each must start without the other's leftovers; DiscardInput clears them.
 */
#include "SerialChannel.h"

#include "platform/commservers/CommServerCodes.h"
#include "platform/commservers/LinkFrames.h"

#include <cerrno>
#include <fcntl.h>
#include <linux/serial.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

namespace platform::commservers {

// Defined in a file of its own, as the kernel header it needs clashes with <termios.h>.
bool SetSerialRateExactly(int fd, int rate);

namespace {

using Clock = std::chrono::steady_clock;

// Indexed by the speed index, in step with kSpeeds: index 7 is 14400 here and B0 there. A rate
// added to one table must be added to the other at the same place.
constexpr int kRates[] = {110, 300, 600, 1200, 2400, 4800, 9600, 14400, 19200, 38400, 56000, 57600, 115200};
// The termios constant of a rate, B0 where termios has none.
constexpr speed_t kSpeeds[] = {B110, B300, B600, B1200, B2400, B4800, B9600, B0, B19200, B38400, B0, B57600, B115200};

// Quiet time after a bad frame before the line counts as empty again.
constexpr int kIdleGapMs = 10;

// Never negative, because poll would take a negative time-out as waiting for ever. Less than a
// full millisecond counts as 0.
int MsLeft(Clock::time_point deadline)
{
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    return left > 0 ? static_cast<int>(left) : 0;
}

} // namespace

int SerialSpeed(int speedIndex)
{
    return speedIndex >= 0 && speedIndex < static_cast<int>(std::size(kRates)) ? kRates[speedIndex] : 0;
}

SerialChannel::SerialChannel(SerialLineConfig config, SerialLineCodes codes)
    : config_(std::move(config)), codes_(codes)
{
}

SerialChannel::~SerialChannel() { Close(); }

int SerialChannel::Open()
{
    // Makes reopening possible and keeps an old descriptor from leaking.
    Close();
    // A device path from the settings is opened only as a character device under /dev, never as a
    // controlling terminal.
    if (config_.device.rfind("/dev/", 0) != 0 || config_.device.find("/../") != std::string::npos)
        return codes_.open;
    // Checked before the device is touched; it also guarantees that speedIndex is a valid index
    // into kSpeeds further down.
    const int rate = SerialSpeed(config_.speedIndex);
    if (!rate)
        return codes_.line;
    // O_NONBLOCK keeps the open from waiting for a carrier and lets WriteAll regain control when
    // the output buffer is full.
    fd_ = ::open(config_.device.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    // An open code of 65 marks the USB set, which has a separate code, 67, for running out of
    // memory or descriptors.
    if (fd_ < 0)
        return errno == ENOMEM || errno == EMFILE || errno == ENFILE ? (codes_.open == 65 ? 67 : codes_.open)
                                                                      : codes_.open;
    // The type is checked on the open descriptor, so it is the device actually in use that is
    // judged.
    struct stat st {};
    if (fstat(fd_, &st) != 0 || !S_ISCHR(st.st_mode)) {
        Close();
        return codes_.open;
    }
    termios t{};
    if (tcgetattr(fd_, &t) != 0) {
        Close();
        return codes_.line;
    }
    // Raw mode sets 8 data bits and clears parity, so the parity bits must be set after it. CLOCAL
    // then ignores the carrier line, without which a port with no modem could appear hung up.
    cfmakeraw(&t);
    t.c_cflag |= CLOCAL | CREAD;
    t.c_cflag &= ~(CSTOPB | PARENB | PARODD);
    if (config_.parity) {
        t.c_cflag |= PARENB;
        t.c_iflag |= INPCK;
    }
    // With both at 0, read returns at once with what is there and leaves the waiting to poll.
    t.c_cc[VMIN] = 0;
    t.c_cc[VTIME] = 0;
    const speed_t speed = kSpeeds[config_.speedIndex];
    // B0 would mean hang up, so it is not set. For 14400 and 56000 the exact rate follows after
    // tcsetattr, which would otherwise overwrite it.
    if (speed != B0)
        cfsetspeed(&t, speed);
    if (tcsetattr(fd_, TCSANOW, &t) != 0 || (speed == B0 && !SetSerialRateExactly(fd_, rate))) {
        Close();
        return codes_.line;
    }
    if (config_.rs485) {
        // Only drivers with the mode take it; a plain port or adapter that switches by itself refuses.
        serial_rs485 r{};
        if (ioctl(fd_, TIOCGRS485, &r) == 0) {
            r.flags |= SER_RS485_ENABLED | SER_RS485_RTS_ON_SEND;
            r.flags &= ~static_cast<unsigned>(SER_RS485_RTS_AFTER_SEND);
            ioctl(fd_, TIOCSRS485, &r);
        }
    }
    SetDtr(config_.dtr);
    wake_ = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (wake_ < 0) {
        Close();
        return codes_.open;
    }
    // Drops what arrived before the line settings were in force.
    tcflush(fd_, TCIOFLUSH);
    pendingText_.clear();
    return code::Ok;
}

void SerialChannel::Close()
{
    if (fd_ >= 0)
        ::close(fd_);
    if (wake_ >= 0)
        ::close(wake_);
    fd_ = wake_ = -1;
}

// The eventfd keeps its count, so a wake-up sent while nobody is waiting is still seen by the next
// WaitReadable, unless Exchange clears it first.
void SerialChannel::Interrupt()
{
    if (wake_ >= 0) {
        const std::uint64_t one = 1;
        [[maybe_unused]] const auto n = ::write(wake_, &one, sizeof one);
    }
}

void SerialChannel::SetDtr(bool on)
{
    if (fd_ < 0)
        return;
    int bits = TIOCM_DTR;
    ioctl(fd_, on ? TIOCMBIS : TIOCMBIC, &bits); // a pseudo-terminal has no modem lines
}

void SerialChannel::DiscardInput()
{
    if (fd_ < 0)
        return;
    // Empties the kernel queue, then whatever is still readable, then the text ReadLine has
    // buffered; a remnant in any of them could pass for a new answer.
    tcflush(fd_, TCIFLUSH);
    std::uint8_t b[256];
    while (::read(fd_, b, sizeof b) > 0) {
    }
    pendingText_.clear();
}

int SerialChannel::WaitReadable(Clock::time_point deadline)
{
    for (;;) {
        const int left = MsLeft(deadline);
        if (left <= 0)
            return code::Timeout;
        pollfd fds[2] = {{fd_, POLLIN, 0}, {wake_, POLLIN, 0}};
        const int ready = poll(fds, 2, left);
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready < 0)
            return codes_.read;
        // Looked at before the input, so an interruption wins when both are ready. Reading the
        // eventfd resets it, and the next wait starts fresh.
        if (fds[1].revents & POLLIN) {
            std::uint64_t v = 0;
            [[maybe_unused]] const auto n = ::read(wake_, &v, sizeof v);
            return code::Cancelled;
        }
        // A hang-up or error also counts as readable: the read that follows then reports it.
        if (fds[0].revents & (POLLIN | POLLHUP | POLLERR))
            return code::Ok;
    }
}

int SerialChannel::WriteAll(std::span<const std::uint8_t> bytes, int timeoutMs)
{
    const auto deadline = Clock::now() + std::chrono::milliseconds(std::max(timeoutMs, 1));
    std::size_t done = 0;
    while (done < bytes.size()) {
        // May take only part of the bytes; done marks where the next write continues. With a full
        // buffer the loop waits for room until the deadline.
        const ssize_t n = ::write(fd_, bytes.data() + done, bytes.size() - done);
        if (n > 0) {
            done += static_cast<std::size_t>(n);
            continue;
        }
        if (n < 0 && errno != EAGAIN && errno != EINTR)
            return codes_.write;
        pollfd p{fd_, POLLOUT, 0};
        if (MsLeft(deadline) <= 0)
            return code::Timeout;
        poll(&p, 1, MsLeft(deadline));
    }
    return code::Ok;
}

// Returns after 10 ms without input, at the deadline, or when the read brings nothing. With 3 ms
// left it waits only those 3.
void SerialChannel::DrainUntilIdle(Clock::time_point deadline)
{
    std::uint8_t b[256];
    for (;;) {
        pollfd p{fd_, POLLIN, 0};
        const int wait = std::min(kIdleGapMs, MsLeft(deadline));
        if (wait <= 0 || poll(&p, 1, wait) <= 0 || ::read(fd_, b, sizeof b) <= 0)
            return;
    }
}

int SerialChannel::Exchange(std::span<const std::uint8_t> request, std::size_t frames, int timeoutMs,
                            std::vector<std::uint8_t>& answer)
{
    answer.clear();
    if (fd_ < 0)
        return code::NotConnected;
    // Bytes left over from an earlier answer would be taken for this one.
    DiscardInput();
    // A wake-up from before this exchange must not cancel it. It is cleared before writing, so one
    // that arrives during the write still counts.
    std::uint64_t v = 0;
    while (::read(wake_, &v, sizeof v) > 0) {
    }
    const auto deadline = Clock::now() + std::chrono::milliseconds(std::max(timeoutMs, 1));
    if (const int c = WriteAll(request, timeoutMs); c != code::Ok)
        return c;
    // complete is the length of the whole frames found so far, and so the offset at which the next
    // scan starts.
    std::size_t complete = 0, count = 0;
    std::uint8_t b[512];
    while (count < frames) {
        if (const int w = WaitReadable(deadline); w != code::Ok)
            return w;
        const ssize_t n = ::read(fd_, b, sizeof b);
        // Zero bytes after poll reported input mean that the line is gone, not that nothing has
        // come yet.
        if (n == 0 || (n < 0 && errno != EAGAIN && errno != EINTR))
            return codes_.read;
        if (n < 0)
            continue;
        answer.insert(answer.end(), b, b + n);
        if (answer.size() > 16 * link::MaxDatagram)
            return code::InputBufferFull;
        for (;;) {
            std::size_t size = 0;
            const int c =
                link::ScanFrame(std::span<const std::uint8_t>(answer).subspan(complete), size, true);
            if (c != code::Ok) {
                // The rest of a bad frame is read away so that the next exchange does not begin in
                // the middle of it.
                DrainUntilIdle(deadline);
                return c;
            }
            // The frame is not all there yet. With 12 bytes held, complete at 6 and a size of 10,
            // the end would be 16, so more must be read.
            if (size == 0 || complete + size > answer.size())
                break;
            complete += size;
            if (++count == frames)
                break;
        }
    }
    // Cuts off bytes received after the last frame asked for.
    answer.resize(complete);
    return code::Ok;
}

int SerialChannel::WriteText(const std::string& text, int timeoutMs)
{
    if (fd_ < 0)
        return code::NotConnected;
    return WriteAll(std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()), timeoutMs);
}

int SerialChannel::ReadLine(std::string& line, int timeoutMs)
{
    line.clear();
    if (fd_ < 0)
        return code::NotConnected;
    const auto deadline = Clock::now() + std::chrono::milliseconds(std::max(timeoutMs, 1));
    for (;;) {
        // Buffered lines are served before any waiting. From "\r\nOK\r\n" the two leading empty
        // lines are skipped, OK is returned, and the last "\n" stays behind to be skipped by the
        // next call.
        const auto end = pendingText_.find_first_of("\r\n");
        if (end != std::string::npos) {
            line = pendingText_.substr(0, end);
            pendingText_.erase(0, end + 1);
            if (!line.empty())
                return code::Ok;
            continue;
        }
        if (pendingText_.size() > 256)
            pendingText_.clear(); // no modem says that much in one line
        if (const int w = WaitReadable(deadline); w != code::Ok)
            return w;
        char b[128];
        const ssize_t n = ::read(fd_, b, sizeof b);
        if (n == 0 || (n < 0 && errno != EAGAIN && errno != EINTR))
            return codes_.read;
        if (n > 0)
            pendingText_.append(b, static_cast<std::size_t>(n));
    }
}

} // namespace platform::commservers
