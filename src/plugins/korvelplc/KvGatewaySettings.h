// The gateway's setting in the user hive: the address its socket binds and the peers besides this
// machine's own that it serves. Read afresh each time a gateway starts.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

inline constexpr const char* kKorvelPlcSettingsKey = "Software\\Vask\\Korvel\\1.0\\KorvelPlc";
inline constexpr const char* kDefaultGatewayBindAddress = "127.0.0.1";

struct KvGatewaySettings {
    std::uint32_t bindAddress = 0x7F000001; // host order
    std::vector<std::uint32_t> allowedPeers; // host order; loopback peers are always served
    std::vector<std::string> rejected;       // entries that are no IPv4 address, ignored
};

// A dotted IPv4 address ("192.168.1.20"), blanks around it ignored; false for anything else.
bool ParseGatewayAddress(const std::string& text, std::uint32_t& address);
// BindAddress empty or unreadable: the loopback address. AllowedPeers: addresses separated by ";",
// empty entries skipped.
KvGatewaySettings ParseGatewaySettings(const std::string& bindAddress, const std::string& allowedPeers);
// The values "BindAddress" and "AllowedPeers" under kKorvelPlcSettingsKey of the user hive; a missing
// key or value gives the defaults. Rejected entries are reported on the standard error.
KvGatewaySettings ReadGatewaySettings();
