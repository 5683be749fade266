/*
 * Turns a system error code or an HRESULT into its English message by scanning two constant
 * tables. SystemErrorText looks the whole 32-bit value up among the COM codes first, then unwraps
 * a failure HRESULT of FACILITY_WIN32 to its low 16 bits and looks the result up among the plain
 * system codes. Find does both scans and reports a miss with a null pointer, which the caller
 * turns into the next step or, at the end, into an empty string. The tables are the only data, so
 * calls need no order and no lock.
 */
#include "HResult.h"

#include <cstdint>
#include <iterator>

namespace {

// The text points at a string literal, which lives as long as the program, so Find can hand the
// pointer out without copying.
struct CodeText {
    std::uint32_t code;
    const char* text;
};

// System error codes; an HRESULT of FACILITY_WIN32 gives the text of its code.
constexpr CodeText kSystemTexts[] = {
    {0, "The operation completed successfully."},
    {1, "Incorrect function."},
    {2, "The system cannot find the file specified."},
    {3, "The system cannot find the path specified."},
    {5, "Access is denied."},
    {6, "The handle is invalid."},
    {8, "Not enough memory resources are available to process this command."},
    {13, "The data is invalid."},
    {14, "Not enough memory resources are available to complete this operation."},
    {29, "The system cannot write to the specified device."},
    {30, "The system cannot read from the specified device."},
    {33, "The process cannot access the file because another process has locked a portion of the file."},
    {50, "The request is not supported."},
    {80, "The file exists."},
    {87, "The parameter is incorrect."},
    {109, "The pipe has been ended."},
    {122, "The data area passed to a system call is too small."},
    {123, "The filename, directory name, or volume label syntax is incorrect."},
    {161, "The specified path is invalid."},
    {183, "Cannot create a file when that file already exists."},
    {234, "More data is available."},
    {259, "No more data is available."},
    {288, "Attempt to release mutex not owned by caller."},
    {298, "Too many posts were made to a semaphore."},
    {1009, "The configuration registry database is corrupt."},
    {1010, "The configuration registry key is invalid."},
    {1011, "The configuration registry key could not be opened."},
    {1012, "The configuration registry key could not be read."},
    {1013, "The configuration registry key could not be written."},
    {1015, "The registry is corrupted."},
    {1016, "An I/O operation initiated by the registry failed unrecoverably."},
    {1018, "Illegal operation attempted on a registry key that has been marked for deletion."},
    {1460, "This operation returned because the timeout period expired."},
};

// These are keyed by the full HRESULT, severity and facility bits included. None of them has
// FACILITY_WIN32, so no entry here can hide a text that the unwrapping in SystemErrorText would
// reach.
constexpr CodeText kComTexts[] = {
    {0x8000FFFF, "Catastrophic failure"},
    {0x80004001, "Not implemented"},
    {0x80004002, "No such interface supported"},
    {0x80004003, "Invalid pointer"},
    {0x80004004, "Operation aborted"},
    {0x80004005, "Unspecified error"},
    {0x80010106, "Cannot change thread mode after it is set."},
    {0x80010108, "The object invoked has disconnected from its clients."},
    {0x8001010E, "The application called an interface that was marshalled for a different thread."},
    {0x80020001, "Unknown interface."},
    {0x80020003, "Member not found."},
    {0x80020004, "Parameter not found."},
    {0x80020005, "Type mismatch."},
    {0x80020006, "Unknown name."},
    {0x80020007, "No named arguments."},
    {0x80020008, "Bad variable type."},
    {0x80020009, "Exception occurred."},
    {0x8002000A, "Out of present range."},
    {0x8002000B, "Invalid index."},
    {0x8002000C, "Unknown language."},
    {0x8002000D, "Memory is locked."},
    {0x8002000E, "Invalid number of parameters."},
    {0x8002000F, "Parameter not optional."},
    {0x8002801C, "Error accessing the OLE registry."},
    {0x8002801D, "Library not registered."},
    {0x8002802B, "Element not found."},
    {0x80029C4A, "Error loading type library/DLL."},
    {0x80040110, "Class does not support aggregation (or class object is remote)"},
    {0x80040111, "ClassFactory cannot supply requested class"},
    {0x80040150, "Could not read key from registry"},
    {0x80040151, "Could not write key to registry"},
    {0x80040152, "Could not find the key in the registry"},
    {0x80040154, "Class not registered"},
    {0x80040200, "The connection does not exist."},
    {0x80040201, "The connection limit has been reached."},
    {0x80040202, "The connection cannot be made."},
    {0x800401F0, "CoInitialize has not been called."},
    {0x800401F3, "Invalid class string"},
    {0x800401F8, "DLL for class not found"},
    {0x800401F9, "Error in the DLL"},
    {0x800401FB, "Object is not registered"},
    {0x80080005, "Server execution failed"},
};

// Scans from begin up to but not including end, so the order of entries does not matter, and
// kComTexts is indeed not sorted throughout. If a code were listed twice, the first entry would
// win.
const char* Find(const CodeText* begin, const CodeText* end, std::uint32_t code) {
    for (const CodeText* p = begin; p != end; ++p)
        if (p->code == code)
            return p->text;
    return nullptr;
}

} // namespace

namespace platform {

std::string SystemErrorText(DWORD code) {
    // The search uses the value before any unwrapping, because the COM table holds complete
    // HRESULTs.
    if (const char* t = Find(std::begin(kComTexts), std::end(kComTexts), code))
        return t;
    const auto hr = static_cast<HRESULT>(code);
    // 0x80070005 has facility 7 and the error severity, so code becomes 5 and the text is "Access
    // is denied." A plain 5 has facility 0 and goes on unchanged to the same entry. 0x80040154 has
    // facility 4, so it would not be cut down to 0x0154 if the COM table lacked it.
    if (HRESULT_FACILITY(hr) == FACILITY_WIN32 && HRESULT_SEVERITY(hr) == SEVERITY_ERROR)
        code = HRESULT_CODE(hr);
    if (const char* t = Find(std::begin(kSystemTexts), std::end(kSystemTexts), code))
        return t;
    // An empty string tells the caller that neither table knows the code; zero does not end here,
    // since it has a text of its own.
    return {};
}

} // namespace platform
