// Apartments, the free-threaded marshaler and passing an interface to another thread.
// In one process every call is direct; the apartment kind is kept per thread so that the system's code can
// ask whether it runs on the single-threaded (user-interface) apartment, and it routes calls that must run
// on a particular thread there itself.
#pragma once

#include "Unknown.h"

using COINIT = DWORD;
constexpr COINIT COINIT_APARTMENTTHREADED = 0x2;
constexpr COINIT COINIT_MULTITHREADED = 0x0;
constexpr COINIT COINIT_DISABLE_OLE1DDE = 0x4;
constexpr COINIT COINIT_SPEED_OVER_MEMORY = 0x8;

// S_OK for the thread's first call, S_FALSE for a nested one of the same kind (each needs its
// CoUninitialize), RPC_E_CHANGED_MODE when the thread already is in the other kind of apartment.
HRESULT CoInitializeEx(void* pvReserved, DWORD dwCoInit);
HRESULT CoInitialize(void* pvReserved);
void CoUninitialize();

enum APTTYPE : int {
    APTTYPE_CURRENT = -1,
    APTTYPE_STA = 0,
    APTTYPE_MTA = 1,
    APTTYPE_NA = 2,
    APTTYPE_MAINSTA = 3
};
// CO_E_NOTINITIALIZED on a thread that has not initialised.
HRESULT CoGetApartmentType(APTTYPE* pAptType, int* pAptQualifier);

// Marks an object as callable from every thread. Its methods carry no meaning here.
struct IMarshal : IUnknown {};
KORVEL_INTERFACE_ID(IMarshal, IUnknown, "D3D40FCE-BAE2-432D-9266-E69768EC7311")

// A byte stream; here it only carries an interface from one thread to another.
struct IStream : IUnknown {
    STDMETHOD(Read)(void* pv, ULONG cb, ULONG* pcbRead) = 0;
    STDMETHOD(Write)(const void* pv, ULONG cb, ULONG* pcbWritten) = 0;
};
KORVEL_INTERFACE_ID(IStream, IUnknown, "7C37CDE8-E091-44E2-940B-5281B821649E")
using LPSTREAM = IStream*;

// The inner object to aggregate: it answers IMarshal for the outer object and forwards everything else to
// it. The outer object hands IMarshal requests to the inner one.
HRESULT CoCreateFreeThreadedMarshaler(IUnknown* punkOuter, IUnknown** ppunkMarshal);

HRESULT CoMarshalInterThreadInterfaceInStream(REFIID riid, IUnknown* pUnk, LPSTREAM* ppStm);
// Takes the interface out and releases the stream, whatever the result.
HRESULT CoGetInterfaceAndReleaseStream(LPSTREAM pStm, REFIID iid, void** ppv);

namespace platform {

// The calling thread's apartment: APTTYPE_STA for a single-threaded one, APTTYPE_MTA, or -2 for none.
int CurrentApartment();
bool IsSingleThreadedApartment();
// Whether the object answers IMarshal (proxies and agile objects do).
bool AnswersIMarshal(IUnknown* object);

} // namespace platform
