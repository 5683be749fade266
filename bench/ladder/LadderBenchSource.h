// The benchmarks' Instruction List POU: one network of seven instructions for each number.
#pragma once

#include <string>

inline std::string LadderSource(int networks) {
    std::string s = "FUNCTION_BLOCK Bench\r\nVAR_INPUT a : BOOL; END_VAR\r\n(*\r\nThe benchmark's POU\r\n*)\r\n\r\n\r\n";
    for (int n = 1; n <= networks; ++n) {
        const std::string i = std::to_string(n);
        s += "{NETWORK:" + i + "}\r\n(* network " + i + " *)\r\n";
        s += "LD_BOOL in" + i + "\r\nAND enable_" + i + "_long_name\r\nOR manual\r\nANDN stop\r\nST out" + i +
             "\r\nST lamp" + i + "\r\nSET alarm\r\n";
        s += "{/NETWORK}\r\n";
    }
    return s;
}
