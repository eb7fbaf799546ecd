#pragma once

#include "ui/HitRegion.h"

#include <array>
#include <functional>
#include <vector>

namespace quillotone::ui
{
// A picture of the whole view at the device scale in which areas of it are kept while what they
// show stays the same, each with the hit regions its painters registered. An area that changed
// since the last paint is painted directly; one that stayed still is painted into the picture
// once and drawn from it after. It is painted there with the view's own transform (the view's
// device pixels, origin included), so drawing it back gives the pixels that painting it directly
// gives, as long as nothing else paints into the area. The picture is opaque and drawn as RGB
// pixels: copied, not blended.
class FramePictures
{
public:
    static constexpr int areaCount = 2;

    // Paints an area (design px) into g, appending its hit regions to hitList: directly when it
    // changed since the last paint (or its rectangle did), else from the picture, painted first
    // through paint (on the ground colour) when the picture does not hold it yet or the device
    // scale or the ground changed.
    void draw (juce::Graphics& g, int area, juce::Rectangle<float> bounds, juce::Colour ground, bool changed,
               std::vector<HitRegion>& hitList, const std::function<void (juce::Graphics&)>& paint);
    // Whether draw paints the area directly: then the view's ground must be under it.
    bool paintsDirectly (int area, juce::Rectangle<float> bounds, bool changed) const noexcept;

    // The device pixels per design pixel of a graphics context.
    static float deviceScaleOf (const juce::Graphics& g);

    // The hit regions of an area's last paint, direct or into the picture.
    const std::vector<HitRegion>& regions (int area) const noexcept { return areas[static_cast<std::size_t> (area)].regions; }
    // How often an area was painted into the picture (a measure for tests).
    int paints (int area) const noexcept { return areas[static_cast<std::size_t> (area)].paintCount; }

private:
    struct Area
    {
        juce::Rectangle<float> bounds;
        juce::Rectangle<int> pixels;
        std::vector<HitRegion> regions;
        bool valid = false;
        int paintCount = 0;
    };

    void fitPicture (float deviceScale, juce::Colour ground);
    void paintArea (Area&, juce::Colour ground, const std::function<void (juce::Graphics&)>& paint, std::vector<HitRegion>& hitList);

    juce::Image picture;
    float keptScale = 0.0f;
    juce::Colour keptGround;
    std::array<Area, areaCount> areas;
};
} // namespace quillotone::ui
