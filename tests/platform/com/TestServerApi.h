// What the test in-process server offers, shared by the server library and the tests.
#pragma once

#include "platform/com/Com.h"

struct ITestGreeter : IUnknown {
    STDMETHOD(Greet)(BSTR name, BSTR* greeting) = 0;
    // Objects of the server alive now.
    STDMETHOD(LiveObjects)(LONG* count) = 0;
};
KORVEL_INTERFACE_ID(ITestGreeter, IUnknown, "6FB34DC0-AFC2-4AC0-A529-202043A95DFD")

inline constexpr CLSID CLSID_TestGreeter = platform::MakeGuid("60B88188-1B06-4778-BD6C-10E6F541FFBB");
inline constexpr CATID CATID_TestBand = platform::MakeGuid("905B0AA5-F0C5-40A9-B686-EAE8964C1C3A");
inline constexpr CLSID CLSID_NoEntry = platform::MakeGuid("C29E099C-D9BC-427C-92D2-72945C6C5BC1");

inline constexpr const char* kTestGreeterProgId = "Korvel.TestGreeter.1";
inline constexpr const char* kTestGreeterIndependentProgId = "Korvel.TestGreeter";
inline constexpr const char* kTestBandText = "Korvel Test Band";
inline constexpr LCID kTestBandLocale = 2048;
