// The English texts of the communication codes, as the servers give them.
#include "CommServerCodes.h"

namespace platform::commservers {

namespace {
// Codes 0 to 74; 35 has no text.
constexpr const char* kTexts[75] = {
    "Communication OK.",
    "Operation canceled.",
    "Timeout error: PLC not responding.",
    "PLC not connected.",
    "COM server: Simultaneous access to object.",
    "COM server: Owner inconsistency error.",
    "COM server: Semaphore object function failure.",
    "COM server: Operation denied - corresponding rights missing.",
    "HW error: parity error, data overflow, frame error...",
    "Transfer protocol error: Bad PC Address.",
    "Transfer protocol error: Bad PLC Address.",
    "Transfer protocol error: Bad frame control (FC).",
    "Transfer protocol error: Bad check summ (CHS).",
    "Transfer protocol error: Bad end delimiter (ED).",
    "Transfer protocol error: Bad start delimiter (SD).",
    "Transfer protocol error: wrong data length (LE).",
    "Communication driver input queue reading error.",
    "Error: Unknown PLC communication service.",
    "Error: Data from PLC not available.",
    "Error: Wrong PLC low priority communication service parameters.",
    "Error: Wrong PLC high priority communication service parameters.",
    "Error: This PLC service is not available now.",
    "Error writing to communication device.",
    "Error: Too much data to send.",
    "Error: Message was not finished by idle on line.",
    "Error: Input communication buffer is full.",
    "Error: Communication port semaphore not created.",
    "Error: Communication port not released.",
    "Cannot open device.",
    "Process aborted.",
    "Error: ECommPortRuntime exception occured.",
    "Error: communication interface missing.",
    "Error: some COM or OLE error has occured.",
    "Error: full initialization requested - cannot perform communication function.",
    "Error: expected amount of data was not read.",
    nullptr,
    "Error: PLC is locked.",
    "Communication OK.",
    "PLC simulator error: Unspecified communication error.",
    "PLC simulator error: Protocol error.",
    "PLC simulator error: Message already processed.",
    "PLC simulator error: simulator is busy.",
    "PLC simulator error: too short buffer.",
    "PLC simulator error: Simulator is foolish.",
    "PLC simulator error: Message No. 0.",
    "Error: Other unspecified communication error.",
    "PLC simulator error: the library 'VaskSim.dll' not found.\\r\\nSimulator will be closed.",
    "Error: PLC rejected a communication.",
    "Net PLC error: Net services initialization failed.",
    "Net PLC error: Communication socket not created.",
    "Net PLC error: The network connection initialization has failed.",
    "Net PLC error: Transmission error.",
    "Net PLC error: The network subsystem has failed.",
    "Net PLC error: The socket is not connected.",
    "Net PLC error: The connection has been broken due to the remote host resetting.",
    "Net PLC error: The connection has been dropped because of a network failure or because the peer system failed to respond.",
    "Net PLC error: Probably wrong PLC IP address.",
    "Multi-message communication error: Previous message has failed.",
    "PLC system services needed for programming are used by other connection.",
    "Cannot create main communication thread.",
    "Cannot open communication channel.\\r\\nCommunication will be closed.",
    "PLC connection corrupted (probably disconnected cable) - communication reconnection required",
    "The library 'FTD2XX.dll' not found - USB driver 'FTDI Direct Driver' has not been installed yet.\\r\\nCommunication channel will be closed.",
    "Invalid USB handle.",
    "USB device not found.",
    "Cannot open USB device.",
    "USB I/O error.",
    "USB insufficient system resources.",
    "Invalid USB service parameter.",
    "USB line error.",
    "Modem connection failed.",
    "Cannot hook modem.",
    "'Online changes' error: program code too long.",
    "'Online changes' error: change buffer too long.",
    "Error: Unspecified communication error.",
};
} // namespace

// Looks a code up by using it directly as the index into kTexts, so the position of an entry is
// its code: inserting or removing a line in the table shifts the text of every code after it. An
// empty string means there is no text, either because the code is outside 0 to 74 or because its
// entry is null. The text can't be turned back into a code, since 0 and 37 both give
// "Communication OK."
std::string CommCodeText(int code)
{
    // The order of the tests matters: the range is checked first, and the short circuit keeps
    // kTexts from being read with a bad index. So -1 and 75 stop at the range tests, while 35
    // passes them and is caught by the null test. The bound 74 is written out by hand and has to
    // grow with the table.
    if (code < 0 || code > 74 || !kTexts[code])
        return {};
    // The entry can't be null here, which the conversion requires, as building a std::string from
    // a null pointer is undefined. The caller gets its own copy of the text.
    return kTexts[code];
}

// Classifies a service by its number alone; it keeps no state and looks at no data of the request.
bool ServiceWithoutReply(std::uint8_t s)
{
    // The labels share one result, so their order has no meaning, but each must be a distinct
    // constant or the switch won't compile.
    switch (s) {
    case svc::Write:
    case svc::WriteS:
    case svc::SetTimeDate:
    case svc::SetCW:
    case svc::WriteN:
    case svc::WriteB:
    case svc::MaskCW:
    case svc::SetBBuf:
    case svc::WriteF:
    case svc::SetBrk:
    case svc::ClrBrk:
    case svc::Connect:
        return true;
    // Any value not listed above, including a number that is no known service, counts as having a
    // reply. A new service without one must therefore be added to the list.
    default:
        return false;
    }
}

} // namespace platform::commservers
