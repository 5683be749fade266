// Every test program gets a runtime folder of its own. Class objects registered for other processes
// listen on sockets named by their class id in the user's runtime folder, so test programs running
// side by side would take each other's sockets, or reach each other's servers. Set before main,
// while no other thread reads the environment. A copy the program starts of itself (a death test)
// keeps its parent's folder, which the parent removes. A program without a registry of its own
// (TempRegistry.cpp) gets one in that folder too: copies of it must never share, nor change, the user's.
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>

#include <unistd.h>

namespace {

char privateRuntimeFolder[] = "/tmp/korvel-tests-XXXXXX";

const bool privateRuntimeFolderSet = [] {
    const char* inherited = std::getenv("XDG_RUNTIME_DIR");
    if (inherited && std::string_view(inherited).starts_with("/tmp/korvel-tests-"))
        return true;
    if (!::mkdtemp(privateRuntimeFolder))
        return false;
    ::setenv("XDG_RUNTIME_DIR", privateRuntimeFolder, 1);
    if (!std::getenv("KORVEL_REGISTRY_DIR"))
        ::setenv("KORVEL_REGISTRY_DIR", (std::string(privateRuntimeFolder) + "/registry").c_str(), 1);
    std::atexit([] {
        std::error_code ignored;
        std::filesystem::remove_all(privateRuntimeFolder, ignored);
    });
    return true;
}();

} // namespace
