/*
 * Captures part of the real screen and clicks on it, with one pair of functions for Windows and
 * another for other systems. The Windows pair copies pixels through GDI and queues input events;
 * the other runs the command-line tools import and xdotool and waits for them to end. A failed
 * capture gives an invalid image, while a failed click is not reported.
 */
#include "Screen.h"

#include <juce_core/juce_core.h>

#if JUCE_WINDOWS
 #define WIN32_LEAN_AND_MEAN
 #ifndef NOMINMAX
  #define NOMINMAX
 #endif
 #include <windows.h>
#endif

#include <cstdlib>

namespace quillotone::test
{
#if JUCE_WINDOWS
juce::Image screenPixels (juce::Rectangle<int> area)
{
    if (area.isEmpty())
        return {};
    HDC screen = GetDC (nullptr);
    HDC memory = CreateCompatibleDC (screen);
    BITMAPINFO info {};
    info.bmiHeader.biSize = sizeof (info.bmiHeader);
    info.bmiHeader.biWidth = area.getWidth();
    info.bmiHeader.biHeight = -area.getHeight(); // top row first
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    void* bits = nullptr;
    HBITMAP bitmap = CreateDIBSection (screen, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    juce::Image image;
    if (bitmap != nullptr)
    {
        const auto previous = SelectObject (memory, bitmap);
        if (BitBlt (memory, 0, 0, area.getWidth(), area.getHeight(), screen, area.getX(), area.getY(), SRCCOPY))
        {
            image = juce::Image (juce::Image::RGB, area.getWidth(), area.getHeight(), false);
            const auto* pixels = static_cast<const juce::uint8*> (bits);
            for (int y = 0; y < area.getHeight(); ++y)
                for (int x = 0; x < area.getWidth(); ++x)
                {
                    // Rows of 32-bit pixels have no padding: at width 100, pixel (3, 2) starts at
                    // byte 4 * 203 = 812. The colour is made opaque whatever the fourth byte
                    // holds.
                    const auto* p = pixels + 4 * (y * area.getWidth() + x); // blue, green, red, unused
                    image.setPixelAt (x, y, juce::Colour (p[2], p[1], p[0]));
                }
        }
        // GDI does not delete a bitmap that is still selected into a device context, so the
        // previous one goes back first.
        SelectObject (memory, previous);
        DeleteObject (bitmap);
    }
    DeleteDC (memory);
    ReleaseDC (nullptr, screen);
    return image;
}

void clickOnScreen (juce::Point<int> point)
{
    SetCursorPos (point.x, point.y);
    Sleep (50);
    INPUT presses[2] {};
    presses[0].type = presses[1].type = INPUT_MOUSE;
    presses[0].mi.dwFlags = MOUSEEVENTF_LEFTDOWN;
    presses[1].mi.dwFlags = MOUSEEVENTF_LEFTUP;
    SendInput (1, &presses[0], sizeof (INPUT));
    Sleep (50);
    SendInput (1, &presses[1], sizeof (INPUT));
}
#else
juce::Image screenPixels (juce::Rectangle<int> area)
{
    const auto file = juce::File::createTempFile (".png");
    const auto command = "import -window root " + file.getFullPathName().quoted() + " >/dev/null 2>&1";
    if (std::system (command.toRawUTF8()) != 0)
        return {};
    const auto image = juce::ImageFileFormat::loadFrom (file);
    file.deleteFile();
    // The capture holds the whole root window; parts of the area outside it are dropped, so the
    // result can be smaller than asked.
    return image.isValid() ? image.getClippedImage (area) : juce::Image();
}

void clickOnScreen (juce::Point<int> point)
{
    const auto command = "xdotool mousemove " + juce::String (point.x) + " " + juce::String (point.y)
                         + " sleep 0.05 click 1 >/dev/null 2>&1";
    [[maybe_unused]] const auto result = std::system (command.toRawUTF8());
}
#endif
} // namespace quillotone::test
