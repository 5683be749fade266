// The connection-point interfaces. The points themselves are the system's own code.
#pragma once

#include "Unknown.h"

struct IConnectionPoint;
struct IEnumConnections;

struct CONNECTDATA {
    IUnknown* pUnk;
    DWORD dwCookie;
};

struct IEnumConnectionPoints : IUnknown {
    STDMETHOD(Next)(ULONG cConnections, IConnectionPoint** ppCP, ULONG* pcFetched) = 0;
    STDMETHOD(Skip)(ULONG cConnections) = 0;
    STDMETHOD(Reset)() = 0;
    STDMETHOD(Clone)(IEnumConnectionPoints** ppEnum) = 0;
};
KORVEL_INTERFACE_ID(IEnumConnectionPoints, IUnknown, "3E7B2A85-F58C-421C-A787-CB033B97CA34")

struct IConnectionPointContainer : IUnknown {
    STDMETHOD(EnumConnectionPoints)(IEnumConnectionPoints** ppEnum) = 0;
    STDMETHOD(FindConnectionPoint)(REFIID riid, IConnectionPoint** ppCP) = 0;
};
KORVEL_INTERFACE_ID(IConnectionPointContainer, IUnknown, "4C79D974-1447-4BFA-A7EB-CD7F6AC9C692")

struct IConnectionPoint : IUnknown {
    STDMETHOD(GetConnectionInterface)(IID* pIID) = 0;
    STDMETHOD(GetConnectionPointContainer)(IConnectionPointContainer** ppCPC) = 0;
    STDMETHOD(Advise)(IUnknown* pUnkSink, DWORD* pdwCookie) = 0;
    STDMETHOD(Unadvise)(DWORD dwCookie) = 0;
    STDMETHOD(EnumConnections)(IEnumConnections** ppEnum) = 0;
};
KORVEL_INTERFACE_ID(IConnectionPoint, IUnknown, "F0C9822A-1167-4A7E-B684-54C4BCC64B07")

struct IEnumConnections : IUnknown {
    STDMETHOD(Next)(ULONG cConnections, CONNECTDATA* rgcd, ULONG* pcFetched) = 0;
    STDMETHOD(Skip)(ULONG cConnections) = 0;
    STDMETHOD(Reset)() = 0;
    STDMETHOD(Clone)(IEnumConnections** ppEnum) = 0;
};
KORVEL_INTERFACE_ID(IEnumConnections, IUnknown, "C8B59C33-B063-44BB-8AD5-D7F010A1B511")
