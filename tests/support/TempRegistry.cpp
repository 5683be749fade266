// Every test of this program runs against a registry of its own in a temporary folder, and its local
// servers listen in a runtime folder of its own, so that copies of the program can run side by side.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

namespace {

class TempRegistry : public ::testing::Environment {
public:
    TempRegistry() {
        // Set before main, so that no registry use can see the user's own hives.
        std::string pattern = (std::filesystem::temp_directory_path() / "korvel-com-XXXXXX").string();
        if (!mkdtemp(pattern.data()))
            std::abort();
        dir_ = pattern;
        setenv("KORVEL_REGISTRY_DIR", dir_.c_str(), 1);
        const std::string runtime = dir_ + "/run";
        std::filesystem::create_directory(runtime);
        std::filesystem::permissions(runtime, std::filesystem::perms::owner_all); // as a runtime folder is
        setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
    }
    void TearDown() override {
        std::error_code ec;
        std::filesystem::remove_all(dir_, ec);
    }

private:
    std::string dir_;
};

[[maybe_unused]] ::testing::Environment* const registryEnvironment =
    ::testing::AddGlobalTestEnvironment(new TempRegistry);

} // namespace
