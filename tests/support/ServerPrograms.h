// The program as a local server of this test's registry: registered by its switch, and the processes
// a client's call started with "-Embedding" on this registry folder.
#pragma once

#include "platform/win/Process.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

inline std::string ReadWholeFile(const std::filesystem::path& file) {
    std::ifstream in(file);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// Runs the program with "/REGSERVER" in this test's registry; fails the test when it does not end well.
inline void RegisterServerProgram(const std::string& program) {
    platform::ProcessOptions options;
    options.argv = {program, "/REGSERVER"};
    auto registering = platform::ChildProcess::Start(options);
    ASSERT_TRUE(registering);
    ASSERT_TRUE(registering->Wait(60000));
    ASSERT_EQ(registering->ExitCode(), 0u);
}

inline std::vector<int> EmbeddedPrograms(const std::string& programFile) {
    namespace fs = std::filesystem;
    const std::string program = fs::canonical(programFile).string();
    const std::string registry = std::string("KORVEL_REGISTRY_DIR=") + std::getenv("KORVEL_REGISTRY_DIR");
    std::vector<int> found;
    for (const fs::directory_entry& entry : fs::directory_iterator("/proc")) {
        const std::string name = entry.path().filename().string();
        if (name.find_first_not_of("0123456789") != std::string::npos)
            continue;
        const std::string command = ReadWholeFile(entry.path() / "cmdline");
        const std::string environment = ReadWholeFile(entry.path() / "environ");
        if (command.rfind(program + '\0', 0) == 0 && command.find(std::string("\0-Embedding\0", 12)) != std::string::npos &&
            environment.find(registry + '\0') != std::string::npos)
            found.push_back(std::stoi(name));
    }
    return found;
}
