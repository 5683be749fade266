// The modem on the serial line: AT commands to initialise, dial and hang up, before and after the line
// carries frames.
#pragma once

#include "SerialChannel.h"

namespace platform::commservers {

struct ModemTimings {
    int commandMs = 3000; // an answer to a command
    int dialMs = 60000;   // CONNECT after the dial command
    int guardMs = 1100;   // silence around the escape "+++"
};

// A number of dial characters only (digits, * # + , ; W P T ! @, space, - ( )); an initialisation
// string without control characters. Anything else could smuggle further commands to the modem.
bool ValidModemNumber(const std::string& number);
bool ValidModemInit(const std::string& init);

// 0 once the modem reports CONNECT; 71 when it does not answer the initialisation with OK, 70 when the
// call is not made, 1 when interrupted.
int ModemDial(SerialChannel& line, const std::string& init, const std::string& number, bool tone,
              const ModemTimings& timings);
// Escape to command mode and ATH0: 0 when the modem confirms, else 71.
int ModemHangUp(SerialChannel& line, const ModemTimings& timings);

} // namespace platform::commservers
