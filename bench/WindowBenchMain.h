// The main of a benchmark program of windows: offscreen unless a display is asked for, the application
// objects, and the application class registered, since the windows' event sinks advise it. before runs
// once the application objects stand, after once the benchmarks are done.
#pragma once

#include "automation/CKorvel.h"
#include "platform/com/ClassObjects.h"
#include "platform/com/Com.h"
#include "platform/vcl/TApplication.h"

#include <QApplication>
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <functional>

inline int RunWindowBenchmarks(int argc, char** argv, const std::function<void()>& before = {},
                               const std::function<void()>& after = {}) {
    ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
    QApplication app(argc, argv);
    TApplication application;
    if (before)
        before();
    CoInitialize(nullptr);
    auto factory = platform::MakeComObject<CKorvelFactory>();
    DWORD cookie = 0;
    CoRegisterClassObject(CLSID_KorvelApp, factory.Get(), CLSCTX_INPROC_SERVER, REGCLS_MULTIPLEUSE, &cookie);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    if (after)
        after();
    CoRevokeClassObject(cookie);
    return 0;
}
