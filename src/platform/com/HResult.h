// HRESULT codes of the COM runtime and the system's text for a code.
#pragma once

#include "platform/win/WinTypes.h"

#include <string>

// Builds, splits and tests HRESULT values and names the codes used by the COM code. A value holds
// the severity in bit 31, the facility in bits 16 to 28 and the code in the low 16 bits. Because
// the severity is the sign bit, success and failure are told by sign alone, and S_FALSE counts as
// success.
constexpr bool SUCCEEDED(HRESULT hr) {
    return hr >= 0;
}
constexpr bool FAILED(HRESULT hr) {
    return hr < 0;
}

constexpr UINT FACILITY_NULL = 0;
constexpr UINT FACILITY_RPC = 1;
constexpr UINT FACILITY_DISPATCH = 2;
constexpr UINT FACILITY_ITF = 4;
constexpr UINT FACILITY_WIN32 = 7;
constexpr UINT SEVERITY_SUCCESS = 0;
constexpr UINT SEVERITY_ERROR = 1;

// Works in unsigned arithmetic so that the shift into bit 31 is well defined. Severity 1, facility
// 7 and code 5 give 0x80000000 | 0x00070000 | 5 = 0x80070005, which is E_ACCESSDENIED. Facility
// and code are masked, so an oversized value loses its upper bits instead of spilling into the
// next field.
constexpr HRESULT MAKE_HRESULT(UINT severity, UINT facility, UINT code) {
    return static_cast<HRESULT>(severity << 31 | (facility & 0x1FFF) << 16 | (code & 0xFFFF));
}
constexpr UINT HRESULT_CODE(HRESULT hr) {
    return static_cast<UINT>(hr) & 0xFFFF;
}
// The shift binds tighter than the mask: 0x80020009 becomes 0x8002, and the mask drops the
// severity bit to leave 2, FACILITY_DISPATCH.
constexpr UINT HRESULT_FACILITY(HRESULT hr) {
    return static_cast<UINT>(hr) >> 16 & 0x1FFF;
}
// The cast to unsigned matters: shifting a negative signed value would give -1, not 1.
constexpr UINT HRESULT_SEVERITY(HRESULT hr) {
    return static_cast<UINT>(hr) >> 31;
}
// A system error code as an HRESULT (0 stays S_OK, an HRESULT passes unchanged).
constexpr HRESULT HRESULT_FROM_WIN32(LONG code) {
    // Code 87 becomes 0x80070057, E_INVALIDARG. Failing HRESULTs are negative and so take the
    // first branch; a positive code keeps only its low 16 bits.
    return code <= 0 ? static_cast<HRESULT>(code) : MAKE_HRESULT(SEVERITY_ERROR, FACILITY_WIN32, code);
}
// Interface-specific errors: 0x80040000 | n.
constexpr HRESULT MAKE_ITF_ERROR(UINT n) {
    // For example, n = 0x200 gives 0x80040200, the same value as CONNECT_E_NOCONNECTION below.
    return MAKE_HRESULT(SEVERITY_ERROR, FACILITY_ITF, n);
}

namespace platform::detail {
// Values from 0x80000000 up do not fit a signed 32-bit integer, so the conversion is spelled out;
// 0x80004005 becomes -2147467259.
constexpr HRESULT Hr(std::uint32_t v) {
    return static_cast<HRESULT>(v);
}
} // namespace platform::detail

constexpr HRESULT S_OK = 0;
// Passes SUCCEEDED, so a caller that must tell it from S_OK has to compare the value itself, as
// with GetErrorInfo when the thread has no error object.
constexpr HRESULT S_FALSE = 1;
constexpr HRESULT E_UNEXPECTED = platform::detail::Hr(0x8000FFFF);
constexpr HRESULT E_NOTIMPL = platform::detail::Hr(0x80004001);
constexpr HRESULT E_NOINTERFACE = platform::detail::Hr(0x80004002);
constexpr HRESULT E_POINTER = platform::detail::Hr(0x80004003);
constexpr HRESULT E_ABORT = platform::detail::Hr(0x80004004);
constexpr HRESULT E_FAIL = platform::detail::Hr(0x80004005);
// From here to E_INVALIDARG the facility is 7, so these equal HRESULT_FROM_WIN32 of the system
// codes 5, 6, 14 and 87.
constexpr HRESULT E_ACCESSDENIED = platform::detail::Hr(0x80070005);
constexpr HRESULT E_HANDLE = platform::detail::Hr(0x80070006);
constexpr HRESULT E_OUTOFMEMORY = platform::detail::Hr(0x8007000E);
constexpr HRESULT E_INVALIDARG = platform::detail::Hr(0x80070057);

