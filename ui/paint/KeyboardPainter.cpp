// The on-screen keyboard along the bottom of the window, and where its keys lie.

#include "ui/view/QuillotoneView.h"

#include "ui/design/DesignTokens.h"
#include "ui/drawing/DrawingPrimitives.h"
#include "ui/paint/PianoKeys.h"

namespace quillotone::ui
{
namespace
{
// Lays out the piano keys once, in fixed page coordinates, and colours them at each paint by
// whether their note is shown down. The white keys come first in the list and the black ones after
// them, and paintKeyboard follows that order, so the black keys cover the whites they overlap. The
// list is read through pianoKeys, which builds it on the first call and then hands out the same
// one.
constexpr float keysLeft = 16.0f, keysTop = 626.0f;
constexpr float whitePitch = 1068.0f / 28.0f, whiteHeight = 66.0f;
constexpr float blackWidth = 25.174286f, blackHeight = 39.6f;

bool hasBlackAfter (int note)
{
    switch (note % 12)
    {
        // The limit drops a black key that would lie past the top of the range.
        case 0: case 2: case 5: case 7: case 9: return note < highestKeyNote;
        default: return false;
    }
}

std::vector<PianoKey> buildKeys()
{
    std::vector<PianoKey> whites, blacks;
    int k = 0;
    for (int note = lowestKeyNote; note <= highestKeyNote; ++note)
    {
        if (juce::MidiMessage::isMidiNoteBlack (note))
            continue;
        const float x = keysLeft + static_cast<float> (k++) * whitePitch;
        // The bounds touch their neighbours so the pointer meets no gap, while the face is half a
        // unit narrower on each side to show one.
        whites.push_back ({ note, false, { x, keysTop, whitePitch, whiteHeight }, { x + 0.5f, keysTop, whitePitch - 1.0f, whiteHeight } });
        if (hasBlackAfter (note))
        {
            // With x at 16 the black key spans 41.17 to 66.35, across the white edge at 54.14.
            const juce::Rectangle<float> black (x + blackWidth, keysTop, blackWidth, blackHeight);
            blacks.push_back ({ note + 1, true, black, black });
        }
    }
    whites.insert (whites.end(), blacks.begin(), blacks.end());
    return whites;
}
} // namespace

const std::vector<PianoKey>& pianoKeys()
{
    static const auto keys = buildKeys();
    return keys;
}

juce::String keyOctaveLabel (int note)
{
    // Integer division: note 60 gives 5 - 2, so C3.
    return "C" + juce::String (note / 12 - 2);
}

void ViewPainter::paintKeyboard (juce::Graphics& g)
{
    for (const auto& key : pianoKeys())
    {
        const bool down = view.noteShownDown (key.note);
        g.setColour (tokenColour (down ? "key-down" : key.black ? "key-black" : "key-white"));
        g.fillRect (key.face);
        if (! key.black && key.note % 12 == 0)
            drawLabel (g, "index", key.bounds.getX() + 4.0f, 686.0f, keyOctaveLabel (key.note), tokenColour ("key-label"),
                       justifyLeft, 0.0f);
        addHitRegion (key.bounds, elementId (ElementKind::pianoKey, key.note));
    }
}

} // namespace quillotone::ui
