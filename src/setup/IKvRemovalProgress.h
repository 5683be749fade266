// What the removal tells the window that shows it: the progress list and bar, error boxes, its texts by
// id (the removal's built-in message table) and the final status.
#pragma once

#include <string>

class IKvRemovalProgress {
public:
    virtual ~IKvRemovalProgress() = default;
    virtual void ProgressLine(const std::string& line) = 0;
    // The bar's maximum, once at the start; then one step per record undone.
    virtual void SetStepCount(int count) = 0;
    virtual void Step() = 0;
    // A message box with the error icon.
    virtual void ErrorBox(const std::string& text, const std::string& caption) = 0;
    // Empty when the table has no text of that id.
    virtual std::string UninstallText(int id) = 0;
    // The status shown at the end, by text id: 7 "Uninstalled OK." or 9 "Error".
    virtual void FinalStatus(int id) = 0;
};
