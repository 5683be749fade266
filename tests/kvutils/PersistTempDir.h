// A private temporary folder for one test, removed afterwards.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

class PersistTempDir : public ::testing::Test {
protected:
    void SetUp() override {
        std::string pattern = (std::filesystem::temp_directory_path() / "korvel-persist-XXXXXX").string();
        // mkdtemp replaces the six X characters in place, so it needs the writable buffer of a
        // string, which afterwards holds the folder's real name.
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        m_Dir = pattern;
    }

    void TearDown() override {
        std::error_code ignored;
        // The overload with an error code does not throw for file system errors, so a failed
        // removal cannot fail the test.
        std::filesystem::remove_all(m_Dir, ignored);
    }

    std::string PathOf(const std::string& name) const { return (m_Dir / name).string(); }

    std::vector<unsigned char> ReadBytes(const std::string& name) const {
        // Binary mode keeps CR LF visible to the comparisons. A file that cannot be opened reads
        // as empty.
        std::ifstream in(PathOf(name), std::ios::binary);
        return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }

    std::string ReadText(const std::string& name) const {
        auto bytes = ReadBytes(name);
        return {bytes.begin(), bytes.end()};
    }

    void WriteBytes(const std::string& name, const std::string& bytes) const {
        // Binary again, so line ends arrive as given; an existing file is replaced.
        std::ofstream out(PathOf(name), std::ios::binary | std::ios::trunc);
        out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    }

    std::filesystem::path m_Dir;
};
