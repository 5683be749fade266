// The event component of a window: which groups of the environment's events the window wants (the
// Use_* switches), the panel it shows as its project-manager page, and a handler per event. It has
// no behaviour of its own; the window's sink server connects the switched-on groups and calls a
// handler only when it is assigned. Everything starts empty or false.
#pragma once

#include "automation/KorvelTypeLib.h"

#include <functional>
#include <string>
#include <utility>
#include <vector>

// Declarations are enough here because these types appear only behind pointers and references; a
// unit whose handler uses their members includes the definitions itself.
class KvOFStream;
class QWidget;
class SectionFileTokenizer;
class TCustomForm;
class TForm;
class TSynEdit;

// The objects a graphic editor offers as available POUs: names, each with its object.
using TKvPouListWithObjects = std::vector<std::pair<std::string, void*>>;

// Handlers return nothing, so an answer travels back through a reference or pointer parameter. A
// handler that leaves such a parameter alone leaves the caller's initial value as the answer. An
// unassigned std::function tests false, and calling it throws std::bad_function_call, hence the
// need to test before each call.
class TKvTarnSink {
public:
    // Has to be requested, since declaring the copy constructor below removes the implicit default
    // constructor.
    TKvTarnSink() = default;
    // Deleting the copy operations also leaves the class without move operations, so a sink cannot
    // be put by value into a container that relocates its elements.
    TKvTarnSink(const TKvTarnSink&) = delete;
    TKvTarnSink& operator=(const TKvTarnSink&) = delete;

    QWidget* HolderControl = nullptr;
    // Switches and handlers are independent fields: assigning a handler does not set its group's
    // switch, so a window sets both.
    bool Use_PrjMngrTree = false;
    bool Use_TarnProject = false;
    bool Use_TarnDesktop = false;
    bool Use_TarnDock = false;
    bool Use_TarnCpm = false;
    bool Use_FileAction = false;
    bool Use_TextEditorAction = false;
    bool Use_IECGraphic = false;
    bool Use_TarnMessage = false;
    bool Use_CommunicationState = false;

