// What a step of the start-up before the windows answers: go on, or end the program with an exit code.
#pragma once

#include <ostream>

class KvStartAnswer {
public:
    static constexpr KvStartAnswer GoOn() { return KvStartAnswer(false, 0); }
    static constexpr KvStartAnswer End(int exitCode) { return KvStartAnswer(true, exitCode); }

    constexpr bool Ends() const { return ends_; }
    // The program's exit code when it ends; 0 when it goes on.
    constexpr int ExitCode() const { return exitCode_; }

    friend constexpr bool operator==(const KvStartAnswer&, const KvStartAnswer&) = default;
    friend std::ostream& operator<<(std::ostream& out, const KvStartAnswer& a) {
        return a.ends_ ? out << "end with " << a.exitCode_ : out << "go on";
    }

private:
    constexpr KvStartAnswer(bool ends, int exitCode) : ends_(ends), exitCode_(exitCode) {}
    bool ends_;
    int exitCode_;
};
