/*
 * Conducts the text dialogue with a modem over a SerialChannel. ModemDial sends the initialisation
 * and then the dial command, and ModemHangUp leaves data mode before it hangs up. Both go through
 * Command, which sends one line and reads answers until one settles the matter. Failures are
 * folded into the two modem codes, except that an interrupted dial stays recognisable as
 * Cancelled.
 */
#include "ModemChannel.h"

#include "platform/commservers/CommServerCodes.h"

#include <algorithm>
#include <cctype>
#include <thread>

namespace platform::commservers {

namespace {

// Only the line is upper-cased, so word must be given in capitals.
bool StartsWith(const std::string& line, const char* word)
{
    const std::size_t n = std::char_traits<char>::length(word);
    if (line.size() < n)
        return false;
    for (std::size_t i = 0; i < n; ++i)
        if (std::toupper(static_cast<unsigned char>(line[i])) != word[i])
            return false;
    return true;
}

// Sends a command and waits for its final answer; the echo and unsolicited lines are skipped.
// 0 for OK (or CONNECT when asked), the code 70 for a refusal, 2 on time-out, 1 interrupted.
int Command(SerialChannel& line, const std::string& command, int timeoutMs, bool dial)
{
    // A late answer to an earlier command would otherwise be taken for this one's.
    line.DiscardInput();
    if (const int c = line.WriteText(command + "\r", timeoutMs); c != code::Ok)
        return c;
    std::string answer;
    for (;;) {
        if (const int c = line.ReadLine(answer, timeoutMs); c != code::Ok)
            return c;
        if (answer == command)
            continue; // echo
        // A prefix is enough for CONNECT because modems may append the speed. When dialling, a
        // bare OK means that no call was made and is a refusal below.
        if (dial ? StartsWith(answer, "CONNECT") : answer == "OK")
            return code::Ok;
        if (answer == "ERROR" || StartsWith(answer, "NO CARRIER") || StartsWith(answer, "BUSY") ||
            StartsWith(answer, "NO DIALTONE") || StartsWith(answer, "NO DIAL TONE") ||
            StartsWith(answer, "NO ANSWER") || (dial && answer == "OK"))
            return code::ModemFailed;
    }
}

} // namespace

bool ValidModemNumber(const std::string& number)
{
    return !number.empty() && number.size() <= 64 &&
           number.find_first_not_of("0123456789*#+,;WwPpTt!@ -()") == std::string::npos;
}

bool ValidModemInit(const std::string& init)
{
    // Empty is allowed, as ModemDial then sends a plain AT. The cast keeps bytes above 0x7F from
    // looking negative and being refused.
    return init.size() <= 128 && std::all_of(init.begin(), init.end(), [](char c) {
               return static_cast<unsigned char>(c) >= 0x20 && c != 0x7F;
           });
}

// Sends init and number as given, so they must have passed ValidModemInit and ValidModemNumber
// before.
int ModemDial(SerialChannel& line, const std::string& init, const std::string& number, bool tone,
              const ModemTimings& timings)
{
    // An init of "E0" goes out as "ATE0", while "at&F" stays as it is.
    std::string setup = init.empty() ? "AT" : init;
    if (!StartsWith(setup, "AT"))
        setup = "AT" + setup;
    const int c = Command(line, setup, timings.commandMs, false);
    if (c == code::Cancelled)
        return c;
    if (c != code::Ok)
        return code::ModemHook;
    const int d = Command(line, std::string("ATD") + (tone ? "T" : "P") + number, timings.dialMs, true);
    return d == code::Ok || d == code::Cancelled ? d : code::ModemFailed;
}

int ModemHangUp(SerialChannel& line, const ModemTimings& timings)
{
    // The modem takes "+++" for an escape only with silence on both sides and no carriage return
    // after it.
    std::this_thread::sleep_for(std::chrono::milliseconds(timings.guardMs));
    line.DiscardInput();
    if (line.WriteText("+++", timings.commandMs) != code::Ok)
        return code::ModemHook;
    std::this_thread::sleep_for(std::chrono::milliseconds(timings.guardMs));
    // The modem confirms the escape with OK; one already in command mode says nothing.
    std::string answer;
    // The result is ignored on purpose. With the default timings this waits 1100 ms at most, and
    // Command then discards a late OK so that it cannot pass for the answer to ATH0.
    line.ReadLine(answer, std::min(timings.commandMs, timings.guardMs));
    return Command(line, "ATH0", timings.commandMs, false) == code::Ok ? code::Ok : code::ModemHook;
}

} // namespace platform::commservers
