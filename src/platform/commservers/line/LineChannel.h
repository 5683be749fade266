// A line that carries link frames to a controller and brings its answer back: the UDP socket, the
// serial device (also for USB). The server above it owns framing of messages and the channel lock.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace platform::commservers {

class LineChannel {
public:
    virtual ~LineChannel() = default;

    // 0, or the communication code of the failure.
    virtual int Open() = 0;
    virtual void Close() = 0;
    virtual bool IsOpen() const = 0;
    // Sends the frames and collects the answer: `frames` whole frames on a byte stream, one datagram on
    // UDP. 0 with the answer, 2 when it does not come within timeoutMs, 1 when interrupted, or the
    // channel's failure code (a frame fault on the stream included).
    virtual int Exchange(std::span<const std::uint8_t> request, std::size_t frames, int timeoutMs,
                         std::vector<std::uint8_t>& answer) = 0;
    // Ends a running Exchange with code 1; any thread.
    virtual void Interrupt() = 0;
    virtual std::string DeviceName() const = 0;
};

} // namespace platform::commservers
