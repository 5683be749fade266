// A form's modal result: how ShowModal ended. The same values as the message-box answers.
#pragma once

#include "platform/win/WinTypes.h"

using TModalResult = int;
constexpr TModalResult mrNone = 0;
constexpr TModalResult mrOk = IDOK;
constexpr TModalResult mrCancel = IDCANCEL;
constexpr TModalResult mrAbort = IDABORT;
constexpr TModalResult mrRetry = IDRETRY;
constexpr TModalResult mrIgnore = IDIGNORE;
constexpr TModalResult mrYes = IDYES;
constexpr TModalResult mrNo = IDNO;
// "Yes to all" of the questions that ask per item.
constexpr TModalResult mrAll = IDNO + 1;
