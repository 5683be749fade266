// A test that changes its process for good (COM, the message table, the instance's unit) runs in a copy
// of its test program started with only that test and a marker variable set; the caller reads its verdict.
#pragma once

#include "platform/win/Process.h"
#include "support/ScopedEnv.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

// Runs the test of that full name ("Suite.Test") in a copy of this program with the marker set to "1".
inline void RunTestInOwnProcess(const char* marker, const std::string& test) {
    ScopedEnv own(marker, "1");
    platform::ProcessOptions options;
    options.argv = {std::filesystem::read_symlink("/proc/self/exe").string(), "--gtest_filter=" + test};
    options.pipeStdout = true;
    options.mergeStderr = true;
    std::string error;
    auto child = platform::ChildProcess::Start(options, &error);
    ASSERT_TRUE(child) << error;
    const std::string output = child->ReadAllOutput();
    ASSERT_TRUE(child->Wait(120000));
    EXPECT_EQ(child->ExitCode(), 0u) << output;
    EXPECT_NE(output.find("[  PASSED  ] 1 test."), std::string::npos) << output;
}
