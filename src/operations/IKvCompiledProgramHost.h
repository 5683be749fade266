// What loading and saving the compiled program file asks of the main window: its editors' global
// modified flag, the debug-context build menu, the actions the load enables and the controller
// object's notifications. The main window implements it; tests fake it.
#pragma once

class IKvCompiledProgramHost {
public:
    virtual ~IKvCompiledProgramHost() = default;

    virtual bool GetGlobalModified() const = 0;
    virtual void SetGlobalModified(bool modified) = 0;
    // false only empties the menu; true fills it from the loaded results.
    virtual void FillDebugContextBuildMenu(bool fill) = 0;
    virtual void RequestPlcReinit() = 0;
    virtual void ProgramLoadedHook() = 0;
    // The controller object's next debugger step starts at code address 0.
    virtual void MarkProgramNewlyLoaded() = 0;
    virtual void EnableSaveAsLibrary(bool enabled) = 0;
    virtual void EnableProgramInfo(bool enabled) = 0;
};
