// What the test automation server offers, shared by the server program and the tests.
#pragma once

#include "platform/com/Com.h"

// The members of the test object, late bound by name.
enum TestMember : DISPID {
    kAdd = 1,             // Add(a, b): a + b as VT_I4; DISP_E_TYPEMISMATCH and the argument for a non-number
    kGreeting = 2,        // Greeting (get): "Ahoj, <Name>!"
    kName = 3,            // Name (get, put)
    kSwap = 4,            // Swap(VARIANT* a, VARIANT* b)
    kReverse = 5,         // Reverse(array): the array reversed, same type and lower bound
    kFail = 6,            // Fail: DISP_E_EXCEPTION with EXCEPINFO and error information
    kTwice = 7,           // Twice(long* n, BSTR* s): n doubled, s repeated
    kOnServingThread = 8, // OnServingThread (get): whether the call runs on the server's chosen thread
    kQuiet = 9,           // Quiet: S_FALSE with the result 7
    kCrash = 10,          // Crash: the server process ends in the middle of the call
    kArguments = 11,      // Arguments (get): the server program's command line as an array of BSTR
    kUnsupported = 12,    // Unsupported: a result of a type that cannot leave the process
    kEcho = 13,           // Echo(value): the value as it came
};

inline constexpr const char* kTestFailSource = "KorvelTest";
inline constexpr const char* kTestFailText = "Operation failed.";
