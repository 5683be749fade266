// Protocol layers that take whatever controller they identify, for the tests and fuzz targets that
// drive a layer against a scripted, fuzzed or simulated controller. Header only, so that the fuzz
// targets need no test library.
#pragma once

#include "plccomm/TQl380l1.h"
#include "plccomm/TQl380l2.h"

#include <functional>
#include <string>

template <class Layer>
class AcceptingLayer : public Layer {
public:
    bool ValidateSystemConnection(const std::string& name, TCommContext&) override
    {
        validated = name;
        if (onValidate)
            onValidate(name);
        return true;
    }

    // The system name last identified.
    std::string validated;
    // Sees every system name identified (a fuzz target's checks).
    std::function<void(const std::string&)> onValidate;
};

using AcceptingLayer1 = AcceptingLayer<TQl380l1>;
using AcceptingLayer2 = AcceptingLayer<TQl380l2>;
