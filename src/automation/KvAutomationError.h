// The automation object's error: an exception whose text carries the HRESULT, the message id and the
// index of the offending argument, so that the member or Invoke turns it into the caller's answer.
#pragma once

#include "platform/com/HResult.h"

#include <stdexcept>
#include <string>

// "No argument" and "an error without text".
constexpr unsigned kNoAutomationArgument = static_cast<unsigned>(-1);
constexpr long kAutomationErrorWithoutText = -1;

// "%ld %u %u": the HRESULT as a signed number, the message id and the argument index unsigned, so that
// -1 reads 4294967295. Each call gives its own text.
std::string FormatAutomationError(HRESULT hr, long messageId, unsigned argumentIndex = kNoAutomationArgument);

class EKvAutomation : public std::runtime_error {
public:
    explicit EKvAutomation(const std::string& text) : std::runtime_error(text) {}
    EKvAutomation(HRESULT hr, long messageId, unsigned argumentIndex = kNoAutomationArgument)
        : std::runtime_error(FormatAutomationError(hr, messageId, argumentIndex)) {}
};

// Raises the error of a message the object tells the caller (DISP_E_EXCEPTION with its text).
[[noreturn]] void RaiseAutomationMessage(long messageId, unsigned argumentIndex = kNoAutomationArgument);
// Raises an error without text: the HRESULT alone reaches the caller.
[[noreturn]] void RaiseAutomationResult(HRESULT hr);
