// The main window's side of the environment preferences: its flags, the view shortcuts and the check
// mark of the communication pause item with its command.
#pragma once

#include "options/KvIdePreferences.h"

class TMainForm;

class KvMainFormPreferences final : public IKvIdePreferenceHost {
public:
    explicit KvMainFormPreferences(TMainForm& main) : main_(main) {}

    bool GetPreference(KvIdePreference preference) const override;
    void SetPreference(KvIdePreference preference, bool on) override;

private:
    bool* Flag(KvIdePreference preference) const;
    TMainForm& main_;
};
