/*
 * Turns the two text values of the gateway's setting into a bind address and a peer list.
 * ReadGatewaySettings fetches the raw strings from the registry and hands them to
 * ParseGatewaySettings, which sends each address through ParseGatewayAddress. Text that does not
 * parse is collected instead of failing the whole setting, so a typing error costs only the entry
 * it stands in.
 */
#include "KvGatewaySettings.h"

#include "platform/win/Registry.h"

#include <arpa/inet.h>
#include <cstdio>

namespace {

std::string Trimmed(const std::string& text) {
    const std::size_t first = text.find_first_not_of(" \t");
    if (first == std::string::npos)
        return {};
    const std::size_t last = text.find_last_not_of(" \t");
    return text.substr(first, last - first + 1);
}

} // namespace

bool ParseGatewayAddress(const std::string& text, std::uint32_t& address) {
    in_addr parsed{};
    // inet_pton returns 1 only for a complete address. On failure the caller's variable is left
    // untouched.
    if (inet_pton(AF_INET, Trimmed(text).c_str(), &parsed) != 1)
        return false;
    address = ntohl(parsed.s_addr);
    return true;
}

KvGatewaySettings ParseGatewaySettings(const std::string& bindAddress, const std::string& allowedPeers) {
    KvGatewaySettings settings;
    // A blank value is not an error: the struct's own default stays and nothing is rejected.
    if (!Trimmed(bindAddress).empty() && !ParseGatewayAddress(bindAddress, settings.bindAddress)) {
        settings.rejected.push_back(bindAddress);
        ParseGatewayAddress(kDefaultGatewayBindAddress, settings.bindAddress);
    }
    std::size_t from = 0;
    while (from <= allowedPeers.size()) {
        std::size_t end = allowedPeers.find(';', from);
        if (end == std::string::npos)
            end = allowedPeers.size();
        const std::string entry = allowedPeers.substr(from, end - from);
        std::uint32_t peer = 0;
        if (ParseGatewayAddress(entry, peer))
            settings.allowedPeers.push_back(peer);
        else if (!Trimmed(entry).empty())
            settings.rejected.push_back(entry);
        from = end + 1;
    }
    return settings;
}

KvGatewaySettings ReadGatewaySettings() {
    std::string bindAddress, allowedPeers;
    try {
        platform::Registry reg(HKEY_CURRENT_USER, KEY_READ);
        if (reg.OpenKeyReadOnly(kKorvelPlcSettingsKey)) {
            bindAddress = reg.ReadString("BindAddress");
            allowedPeers = reg.ReadString("AllowedPeers");
        }
    } catch (const platform::ERegistryException& e) {
        std::fprintf(stderr, "korvel: the gateway's setting cannot be read, the defaults hold: %s\n", e.what());
        // If only the second read throws, the bind address already read is dropped too, so the two
        // values are used together or not at all.
        return ParseGatewaySettings({}, {});
    }
    KvGatewaySettings settings = ParseGatewaySettings(bindAddress, allowedPeers);
    for (const std::string& entry : settings.rejected)
        std::fprintf(stderr, "korvel: the gateway's setting \"%s\" is no IPv4 address and is ignored\n",
                     entry.c_str());
    return settings;
}
