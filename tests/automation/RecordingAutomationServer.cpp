// Serves the recording automation object to other processes: "serve {clsid}" registers its class object
// for local-server use, prints "ready" and serves until its input ends.
#include "RecordingAutomation.h"

#include "platform/com/Com.h"
#include "support/ServeUntilInputEnds.h"

#include <iostream>
#include <string>

int main(int argc, char** argv) {
    CLSID clsid{};
    if (argc < 3 || std::string(argv[1]) != "serve" || !platform::ParseGuid(argv[2], clsid)) {
        std::cerr << "usage: " << argv[0] << " serve {clsid}\n";
        return 2;
    }
    auto factory = platform::MakeComObject<platform::ClassFactory<korveltest::RecordingAutomation>>();
    return korveltest::ServeUntilInputEnds(clsid, factory.Get());
}
