// The main loop of a test's serving program: the class object registered for other processes, "ready"
// said on the output, served until the input ends.
#pragma once

#include "platform/com/Com.h"

#include <unistd.h>

#include <iostream>
#include <string>

namespace korveltest {

// The program's exit code: 1 when the class object cannot be registered; else it ends with its input.
inline int ServeUntilInputEnds(const CLSID& clsid, IUnknown* classObject) {
    DWORD cookie = 0;
    if (FAILED(CoRegisterClassObject(clsid, classObject, CLSCTX_LOCAL_SERVER, REGCLS_MULTIPLEUSE, &cookie))) {
        std::cerr << "cannot register the class object\n";
        return 1;
    }
    std::cout << "ready" << std::endl;
    std::string line;
    while (std::getline(std::cin, line)) {
    }
    CoRevokeClassObject(cookie);
    ::_exit(0);
}

} // namespace korveltest