constexpr HRESULT RPC_E_DISCONNECTED = platform::detail::Hr(0x80010108);
constexpr HRESULT RPC_E_CHANGED_MODE = platform::detail::Hr(0x80010106);
constexpr HRESULT RPC_E_WRONG_THREAD = platform::detail::Hr(0x8001010E);

constexpr HRESULT DISP_E_UNKNOWNINTERFACE = platform::detail::Hr(0x80020001);
constexpr HRESULT DISP_E_MEMBERNOTFOUND = platform::detail::Hr(0x80020003);
constexpr HRESULT DISP_E_PARAMNOTFOUND = platform::detail::Hr(0x80020004);
constexpr HRESULT DISP_E_TYPEMISMATCH = platform::detail::Hr(0x80020005);
constexpr HRESULT DISP_E_UNKNOWNNAME = platform::detail::Hr(0x80020006);
constexpr HRESULT DISP_E_NONAMEDARGS = platform::detail::Hr(0x80020007);
constexpr HRESULT DISP_E_BADVARTYPE = platform::detail::Hr(0x80020008);
constexpr HRESULT DISP_E_EXCEPTION = platform::detail::Hr(0x80020009);
constexpr HRESULT DISP_E_OVERFLOW = platform::detail::Hr(0x8002000A);
constexpr HRESULT DISP_E_BADINDEX = platform::detail::Hr(0x8002000B);
constexpr HRESULT DISP_E_UNKNOWNLCID = platform::detail::Hr(0x8002000C);
constexpr HRESULT DISP_E_ARRAYISLOCKED = platform::detail::Hr(0x8002000D);
constexpr HRESULT DISP_E_BADPARAMCOUNT = platform::detail::Hr(0x8002000E);
constexpr HRESULT DISP_E_PARAMNOTOPTIONAL = platform::detail::Hr(0x8002000F);

// These share facility 2 with the DISP_E codes above, so the facility alone does not separate the
// two groups; the codes here start at 0x8000.
constexpr HRESULT TYPE_E_ELEMENTNOTFOUND = platform::detail::Hr(0x8002802B);
constexpr HRESULT TYPE_E_LIBNOTREGISTERED = platform::detail::Hr(0x8002801D);
constexpr HRESULT TYPE_E_CANTLOADLIBRARY = platform::detail::Hr(0x80029C4A);
constexpr HRESULT TYPE_E_REGISTRYACCESS = platform::detail::Hr(0x8002801C);

// Facility 4, the range MAKE_ITF_ERROR also produces, so an interface's own error numbers can
// coincide with these.
constexpr HRESULT CLASS_E_NOAGGREGATION = platform::detail::Hr(0x80040110);
constexpr HRESULT CLASS_E_CLASSNOTAVAILABLE = platform::detail::Hr(0x80040111);
constexpr HRESULT CONNECT_E_NOCONNECTION = platform::detail::Hr(0x80040200);
constexpr HRESULT CONNECT_E_ADVISELIMIT = platform::detail::Hr(0x80040201);
constexpr HRESULT CONNECT_E_CANNOTCONNECT = platform::detail::Hr(0x80040202);
constexpr HRESULT REGDB_E_READREGDB = platform::detail::Hr(0x80040150);
constexpr HRESULT REGDB_E_WRITEREGDB = platform::detail::Hr(0x80040151);
constexpr HRESULT REGDB_E_KEYMISSING = platform::detail::Hr(0x80040152);
constexpr HRESULT REGDB_E_CLASSNOTREG = platform::detail::Hr(0x80040154);

constexpr HRESULT CO_E_NOTINITIALIZED = platform::detail::Hr(0x800401F0);
constexpr HRESULT CO_E_CLASSSTRING = platform::detail::Hr(0x800401F3);
constexpr HRESULT CO_E_DLLNOTFOUND = platform::detail::Hr(0x800401F8);
constexpr HRESULT CO_E_ERRORINDLL = platform::detail::Hr(0x800401F9);
constexpr HRESULT CO_E_OBJNOTREG = platform::detail::Hr(0x800401FB);
// Its low word is 5, as in E_ACCESSDENIED, but the facility is 8; comparing HRESULT_CODE alone
// would confuse the two.
constexpr HRESULT CO_E_SERVER_EXEC_FAILURE = platform::detail::Hr(0x80080005);

namespace platform {

// The system's text for an HRESULT or a system error code, as the message lookup of the operating system
// gives it (English); empty when the code is unknown.
std::string SystemErrorText(DWORD code);

} // namespace platform
