// Another environment for the single-instance tests, a process of its own:
//   instance_holder hold            takes an instance's unit, says "held", keeps it until standard input
//                                   closes, then gives it back as the shutdown does
//   instance_holder check ANSWER    runs the check answering its box with abort, retry or ignore; says
//                                   "box" for a box shown, then what the check answered, and ends without
//                                   giving its unit back
#include "kvutils/KvMsgTable.h"
#include "platform/vcl/HeadlessWindowLayer.h"
#include "shell/KvSingleInstance.h"

#include <cstdio>
#include <iostream>
#include <sstream>
#include <string>

int main(int argc, char** argv) {
    platform::HeadlessWindowLayer layer;
    std::string abbreviation;
    LoadMessageTable(LANG_ID_ENGLISH, abbreviation);
    const std::string mode = argc > 1 ? argv[1] : "";
    HANDLE semaphore = OpenInstanceSemaphore();
    if (!semaphore) {
        std::fprintf(stderr, "instance_holder: no semaphore\n");
        return 2;
    }
    if (mode == "hold") {
        if (CheckSingleInstance(semaphore) != KvStartAnswer::GoOn())
            return 2;
        std::cout << "held" << std::endl;
        std::string line;
        while (std::getline(std::cin, line)) {
        }
        ReleaseInstanceUnit(semaphore);
        return 0;
    }
    if (mode == "check" && argc > 2) {
        const std::string answer = argv[2];
        const int id = answer == "abort" ? IDABORT : answer == "retry" ? IDRETRY : IDIGNORE;
        layer.SetResponder([&](HWND, const std::string&, const std::string&, UINT) {
            std::cout << "box" << std::endl;
            return id;
        });
        std::ostringstream said;
        said << CheckSingleInstance(semaphore);
        std::cout << said.str() << std::endl;
        return 0;
    }
    std::fprintf(stderr, "usage: instance_holder hold | check abort|retry|ignore\n");
    return 2;
}
