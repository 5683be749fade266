// Shared by the fuzz targets and their replay in the unit tests. Each target defines its entry with
// KORVEL_FUZZ_TARGET; the replay build renames the entry per target (KORVEL_FUZZ_ENTRY) so that all
// of them link into one test program.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <sys/mman.h>
#include <unistd.h>

#ifndef KORVEL_FUZZ_ENTRY
#define KORVEL_FUZZ_ENTRY LLVMFuzzerTestOneInput
#endif

#define KORVEL_FUZZ_TARGET extern "C" int KORVEL_FUZZ_ENTRY(const std::uint8_t* data, std::size_t size)

namespace korvel_fuzz {

// The first broken invariant of the current input; the replay test reports it and clears it.
struct CheckFailure {
    const char* file = nullptr;
    int line = 0;
    const char* expression = nullptr;
};
inline thread_local CheckFailure t_failure;

[[maybe_unused]] inline void CheckFailed(const char* file, int line, const char* expression)
{
#ifdef KORVEL_FUZZ_REPLAY
    if (t_failure.file == nullptr)
        t_failure = {file, line, expression};
#else
    // Under libFuzzer a broken invariant is a finding like a crash.
    std::fprintf(stderr, "%s:%d: fuzz check failed: %s\n", file, line, expression);
    std::abort();
#endif
}

// An in-memory file reused for every input, so readers that work on file handles see the input
// without touching the disk.
class MemFile {
public:
    explicit MemFile(const char* name = "korvel-fuzz") : m_fd(memfd_create(name, MFD_CLOEXEC))
    {
        if (m_fd == -1) {
            std::perror("memfd_create");
            std::abort();
        }
    }
    ~MemFile() { ::close(m_fd); }
    MemFile(const MemFile&) = delete;
    MemFile& operator=(const MemFile&) = delete;

    // The file holds exactly these bytes, positioned at the start.
    int Load(const std::uint8_t* data, std::size_t size)
    {
        Empty();
        std::size_t done = 0;
        while (done < size) {
            ssize_t n = ::pwrite(m_fd, data + done, size - done, static_cast<off_t>(done));
            if (n <= 0)
                std::abort();
            done += static_cast<std::size_t>(n);
        }
        return m_fd;
    }

    // Empty and positioned at the start, ready to be written.
    int Empty()
    {
        if (::ftruncate(m_fd, 0) != 0 || ::lseek(m_fd, 0, SEEK_SET) != 0)
            std::abort();
        return m_fd;
    }

    std::string Contents() const
    {
        std::string bytes;
        char chunk[4096];
        off_t at = 0;
        for (;;) {
            ssize_t n = ::pread(m_fd, chunk, sizeof chunk, at);
            if (n <= 0)
                break;
            bytes.append(chunk, static_cast<std::size_t>(n));
            at += n;
        }
        return bytes;
    }

    off_t Position() const { return ::lseek(m_fd, 0, SEEK_CUR); }
    int Handle() const { return m_fd; }

private:
    int m_fd;
};

// A folder of this process's own under the temporary folder, for readers that want real files; it goes
// with the object (left first where it is the current folder).
class ScratchFolder {
public:
    explicit ScratchFolder(const char* prefix)
    {
        std::string pattern =
            (std::filesystem::temp_directory_path() / (std::string(prefix) + "-XXXXXX")).string();
        if (::mkdtemp(pattern.data()) == nullptr)
            std::abort();
        dir = pattern;
    }
    ~ScratchFolder()
    {
        std::error_code ec;
        if (std::filesystem::equivalent(std::filesystem::current_path(ec), dir, ec))
            std::filesystem::current_path(std::filesystem::temp_directory_path(), ec);
        std::filesystem::remove_all(dir, ec);
    }
    ScratchFolder(const ScratchFolder&) = delete;
    ScratchFolder& operator=(const ScratchFolder&) = delete;

    // Removes everything in the folder but the entry named keep.
    void Empty(const char* keep = nullptr) const
    {
        std::error_code ec;
        for (const auto& e : std::filesystem::directory_iterator(dir, ec))
            if (keep == nullptr || e.path().filename() != keep)
                std::filesystem::remove_all(e.path(), ec);
    }
    void Write(const std::string& name, const std::string& text) const
    {
        Write(name, reinterpret_cast<const std::uint8_t*>(text.data()), text.size());
    }
    void Write(const std::string& name, const std::uint8_t* bytes, std::size_t n) const
    {
        const std::filesystem::path path = dir + "/" + name;
        std::filesystem::create_directories(path.parent_path());
        std::ofstream(path, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes), static_cast<std::streamsize>(n));
    }
    // The file's bytes; empty when it is missing.
    std::string Read(const std::string& name) const
    {
        std::ifstream in(dir + "/" + name, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    std::string PathOf(const std::string& name) const { return dir + "/" + name; }

    std::string dir;
};

// Takes bytes off the front of the input for the driver's own choices.
class Input {
public:
    Input(const std::uint8_t* data, std::size_t size) : m_data(data), m_size(size) {}
    std::uint8_t Byte() { return m_size ? (--m_size, *m_data++) : 0; }
    std::uint16_t Word()
    {
        const std::uint8_t low = Byte(); // the operands of | are evaluated in no fixed order
        return static_cast<std::uint16_t>(low | Byte() << 8);
    }
    std::uint32_t Dword()
    {
        const std::uint16_t low = Word();
        return static_cast<std::uint32_t>(low) | static_cast<std::uint32_t>(Word()) << 16;
    }
    const std::uint8_t* Rest() const { return m_data; }
    std::size_t RestSize() const { return m_size; }

private:
    const std::uint8_t* m_data;
    std::size_t m_size;
};

} // namespace korvel_fuzz

#define KORVEL_FUZZ_CHECK(expression) \
    ((expression) ? (void)0 : korvel_fuzz::CheckFailed(__FILE__, __LINE__, #expression))
