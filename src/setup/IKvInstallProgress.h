// What the installation tells the window that shows it: the progress list, the error list, the
// progress bar, and the setup's texts by id (the language library's string table).
#pragma once

#include <string>

class IKvInstallProgress {
public:
    virtual ~IKvInstallProgress() = default;
    virtual void ProgressLine(const std::string& line) = 0;
    virtual void ErrorLine(const std::string& line) = 0;
    // The bar's maximum, once at the start; then one step at a time.
    virtual void SetStepCount(int count) = 0;
    virtual void Step() = 0;
    // Empty when the setup has no text of that id.
    virtual std::string SetupText(int id) = 0;
};
