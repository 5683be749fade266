// The COM stand-in in one include.
#pragma once

#include "Apartment.h"
#include "BStr.h"
#include "Categories.h"
#include "ClassObjects.h"
#include "ConnectionPoints.h"
#include "EOleSysError.h"
#include "ErrorInfo.h"
#include "GlobalInterfaceTable.h"
#include "Guid.h"
#include "HResult.h"
#include "platform/win/LiveHandleTable.h"
#include "LocalServer.h"
#include "TaskMemory.h"
#include "Unknown.h"
#include "Variant.h"
