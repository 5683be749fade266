// What the controller handling page shows of the controller object and how it writes it back: the
// restart on RUN and its question, the RUN and HALT flags and the online-changes request. Read and
// Write are the page's ReadPlcSettings and WritePlcSettings without the controls, so the restart dialog
// and the application object change the controller object by the same rule.
#pragma once

#include <cstdint>

class TPlcClass;

// The restart items in the order the page shows them. The controller object numbers its restart
// types 0 warm, 1 cold, 2 none (as the controller and the run-type enumeration do); the items map by
// meaning.
enum KvRestartItem : int { kRestartCold = 0, kRestartWarm = 1, kRestartNone = 2 };

struct KvPlcEnvironmentSettings {
    bool onlineChanges = false;     // OnlineChangesCB
    bool notRequestRestart = false; // NotRequestRestartAfterRunCB
    int restartItem = kRestartCold; // PlcRestartRG
    bool runClrError = false;       // RunClrErrorCB, RunFlags bit 0
    bool runBlkOutp = false;        // RunBlkOutpCB, RunFlags bit 2
    bool verifyHalt = false;        // VerifyHaltCB, HaltFlags bit 3
    bool verifyHaltEnabled = true;  // disabled (and ticked) while online changes are requested
    bool haltClrError = false;      // HaltClrErrorCB, HaltFlags bit 0
    bool haltClrOutp = false;       // HaltClrOutpCB, HaltFlags bit 1

    bool operator==(const KvPlcEnvironmentSettings&) const = default;
};

// The item of a restart type (0 warm, 1 cold, anything else none) and back.
int RestartItemOfType(std::int32_t restartType);
std::int32_t RestartTypeOfItem(int item);

KvPlcEnvironmentSettings ReadPlcSettings(const TPlcClass& plc);
// Only the bits the page knows stay in the flag words; the online-changes request goes through the
// controller object's setter, which notifies the change.
void WritePlcSettings(const KvPlcEnvironmentSettings& settings, TPlcClass& plc);

// Online changes can be had for central units 6 and 7 when an outside component listens for them.
bool OnlineChangesAvailable(int cpmType, bool hasSink);
// The availability check of a project opened or a central unit changed: without availability the
// request is cleared. Returns the availability.
bool CheckOnlineChangesAvailability(TPlcClass& plc, int cpmType, bool hasSink);
