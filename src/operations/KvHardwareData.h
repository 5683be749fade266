// What the hardware configuration dialog shows: the modules the controller reports, read once through
// the system-communication face of the services object, and per module ("rack") the texts of its
// fields, its unit table and, for the first module, the additional information.
#pragma once

#include "IKvPlcSysCommunication.h"

#include <cstdint>
#include <string>
#include <vector>

// The bytes that follow a module's descriptor in its I/O map entry, checked against what was received.
struct KvModuleExtraData {
    bool Present = false;  // the module sent extra data
    bool Refused = false;  // they did not fit the bytes received: no names, no texts
    int EntrySize = 0;     // n
    int AdditionalLength = 0; // L
    std::vector<std::string> InputNames, OutputNames; // 16 each when accepted
    std::vector<std::string> Texts;                   // the additional information

    // Parses the received bytes; every field must lie within them, else the whole is refused.
    static KvModuleExtraData Parse(const std::uint8_t* bytes, std::size_t count);
};

// One module's texts for the dialog.
struct KvRackView {
    std::string Address, Identification, IoCount;
    bool Details = false; // false for the variant 0x7F: the fields below stay empty
    std::string InputControl, OutputControl, Attributes, ErrorStack;
    std::vector<std::string> UnitLines;
    bool ShowAdditional = false;
    std::vector<std::string> Additional;
    std::string Refusal; // the line shown when the module's extra data were refused
};

class KvHardwareData {
public:
    enum class ReadResult {
        Read,      // the modules are there
        NotLocked, // the channel was not given within 2000 ms: the dialog keeps its waiting line
        Failed,    // the last call failed (or the object was not made): 5620, the dialog closes
    };

    ReadResult Read(const KvPlcSysFactory& factory);

    int Count() const { return static_cast<int>(descriptors_.size()); }
    const tdd& Descriptor(int module) const { return descriptors_.at(static_cast<std::size_t>(module)); }
    const KvModuleExtraData& Extra(int module) const { return extra_.at(static_cast<std::size_t>(module)); }
    KvRackView View(int module) const;

    // Field texts, shared with the tests.
    static std::string ControlBits(std::uint16_t word);
    static std::string UnitLine(const tdd& descriptor, const KvModuleExtraData& extra, int position);

private:
    std::vector<tdd> descriptors_;
    std::vector<KvModuleExtraData> extra_;
};
