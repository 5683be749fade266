// The exception that a failed COM call becomes in the system's code.
#pragma once

#include "platform/win/WinTypes.h"

#include <stdexcept>
#include <string>

class EOleSysError : public std::runtime_error {
public:
    // message: UTF-8 text, normally the system's text for the code.
    EOleSysError(const std::string& message, HRESULT errorCode, int helpContext = 0)
        : std::runtime_error(message), ErrorCode(errorCode), HelpContext(helpContext) {}

    std::string Message() const { return what(); }

    HRESULT ErrorCode;
    int HelpContext;
};
