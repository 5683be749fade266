// Component categories: category records and the categories a class implements or requires, kept in the
// registry keys COM uses ("Component Categories\{catid}" with one value per locale,
// "CLSID\{clsid}\Implemented Categories\{catid}", "CLSID\{clsid}\Required Categories\{catid}").
#pragma once

#include "Unknown.h"

using LCID = DWORD;

struct IEnumGUID : IUnknown {
    // S_OK when celt ids were fetched, S_FALSE when fewer; pceltFetched may be null only for celt 1.
    STDMETHOD(Next)(ULONG celt, GUID* rgelt, ULONG* pceltFetched) = 0;
    STDMETHOD(Skip)(ULONG celt) = 0;
    STDMETHOD(Reset)() = 0;
    STDMETHOD(Clone)(IEnumGUID** ppenum) = 0;
};
KORVEL_INTERFACE_ID(IEnumGUID, IUnknown, "E2FDC5B7-64F7-4594-A56D-18C8F42E7BD0")
using IEnumCLSID = IEnumGUID;
using IEnumCATID = IEnumGUID;

struct CATEGORYINFO {
    CATID catid;
    LCID lcid;
    OLECHAR szDescription[128];
};

struct IEnumCATEGORYINFO : IUnknown {
    STDMETHOD(Next)(ULONG celt, CATEGORYINFO* rgelt, ULONG* pceltFetched) = 0;
    STDMETHOD(Skip)(ULONG celt) = 0;
    STDMETHOD(Reset)() = 0;
    STDMETHOD(Clone)(IEnumCATEGORYINFO** ppenum) = 0;
};
KORVEL_INTERFACE_ID(IEnumCATEGORYINFO, IUnknown, "71706A7C-8637-448B-B607-3492C60C032C")

struct ICatRegister : IUnknown {
    STDMETHOD(RegisterCategories)(ULONG cCategories, CATEGORYINFO rgCategoryInfo[]) = 0;
    STDMETHOD(UnRegisterCategories)(ULONG cCategories, CATID rgcatid[]) = 0;
    STDMETHOD(RegisterClassImplCategories)(REFCLSID rclsid, ULONG cCategories, CATID rgcatid[]) = 0;
    STDMETHOD(UnRegisterClassImplCategories)(REFCLSID rclsid, ULONG cCategories, CATID rgcatid[]) = 0;
    STDMETHOD(RegisterClassReqCategories)(REFCLSID rclsid, ULONG cCategories, CATID rgcatid[]) = 0;
    STDMETHOD(UnRegisterClassReqCategories)(REFCLSID rclsid, ULONG cCategories, CATID rgcatid[]) = 0;
};
KORVEL_INTERFACE_ID(ICatRegister, IUnknown, "71ECADAF-AABD-4B1A-A073-147BBAE0B834")

// A count of (ULONG)-1 means "whatever the class implements / requires".
struct ICatInformation : IUnknown {
    STDMETHOD(EnumCategories)(LCID lcid, IEnumCATEGORYINFO** ppenumCategoryInfo) = 0;
    // CAT_E_CATIDNOEXIST for an unknown category, CAT_E_NODESCRIPTION when it has no text at all.
    STDMETHOD(GetCategoryDesc)(REFCATID rcatid, LCID lcid, LPOLESTR* pszDesc) = 0;
    // The classes that implement at least one of the given categories and require none beyond the given
    // ones.
    STDMETHOD(EnumClassesOfCategories)
    (ULONG cImplemented, const CATID rgcatidImpl[], ULONG cRequired, const CATID rgcatidReq[],
     IEnumGUID** ppenumClsid) = 0;
    // S_OK or S_FALSE, by the same rule.
    STDMETHOD(IsClassOfCategories)
    (REFCLSID rclsid, ULONG cImplemented, const CATID rgcatidImpl[], ULONG cRequired,
     const CATID rgcatidReq[]) = 0;
    STDMETHOD(EnumImplCategoriesOfClass)(REFCLSID rclsid, IEnumGUID** ppenumCatid) = 0;
    STDMETHOD(EnumReqCategoriesOfClass)(REFCLSID rclsid, IEnumGUID** ppenumCatid) = 0;
};
KORVEL_INTERFACE_ID(ICatInformation, IUnknown, "9C4F03B3-00F5-43AE-894B-01E999AD47A6")

constexpr HRESULT CAT_E_CATIDNOEXIST = MAKE_ITF_ERROR(0x160);
constexpr HRESULT CAT_E_NODESCRIPTION = MAKE_ITF_ERROR(0x161);

// Created with CoCreateInstance (in-process) for ICatRegister or ICatInformation.
inline constexpr CLSID CLSID_StdComponentCategoriesMgr =
    platform::MakeGuid("1CCD69D6-2DF6-419E-9B15-7AC908E338A5");
