/*
 * Translates between the controller object's flag words and restart type and the plain values a
 * settings page shows. ReadPlcSettings and WritePlcSettings use the same bit masks, and the two
 * restart functions map the differing numberings. The online-changes request also governs the halt
 * verification and depends on the central unit type and a listening sink.
 */
#include "KvPlcEnvironmentSettings.h"

#include "plccomm/TPlcClass.h"

namespace {

constexpr std::uint32_t kRunClearError = 0x01, kRunBlockOutputs = 0x04;
constexpr std::uint32_t kHaltClearError = 0x01, kHaltClearOutputs = 0x02, kHaltVerify = 0x08;

} // namespace

// Unknown types do not survive a round trip: 5 becomes the item none, which is written back as 2.
int RestartItemOfType(std::int32_t restartType) {
    switch (restartType) {
    case 0:
        return kRestartWarm;
    case 1:
        return kRestartCold;
    default:
        return kRestartNone;
    }
}

std::int32_t RestartTypeOfItem(int item) {
    switch (item) {
    case kRestartCold:
        return 1;
    case kRestartWarm:
        return 0;
    default:
        return 2;
    }
}

KvPlcEnvironmentSettings ReadPlcSettings(const TPlcClass& plc) {
    KvPlcEnvironmentSettings s;
    s.onlineChanges = plc.RequestOnlineChanges;
    s.notRequestRestart = !plc.AskRestart;
    s.restartItem = RestartItemOfType(plc.RestartType);
    s.runClrError = (plc.RunFlags & kRunClearError) != 0;
    s.runBlkOutp = (plc.RunFlags & kRunBlockOutputs) != 0;
    s.verifyHaltEnabled = !plc.RequestOnlineChanges;
    // A pending online-changes request shows the tick whatever the stored bit says.
    s.verifyHalt = plc.RequestOnlineChanges || (plc.HaltFlags & kHaltVerify) != 0;
    s.haltClrError = (plc.HaltFlags & kHaltClearError) != 0;
    s.haltClrOutp = (plc.HaltFlags & kHaltClearOutputs) != 0;
    return s;
}

void WritePlcSettings(const KvPlcEnvironmentSettings& s, TPlcClass& plc) {
    plc.AskRestart = !s.notRequestRestart;
    plc.RestartType = RestartTypeOfItem(s.restartItem);
    // The word is rebuilt from zero; both boxes ticked give 0x05.
    plc.RunFlags = (s.runClrError ? kRunClearError : 0) | (s.runBlkOutp ? kRunBlockOutputs : 0);
    // A disabled box counts with the tick it shows.
    plc.HaltFlags = (s.verifyHalt ? kHaltVerify : 0) | (s.haltClrError ? kHaltClearError : 0) |
                    (s.haltClrOutp ? kHaltClearOutputs : 0);
    // Called last, so whoever is notified finds the restart and flag values already written.
    plc.SetRequestOnlineChanges(s.onlineChanges);
}

bool OnlineChangesAvailable(int cpmType, bool hasSink) {
    return (cpmType == 6 || cpmType == 7) && hasSink;
}

bool CheckOnlineChangesAvailability(TPlcClass& plc, int cpmType, bool hasSink) {
    const bool available = OnlineChangesAvailable(cpmType, hasSink);
    // Availability never turns the request on; it only leaves it as it was.
    if (!available)
        plc.SetRequestOnlineChanges(false);
    return available;
}
