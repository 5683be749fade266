// A local server of the test definition's custom interfaces, for the transport tests. "serve {clsid}"
// registers the class, prints "ready" and serves until its input ends; "client {clsid}" advises a sink of
// its own on the class's object, prints "advised" and holds both until its input ends. Ends by itself
// after a minute, so that nothing is left behind by a test that failed.
#include "WireTestObject.h"

#include "platform/com/SlotMarshal.h"
#include "support/ServeUntilInputEnds.h"

#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstring>
#include <iostream>
#include <string>
#include <thread>


namespace {

// A client's sink: twice the value; for -1 it says "hanging" and answers only after a minute.
class HangingSink final : public platform::ComObject<IKvWireSink> {
public:
    HRESULT Notify(int value, int* answer) override {
        if (value == -1) {
            std::cout << "hanging" << std::endl;
            std::this_thread::sleep_for(std::chrono::seconds(60));
        }
        *answer = value * 2;
        return S_OK;
    }
};

} // namespace

int main(int argc, char** argv) {
    CLSID clsid{};
    const std::string mode = argc > 1 ? argv[1] : "";
    if (argc < 3 || (mode != "serve" && mode != "client") || !platform::ParseGuid(argv[2], clsid)) {
        std::cerr << "usage: " << argv[0] << " serve|client {clsid}\n";
        return 2;
    }
    platform::RegisterInterfaceTables(KvWireTestTypeLibImage);
    std::thread([] {
        std::this_thread::sleep_for(std::chrono::seconds(60));
        ::_exit(0);
    }).detach();
    if (mode == "client") {
        // Advises a sink on the class's object and keeps both until its input ends.
        platform::ComPtr<IKvWireTest> object;
        if (FAILED(CoCreateInstance(clsid, nullptr, CLSCTX_LOCAL_SERVER, IID_IKvWireTest, object.GetVoidAddressOf())))
            return 1;
        auto sink = platform::MakeComObject<HangingSink>();
        if (FAILED(object->Advise(sink.Get())))
            return 1;
        std::cout << "advised" << std::endl;
        std::string line;
        while (std::getline(std::cin, line)) {
        }
        ::_exit(0);
    }
    auto factory = platform::MakeComObject<platform::ClassFactory<wiretest::CWireTest>>();
    return korveltest::ServeUntilInputEnds(clsid, factory.Get());
}
