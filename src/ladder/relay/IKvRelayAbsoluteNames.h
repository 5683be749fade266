// The IEC side of operand expansion: in an IEC project a variable name is first asked for its absolute
// operand (the application object's variables service). The relay view holds it through this
// interface; until the application's service exists, nothing is installed and the compiler's symbol
// table expands alone.
#pragma once

#include <string>

class IKvRelayAbsoluteNames {
public:
    virtual ~IKvRelayAbsoluteNames() = default;
    // True with the absolute operand of the name.
    virtual bool GetAbsoluteName(const std::string& name, std::string& absolute) = 0;
};

// Set when the relay view applies its options: whether the project is an IEC one, and the service
// (may be null). Shared by every relay view.
void SetRelayExpansionContext(bool iecProject, IKvRelayAbsoluteNames* names);
bool IsRelayIecProject();
IKvRelayAbsoluteNames* GetRelayAbsoluteNames();
