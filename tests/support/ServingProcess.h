// A program a test starts to serve it (a local server, a client of one): started with its input and
// output on pipes, awaited until it says a line, and ended when the test is done with it.
#pragma once

#include "platform/win/Process.h"

#include <memory>
#include <string>
#include <vector>

namespace korveltest {

class ServingProcess {
public:
    // Starts the program; false (with the reason) when it could not be started.
    bool Start(std::vector<std::string> argv, std::string* error = nullptr) {
        platform::ProcessOptions options;
        options.argv = std::move(argv);
        options.pipeStdin = options.pipeStdout = true;
        process_ = platform::ChildProcess::Start(options, error);
        return process_ != nullptr;
    }
    // Waits a while at most for the program to write the line (whole).
    bool AwaitLine(const std::string& line) {
        std::string chunk;
        for (int i = 0; i < 100 && output_.find(line + "\n") == std::string::npos; ++i)
            if (!process_ || !process_->ReadOutput(chunk, 100))
                break;
            else
                output_ += chunk;
        return output_.find(line + "\n") != std::string::npos;
    }
    // What it has said so far, for a failure's message.
    const std::string& Output() const { return output_; }
    platform::ChildProcess* operator->() const { return process_.get(); }
    explicit operator bool() const { return process_ != nullptr; }
    // Its input closed it ends by itself; else it is ended.
    ~ServingProcess() {
        if (process_) {
            process_->CloseInput();
            if (!process_->Wait(5000))
                process_->Terminate();
        }
    }

private:
    std::unique_ptr<platform::ChildProcess> process_;
    std::string output_;
};

} // namespace korveltest
