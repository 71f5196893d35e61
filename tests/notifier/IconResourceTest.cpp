// The program's icons: every image of every icon loads at its own size, whether
// stored uncompressed or PNG-compressed, and the sizes a display at 100 % scaling
// draws (16 and 32 pixels) are stored uncompressed, so showing them needs no image
// decoder.
#include "KvHandle.h"
#include "resource.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace
{

// The small and the large system icon of a display at 100 % scaling.
constexpr int kSmallIconAt100 = 16;
constexpr int kLargeIconAt100 = 32;

#pragma pack(push, 2)
// An entry of an RT_GROUP_ICON resource: the directory of one icon's images.
struct GroupIconEntry
{
    BYTE width;
    BYTE height;
    BYTE colourCount;
    BYTE reserved;
    WORD planes;
    WORD bitCount;
    DWORD bytes;
    WORD id; // of the RT_ICON resource holding the image
};
struct GroupIconHeader
{
    WORD reserved;
    WORD type;
    WORD count;
};
#pragma pack(pop)

struct IconImage
{
    int size;
    const BYTE* data;
    DWORD bytes;
};

const BYTE* ResourceBytes(const wchar_t* name, const wchar_t* type, DWORD* bytes)
{
    HMODULE module = GetModuleHandleW(nullptr);
    HRSRC found = FindResourceW(module, name, type);
    if (!found)
        return nullptr;
    *bytes = SizeofResource(module, found);
    return static_cast<const BYTE*>(LockResource(LoadResource(module, found)));
}

std::vector<IconImage> ImagesOf(UINT icon)
{
    std::vector<IconImage> images;
    DWORD bytes = 0;
    const BYTE* group = ResourceBytes(MAKEINTRESOURCEW(icon), RT_GROUP_ICON, &bytes);
    if (!group || bytes < sizeof(GroupIconHeader))
        return images;
    const auto* header = reinterpret_cast<const GroupIconHeader*>(group);
    const auto* entries = reinterpret_cast<const GroupIconEntry*>(header + 1);
    for (WORD i = 0; i < header->count && sizeof(*header) + (i + 1) * sizeof(GroupIconEntry) <= bytes; ++i)
    {
        IconImage image{entries[i].width ? entries[i].width : 256, nullptr, 0};
        image.data = ResourceBytes(MAKEINTRESOURCEW(entries[i].id), RT_ICON, &image.bytes);
        images.push_back(image);
    }
    return images;
}

bool IsPng(const IconImage& image)
{
    static const BYTE signature[] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    return image.bytes >= sizeof(signature) && std::memcmp(image.data, signature, sizeof(signature)) == 0;
}

// Width and height of the icon's colour image, and whether any of its pixels is
// not fully transparent.
struct LoadedIcon
{
    LONG width = 0;
    LONG height = 0;
    bool drawn = false;
};

LoadedIcon Load(UINT icon, int size)
{
    LoadedIcon loaded;
    KvBase::CIconHandle handle(static_cast<HICON>(
        LoadImageW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(icon), IMAGE_ICON, size, size, 0)));
    ICONINFO info{};
    if (!handle || !GetIconInfo(handle.Get(), &info))
        return loaded;
    BITMAP bitmap{};
    GetObjectW(info.hbmColor, sizeof(bitmap), &bitmap);
    loaded.width = bitmap.bmWidth;
    loaded.height = bitmap.bmHeight;
    BITMAPINFO format{};
    format.bmiHeader.biSize = sizeof(format.bmiHeader);
    format.bmiHeader.biWidth = bitmap.bmWidth;
    format.bmiHeader.biHeight = -bitmap.bmHeight;
    format.bmiHeader.biPlanes = 1;
    format.bmiHeader.biBitCount = 32;
    std::vector<DWORD> pixels(static_cast<size_t>(bitmap.bmWidth) * static_cast<size_t>(bitmap.bmHeight));
    HDC screen = GetDC(nullptr);
    if (!pixels.empty() && GetDIBits(screen, info.hbmColor, 0, static_cast<UINT>(bitmap.bmHeight),
                                     pixels.data(), &format, DIB_RGB_COLORS))
        for (DWORD pixel : pixels)
            loaded.drawn = loaded.drawn || (pixel >> 24) != 0;
    ReleaseDC(nullptr, screen);
    DeleteObject(info.hbmColor);
    DeleteObject(info.hbmMask);
    return loaded;
}

class IconResource : public testing::TestWithParam<UINT>
{
};

TEST_P(IconResource, EveryImageLoadsAtItsSize)
{
    const std::vector<IconImage> images = ImagesOf(GetParam());
    ASSERT_FALSE(images.empty());
    for (const IconImage& image : images)
    {
        SCOPED_TRACE(image.size);
        ASSERT_NE(image.data, nullptr);
        const LoadedIcon loaded = Load(GetParam(), image.size);
        EXPECT_EQ(loaded.width, image.size);
        EXPECT_EQ(loaded.height, image.size);
        EXPECT_TRUE(loaded.drawn);
    }
}

TEST_P(IconResource, SizesOfNormalScalingStoredUncompressed)
{
    int normalSizes = 0;
    for (const IconImage& image : ImagesOf(GetParam()))
    {
        SCOPED_TRACE(image.size);
        const bool normalScaling = image.size == kSmallIconAt100 || image.size == kLargeIconAt100;
        normalSizes += normalScaling;
        EXPECT_EQ(IsPng(image), !normalScaling);
    }
    EXPECT_EQ(normalSizes, 2);
}

INSTANTIATE_TEST_SUITE_P(Icons, IconResource,
                         testing::Values(IDI_KVTRAYNOTIFY, IDI_ALERT_PICTURE, IDI_TRAY_FRAME1,
                                         IDI_TRAY_FRAME2));

} // namespace
