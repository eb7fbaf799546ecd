#pragma once

// The picture of the view in device pixels that keeps the page and the keyboard while they stay the same.

#include "ui/elements/HitRegion.h"

#include <array>
#include <functional>
#include <optional>
#include <vector>

namespace quillotone::ui
{
// A picture of the whole view in the device's pixels in which areas of it are kept while what
// they show stays the same, each with the hit regions its painters registered. An area that
// changed since the last paint is painted directly; one that stayed still is painted into the
// picture once and drawn from it after. The picture's pixels are the device's (the view's own
// transform, its shift included, paints into it), so drawing an area back gives the pixels that
// painting it directly gives, as long as nothing else paints into the area; a new transform
// starts the picture again. It is opaque and drawn as RGB pixels: copied, not blended.
class FramePictures
{
public:
    static constexpr int areaCount = 2;

    // Paints an area (design px) into g (whose grid transform is given), appending its hit regions to hitList: directly when it
    // changed since the last paint (or its rectangle did), else from the picture, painted first
    // through paint (on the ground colour) when the picture does not hold it yet or the device
    // scale or the ground changed.
    void draw (juce::Graphics& g, const juce::AffineTransform& deviceTransform, int area, juce::Rectangle<float> bounds,
               juce::Colour ground, bool changed, std::vector<HitRegion>& hitList, const std::function<void (juce::Graphics&)>& paint);
    // Whether draw paints the area directly: then the view's ground must be under it.
    bool paintsDirectly (int area, juce::Rectangle<float> bounds, bool changed) const noexcept;

    // The device transform of a context when it keeps the pixel grid (the same scale both ways and
    // a shift by whole pixels right and down, in the framework's software renderer); none for any
    // other context, into which areas are then painted directly.
    static std::optional<juce::AffineTransform> gridTransformOf (juce::Graphics& g);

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

    void fitPicture (const juce::AffineTransform& deviceTransform, juce::Colour ground);
    void paintArea (Area&, juce::Colour ground, const std::function<void (juce::Graphics&)>& paint, std::vector<HitRegion>& hitList);

    juce::Image picture;
    juce::AffineTransform keptTransform;
    juce::Colour keptGround;
    std::array<Area, areaCount> areas;
};
} // namespace quillotone::ui
