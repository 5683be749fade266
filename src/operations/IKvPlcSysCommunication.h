// The system-communication face of the environment's communication services object, as the hardware
// data read it: the channel lock and the four reads. Until the services object exists, an
// implementation over the controller object stands in (KvControllerSysCommunication); the same
// callers and tests then run through the real object.
#pragma once

#include "plccomm/TQl380l1Maps.h"
#include "platform/com/HResult.h"

#include <cstdint>
#include <functional>
#include <memory>

class TPlcClass;

class IKvPlcSysCommunication {
public:
    virtual ~IKvPlcSysCommunication() = default;
    // lock true: take the channel, waiting up to timeoutMs; false: give it back. S_OK when done.
    virtual HRESULT LockChannel(bool lock, int timeoutMs) = 0;
    virtual HRESULT GetLStat(tlstat& status) = 0;
    virtual HRESULT GetIoMap(tiomap& map) = 0;
    virtual HRESULT GetDeviceDescr(int module, tdd& descriptor) = 0;
    // received: the bytes that came.
    virtual HRESULT GetBlock(std::uint32_t address, int length, std::uint8_t* buffer, int* received) = 0;
};

// Makes the services object for one reading; null when it cannot be made.
using KvPlcSysFactory = std::function<std::unique_ptr<IKvPlcSysCommunication>()>;

// The stand-in over a connected controller object and its own request context.
std::unique_ptr<IKvPlcSysCommunication> MakeControllerSysCommunication(TPlcClass& plc);
