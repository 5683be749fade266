// What the docking framework reports to the rest of the environment: a dock site's windows changed
// their visibility (the automation's dock sinks listen).
#pragma once

#include "KvDockRules.h"

class IKvDockEvents {
public:
    virtual void FireDockChange(KvMainSite site) = 0;

protected:
    ~IKvDockEvents() = default;
};
