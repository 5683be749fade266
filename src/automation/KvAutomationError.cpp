/*
 * Packs each failure into an exception's text, so both raise functions end by throwing
 * EKvAutomation.
 */
#include "KvAutomationError.h"

#include <cstdio>

std::string FormatAutomationError(HRESULT hr, long messageId, unsigned argumentIndex) {
    // The longest text, three 32-bit numbers, takes 33 characters.
    char text[48];
    std::snprintf(text, sizeof text, "%ld %u %u", static_cast<long>(hr), static_cast<unsigned>(messageId),
                  argumentIndex);
    return text;
}

void RaiseAutomationMessage(long messageId, unsigned argumentIndex) {
    throw EKvAutomation(DISP_E_EXCEPTION, messageId, argumentIndex);
}

void RaiseAutomationResult(HRESULT hr) {
    throw EKvAutomation(hr, kAutomationErrorWithoutText);
}
