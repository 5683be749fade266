// What a translator asks of the environment while it translates: errors, operands, texts, the
// central-unit type and the build window's progress.
#pragma once

#include "KvCompileServicesTypes.h"
#include "platform/com/Unknown.h"
#include "platform/com/Variant.h"

struct ITarnCompileServices : IUnknown {
    STDMETHOD(SendError)(VARIANT_BOOL bError, LPCSTR lpszFileName, LPCSTR lpszMsgIntro, LPCSTR lpszMessage,
                         int iLine, int iColumn) = 0;
    STDMETHOD(AnalyseOperand)(LPCSTR lpszVarName, int* iArea, int* iModifier, int* iLength) = 0;
    STDMETHOD(AbsoluteOperand)(LPCSTR lpszSymbName, LPSTR* lpszAbsName) = 0;
    STDMETHOD(GetMessageText)(int iMsgId, LPSTR* lpszMsgText) = 0;
    STDMETHOD(GetCpm)(tagEnumCpmType* eCpm) = 0;
    STDMETHOD(RefreshCompilerWindow)(int CurLineInFile) = 0;
    STDMETHOD(SetTotalLines)(int TotalLinesInFile) = 0;
};
KORVEL_INTERFACE_ID(ITarnCompileServices, IUnknown, "CE446467-841C-4F44-B82D-97CDBF089D52")
