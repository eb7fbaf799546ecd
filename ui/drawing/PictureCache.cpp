// Drawing a picture on its ground into a scratch image and copying it back at the same device pixels.

#include "ui/drawing/PictureCache.h"

#include <cmath>

namespace quillotone::ui
{
namespace
{
// The renderer keeps its state stack protected; a member pointer named through a derived class
// reads it from any renderer.
struct RendererState : juce::LowLevelGraphicsSoftwareRenderer
{
    static juce::AffineTransform transformOf (juce::LowLevelGraphicsSoftwareRenderer& renderer)
    {
        auto& stack = renderer.*(&RendererState::stack);
        return stack->transform.getTransform();
    }
};

bool isWhole (float x) noexcept
{
    return x == std::floor (x);
}

// Scales and whole-pixel shifts only: a picture at a whole device position lines up with the
// pixels a direct paint would touch.
bool keepsPixelGrid (const juce::AffineTransform& t) noexcept
{
    return t.mat01 == 0.0f && t.mat10 == 0.0f && t.mat00 > 0.0f && t.mat11 > 0.0f && isWhole (t.mat02) && isWhole (t.mat12);
}

// A picture is kept only inside the device area of the design's 1100 x 700 window (with the pixel
// a box is grown by, and one more) and never larger than the window at scale 2: the scratch image
// then stays that small whatever box a painter asks for.
bool fitsAPicture (juce::Rectangle<int> deviceBox, const juce::AffineTransform& t) noexcept
{
    const auto window = juce::Rectangle<float> (0.0f, 0.0f, 1100.0f, 700.0f).transformedBy (t).getSmallestIntegerContainer().expanded (2);
    return ! deviceBox.isEmpty() && deviceBox.getX() >= 0 && deviceBox.getY() >= 0 && window.contains (deviceBox)
        && deviceBox.getWidth() <= 2200 && deviceBox.getHeight() <= 1400;
}
} // namespace

juce::Colour blendedOnto (juce::Colour under, juce::Colour over)
{
    jassert (under.isOpaque());
    auto pixel = under.getPixelARGB();
    pixel.blend (over.getPixelARGB());
    return juce::Colour (pixel.getNativeARGB()); // opaque, so the same whether premultiplied or not
}

std::optional<juce::AffineTransform> softwareDeviceTransform (juce::Graphics& g)
{
    if (auto* renderer = dynamic_cast<juce::LowLevelGraphicsSoftwareRenderer*> (&g.getInternalContext()))
        return RendererState::transformOf (*renderer);
    return std::nullopt;
}

void PictureCache::paint (juce::Graphics& g, juce::Rectangle<float> box, const Shape& shape, juce::Colour ground,
                              const std::function<void (juce::Graphics&)>& draw)
{
    paint (g, Key { {}, { box.getX(), box.getY(), box.getWidth(), box.getHeight() }, shape, {}, ground.getARGB() },
           [box] { return box; }, ground, draw);
}

void PictureCache::paintWhenSteady (juce::Graphics& g, juce::Rectangle<float> box, const Shape& shape, juce::Colour ground,
                                        const std::function<void (juce::Graphics&)>& draw)
{
    const std::array<float, 4> place { box.getX(), box.getY(), box.getWidth(), box.getHeight() };
    const auto last = lastShapes.find (place);
    const bool steady = last != lastShapes.end() && last->second == shape;
    if (! steady)
    {
        if (lastShapes.size() >= capacity)
            lastShapes.clear();
        lastShapes[place] = shape;
        draw (g);
        return;
    }
    paint (g, box, shape, ground, draw);
}

void PictureCache::paint (juce::Graphics& g, const std::function<juce::Rectangle<float>()>& box, const Shape& shape,
                              const juce::String& text, juce::Colour ground, const std::function<void (juce::Graphics&)>& draw)
{
    paint (g, Key { {}, {}, shape, text, ground.getARGB() }, box, ground, draw);
}

void PictureCache::paint (juce::Graphics& g, Key key, const std::function<juce::Rectangle<float>()>& box,
                              juce::Colour ground, const std::function<void (juce::Graphics&)>& draw)
{
    const auto transform = enabled ? softwareDeviceTransform (g) : std::nullopt;
    if (! transform || ! keepsPixelGrid (*transform))
    {
        draw (g);
        return;
    }
    const auto& t = *transform;
    key.transform = { t.mat00, t.mat01, t.mat02, t.mat10, t.mat11, t.mat12 };

    auto found = pictures.find (key);
    if (found == pictures.end())
    {
        const auto deviceBox = box().transformedBy (t).getSmallestIntegerContainer().expanded (1);
        if (! fitsAPicture (deviceBox, t))
        {
            draw (g);
            return;
        }
        if (pictures.size() >= capacity)
            pictures.clear();
        found = pictures.emplace (key, Picture { picture (t, deviceBox, ground, draw), deviceBox.getPosition() }).first;
    }

    const auto& shown = found->second;
    const juce::Graphics::ScopedSaveState saved (g);
    g.setOpacity (1.0f);
    g.setImageResamplingQuality (juce::Graphics::lowResamplingQuality);
    g.drawImageTransformed (shown.image, juce::AffineTransform::translation (shown.position.toFloat()).followedBy (t.inverted()));
}

juce::Image PictureCache::picture (const juce::AffineTransform& transform, juce::Rectangle<int> deviceBox, juce::Colour ground,
                                       const std::function<void (juce::Graphics&)>& draw)
{
    ++drawn;
    if (! scratch.isValid() || scratch.getWidth() < deviceBox.getRight() || scratch.getHeight() < deviceBox.getBottom())
        scratch = juce::Image (juce::Image::ARGB, std::max (deviceBox.getRight(), scratch.isValid() ? scratch.getWidth() : 0),
                               std::max (deviceBox.getBottom(), scratch.isValid() ? scratch.getHeight() : 0), false);
    {
        juce::Graphics g (scratch);
        g.reduceClipRegion (deviceBox);
        g.setColour (ground);
        g.getInternalContext().fillRect (deviceBox, true);
        g.addTransform (transform);
        draw (g);
    }
    // Over an opaque ground every pixel is opaque: kept without alpha, it copies back faster.
    const auto copy = scratch.getClippedImage (deviceBox).createCopy();
    return ground.isOpaque() ? copy.convertedToFormat (juce::Image::RGB) : copy;
}

PictureCache& pictureCache()
{
    static PictureCache cache;
    return cache;
}
} // namespace quillotone::ui
