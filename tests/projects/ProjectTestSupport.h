#pragma once

#include "platform/vcl/HeadlessWindowLayer.h"
#include "support/NullCompiler.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

// Each test gets a fresh temporary folder (the current folder meanwhile), a library folder in it,
// English texts, a compiler object, one observing form and the model emptied.
class ProjectTest : public testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    std::string Path(const std::string& relative) const { return dir_ + "/" + relative; }
    static void WriteText(const std::string& path, const std::string& text);
    static std::string ReadText(const std::string& path);
    static bool Exists(const std::string& path);
    static std::string Fixture(const std::string& relative);
    // Files in the folder, without the folders.
    std::vector<std::string> FilesIn(const std::string& folder) const;
    // Messages that reached the observing form.
    int Received(UINT msg) const;
    std::vector<std::string> BoxTexts() const;

    platform::HeadlessWindowLayer layer_;
    HWND observer_ = 0;
    std::string dir_;
    std::string libDir_;
    std::string savedCwd_;
    std::unique_ptr<NullCompiler> compiler_; // without translators: the project reads and writes its options
};

// Lines joined with CR LF after each.
std::string Crlf(const std::vector<std::string>& lines);
// The directive writer's option lines for the default central-unit options.
std::vector<std::string> DefaultOptionLines();
// A new project's main file after the directive writer, line for line: its program name and its one
// source.
std::vector<std::string> NewProjectListing(const std::string& program, const std::string& source);
