/*
 * Runs controller messages for one line kind, from the client's call to the answer in its buffer.
 * A message first takes the channel lock under mutex_, then goes out under io_ alone, so that
 * Cancel and the getters still work while the line waits. Connecting, changed line settings and
 * the modem replace or use the same line_ and therefore also take io_. The two mutexes are taken
 * in the order io_, mutex_; code that holds mutex_ has to let it go before it asks for io_.
 */
#include "LineServer.h"

#include "platform/commservers/CommServerCodes.h"
#include "automation/KorvelLocalTypeLib.h"
#include "platform/com/ClassObjects.h"
#include "LineDevices.h"
#include "platform/commservers/LinkFrames.h"
#include "SerialChannel.h"
#include "UdpChannel.h"

#include <algorithm>

namespace platform::commservers {

namespace {

HRESULT Result(int c) { return c == code::Ok ? S_OK : CommServerError(c); }

} // namespace

LineServer::LineServer(LineKind kind) : kind_(kind) { Reset(); }

LineServer::~LineServer() { CloseLine(); }

LineServer& LineServer::Instance(LineKind kind)
{
    // All three servers are built on the first call, whichever kind is asked for, and then live
    // until the process ends.
    static LineServer serial(LineKind::Serial), usb(LineKind::Usb), ethernet(LineKind::Ethernet);
    return kind == LineKind::Serial ? serial : kind == LineKind::Usb ? usb : ethernet;
}

void LineServer::Reset()
{
    // Holding io_ lets a running message finish before its line goes away. CloseLine takes mutex_
    // itself and the mutex is not recursive, so mutex_ is locked here only after that call.
    std::lock_guard io(io_);
    CloseLine();
    std::lock_guard l(mutex_);
    channel_.Reset(kind_ == LineKind::Ethernet ? 1000 : 500);
    onLine_ = 0;
    connected_ = offHook_ = false;
    serial_ = {};
    usbStation_ = 0;
    usbMode_ = 1;
    ipAddress_ = "192.168.1.10";
    tunnel_ = 0;
    modem_ = {};
}

LineClientId LineServer::AddClient()
{
    std::lock_guard l(mutex_);
    return channel_.AddClient();
}

void LineServer::RemoveClient(LineClientId client)
{
    std::lock_guard l(mutex_);
    channel_.RemoveClient(client);
}

HRESULT LineServer::LockChannel(LineClientId client, bool lock, int timeoutMs)
{
    std::unique_lock l(mutex_);
    return channel_.LockChannel(l, client, lock, timeoutMs);
}

HRESULT LineServer::Cancel(LineClientId client)
{
    std::lock_guard l(mutex_);
    if (!channel_.HasClient(client))
        return S_FALSE;
    // onLine_ names the client whose message or modem command is using the line, 0 when there is
    // none. That client is stopped through the line itself; for another client the request goes to
    // channel_. Holding mutex_ keeps CloseLine from taking line_ away during Interrupt.
    if (onLine_ == client && line_) {
        line_->Interrupt();
        return S_OK;
    }
    return channel_.Cancel(client);
}

int LineServer::RunMessage(BYTE address, BYTE service, std::span<const BYTE> request, std::size_t capacity,
                           bool inBatch, std::vector<BYTE>& reply)
{
    reply.clear();
    // connected_ can still be true after a reopen for new settings has failed, so the line itself
    // is checked here.
    if (!line_ || !line_->IsOpen())
        return code::NotConnected;
    BYTE master = 0;
    int timeout = 0;
    {
        // The values are copied so that mutex_ is free during the exchange. A change made
        // meanwhile counts from the next message, and the answer is checked against the same
        // master address the request was sent with.
        std::lock_guard l(mutex_);
        master = channel_.MasterAdr();
        timeout = channel_.TimeOut();
    }
    std::vector<BYTE> answer;
    if (service == svc::RawData) {
        // The frames go as they are; one answer frame is awaited for each frame to the controller.
        std::vector<link::Frame> frames;
        if (const int c = link::ParseFrames(request, frames); c != code::Ok)
            return c;
        if (frames.empty())
            return code::WrongParameters;
        const auto toController = static_cast<std::size_t>(
            std::count_if(frames.begin(), frames.end(), [&](const link::Frame& f) { return f.da == address; }));
        // With three frames of which two have da equal to address, two answer frames are awaited.
        // With no such frame the count would be 0, and it is raised to 1.
        if (const int c = line_->Exchange(request, std::max<std::size_t>(toController, 1), timeout, answer); c)
            return c;
        // The answer is parsed just to check it; the caller gets the raw bytes, frames included.
        if (const int c = link::ParseFrames(answer, frames, true); c != code::Ok)
            return c;
        if (answer.size() > capacity)
            return code::ShortBuffer;
        reply = std::move(answer);
        return code::Ok;
    }
    std::vector<BYTE> frame;
    if (!link::AppendMessageFrame(frame, address, master, service, request))
        return code::TooMuchData;
    if (const int c = line_->Exchange(frame, 1, timeout, answer); c != code::Ok)
        return c;
    // Master and address change places against the request, because the answer travels from the
    // controller back to the master.
    if (const int c = link::ReadMessageAnswer(answer, master, address, service, reply); c != code::Ok)
        return c;
    // A refusal of a service without a reply is its one rejection byte; in a batch it is a failure.
    if (inBatch && ServiceWithoutReply(service) && reply.size() == 1)
        return code::WrongParameters;
    // The size is known only once the answer is in, so the controller has already received the
    // request when ShortBuffer is returned.
    if (reply.size() > capacity)
        return code::ShortBuffer;
    return code::Ok;
}

HRESULT LineServer::Communicate(LineClientId client, BYTE address, BYTE service, int sendLen, const BYTE* send,
                                int* recLen, BYTE* rec, int waitTimeoutMs)
{
    if (!ValidMessageArgs(sendLen, send, recLen, rec))
        return E_INVALIDARG;
    bool temporary = false;
    {
        std::unique_lock l(mutex_);
        // A missing connection or channel lock counts as a failed message in the statistics;
        // invalid arguments are turned away earlier and are not counted.
        if (!connected_) {
            channel_.Count(false);
            return CommServerError(code::NotConnected);
        }
        if (HRESULT hr = channel_.TakeForMessage(l, client, waitTimeoutMs, temporary); FAILED(hr)) {
            channel_.Count(false);
            return hr;
        }
    }
    std::vector<BYTE> reply;
    int c = 0;
    {
        // mutex_ was released above, which keeps the lock order. The channel lock taken there
        // still belongs to this client while it waits for io_.
        std::lock_guard io(io_);
        {
            std::lock_guard l(mutex_);
            onLine_ = client;
        }
        c = RunMessage(address, service, std::span<const BYTE>(send, static_cast<std::size_t>(sendLen)),
                       static_cast<std::size_t>(*recLen), false, reply);
        std::lock_guard l(mutex_);
        onLine_ = 0;
    }
    // RunMessage has checked the reply against the incoming *recLen, so the copy fits. On failure
    // rec and *recLen stay as the caller passed them.
    if (c == code::Ok) {
        std::copy(reply.begin(), reply.end(), rec);
        *recLen = static_cast<int>(reply.size());
    }
    std::lock_guard l(mutex_);
    // temporary was set by TakeForMessage and tells whether the channel lock was taken for this
    // message alone. This has to be reached after a failed message too, or that lock would stay
    // held.
    channel_.GiveBackTemporary(temporary, client);
    channel_.Count(c == code::Ok);
    return Result(c);
}

HRESULT LineServer::Communicate2(LineClientId client, BYTE address, int count, const int* services,
                                 const int* sendLens, int sendTotal, const BYTE* send, int* recLens,
                                 HRESULT* results, int* recTotal, BYTE* rec, int waitTimeoutMs)
{
    int recSum = 0;
    if (!ValidBatchArgs(count, services, sendLens, sendTotal, send, recLens, results, recTotal, rec, recSum))
        return E_INVALIDARG;
    bool temporary = false;
    {
        std::unique_lock l(mutex_);
        if (!connected_)
            return CommServerError(code::NotConnected);
        if (HRESULT hr = channel_.TakeForMessage(l, client, waitTimeoutMs, temporary); FAILED(hr))
            return hr;
    }
    // The line is used without mutex_, so Cancel can interrupt it.
    RunBatch(count, services, sendLens, send, recLens, results, recTotal, rec, recSum,
             [&](BYTE service, std::span<const BYTE> request, std::size_t capacity, std::vector<BYTE>& reply) {
                 // io_ is taken for each message, not for the whole batch, so a settings change or
                 // disconnect can come between two messages. The channel lock stays with the
                 // client throughout, and each message is counted by itself.
                 std::lock_guard io(io_);
                 {
                     std::lock_guard l(mutex_);
                     onLine_ = client;
                 }
                 const int c = RunMessage(address, service, request, capacity, true, reply);
                 std::lock_guard l(mutex_);
                 onLine_ = 0;
                 channel_.Count(c == code::Ok);
                 return Result(c);
             });
    std::lock_guard l(mutex_);
    channel_.GiveBackTemporary(temporary, client);
    // Failures of single messages are reported through results; the call as a whole still
    // succeeds.
    return S_OK;
}

HRESULT LineServer::LockControl(LineClientId client, bool lock)
{
    std::lock_guard l(mutex_);
    return channel_.LockControl(client, lock);
}

HRESULT LineServer::CommitControl(LineClientId client, LineClientId target)
{
    std::lock_guard l(mutex_);
    return channel_.CommitControl(client, target);
}

int LineServer::OpenLine()
{
    std::unique_ptr<LineChannel> line;
    int failure = code::Ok;
    {
        // The settings are read under mutex_, but Open below runs without it, so a slow device
        // does not hold up Cancel or the getters.
        std::lock_guard l(mutex_);
        if (kind_ == LineKind::Ethernet) {
            line = std::make_unique<UdpChannel>(ipAddress_);
        } else if (kind_ == LineKind::Serial) {
            SerialLineConfig config{SerialDeviceForPort(serial_.port), serial_.speedIndex, serial_.parity,
                                    serial_.rs485, serial_.dtr};
            if (config.device.empty())
                failure = code::CannotOpenDevice;
            else
                line = std::make_unique<SerialChannel>(std::move(config));
        } else {
            // The USB line has fixed settings: speed index 9, no parity, no RS485, DTR on. The
            // user's serial settings do not affect it.
            SerialLineConfig config{UsbSerialDevice(), 9, false, false, true};
            if (config.device.empty())
                failure = code::UsbNotFound;
            else
                line = std::make_unique<SerialChannel>(std::move(config), kUsbLineCodes);
        }
    }
    if (failure)
        return failure;
    if (const int c = line->Open(); c != code::Ok)
        return c;
    // Declared outside the block so that a replaced channel is destroyed after mutex_ is released.
    // If Open fails, line_ is left untouched.
    std::unique_ptr<LineChannel> old;
    {
        std::lock_guard l(mutex_);
        old = std::exchange(line_, std::move(line));
    }
    return code::Ok;
}

// Locks mutex_ itself, so the caller must not hold it. The channel is destroyed after the lock is
// released, and the off-hook state ends with the line it belonged to.
void LineServer::CloseLine()
{
    std::unique_ptr<LineChannel> old;
    {
        std::lock_guard l(mutex_);
        old = std::move(line_);
        offHook_ = false;
    }
}

bool LineServer::Connected()
{
    std::lock_guard l(mutex_);
    return connected_;
}

HRESULT LineServer::SetConnected(LineClientId client, bool connect)
{
    {
        std::lock_guard l(mutex_);
        if (HRESULT hr = channel_.ControlGuard(client); FAILED(hr))
            return hr;
    }
    // Waits for a running message to end, so a disconnect does not pull the line from under it.
    std::lock_guard io(io_);
    if (!connect) {
        CloseLine();
    } else if (!line_) {
        if (const int c = OpenLine(); c != code::Ok)
            return CommServerError(c);
    }
    std::lock_guard l(mutex_);
    connected_ = connect;
    return S_OK;
}

int LineServer::TimeOut()
{
    std::lock_guard l(mutex_);
    return channel_.TimeOut();
}

HRESULT LineServer::SetTimeOut(LineClientId client, int ms)
{
    std::lock_guard l(mutex_);
    return channel_.SetTimeOut(client, ms);
}

BYTE LineServer::MasterAdr()
{
    std::lock_guard l(mutex_);
    return channel_.MasterAdr();
}

HRESULT LineServer::SetMasterAdr(LineClientId client, BYTE adr)
{
    std::lock_guard l(mutex_);
    return channel_.SetMasterAdr(client, adr);
}

int LineServer::MaxRepeat()
{
    std::lock_guard l(mutex_);
    return channel_.MaxRepeat();
}

HRESULT LineServer::SetMaxRepeat(LineClientId client, int count)
{
    std::lock_guard l(mutex_);
    return channel_.SetMaxRepeat(client, count);
}

void LineServer::GetStatistics(LONG& messages, LONG& errors, FILETIME& start)
{
    std::lock_guard l(mutex_);
    channel_.GetStatistics(messages, errors, start);
}

std::string LineServer::DeviceName()
{
    std::lock_guard l(mutex_);
    // An open line reports its own device. Otherwise the name is worked out from the present
    // settings, as OpenLine would do it.
    if (line_)
        return line_->DeviceName();
    if (kind_ == LineKind::Ethernet)
        return ipAddress_;
    return kind_ == LineKind::Serial ? SerialDeviceForPort(serial_.port) : UsbSerialDevice();
}

SerialLineSettings LineServer::SerialSettings()
{
    std::lock_guard l(mutex_);
    SerialLineSettings s = serial_;
    // SetTimeOut changes the value in channel_ and not the copy in serial_, so the one in use is
    // filled in here.
    s.timeoutMs = channel_.TimeOut();
    return s;
}

HRESULT LineServer::SetSerialSettings(LineClientId client, const SerialLineSettings& s)
{
    if (s.port < 0 || s.port > 7 || !SerialSpeed(s.speedIndex) || s.timeoutMs < 1)
        return E_INVALIDARG;
    std::lock_guard io(io_);
    bool reopen = false;
    {
        std::lock_guard l(mutex_);
        if (HRESULT hr = channel_.ControlGuard(client); FAILED(hr))
            return hr;
        SerialLineSettings line = s;
        // The time-out is levelled out before comparing, since it is read anew for each message
        // and needs no reopening. Going from 500 to 2000 ms on the same port keeps the line open;
        // another port or parity reopens it.
        line.timeoutMs = serial_.timeoutMs;
        reopen = line_ && !(line == serial_);
        serial_ = s;
        channel_.UseTimeOut(s.timeoutMs);
    }
    // An open line takes new line settings at once.
    if (reopen) {
        CloseLine();
        if (const int c = OpenLine(); c != code::Ok)
            return CommServerError(c);
    }
    return S_OK;
}

void LineServer::GetUsbSettings(int& station, int& mode, int& timeoutMs)
{
    std::lock_guard l(mutex_);
    station = usbStation_;
    mode = usbMode_;
    timeoutMs = channel_.TimeOut();
}

HRESULT LineServer::SetUsbSettings(LineClientId client, int station, int mode, int timeoutMs)
{
    // Mode 1 is the one value accepted. Bad values give the USB parameter code here, not
    // E_INVALIDARG as for the serial line.
    if (station < 0 || station > 255 || mode != 1 || timeoutMs < 1)
        return CommServerError(code::UsbBadParameter);
    // io_ is not needed, because none of these values changes the open line; the time-out counts
    // from the next message.
    std::lock_guard l(mutex_);
    if (HRESULT hr = channel_.ControlGuard(client); FAILED(hr))
        return hr;
    usbStation_ = station;
    usbMode_ = mode;
    channel_.UseTimeOut(timeoutMs);
    return S_OK;
}

void LineServer::GetEthernetSettings(std::string& address, int& timeoutMs, int& tunnel)
{
    std::lock_guard l(mutex_);
    address = ipAddress_;
    timeoutMs = channel_.TimeOut();
    tunnel = tunnel_;
}

HRESULT LineServer::SetEthernetSettings(LineClientId client, const std::string& address, int timeoutMs, int tunnel)
{
    std::uint32_t a = 0;
    std::uint16_t p = 0;
    // The parsed numbers are not used further; the text is kept and handed to UdpChannel when the
    // line opens.
    if (!ParseUdpAddress(address, a, p))
        return CommServerError(code::NetBadAddress);
    if (timeoutMs < 1)
        return E_INVALIDARG;
    std::lock_guard io(io_);
    bool reopen = false;
    {
        std::lock_guard l(mutex_);
        if (HRESULT hr = channel_.ControlGuard(client); FAILED(hr))
            return hr;
        // The texts are compared, so another spelling of the same address also reopens the line. A
        // new time-out or tunnel value alone does not.
        reopen = line_ && address != ipAddress_;
        ipAddress_ = address;
        channel_.UseTimeOut(timeoutMs);
        tunnel_ = tunnel ? 1 : 0; // kept and reported; the channel speaks UDP either way
    }
    if (reopen) {
        CloseLine();
        if (const int c = OpenLine(); c != code::Ok)
            return CommServerError(c);
    }
    return S_OK;
}

bool LineServer::OffHook()
{
    std::lock_guard l(mutex_);
    return offHook_;
}

void LineServer::SetModemTimings(const ModemTimings& t)
{
    std::lock_guard l(mutex_);
    modem_ = t;
}

HRESULT LineServer::SetModemState(LineClientId client, bool dial, const std::string& init,
                                  const std::string& number, bool tone)
{
    if (kind_ != LineKind::Serial)
        return E_NOTIMPL;
    // Hanging up uses neither text, so they are checked for dialling only.
    if (dial && (!ValidModemNumber(number) || !ValidModemInit(init)))
        return E_INVALIDARG;
    ModemTimings timings;
    {
        std::lock_guard l(mutex_);
        if (HRESULT hr = channel_.ControlGuard(client); FAILED(hr))
            return hr;
        timings = modem_;
    }
    std::lock_guard io(io_);
    // Without a line there is nothing to hang up, and the call succeeds without opening the
    // device.
    if (!dial && !line_) {
        std::lock_guard l(mutex_);
        offHook_ = false;
        return S_OK;
    }
    if (!line_)
        if (const int c = OpenLine(); c != code::Ok)
            return CommServerError(c);
    // The cast relies on the kind check at the top: for the serial kind OpenLine creates nothing
    // but a SerialChannel.
    auto* serial = static_cast<SerialChannel*>(line_.get());
    {
        std::lock_guard l(mutex_);
        // Marks the client as the line's user, so its Cancel can interrupt dialling or hanging up.
        onLine_ = client;
    }
    const int c = dial ? ModemDial(*serial, init, number, tone, timings) : ModemHangUp(*serial, timings);
    std::lock_guard l(mutex_);
    onLine_ = 0;
    // A failed command leaves the off-hook state as it was. A line opened for dialling stays open
    // in either case, and connected_ is not changed.
    if (c == code::Ok)
        offHook_ = dial;
    return Result(c);
}

} // namespace platform::commservers
