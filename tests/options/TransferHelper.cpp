// A small tool for the transfer tests. As a program, its first argument is the job:
//   args A B ...   one message record per argument (line = its position, text = the argument)
//   hex HH ...     the bytes given in hexadecimal
//   write N        N bytes 'x'
//   hang           never ends
// As a postprocessor it gets no arguments; the job comes from KORVEL_TRANSFER_POST:
//   copy (input to output) · count (reads everything, then one message with the byte count as text)
//   silent (reads everything, writes nothing) · hang
#include "support/HexBytes.h"
#include "support/TransferRecords.h"

#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unistd.h>

namespace {

void WriteAll(const std::string& bytes) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        ssize_t n = ::write(1, bytes.data() + done, bytes.size() - done);
        if (n <= 0)
            std::exit(3);
        done += static_cast<std::size_t>(n);
    }
}

std::string Message(std::int32_t line, const std::string& text) {
    return transfertest::MessageRecord(line, 0, "", text);
}

int Post(const std::string& job) {
    if (job == "hang")
        for (;;)
            ::pause();
    char buf[65536];
    long long total = 0;
    ssize_t n;
    while ((n = ::read(0, buf, sizeof buf)) > 0) {
        total += n;
        if (job == "copy")
            WriteAll(std::string(buf, static_cast<std::size_t>(n)));
    }
    if (job == "count")
        WriteAll(Message(1, std::to_string(total)));
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        const char* job = std::getenv("KORVEL_TRANSFER_POST");
        return Post(job ? job : "");
    }
    const std::string job = argv[1];
    if (job == "args") {
        std::string out;
        for (int i = 2; i < argc; ++i)
            out += Message(i - 1, argv[i]);
        WriteAll(out);
    } else if (job == "hex") {
        std::string hex;
        for (int i = 2; i < argc; ++i)
            hex += argv[i];
        const Bytes bytes = Hex(hex);
        WriteAll(std::string(bytes.begin(), bytes.end()));
    } else if (job == "write" && argc == 3) {
        WriteAll(std::string(std::strtoul(argv[2], nullptr, 10), 'x'));
    } else if (job == "hang") {
        for (;;)
            ::pause();
    } else {
        return 2;
    }
    return 0;
}
