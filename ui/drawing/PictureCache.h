#pragma once

// Pictures of what painters draw over a plain ground (controls, texts, displays, the logo, chips), reused.

#include <juce_graphics/juce_graphics.h>

#include <array>
#include <bit>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <tuple>

namespace quillotone::ui
{
// What a cached picture shows: the first word of its shape.
enum PictureKind : std::uint32_t
{
    knobCapAndTrack = 1,
    toggleSwitch,
    segmentedTrack,
    stepperField,
    menuField,
    textRun,
    displayPicture,
    headerLockupPicture,
    hintChipPicture
};

// Pictures of what the painters draw over a plain ground (a knob's cap and track, a menu field, a
// label's text, a mini-display, the header's lockup), kept at the device pixels they were drawn at
// and copied into later paints.
//
// A copied picture has the very pixels that drawing it again would give: it is drawn through the
// same device transform, at the same device position, over the same ground colour, into a scratch
// image; copying it back replaces the ground it was drawn over. So the caller must only use it
// where the device pixels under `box` hold nothing but `ground` (opaque, or transparent inside a
// transparency layer) when it is painted. Outside the framework's software renderer, or where the
// box does not lie on the device's pixels, or where it leaves the design's window or is larger than
// the window at scale 2, it draws directly. Message thread only.
class PictureCache
{
public:
    // Which picture: the caller's own description of everything `draw` depends on besides the box
    // (a kind, sizes through bits(), colours as ARGB).
    using Shape = std::array<std::uint32_t, 8>;
    static std::uint32_t bits (float x) noexcept { return std::bit_cast<std::uint32_t> (x); }

    static constexpr std::size_t capacity = 1024;

    // Paints what `draw` paints inside the design-space box, from the picture when there is one.
    void paint (juce::Graphics&, juce::Rectangle<float> box, const Shape& shape, juce::Colour ground,
                const std::function<void (juce::Graphics&)>& draw);

    // The same for a picture whose box is only worked out when it is first drawn (the ink of a text):
    // `shape` and `text` must then tell everything that places and draws it.
    void paint (juce::Graphics&, const std::function<juce::Rectangle<float>()>& box, const Shape& shape,
                const juce::String& text, juce::Colour ground, const std::function<void (juce::Graphics&)>& draw);

    // The same for a picture that changes often (a display that follows a moving value): it is kept
    // only once the same shape is painted in the same box twice running, and drawn directly before that,
    // so a picture that changes on every paint costs no more than drawing it.
    void paintWhenSteady (juce::Graphics&, juce::Rectangle<float> box, const Shape& shape, juce::Colour ground,
                          const std::function<void (juce::Graphics&)>& draw);

    // Switched off, it draws every control directly (a fresh paint to compare a cached one with).
    void setEnabled (bool shouldUsePictures) noexcept { enabled = shouldUsePictures; }

    void clear()
    {
        pictures.clear();
        lastShapes.clear();
    }
    std::size_t size() const noexcept { return pictures.size(); }
    int drawnCount() const noexcept { return drawn; } // pictures drawn so far (misses)

private:
    struct Key
    {
        std::array<float, 6> transform;
        std::array<float, 4> box;
        Shape shape;
        juce::String text;
        std::uint32_t ground;
        auto tie() const { return std::tie (transform, box, shape, text, ground); }
        bool operator< (const Key& other) const { return tie() < other.tie(); }
    };

    struct Picture
    {
        juce::Image image;
        juce::Point<int> position; // on the device
    };

    void paint (juce::Graphics&, Key, const std::function<juce::Rectangle<float>()>& box, juce::Colour ground,
                const std::function<void (juce::Graphics&)>& draw);
    juce::Image picture (const juce::AffineTransform&, juce::Rectangle<int> deviceBox, juce::Colour ground,
                         const std::function<void (juce::Graphics&)>& draw);

    std::map<Key, Picture> pictures;
    std::map<std::array<float, 4>, Shape> lastShapes; // by box, for paintWhenSteady
    juce::Image scratch;
    int drawn = 0;
    bool enabled = true;
};

// The colour a fill of `over` leaves on opaque `under`, to the bit, as the software renderer blends it.
juce::Colour blendedOnto (juce::Colour under, juce::Colour over);

// The device transform of a context that renders with the framework's software renderer.
std::optional<juce::AffineTransform> softwareDeviceTransform (juce::Graphics&);

// The process-wide cache the control painters use.
PictureCache& pictureCache();
} // namespace quillotone::ui
