// Painting an area into the frame picture once and copying it back pixel for pixel.

#include "ui/drawing/FramePictures.h"

#include "ui/drawing/PictureCache.h"

#include <cmath>

namespace quillotone::ui
{
namespace
{
constexpr float viewWidth = 1100.0f, viewHeight = 700.0f;

// Where an ARGB pixel's colour bytes lie as an RGB pixel's do, an opaque ARGB picture can be read
// as RGB pixels four bytes apart: drawn into a view, it is then copied rather than blended.
constexpr bool sameIndex (int argbIndex, int rgbIndex) { return argbIndex == rgbIndex; }
constexpr bool rgbInsideArgb = sameIndex (juce::PixelARGB::indexR, juce::PixelRGB::indexR) && sameIndex (juce::PixelARGB::indexG, juce::PixelRGB::indexG)
                            && sameIndex (juce::PixelARGB::indexB, juce::PixelRGB::indexB);

// The pixels of an opaque ARGB software image read as RGB, the alpha bytes skipped. Read only.
class OpaquePixels : public juce::ImagePixelData
{
public:
    explicit OpaquePixels (const juce::Image& argbImage)
        : juce::ImagePixelData (juce::Image::RGB, argbImage.getWidth(), argbImage.getHeight()), source (argbImage)
    {
    }

    std::unique_ptr<juce::LowLevelGraphicsContext> createLowLevelContext() override
    {
        jassertfalse; // never painted into
        return source.createLowLevelContext();
    }

    Ptr clone() override { return new OpaquePixels (source); }
    std::unique_ptr<juce::ImageType> createType() const override { return std::make_unique<juce::SoftwareImageType>(); }

    void initialiseBitmapData (juce::Image::BitmapData& bitmap, int x, int y, juce::Image::BitmapData::ReadWriteMode) override
    {
        const juce::Image::BitmapData argb (source, x, y, width - x, height - y, juce::Image::BitmapData::readOnly);
        bitmap.data = argb.data;
        bitmap.size = argb.size;
        bitmap.pixelFormat = juce::Image::RGB;
        bitmap.lineStride = argb.lineStride;
        bitmap.pixelStride = argb.pixelStride;
    }

private:
    juce::Image source;
};

juce::Image drawablePixels (const juce::Image& picture, juce::Rectangle<int> area)
{
    const auto pixels = picture.getClippedImage (area);
    if constexpr (rgbInsideArgb)
        return juce::Image (new OpaquePixels (pixels));
    else
        return pixels;
}
} // namespace

std::optional<juce::AffineTransform> FramePictures::gridTransformOf (juce::Graphics& g)
{
    const auto transform = softwareDeviceTransform (g);
    if (! transform)
        return std::nullopt;
    const auto& t = *transform;
    const bool keepsGrid = t.mat01 == 0.0f && t.mat10 == 0.0f && t.mat00 > 0.0f && t.mat00 == t.mat11 && t.mat02 >= 0.0f
                        && t.mat12 >= 0.0f && t.mat02 == std::floor (t.mat02) && t.mat12 == std::floor (t.mat12);
    return keepsGrid ? transform : std::nullopt;
}

void FramePictures::draw (juce::Graphics& g, const juce::AffineTransform& deviceTransform, int index, juce::Rectangle<float> bounds,
                          juce::Colour ground, bool changed, std::vector<HitRegion>& hitList,
                          const std::function<void (juce::Graphics&)>& paint)
{
    auto& area = areas[static_cast<std::size_t> (index)];
    if (paintsDirectly (index, bounds, changed))
    {
        area.valid = false;
        area.bounds = bounds;
        const auto first = hitList.size();
        paint (g);
        area.regions.assign (hitList.begin() + static_cast<std::ptrdiff_t> (first), hitList.end());
        return;
    }

    fitPicture (deviceTransform, ground);
    if (! area.valid)
        paintArea (area, ground, paint, hitList);

    const juce::Graphics::ScopedSaveState saved (g);
    g.setColour (juce::Colours::black);
    // The area lands on whole device pixels; the lowest quality makes that a plain copy even
    // where the transform times its inverse is not exactly the identity.
    g.setImageResamplingQuality (juce::Graphics::lowResamplingQuality);
    g.drawImageTransformed (drawablePixels (picture, area.pixels),
                            juce::AffineTransform::translation (area.pixels.getPosition().toFloat()).followedBy (keptTransform.inverted()));
    hitList.insert (hitList.end(), area.regions.begin(), area.regions.end());
}

bool FramePictures::paintsDirectly (int index, juce::Rectangle<float> bounds, bool changed) const noexcept
{
    return changed || bounds != areas[static_cast<std::size_t> (index)].bounds;
}

void FramePictures::fitPicture (const juce::AffineTransform& deviceTransform, juce::Colour ground)
{
    if (picture.isValid() && deviceTransform == keptTransform && ground == keptGround)
        return;
    const auto viewPixels = juce::Rectangle<float> (viewWidth, viewHeight).transformedBy (deviceTransform);
    picture = juce::Image (juce::Image::ARGB, static_cast<int> (std::ceil (viewPixels.getRight())),
                           static_cast<int> (std::ceil (viewPixels.getBottom())), false, juce::SoftwareImageType());
    keptTransform = deviceTransform;
    keptGround = ground;
    for (auto& area : areas)
        area.valid = false;
}

void FramePictures::paintArea (Area& area, juce::Colour ground, const std::function<void (juce::Graphics&)>& paint,
                               std::vector<HitRegion>& hitList)
{
    const auto pixels = area.bounds.transformedBy (keptTransform);
    area.pixels = juce::Rectangle<int>::leftTopRightBottom (static_cast<int> (std::floor (pixels.getX())), static_cast<int> (std::floor (pixels.getY())),
                                                           static_cast<int> (std::ceil (pixels.getRight())),
                                                           static_cast<int> (std::ceil (pixels.getBottom())))
                      .getIntersection (picture.getBounds());
    picture.clear (area.pixels, ground);

    const auto first = hitList.size();
    {
        // The picture's pixels are the device's: painted through the view's own transform.
        juce::Graphics pictureGraphics (picture);
        pictureGraphics.reduceClipRegion (area.pixels);
        pictureGraphics.addTransform (keptTransform);
        paint (pictureGraphics);
    }
    area.regions.assign (hitList.begin() + static_cast<std::ptrdiff_t> (first), hitList.end());
    hitList.erase (hitList.begin() + static_cast<std::ptrdiff_t> (first), hitList.end());
    area.valid = true;
    ++area.paintCount;
}
} // namespace quillotone::ui
