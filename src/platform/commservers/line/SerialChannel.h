// The serial channel over termios: raw 8 data bits, even parity when asked, one stop bit, the speeds of
// the speed list. Also carries the USB channel (a CDC ACM serial device) with the USB codes, and the
// modem's AT commands before the line carries frames.
#pragma once

#include "LineChannel.h"

#include <chrono>

namespace platform::commservers {

struct SerialLineConfig {
    std::string device;   // a character device under /dev
    int speedIndex = 9;   // 0 = 110 ... 12 = 115200 bps
    bool parity = true;   // even parity
    bool rs485 = true;    // asked of the driver where it has the mode; a plain port ignores it
    bool dtr = false;
};

// The communication codes of the channel's failures; the USB channel has its own.
struct SerialLineCodes {
    int open = 28;     // cannot open the device
    int write = 22;
    int read = 61;     // the line went away
    int line = 8;      // the device refuses the line settings
};
inline constexpr SerialLineCodes kUsbLineCodes{65, 66, 66, 69};

// The rate of a speed index, 0 for an index outside the list.
int SerialSpeed(int speedIndex);

class SerialChannel final : public LineChannel {
public:
    SerialChannel(SerialLineConfig config, SerialLineCodes codes = {});
    ~SerialChannel() override;

    int Open() override;
    void Close() override;
    bool IsOpen() const override { return fd_ >= 0; }
    int Exchange(std::span<const std::uint8_t> request, std::size_t frames, int timeoutMs,
                 std::vector<std::uint8_t>& answer) override;
    void Interrupt() override;
    std::string DeviceName() const override { return config_.device; }

    const SerialLineConfig& Config() const { return config_; }

    // The modem's text dialogue. ReadLine gives the next non-empty line (CR or LF ended), 2 on time-out.
    int WriteText(const std::string& text, int timeoutMs);
    int ReadLine(std::string& line, int timeoutMs);
    void DiscardInput();
    void SetDtr(bool on);

private:
    int WriteAll(std::span<const std::uint8_t> bytes, int timeoutMs);
    // Waits for input until the deadline: 0 readable, 1 interrupted, 2 time-out.
    int WaitReadable(std::chrono::steady_clock::time_point deadline);
    void DrainUntilIdle(std::chrono::steady_clock::time_point deadline);

    SerialLineConfig config_;
    SerialLineCodes codes_;
    int fd_ = -1;
    int wake_ = -1;
    std::string pendingText_;
};

} // namespace platform::commservers
