// A modem at the far end of a pseudo-terminal, for the tests of the serial line's modem: each line it
// receives is recorded and matched with the script's next step, which gives the answer ("ERROR" when
// the line is not the one expected).
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <unistd.h>

#include <atomic>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

// Opens the master side of a pseudo-terminal and serves it from a thread of its own; the code
// under test opens Path() as its serial port. The thread collects incoming bytes, cuts them into
// lines, records each and writes the scripted answer. Heard() may be called while it runs, since
// the mutex guards the record.
class ModemPeer {
public:
    struct Step {
        std::string expect;
        // Sent byte for byte, so it must bring its own line ends. An empty one keeps the modem
        // silent but still uses up the step.
        std::string answer;
    };
    explicit ModemPeer(std::vector<Step> script) : script_(std::move(script))
    {
        master_ = posix_openpt(O_RDWR | O_NOCTTY);
        grantpt(master_);
        unlockpt(master_);
        char name[128] = {};
        ptsname_r(master_, name, sizeof name);
        path_ = name;
        // Started last, because Run reads master_ at once.
        thread_ = std::thread([this] { Run(); });
    }
    ~ModemPeer()
    {
        // The thread must have ended before the descriptor it polls is closed.
        stop_ = true;
        thread_.join();
        close(master_);
    }
    const std::string& Path() const { return path_; }
    std::vector<std::string> Heard()
    {
        std::lock_guard l(mutex_);
        return heard_;
    }

private:
    void Run()
    {
        std::string text;
        std::size_t step = 0;
        while (!stop_) {
            pollfd p{master_, POLLIN, 0};
            // The 20 ms limit lets an idle thread notice stop_.
            if (poll(&p, 1, 20) <= 0 || !(p.revents & POLLIN))
                continue;
            char b[128];
            const ssize_t n = read(master_, b, sizeof b);
            if (n <= 0)
                continue;
            // Kept across reads: "AT" and then "Z\r" make the one line "ATZ".
            text.append(b, static_cast<std::size_t>(n));
            for (;;) {
                // "+++" comes without a line end.
                std::size_t end = text.find('\r');
                std::string line;
                // Looked for before the line end, so "+++ATH\r" yields "+++" and then "ATH".
                if (text.rfind("+++", 0) == 0) {
                    line = "+++";
                    text.erase(0, 3);
                } else if (end != std::string::npos) {
                    line = text.substr(0, end);
                    text.erase(0, end + 1);
                } else {
                    break;
                }
                {
                    std::lock_guard l(mutex_);
                    // Recorded before the answer goes out, so whoever has read the answer finds
                    // the line in Heard().
                    heard_.push_back(line);
                }
                // A wrong line does not advance the script: if "ATZ" is due and "ATX" comes, the
                // answer is ERROR and "ATZ" stays due. After the last step each line gets ERROR.
                if (step < script_.size() && script_[step].expect == line) {
                    const std::string a = script_[step++].answer;
                    if (!a.empty())
                        [[maybe_unused]] auto w = write(master_, a.data(), a.size());
                } else {
                    [[maybe_unused]] auto w = write(master_, "\r\nERROR\r\n", 9);
                }
            }
        }
    }

    std::vector<Step> script_;
    int master_ = -1;
    std::string path_;
    std::atomic<bool> stop_{false};
    std::thread thread_;
    std::mutex mutex_;
    std::vector<std::string> heard_;
};

