// The interfaces between a control and its container, as far as the
// system's control and hosts use them.
//
// The container gives the control a client site (IOleObject::SetClientSite)
// and answers its ambient properties through the site's IDispatch
// (DISPID_AMBIENT_USERMODE: nonzero in run mode, 0 in design mode). The
// control tells its natural size and its status bits, says which of its
// interfaces carry error information, and draws its view into a device
// context (platform/ui/gdi.h: a recording one). A control that offers no in-place
// activation, persistence, data transfer, property pages or quick
// activation still answers those interfaces, each method with E_NOTIMPL.
#pragma once

#include "platform/com/dispatch.h"
#include "platform/ui/gdi.h"

struct SIZEL {
    LONG cx;
    LONG cy;
};

// Sizes of controls are given in hundredths of a millimetre (HIMETRIC);
// 32 pixels at 96 per inch are 847 of them.
constexpr LONG himetric_from_pixels(LONG pixels) {
    return (pixels * 2540 + 48) / 96;
}

inline constexpr DWORD DVASPECT_CONTENT = 1;

// OLEMISC status bits.
inline constexpr DWORD OLEMISC_RECOMPOSEONRESIZE = 0x1;
inline constexpr DWORD OLEMISC_CANTLINKINSIDE = 0x10;
inline constexpr DWORD OLEMISC_INSIDEOUT = 0x80;
inline constexpr DWORD OLEMISC_ACTIVATEWHENVISIBLE = 0x100;
inline constexpr DWORD OLEMISC_INVISIBLEATRUNTIME = 0x400;
inline constexpr DWORD OLEMISC_SETCLIENTSITEFIRST = 0x20000;

inline constexpr IID IID_IOleClientSite = {
    0x00000118, 0x0000, 0x0000, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};
inline constexpr IID IID_IOleObject = {0x00000112, 0x0000, 0x0000, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};
inline constexpr IID IID_IViewObject = {0x0000010D, 0x0000, 0x0000, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};
inline constexpr IID IID_IOleInPlaceObject = {
    0x00000113, 0x0000, 0x0000, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};
inline constexpr IID IID_IDataObject = {0x0000010E, 0x0000, 0x0000, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};
inline constexpr IID IID_IPersistStreamInit = {
    0x7FD52380, 0x4E07, 0x101B, {0xAE, 0x2D, 0x08, 0x00, 0x2B, 0x2E, 0xC7, 0x13}};
inline constexpr IID IID_ISpecifyPropertyPages = {
    0xB196B28B, 0xBAB4, 0x101A, {0xB6, 0x9C, 0x00, 0xAA, 0x00, 0x34, 0x1D, 0x07}};
inline constexpr IID IID_IQuickActivate = {
    0xCF51ED10, 0x62FE, 0x11CF, {0xBF, 0x86, 0x00, 0xA0, 0xC9, 0x03, 0x48, 0x36}};
inline constexpr IID IID_ISupportErrorInfo = {
    0xDF0B3D60, 0x548F, 0x101B, {0x8E, 0x65, 0x08, 0x00, 0x2B, 0x2B, 0xD1, 0x19}};

struct IOleClientSite : IUnknown {
    virtual HRESULT SaveObject() = 0;
    virtual HRESULT ShowObject() = 0;
    virtual HRESULT OnShowWindow(BOOL show) = 0;
    virtual HRESULT RequestNewObjectLayout() = 0;

  protected:
    ~IOleClientSite() = default;
};

inline constexpr DWORD OLECLOSE_NOSAVE = 1;

struct IOleObject : IUnknown {
    virtual HRESULT SetClientSite(IOleClientSite* site) = 0;
    virtual HRESULT GetClientSite(IOleClientSite** site) = 0;
    virtual HRESULT Close(DWORD save_option) = 0;
    virtual HRESULT SetExtent(DWORD aspect, const SIZEL* size) = 0;
    virtual HRESULT GetExtent(DWORD aspect, SIZEL* size) = 0;
    virtual HRESULT GetMiscStatus(DWORD aspect, DWORD* status) = 0;

  protected:
    ~IOleObject() = default;
};

struct IViewObject : IUnknown {
    // Draws the aspect into the rectangle of the device context.
    virtual HRESULT Draw(DWORD aspect, HDC dc, const RECT* bounds) = 0;

  protected:
    ~IViewObject() = default;
};

struct IOleInPlaceObject : IUnknown {
    virtual HRESULT InPlaceDeactivate() = 0;
    virtual HRESULT UIDeactivate() = 0;

  protected:
    ~IOleInPlaceObject() = default;
};

struct IPersistStreamInit : IUnknown {
    virtual HRESULT GetClassID(CLSID* clsid) = 0;
    virtual HRESULT IsDirty() = 0;
    virtual HRESULT InitNew() = 0;

  protected:
    ~IPersistStreamInit() = default;
};

struct IDataObject : IUnknown {
    virtual HRESULT QueryGetData(UINT clipboard_format) = 0;

  protected:
    ~IDataObject() = default;
};

struct CAUUID {
    ULONG cElems;
    GUID* pElems;
};

struct ISpecifyPropertyPages : IUnknown {
    virtual HRESULT GetPages(CAUUID* pages) = 0;

  protected:
    ~ISpecifyPropertyPages() = default;
};

struct IQuickActivate : IUnknown {
    virtual HRESULT SetContentExtent(const SIZEL* size) = 0;
    virtual HRESULT GetContentExtent(SIZEL* size) = 0;

  protected:
    ~IQuickActivate() = default;
};

struct ISupportErrorInfo : IUnknown {
    // S_OK when the interface's calls carry error information, else S_FALSE.
    virtual HRESULT InterfaceSupportsErrorInfo(REFIID iid) = 0;

  protected:
    ~ISupportErrorInfo() = default;
};
