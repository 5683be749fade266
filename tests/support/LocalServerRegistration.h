// A class registered as served by a program of its own: the program, quoted, with arguments of its own
// on the command line the runtime starts (it adds "-Embedding").
#pragma once

#include "platform/com/ClassObjects.h"
#include "platform/win/Registry.h"

#include <string>

namespace korveltest {

inline bool RegisterLocalServerCommand(const CLSID& clsid, const std::string& name,
                                       const std::string& program, const std::string& arguments) {
    platform::ComClassRegistration r;
    r.clsid = clsid;
    r.name = name;
    r.serverPath = program;
    r.localServer = true;
    if (FAILED(platform::RegisterComClass(r)))
        return false;
    platform::Registry reg(HKEY_CLASSES_ROOT);
    if (!reg.OpenKey("CLSID\\" + platform::GuidToString(clsid) + "\\LocalServer32", false))
        return false;
    reg.WriteString("", "\"" + program + "\" " + arguments);
    return true;
}

} // namespace korveltest
