/*
 * Lets a test look at the view as painted: painting fills one image and updates the view's hit
 * list, which the helpers then search by id or read by pixel. They show the last paint, so a test
 * must paint again after changing state. At scale 1 a view coordinate is also a pixel coordinate.
 */
#pragma once

#include "tests/ui/ViewFixture.h"
#include "ui/design/DesignTokens.h"

namespace quillotone::test
{
// A view fixture that paints the view into an image at scale 1 and reads back its regions and pixels.
class PaintedViewFixture : public ViewFixture
{
protected:
    juce::Image image { juce::Image::ARGB, 1100, 700, true };

    void paint()
    {
        // Emptied first, so that nothing from an earlier paint shows where the view leaves pixels
        // untouched.
        image.clear (image.getBounds());
        juce::Graphics g (image);
        view->paint (g);
    }

    void showPage (int page, bool keyboard = true)
    {
        processor.interfaceState.setProperty ("keyboard", keyboard, nullptr);
        view->navigation.page = page;
        paint();
    }

    bool has (const juce::String& id) const
    {
        return std::any_of (view->hitList.begin(), view->hitList.end(), [&] (const auto& r) { return r.id == id; });
    }

    juce::Rectangle<float> region (const juce::String& id) const
    {
        for (const auto& r : view->hitList)
            if (r.id == id)
                return r.bounds;
        // A missing id fails the test without stopping it, and the caller goes on with an empty
        // rectangle.
        ADD_FAILURE() << "no region " << id;
        return {};
    }

    juce::Colour pixel (float x, float y) const { return image.getPixelAt (juce::roundToInt (x), juce::roundToInt (y)); }

    static juce::Colour token (const char* name) { return ui::tokenColour (name); }

    // A colour drawn over another at an opacity, as a transparency layer composites it.
    static juce::Colour over (juce::Colour below, juce::Colour top, float opacity) { return below.interpolatedWith (top, opacity); }

    static ::testing::AssertionResult near (juce::Colour got, juce::Colour want, int tolerance = 2)
    {
        // Alpha is not compared. With the default tolerance 100 matches 102 but not 103.
        const bool ok = std::abs (got.getRed() - want.getRed()) <= tolerance && std::abs (got.getGreen() - want.getGreen()) <= tolerance
                     && std::abs (got.getBlue() - want.getBlue()) <= tolerance;
        if (ok)
            return ::testing::AssertionSuccess();
        return ::testing::AssertionFailure() << got.toString() << " is not " << want.toString();
    }

    void setPlain (const char* id, float plain)
    {
        auto& p = parameter (id);
        // The host call takes a value from 0 to 1, so the plain value is converted first.
        p.setValueNotifyingHost (p.convertTo0to1 (plain));
    }
};
} // namespace quillotone::test
