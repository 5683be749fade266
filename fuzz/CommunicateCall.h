// One call of IConnectedPlc2::Communicate2 as a client makes it: two messages, their buffers and counts,
// the arguments as the marshalling of the communication servers' library reads them.
#pragma once

#include "automation/KorvelLocalTypeLibImage.h"
#include "platform/com/SlotMarshal.h"

#include <string_view>

namespace korvel_fuzz {

struct CommunicateCall {
    unsigned char flags = 0, address = 1, send[4] = {1, 2, 3, 4}, rec[8] = {};
    int msgCount = 2, sendLens[2] = {2, 2}, sendTotal = 4, recLens[2] = {4, 4}, recTotal = 8, wait = 100;
    HRESULT results[2] = {};
    tagZBSNetMessageType types[2] = {};
    void* pTypes = types;
    void* pSendLens = sendLens;
    void* pSend = send;
    void* pRecLens = recLens;
    void* pResults = results;
    void* pRecTotal = &recTotal;
    void* pRec = rec;
    void* args[12] = {&flags, &address, &msgCount, &pTypes, &pSendLens, &sendTotal, &pSend,
                      &pRecLens, &pResults, &pRecTotal, &pRec, &wait};

    CommunicateCall() = default;
    CommunicateCall(const CommunicateCall&) = delete;
    CommunicateCall& operator=(const CommunicateCall&) = delete;

    // The method's tables, once the library is announced.
    static const platform::typelib::MethodInfo* Method() {
        platform::RegisterInterfaceTables(KorvelLocalTypeLibImage);
        const platform::typelib::InterfaceInfo* itf = platform::marshal::FindInterface(IID_IConnectedPlc2);
        for (int i = 0; itf && i < itf->methodCount; ++i)
            if (itf->methods[i].name && std::string_view(itf->methods[i].name) == "Communicate2")
                return &itf->methods[i];
        return nullptr;
    }
};

} // namespace korvel_fuzz
