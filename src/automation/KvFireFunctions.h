// The fire functions: every part of the environment raises an event of the bus through one of them.
// Each walks one point's sinks in list order and combines their answers by its own rule. A walk calls
// every sink connected when the walk reaches it exactly once, holding a reference for the call; a sink
// removed before its turn is not called, one connected during the walk still is. A sink whose process
// has gone (RPC_E_DISCONNECTED) gives no answer.
#pragma once

#include "automation/KorvelTypeLib.h"

#include <functional>
#include <string>

class KvOFStream;
class SectionFileTokenizer;

// The walk of the fire functions over a plain point's sinks (each given as its event interface);
// call answers true to end the walk.
void WalkSinks(int point, const std::function<bool(IUnknown* sink)>& call);

// The record of the communication-state events: the current controller object's state when on, all
// zeros (and an empty identification) when off.
void GetBasicPlcInfo(bool communicationOn, tagKvBasicPlcInfo& info);

// Files (point 1): true at the first sink that carried the action out (later sinks are not asked).
bool FireFileAction(const std::string& fileName, EnumFileActions action);

// Text editors (point 2); editors and forms are handles.
void FireCurrentTextEditorChanged(ULONG editor, bool valid);
void FireTextEditorContentModified(ULONG editor);
void FireTextEditorIECAssistant(ULONG editor);
void FireTextEditorIECManager(ULONG editor);
void FireTextEditorIECVariableSelection(const std::string& initialName, ULONG form, ULONG answerMsgId);
void FireTextEditorFileIECVariableSelection(const std::string& initialName, const std::string& fileName, ULONG line,
                                            ULONG form, ULONG answerMsgId);
void FireTextEditorFileVariableInsert(const std::string& fileName, ULONG editor);
void FireTextEditorCommandRequest(ULONG editor, ULONG requestId);

// Projects (point 4). The two questions are vetoes: true unless a sink answers false, all asked.
void FireGroupChanged(const std::string& groupFile);
void FireOpenControler(const std::string& fileName, ULONG inputStream);
void FireNewControler(const std::string& fileName);
bool FireCanRemoveControler(const std::string& fileName);
void FireRemoveControler(const std::string& fileName);
bool FireCanCloseControler();
// Focuses the project manager's node "PlcAdr" (when there is one), then tells the sinks.
void FireCloseControler();
void FireSaveControler(ULONG outputStream);
void FireFileListChanged();
void FireLoadProject(ULONG inputStream);
void FireSaveProject(ULONG outputStream);
void FireProjectOpened(tagEnumCpmType cpm);
void FireStartOfClosingProject();
void FireEndOfClosingProject();

// Translators (point 5). FireStartCompiling: false at the first translator that refuses; a translator
// whose call fails refuses too, and the failure is shown. FireEndCompiling: every translator is told;
// the first non-zero result, else 0.
bool FireStartCompiling();
int FireEndCompiling();

// Desktop (point 6).
void FireSaveDesktop(ULONG outputStream);
void FireLoadDesktop(ULONG inputStream);

// The events that hand over a stream, with the environment's own writer or reader lent to the sinks
// for the event: its cookie is refused once the fire has returned.
void FireOpenControler(const std::string& fileName, SectionFileTokenizer& in);
void FireSaveControler(KvOFStream& out);
void FireLoadProject(SectionFileTokenizer& in);
void FireSaveProject(KvOFStream& out);
void FireSaveDesktop(KvOFStream& out);
void FireLoadDesktop(SectionFileTokenizer& in);
// The four above that the project and group options files raise, installed for them while the
// environment runs, and taken away again.
void InstallProjectFileEvents();
void RemoveProjectFileEvents();
void FireSetLanguage(ULONG languageId, const std::string& languageName);
void FireSetHotkeysShiftKey(bool useShift);

// Central units (point 8).
bool FireCanChangeCpm(tagEnumVaskSystem system, tagEnumCpmType cpm, long programMemorySize);
void FireCpmChanged(tagEnumVaskSystem system, tagEnumCpmType cpm, long programMemorySize);
// True at the first sink that answers true.
bool FireMemoTablesEnabled();

// Communication (points 9 and 11); the state fires record the communication-on state first.
void FireCommunInLoop(bool alive);
void FireCommunOnOff(bool on);
void FireCommunChanged(bool started);
void FireCommunTry();

// Online changes (point 12): the out-values are emptied first, then every sink writes them in turn.
void FireComputeOnlineChanges(ULONG currentCrc, ULONG availableSpace, ULONG codePtr, ULONG tablesPtr,
                              ULONG* resultFlags, LPSTR* messageList, LONG* bufferSize, BYTE** changesBuffer);
// The answer starts from valid; valid becomes whether it ended non-zero, and that is returned.
bool FireOnlineChangesDone(bool success, ULONG validCrc, bool& valid);
void FireGetCurrentMapCRC(ULONG codePtr, ULONG tablesPtr, ULONG* mapCrc);
