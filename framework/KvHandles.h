// The handle types the framework and the notifier keep, owned by the support
// library's one holder template.
#pragma once
#include <windows.h>
#include <commctrl.h>
#include "KvHandle.h"

namespace KvFramework
{

struct IconCloser
{
    void operator()(HICON h) const { DestroyIcon(h); }
};
struct MenuCloser
{
    void operator()(HMENU h) const { DestroyMenu(h); }
};
struct GdiCloser
{
    void operator()(HGDIOBJ h) const { DeleteObject(h); }
};
struct ImageListCloser
{
    void operator()(HIMAGELIST h) const { ImageList_Destroy(h); }
};

using CIconHandle = KvBase::CUniqueHandle<HICON, nullptr, IconCloser>;
using CMenuHandle = KvBase::CUniqueHandle<HMENU, nullptr, MenuCloser>;
using CBrushHandle = KvBase::CUniqueHandle<HBRUSH, nullptr, GdiCloser>;
using CPenHandle = KvBase::CUniqueHandle<HPEN, nullptr, GdiCloser>;
using CFontHandle = KvBase::CUniqueHandle<HFONT, nullptr, GdiCloser>;
using CImageListHandle = KvBase::CUniqueHandle<HIMAGELIST, nullptr, ImageListCloser>;

} // namespace KvFramework