    // Server.
    std::function<void(void* Dumb)> On_Unadvise;
    // Project-manager tree (IPrjMngrTreeEvents).
    std::function<void(unsigned ulHolderCookie, bool ShowValueNodes)> On_PrjMngr_CreateTreeNodes;
    // Enable refers to the caller's variable, through which the handler can allow or refuse the
    // change.
    std::function<void(unsigned ulCurHolderCookie, unsigned ulNewNodeCookie, bool& Enable)> On_PrjMngr_LeavingHolder;
    std::function<void(unsigned ulHolderCookie)> On_PrjMngr_EnteringHolder;
    std::function<void(unsigned ulHolderCookie, bool ShowValueNodes)> On_PrjMngr_RootExpanded;
    std::function<void(unsigned ulHolderCookie, unsigned ulNodeCookie, int iNodeIndex, bool& Handled)>
        On_PrjMngr_DoubleClickNode;
    std::function<void(unsigned ulHolderCookie, unsigned ulNodeCookie, int iNodeIndex)> On_PrjMngr_ClickNode;
    std::function<void(unsigned ulHolderCookie)> On_PrjMngr_UnbindForm;
    // Project (ITarnProjectEvents).
    std::function<void(const std::string& NewFileName)> On_Project_GroupChanged;
    // The handler works on the caller's own tokenizer, not a copy, so changes it makes to the
    // tokenizer's state remain after the call.
    std::function<void(const std::string& PlcFile, SectionFileTokenizer& sft)> On_Project_OpenPlc;
    std::function<void(const std::string& NewFileName)> On_Project_NewPlc;
    // This asks and can be answered through CanRemove; On_Project_RemovePlc has no such parameter
    // and only informs.
    std::function<void(const std::string& PlcFile, bool& CanRemove)> On_Project_CanRemovePlc;
    std::function<void(const std::string& NewFileName)> On_Project_RemovePlc;
    std::function<void(bool& CanClose)> On_Project_CanClosePlc;
    std::function<void(void* Dumb)> On_Project_ClosePlc;
    // The handler writes to the caller's stream itself, so its output joins whatever the caller
    // puts there.
    std::function<void(KvOFStream& ofs)> On_Project_SaveOptions;
    std::function<void(void* Dumb)> On_Project_FileListChanged;
    std::function<void(KvOFStream& ofs)> On_Project_ProjectSave;
    std::function<void(tagEnumCpmType eCpm)> On_Project_ProjectOpened;
    std::function<void(SectionFileTokenizer& sft)> On_Project_ProjectLoad;
    std::function<void(void* Dumb)> On_Project_StartOfClosingProject;
    std::function<void(void* Dumb)> On_Project_EndOfClosingProject;
    // Desktop (ITarnDesktopEvents).
    std::function<void(KvOFStream& ofs)> On_Desktop_Save;
    std::function<void(SectionFileTokenizer& sft)> On_Desktop_Load;
    // LangName is a bare pointer, unlike the std::string names above; a handler that needs the
    // text later should copy it.
    std::function<void(unsigned LocaleId, const char* LangName)> On_Desktop_SetLanguage;
    std::function<void(bool UseShift)> On_Desktop_SetHotkeysShiftKey;
    // Docking (ITarnDockEvents).
    std::function<void(bool Visible)> On_Dock_DockChange;
    // A reference to a pointer: the handler supplies its form by assigning pForm, which changes
    // the caller's pointer.
    std::function<void(TForm*& pForm)> On_Dock_GetForm;
    std::function<void(DWORD dwPopMenu)> On_Dock_PopupMenuInvoked;
    // Central unit (ITarnCpmEvents).
    std::function<void(tagEnumVaskSystem eCpmSystem, tagEnumCpmType eCpmType, long lProgramMemorySize, bool& CanChange)>
        On_Cpm_CanChangeCpm;
    // Takes the same values as On_Cpm_CanChangeCpm but without CanChange, so a handler cannot
    // refuse here.
    std::function<void(tagEnumVaskSystem eCpmSystem, tagEnumCpmType eCpmType, long lProgramMemorySize)>
        On_Cpm_CpmChanged;
    std::function<void(bool& Enabled)> On_Cpm_MemoTablesEnabled;
    // File action (ITarnFilesEvents).
    std::function<void(const std::string& FileName, EnumFileActions FileAction, bool& Done)> On_File_Action;
    // Messages (ITarnMessagesEvents).
    std::function<void(int iMsgWin, int iMsgIx, bool& WasDone)> On_Message_Selected;
    // Communication state (IKorvelCommStateEvent).
    std::function<void(bool CommOn, tagKvBasicPlcInfo* strKvBasicPlcInfo)> On_CommunicationState_OnOff;
    // Has the same signature as On_CommunicationState_OnOff, so one function can serve both.
    std::function<void(bool CommOn, tagKvBasicPlcInfo* strKvBasicPlcInfo)> On_CommunicationState_Changed;
    std::function<void(void* Dumb)> On_CommunicationState_Try;
    // Text editor (ITarnTextEditorEvents).
    std::function<void(TSynEdit* pTSynEdit, bool bValid)> On_CurrentTextEditorChanged;
    std::function<void(TSynEdit* pTSynEdit)> On_TextEditorContentModified;
    std::function<void(char* lpszInitVarName, TCustomForm* CustomForm, DWORD dwAnswerMsgId)>
        On_TextEditorIECVariableSelection;
    std::function<void(char* lpszInitVarName, char* lpszFileName, unsigned uiLineNum, TCustomForm* CustomForm,
                       DWORD dwAnswerMsgId)>
        On_TextEditorFileIECVariableSelection;
    std::function<void(char* lpszFileName, TSynEdit* pTSynEdit)> On_TextEditorFileVariableInsert;
    std::function<void(TSynEdit* pTSynEdit, DWORD dwRequestId)> On_TextEditorCommandRequest;
    std::function<void(TSynEdit* pTSynEdit)> On_TextEditorIECAssistant;
    std::function<void(TSynEdit* pTSynEdit)> On_TextEditorIECManager;
    // IEC graphic editor (IIECGraphicEditorEvents).
    std::function<void(DWORD dwWM_IECGraphicVarChanged, DWORD dwWM_IECGraphicVarDeleted,
                       DWORD dwWM_IECGraphicVarInserted)>
        On_SetIECGraphicEditorMessages;
    std::function<void(TSynEdit* pTSynEdit, bool bValid)> On_CurrentIECGraphicEditorChanged;
    // The pointers to pointers let the handler place addresses in the caller's variables; what
    // they point to must therefore still exist after the handler returns, which rules out its
    // local buffers.
    std::function<void(TSynEdit* pTSynEdit, char** lppszPouTypeName, tagEnumParamType* penParamType,
                       char** lppszPouComment, int* piArraySize, tagIECVarDescr** pVarDescrArray)>
        On_GetIECGraphicEditorPOUDescription;
    // Here lpszPouTypeName is a plain char*, so the handler cannot replace the caller's pointer as
    // it can in the event above; bExtensible is an additional answer.
    std::function<void(char* lpszPouTypeName, tagEnumParamType* penParamType, bool& bExtensible,
                       char** lppszPouComment, int* piArraySize, tagIECVarDescr** pVarDescrArray)>
        On_GetIECGraphicPOUDescription;
    // The handler passes back the address of a whole list. Its void* entries carry no type and are
    // not deleted by the vector, so both sides must agree on what they point to and who owns it.
    std::function<void(char* lpszSrcFileName, TKvPouListWithObjects** pTListWithObjects)>
        On_GetIECGraphicAvailablePOUs;
};
