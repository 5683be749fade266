/*
 * Runs the controller lines of three channel kinds, with one shared server per kind for several
 * registered clients. A message goes from Communicate or Communicate2 through TakeChannel, which
 * lets one client at a time send, to RunMessage, which frames the request, exchanges it over line_
 * and unpacks the answer. io_ is held while the line is used or replaced, mutex_ only while fields
 * are read or changed; where both are needed, io_ comes first. mutex_ stays free during an
 * exchange, so that Cancel can reach it. Control over the settings is a lock of its own, separate
 * from the channel.
 */
#include "LineServer.h"

#include "CommServerCodes.h"
#include "CommServerInterfaces.h"
#include "LineDevices.h"
#include "LinkFrames.h"
#include "SerialChannel.h"
#include "UdpChannel.h"

#include <algorithm>
#include <chrono>

namespace platform::commservers {

namespace {

constexpr int kMaxBatch = 5;
constexpr int kMaxBatchSend = 1400;

// Takes the system clock in steps of 100 ns since 1970 and adds the distance from 1601, where
// FILETIME begins to count.
FILETIME FileTimeNow()
{
    using namespace std::chrono;
    const auto since1970 = duration_cast<nanoseconds>(system_clock::now().time_since_epoch()).count() / 100;
    const std::uint64_t t = static_cast<std::uint64_t>(since1970) + 116444736000000000ULL;
    return FILETIME{static_cast<DWORD>(t), static_cast<DWORD>(t >> 32)};
}

HRESULT Result(int c) { return c == code::Ok ? S_OK : CommServerError(c); }

} // namespace

LineServer::LineServer(LineKind kind) : kind_(kind) { Reset(); }

LineServer::~LineServer() { CloseLine(); }

// The three servers are built together on the first call and live until the program ends, so all
// clients of a kind share one line and its settings.
LineServer& LineServer::Instance(LineKind kind)
{
    static LineServer serial(LineKind::Serial), usb(LineKind::Usb), ethernet(LineKind::Ethernet);
    return kind == LineKind::Serial ? serial : kind == LineKind::Usb ? usb : ethernet;
}

// Also gives the constructor its first values. Clients stay registered but lose channel and
// control. CloseLine locks mutex_ itself, so it has to run before the lock taken here.
void LineServer::Reset()
{
    std::lock_guard io(io_);
    CloseLine();
    std::lock_guard l(mutex_);
    channelOwner_ = controlHolder_ = onLine_ = 0;
    connected_ = offHook_ = false;
    timeoutMs_ = kind_ == LineKind::Ethernet ? 1000 : 500;
    masterAdr_ = 0;
    maxRepeat_ = 3;
    messages_ = errors_ = 0;
    start_ = FileTimeNow();
    serial_ = {};
    usbStation_ = 0;
    usbMode_ = 1;
    ipAddress_ = "192.168.1.10";
    tunnel_ = 0;
    modem_ = {};
    changed_.notify_all();
}

LineClientId LineServer::AddClient()
{
    std::lock_guard l(mutex_);
    const LineClientId id = nextClient_++;
    clients_[id] = Client{};
    return id;
}

// Channel and control are freed too, as otherwise they would stay with an id that no longer exists
// and keep the others out.
void LineServer::RemoveClient(LineClientId client)
{
    std::lock_guard l(mutex_);
    clients_.erase(client);
    if (channelOwner_ == client)
        channelOwner_ = 0;
    if (controlHolder_ == client)
        controlHolder_ = 0;
    changed_.notify_all();
}

// Makes the client owner of the channel, waiting until it is free. The caller holds mutex_ through
// l, which the wait releases meanwhile. A negative timeout waits without limit; 0 gives up at once
// if the channel is taken. temporary is true only if this call took the channel, so that
// GiveBackTemporary leaves an earlier LockChannel in force.
HRESULT LineServer::TakeChannel(std::unique_lock<std::mutex>& l, LineClientId client, int timeoutMs,
                                bool& temporary)
{
    temporary = false;
    if (channelOwner_ == client)
        return S_OK;
    Client& c = clients_[client];
    c.waiting = true;
    c.cancelRequested = false;
    // A fixed deadline keeps the whole wait within the timeout, however often changed_ wakes the
    // loop.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(std::max(timeoutMs, 0));
    HRESULT hr = S_OK;
    while (channelOwner_ != 0) {
        // The entry is looked up again after each wait, because RemoveClient may have erased the
        // one c refers to.
        if (clients_[client].cancelRequested) {
            hr = CommServerError(code::Cancelled);
            break;
        }
        if (timeoutMs < 0) {
            changed_.wait(l);
        } else if (changed_.wait_until(l, deadline) == std::cv_status::timeout && channelOwner_ != 0) {
            // Reached only if the channel is still taken at the deadline. A cancel that arrives
            // together with the timeout is reported as Cancelled.
            hr = CommServerError(clients_[client].cancelRequested ? code::Cancelled : code::Timeout);
            break;
        }
    }
    clients_[client].waiting = false;
    clients_[client].cancelRequested = false;
    if (FAILED(hr))
        return hr;
    channelOwner_ = client;
    temporary = true;
    return S_OK;
}

// The caller holds mutex_. The owner is compared again because Reset or an unlock may have freed
// the channel during the message, and another client may have it now.
void LineServer::GiveBackTemporary(bool temporary, LineClientId client)
{
    if (temporary && channelOwner_ == client) {
        channelOwner_ = 0;
        changed_.notify_all();
    }
}

// Locks are not counted: one unlock frees the channel however often the client locked it.
// Unlocking a channel that the client does not own changes nothing and gives S_OK.
HRESULT LineServer::LockChannel(LineClientId client, bool lock, int timeoutMs)
{
    std::unique_lock l(mutex_);
    if (!lock) {
        if (channelOwner_ == client) {
            channelOwner_ = 0;
            changed_.notify_all();
        }
        return S_OK;
    }
    bool temporary = false;
    return TakeChannel(l, client, timeoutMs, temporary);
}

// Stops the client's message on the line or its wait for the channel; S_FALSE means neither was
// found. Holding mutex_ keeps line_ alive during Interrupt, since CloseLine and OpenLine swap the
// pointer under it.
HRESULT LineServer::Cancel(LineClientId client)
{
    std::lock_guard l(mutex_);
    auto it = clients_.find(client);
    if (it == clients_.end())
        return S_FALSE;
    if (onLine_ == client && line_) {
        line_->Interrupt();
        return S_OK;
    }
    if (!it->second.waiting)
        return S_FALSE;
    it->second.cancelRequested = true;
    changed_.notify_all();
    return S_OK;
}

void LineServer::Count(bool ok)
{
    ++messages_;
    if (!ok)
        ++errors_;
}

// Carries out one message and returns a communication code. The caller holds io_, so line_ is not
// replaced meanwhile. reply is to be used only if the code is Ok.
int LineServer::RunMessage(BYTE address, BYTE service, std::span<const BYTE> request, std::size_t capacity,
                           bool inBatch, std::vector<BYTE>& reply)
{
    reply.clear();
    if (!line_ || !line_->IsOpen())
        return code::NotConnected;
    BYTE master = 0;
    int timeout = 0;
    {
        // Both values are copied so that mutex_ is free during the exchange; a change applies from
        // the next message on.
        std::lock_guard l(mutex_);
        master = masterAdr_;
        timeout = timeoutMs_;
    }
    std::vector<BYTE> answer;
    if (service == svc::RawData) {
        // The frames go as they are; one answer frame is awaited for each frame to the controller.
        std::vector<link::Frame> frames;
        if (const int c = link::ParseFrames(request, frames); c != code::Ok)
            return c;
        if (frames.empty())
            return code::WrongParameters;
        // Two frames for this address and one for another make the line wait for two answers. With
        // none for this address it still waits for one.
        const auto toController = static_cast<std::size_t>(
            std::count_if(frames.begin(), frames.end(), [&](const link::Frame& f) { return f.da == address; }));
        if (const int c = line_->Exchange(request, std::max<std::size_t>(toController, 1), timeout, answer); c)
            return c;
        // The answer is parsed only to check it. The caller gets it with its framing, so capacity
        // must cover delimiters and checksums too.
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
    if (const int c = link::ReadMessageAnswer(answer, master, address, service, reply); c != code::Ok)
        return c;
    // A refusal of a service without a reply is its one rejection byte; in a batch it is a failure.
    if (inBatch && ServiceWithoutReply(service) && reply.size() == 1)
        return code::WrongParameters;
    if (reply.size() > capacity)
        return code::ShortBuffer;
    return code::Ok;
}

// *recLen is written only on success and otherwise keeps the buffer size. Invalid arguments stay
// out of the statistics, but a missing connection or a channel that could not be taken counts as
// an error.
HRESULT LineServer::Communicate(LineClientId client, BYTE address, BYTE service, int sendLen, const BYTE* send,
                                int* recLen, BYTE* rec, int waitTimeoutMs)
{
    if (!recLen || sendLen < 0 || *recLen < 0 || (sendLen > 0 && !send) || (*recLen > 0 && !rec))
        return E_INVALIDARG;
    bool temporary = false;
    {
        std::unique_lock l(mutex_);
        if (!connected_) {
            Count(false);
            return CommServerError(code::NotConnected);
        }
        // A wait time of 0 or less means the line timeout here, not the endless wait that
        // LockChannel allows.
        if (HRESULT hr = TakeChannel(l, client, waitTimeoutMs > 0 ? waitTimeoutMs : timeoutMs_, temporary);
            FAILED(hr)) {
            Count(false);
            return hr;
        }
    }
    std::vector<BYTE> reply;
    int c = 0;
    {
        // mutex_ has been released before this. Waiting for io_ with mutex_ held could deadlock
        // with functions that lock them in the usual order.
        std::lock_guard io(io_);
        {
            std::lock_guard l(mutex_);
            onLine_ = client;
        }
        c = RunMessage(address, service, std::span<const BYTE>(send, static_cast<std::size_t>(sendLen)),
                       static_cast<std::size_t>(*recLen), false, reply);
        // onLine_ is cleared before io_ is released, so that a late Cancel cannot interrupt the
        // next client's message.
        std::lock_guard l(mutex_);
        onLine_ = 0;
    }
    if (c == code::Ok) {
        std::copy(reply.begin(), reply.end(), rec);
        *recLen = static_cast<int>(reply.size());
    }
    std::lock_guard l(mutex_);
    GiveBackTemporary(temporary, client);
    Count(c == code::Ok);
    return Result(c);
}

// Runs a batch under one hold of the channel. S_OK says only that the batch was run; whether each
// message succeeded stands in results.
HRESULT LineServer::Communicate2(LineClientId client, BYTE address, int count, const int* services,
                                 const int* sendLens, int sendTotal, const BYTE* send, int* recLens,
                                 HRESULT* results, int* recTotal, BYTE* rec, int waitTimeoutMs)
{
    if (count < 1 || count > kMaxBatch || !services || !sendLens || !recLens || !results || !recTotal ||
        sendTotal < 0 || sendTotal > kMaxBatchSend || (sendTotal > 0 && !send) || *recTotal < 0 ||
        (*recTotal > 0 && !rec))
        return E_INVALIDARG;
    int sendSum = 0, recSum = 0;
    for (int i = 0; i < count; ++i) {
        if (sendLens[i] < 0 || recLens[i] < 0 || services[i] < 0 || services[i] > 0xFF)
            return E_INVALIDARG;
        sendSum += sendLens[i];
        recSum += recLens[i];
    }
    // The requests must fill send exactly, while rec may be larger than needed: slots of 10, 20
    // and 30 bytes ask for at least 60.
    if (sendSum != sendTotal || recSum > *recTotal)
        return E_INVALIDARG;
    bool temporary = false;
    {
        std::unique_lock l(mutex_);
        if (!connected_)
            return CommServerError(code::NotConnected);
        if (HRESULT hr = TakeChannel(l, client, waitTimeoutMs > 0 ? waitTimeoutMs : timeoutMs_, temporary);
            FAILED(hr))
            return hr;
    }
    std::fill_n(rec, recSum, BYTE{0});
    int sendPos = 0, recPos = 0;
    bool failed = false;
    for (int i = 0; i < count; ++i) {
        // Kept because recLens[i] becomes the reply length. Replies are not packed: with slots of
        // 10 and 20 bytes the second starts at offset 10 even if the first has only 4 bytes.
        const int slot = recLens[i];
        if (failed) {
            results[i] = CommServerError(code::PreviousMessageFailed);
            recLens[i] = 0;
        } else {
            std::vector<BYTE> reply;
            int c = 0;
            {
                // io_ is taken anew for each message, so a settings change or a modem call can
                // come between two of them.
                std::lock_guard io(io_);
                {
                    std::lock_guard l(mutex_);
                    onLine_ = client;
                }
                c = RunMessage(address, static_cast<BYTE>(services[i]),
                               std::span<const BYTE>(send + sendPos, static_cast<std::size_t>(sendLens[i])),
                               static_cast<std::size_t>(slot), true, reply);
                std::lock_guard l(mutex_);
                onLine_ = 0;
                Count(c == code::Ok);
            }
            results[i] = Result(c);
            if (c == code::Ok) {
                std::copy(reply.begin(), reply.end(), rec + recPos);
                recLens[i] = static_cast<int>(reply.size());
            } else {
                recLens[i] = 0;
                failed = true;
            }
        }
        sendPos += sendLens[i];
        recPos += slot;
    }
    *recTotal = recSum;
    std::lock_guard l(mutex_);
    GiveBackTemporary(temporary, client);
    return S_OK;
}

// The caller holds mutex_. While nobody holds control, every client passes; taking it only serves
// to keep the others out.
HRESULT LineServer::ControlGuard(LineClientId client) const
{
    return controlHolder_ != 0 && controlHolder_ != client ? CommServerError(code::AccessDenied) : S_OK;
}

HRESULT LineServer::LockControl(LineClientId client, bool lock)
{
    std::lock_guard l(mutex_);
    if (!lock) {
        if (controlHolder_ == client)
            controlHolder_ = 0;
        return S_OK;
    }
    if (controlHolder_ != 0 && controlHolder_ != client)
        return CommServerError(code::SimultaneousAccess);
    controlHolder_ = client;
    return S_OK;
}

HRESULT LineServer::CommitControl(LineClientId client, LineClientId target)
{
    std::lock_guard l(mutex_);
    if (!clients_.count(target))
        return E_INVALIDARG;
    if (controlHolder_ != 0 && controlHolder_ != client)
        return CommServerError(code::OwnerInconsistency);
    controlHolder_ = target;
    return S_OK;
}

// Opens a channel from the current settings and puts it into line_. The caller holds io_ but not
// mutex_, which is left free during Open. If opening fails, line_ stays as it was.
int LineServer::OpenLine()
{
    std::unique_ptr<LineChannel> line;
    int failure = code::Ok;
    {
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
    std::unique_ptr<LineChannel> old;
    {
        std::lock_guard l(mutex_);
        old = std::exchange(line_, std::move(line));
    }
    return code::Ok;
}

// Call without mutex_ held. The channel is destroyed after the lock is released, and connected_ is
// left as it is.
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

// Control is checked in a scope of its own, because mutex_ must not be held while waiting for io_,
// which a running message may keep for a while.
HRESULT LineServer::SetConnected(LineClientId client, bool connect)
{
    {
        std::lock_guard l(mutex_);
        if (HRESULT hr = ControlGuard(client); FAILED(hr))
            return hr;
    }
    std::lock_guard io(io_);
    // On connect an open line is kept, since SetModemState may have opened it and dialled already.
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
    return timeoutMs_;
}

// Values below 1 are raised to 1 here, while the settings functions refuse them.
HRESULT LineServer::SetTimeOut(LineClientId client, int ms)
{
    std::lock_guard l(mutex_);
    if (HRESULT hr = ControlGuard(client); FAILED(hr))
        return hr;
    timeoutMs_ = std::max(ms, 1);
    return S_OK;
}

BYTE LineServer::MasterAdr()
{
    std::lock_guard l(mutex_);
    return masterAdr_;
}

HRESULT LineServer::SetMasterAdr(LineClientId client, BYTE adr)
{
    std::lock_guard l(mutex_);
    if (HRESULT hr = ControlGuard(client); FAILED(hr))
        return hr;
    masterAdr_ = adr;
    return S_OK;
}

int LineServer::MaxRepeat()
{
    std::lock_guard l(mutex_);
    return maxRepeat_;
}

HRESULT LineServer::SetMaxRepeat(LineClientId client, int count)
{
    std::lock_guard l(mutex_);
    if (HRESULT hr = ControlGuard(client); FAILED(hr))
        return hr;
    if (count < 0)
        return E_INVALIDARG;
    maxRepeat_ = count;
    return S_OK;
}

void LineServer::GetStatistics(LONG& messages, LONG& errors, FILETIME& start)
{
    std::lock_guard l(mutex_);
    messages = messages_;
    errors = errors_;
    start = start_;
}

std::string LineServer::DeviceName()
{
    std::lock_guard l(mutex_);
    if (line_)
        return line_->DeviceName();
    if (kind_ == LineKind::Ethernet)
        return ipAddress_;
    return kind_ == LineKind::Serial ? SerialDeviceForPort(serial_.port) : UsbSerialDevice();
}

// SetTimeOut changes timeoutMs_ alone, so the timeout in serial_ can be out of date and is
// replaced in the copy.
SerialLineSettings LineServer::SerialSettings()
{
    std::lock_guard l(mutex_);
    SerialLineSettings s = serial_;
    s.timeoutMs = timeoutMs_;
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
        if (HRESULT hr = ControlGuard(client); FAILED(hr))
            return hr;
        // The timeouts are made equal before comparing, so that going from 500 to 800 ms alone
        // does not reopen the line.
        SerialLineSettings line = s;
        line.timeoutMs = serial_.timeoutMs;
        reopen = line_ && !(line == serial_);
        serial_ = s;
        timeoutMs_ = s.timeoutMs;
    }
    // An open line takes new line settings at once.
    if (reopen) {
        CloseLine();
        // If this fails, no line is left although connected_ keeps its value; messages then end
        // with NotConnected until a line is opened again.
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
    timeoutMs = timeoutMs_;
}

// Only mode 1 is accepted. io_ is not needed, as the line is not reopened.
HRESULT LineServer::SetUsbSettings(LineClientId client, int station, int mode, int timeoutMs)
{
    if (station < 0 || station > 255 || mode != 1 || timeoutMs < 1)
        return CommServerError(code::UsbBadParameter);
    std::lock_guard l(mutex_);
    if (HRESULT hr = ControlGuard(client); FAILED(hr))
        return hr;
    usbStation_ = station;
    usbMode_ = mode;
    timeoutMs_ = timeoutMs;
    return S_OK;
}

void LineServer::GetEthernetSettings(std::string& address, int& timeoutMs, int& tunnel)
{
    std::lock_guard l(mutex_);
    address = ipAddress_;
    timeoutMs = timeoutMs_;
    tunnel = tunnel_;
}

// The address is parsed only to check it and is kept as text. Texts are compared too, so another
// spelling of the same address reopens the line.
HRESULT LineServer::SetEthernetSettings(LineClientId client, const std::string& address, int timeoutMs, int tunnel)
{
    std::uint32_t a = 0;
    std::uint16_t p = 0;
    if (!ParseUdpAddress(address, a, p))
        return CommServerError(code::NetBadAddress);
    if (timeoutMs < 1)
        return E_INVALIDARG;
    std::lock_guard io(io_);
    bool reopen = false;
    {
        std::lock_guard l(mutex_);
        if (HRESULT hr = ControlGuard(client); FAILED(hr))
            return hr;
        reopen = line_ && address != ipAddress_;
        ipAddress_ = address;
        timeoutMs_ = timeoutMs;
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

// Works whether or not the server is connected, opening the line if necessary. It waits for io_
// but does not take the channel.
HRESULT LineServer::SetModemState(LineClientId client, bool dial, const std::string& init,
                                  const std::string& number, bool tone)
{
    if (kind_ != LineKind::Serial)
        return E_NOTIMPL;
    if (dial && (!ValidModemNumber(number) || !ValidModemInit(init)))
        return E_INVALIDARG;
    ModemTimings timings;
    {
        std::lock_guard l(mutex_);
        if (HRESULT hr = ControlGuard(client); FAILED(hr))
            return hr;
        timings = modem_;
    }
    std::lock_guard io(io_);
    // Without a line there is nothing to hang up, so none is opened for it.
    if (!dial && !line_) {
        std::lock_guard l(mutex_);
        offHook_ = false;
        return S_OK;
    }
    if (!line_)
        if (const int c = OpenLine(); c != code::Ok)
            return CommServerError(c);
    // The cast holds because OpenLine creates a SerialChannel for the serial kind, and other kinds
    // have returned above.
    auto* serial = static_cast<SerialChannel*>(line_.get());
    {
        std::lock_guard l(mutex_);
        onLine_ = client;
    }
    const int c = dial ? ModemDial(*serial, init, number, tone, timings) : ModemHangUp(*serial, timings);
    std::lock_guard l(mutex_);
    onLine_ = 0;
    if (c == code::Ok)
        offHook_ = dial;
    return Result(c);
}

} // namespace platform::commservers
