// The run-long objects and windows of the environment, reached from everywhere without knowing where
// they are kept, and a few state queries. The accessors never create or free: each window's own code
// fills its entry of the windows' list when it is made and empties it when it goes.
#pragma once

#include <string>

class TForm;
class TMainForm;
class TPlcClass;
struct KvBasicPlcState;

struct KvIdeWindows {
    TForm* prjMngr = nullptr;
    TForm* projectFiles = nullptr;
    TForm* projects = nullptr;
    TForm* openFiles = nullptr;
    TForm* currentMessages = nullptr; // the first or the second messages window
    TForm* firstMessages = nullptr;
    TForm* secondMessages = nullptr;
    TForm* currentMemory = nullptr;
    TForm* firstMemory = nullptr;
    TForm* secondMemory = nullptr;
    TForm* plc = nullptr; // the accumulator window
    TForm* symbols = nullptr;
    TForm* watch2 = nullptr;
    TForm* breakpoints = nullptr;
    TForm* communScanner = nullptr; // made only with "UseComMon"
    TForm* evaluate = nullptr;      // the evaluate/modify window
    TForm* iecParts = nullptr;      // the IEC part list
    TForm* symbMngr = nullptr;      // the symbol manager's developer window
};
KvIdeWindows& IdeWindows();

TMainForm* GetMainForm();
// The main window's controller object; null without a main window or outside its core objects' life.
TPlcClass* GetCurrentPlc();
// What the communication-state events tell of that controller object; all zeros without one. Its
// connection kind and data-box size are not kept by the controller object: not simulated, 0.
KvBasicPlcState GetCurrentPlcState();
TForm* GetPrjMngrForm();
TForm* GetProjectFilesForm();
TForm* GetProjectsForm();
TForm* GetOpenFilesForm();
// 0: the current messages window; 1: the first; any other value: the second. The same for memory.
TForm* GetMessagesForm(int which);
TForm* GetMemoryForm(int which);
TForm* GetPlcForm();
TForm* GetSymbolsForm();
TForm* GetWatch2Form();
TForm* GetBreakpointsForm();
// None unless the program was started with "UseComMon".
TForm* GetCommunScanner();

// The folder of the current controller project as the project manager reports it; empty when it
// cannot say.
std::string GetCurrentPlcDir();
std::string GetSystemLibraryDir();

bool IsIecProject();
// Started with "EnableKas": assembler sources are admitted.
bool IsAsmSwitchOn();
// The controller's firmware knows the advanced breaks.
bool IsNewPlcFirmware();
// Configuration, structured text, IEC types, instruction list, ladder and function block diagram files.
bool IsIecSourceFile(const std::string& fileName);
