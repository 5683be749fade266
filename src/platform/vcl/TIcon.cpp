/*
 * Enters each icon in the table of live icons on construction and removes it on destruction.
 */
#include "TIcon.h"

#include "TGraphicHandles.h"

TIcon::TIcon() : handle_(platform::GraphicHandles<TIcon>().Add(this)) {}

TIcon::TIcon(const QIcon& icon) : TIcon() { icon_ = icon; }

TIcon::~TIcon() { platform::GraphicHandles<TIcon>().Remove(handle_); }

TIcon* TIcon::FromHandle(ULONG handle) { return platform::GraphicFromHandle<TIcon>(handle); }
