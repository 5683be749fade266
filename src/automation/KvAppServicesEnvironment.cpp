/*
 * Holds one copy of the registered interfaces; AppServicesPlc asks the registered currentPlc
 * function when set, otherwise GetCommLoopController, and AppServicesPlcMode builds on that same
 * choice.
 */
#include "KvAppServicesEnvironment.h"

#include "plccomm/TPlcClass.h"

namespace {
KvAppServicesEnvironment g_services;
} // namespace

void SetKvAppServicesEnvironment(const KvAppServicesEnvironment& environment) {
    g_services = environment;
}

const KvAppServicesEnvironment& GetKvAppServicesEnvironment() {
    return g_services;
}

TPlcClass* AppServicesPlc() {
    return g_services.currentPlc ? g_services.currentPlc() : GetCommLoopController();
}

int AppServicesPlcMode() {
    const TPlcClass* plc = AppServicesPlc();
    return plc ? plc->GetCurrentSimplifiedMode() : -1;
}
