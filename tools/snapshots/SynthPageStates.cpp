// Pictures of the synth pages: every page with and without the on-screen keyboard, locked and
// switched-off modules, the envelope tabs, free and synced LFOs and delay, a busy modulation matrix
// and keys held on the keyboard.
#include "SnapshotStates.h"

#include "controller/GuessController.h"
#include "params/ParamRegistry.h"

namespace quillotone::snapshots
{
namespace
{
// Takes the value in the parameter's own units, such as 900 for flt1_cutoff or 1 for a switch, and
// converts it to the 0 to 1 form that the host call needs. The id must be one the processor has,
// since the pointer is used as it comes.
void setPlain (QuillotoneProcessor& processor, const char* id, float plain)
{
    auto* p = processor.apvts.getParameter (id);
    p->setValueNotifyingHost (p->convertTo0to1 (plain));
}

// The two settings live in different places: the keyboard's visibility is a property of the
// processor's interface state, the page a member of the view. Pages count from 0: oscillators,
// filters, modulation, effects.
void showPage (QuillotoneProcessor& processor, ui::QuillotoneView& view, int page, bool keyboard)
{
    processor.interfaceState.setProperty ("keyboard", keyboard, nullptr);
    view.navigation.page = page;
}

// setLocked wants the group's index in the guess engine, so the name is looked up there first.
void lock (QuillotoneProcessor& processor, const char* group)
{
    auto& controller = *processor.guessController;
    controller.setLocked (controller.engine.indexOf (group), true);
}

// The lambda runs in paintState, once for each scale and long after this function has returned, so
// it captures by copy; references to index and keyboard would dangle. The state keeps only the
// pointer to the name, so pass a string literal.
SnapshotState page (const char* name, int index, bool keyboard)
{
    return { name, [=] (QuillotoneProcessor& p, ui::QuillotoneView& v) { showPage (p, v, index, keyboard); }, {} };
}

const RegisterSnapshot pages[] {
    RegisterSnapshot (page ("page-oscillators", 0, true)),
    RegisterSnapshot (page ("page-oscillators-no-keyboard", 0, false)),
    RegisterSnapshot (page ("page-filters", 1, true)),
    RegisterSnapshot (page ("page-filters-no-keyboard", 1, false)),
    RegisterSnapshot (page ("page-modulation", 2, true)),
    RegisterSnapshot (page ("page-modulation-no-keyboard", 2, false)),
    RegisterSnapshot (page ("page-effects", 3, true)),
    RegisterSnapshot (page ("page-effects-no-keyboard", 3, false)),
};

const RegisterSnapshot lockedAndOff ({ "page-oscillators-locked-and-off", [] (QuillotoneProcessor& p, ui::QuillotoneView& v)
{
    showPage (p, v, 0, true);
    lock (p, "oscA");
    lock (p, "oscC");
    lock (p, "subNoise");
    setPlain (p, "oscC_on", 1);
    setPlain (p, "sub_on", 1);
    setPlain (p, "oscA_warpMode", 4);
    setPlain (p, "oscA_warp", 0.6f);
    v.animation.relevance[0] = 0.7f;
    v.animation.relevance[2] = 0.2f;
}, {} });

// All three tabs get the same parameter values, so their pictures differ only in the tab that is
// selected.
SnapshotState envelopeTab (const char* name, int tab)
{
    return { name, [tab] (QuillotoneProcessor& p, ui::QuillotoneView& v)
    {
        showPage (p, v, 1, true);
        v.navigation.envelopeTab = tab;
        setPlain (p, "flt2_on", 1);
        setPlain (p, "flt_routing", 1);
        setPlain (p, "flt1_cutoff", 900);
        setPlain (p, "flt1_res", 0.8f);
        setPlain (p, "flt1_type", 1);
        setPlain (p, "flt2_type", 7);
        setPlain (p, "env2_attack", 0.4f);
        setPlain (p, "env2_sustain", 0.4f);
        setPlain (p, "env3_decayCurve", 0.8f);
        // Set before the first paint, when the hit list is still empty; the second pass in
        // paintState can then match this id against it.
        v.input.hover = "knob:flt1_cutoff";
    }, {} };
}

const RegisterSnapshot tabs[] {
    RegisterSnapshot (envelopeTab ("page-filters-env-amp", 1)),
    RegisterSnapshot (envelopeTab ("page-filters-env-mod", 2)),
    RegisterSnapshot (envelopeTab ("page-filters-env-pitch", 3)),
};

// One flag picks both the page and the sync: true gives the effects page with all three switches
// on, false the modulation page with them off.
SnapshotState synced (const char* name, bool tempo)
{
    return { name, [tempo] (QuillotoneProcessor& p, ui::QuillotoneView& v)
    {
        showPage (p, v, tempo ? 3 : 2, true);
        for (const char* id : { "lfo1_sync", "lfo2_sync", "fxDelay_sync" })
            setPlain (p, id, tempo ? 1.0f : 0.0f);
        for (const char* id : { "fxDist_on", "fxChorus_on", "fxDelay_on", "fxReverb_on" })
            setPlain (p, id, 1);
        setPlain (p, "lfo1_shape", 6);
        setPlain (p, "lfo2_shape", 5);
        setPlain (p, "lfo2_rise", 2);
        setPlain (p, "fxDelay_feedback", 0.7f);
        setPlain (p, "fxDelay_timeMs", 250);
        setPlain (p, "fxDist_type", 3);
    }, {} };
}

// The first two states come from synced. The two written out after them supply the other pairings,
// modulation in tempo and effects running free.
const RegisterSnapshot syncs[] {
    RegisterSnapshot (synced ("page-modulation-free", false)),
    RegisterSnapshot (synced ("page-effects-tempo", true)),
    RegisterSnapshot ({ "page-modulation-tempo", [] (QuillotoneProcessor& p, ui::QuillotoneView& v)
    {
        showPage (p, v, 2, true);
        setPlain (p, "lfo1_sync", 1);
        setPlain (p, "lfo2_sync", 1);
    }, {} }),
    RegisterSnapshot ({ "page-effects-free", [] (QuillotoneProcessor& p, ui::QuillotoneView& v)
    {
        showPage (p, v, 3, false);
        setPlain (p, "fxDelay_sync", 0);
        setPlain (p, "fxDelay_on", 1);
        setPlain (p, "fxDelay_feedback", 0.9f);
        setPlain (p, "fxDelay_timeMs", 120);
    }, {} }),
};

// Rows 1 to 3 set only an amount and take their source and destination from the parameter
// defaults, so a change to those defaults alters this picture. Row 5 is given a source here.
const RegisterSnapshot matrix ({ "page-modulation-matrix-arcs", [] (QuillotoneProcessor& p, ui::QuillotoneView& v)
{
    showPage (p, v, 2, true);
    setPlain (p, "mtx1_amt", 0.6f);
    setPlain (p, "mtx2_amt", -0.3f);
    setPlain (p, "mtx3_amt", 1.0f);
    setPlain (p, "mtx4_amt", 0.5f); // no source: drawn faint
    setPlain (p, "mtx5_src", 3);
    setPlain (p, "mtx5_amt", -1.0f);
    setPlain (p, "macro2", 0.7f);
    p.interfaceState.setProperty ("macroName2", "Sweep", nullptr);
    // Marks the amount as changed directly in the controller, so the picture needs no guess to be
    // made first.
    p.guessController->changedParams.insert (params::paramIndexOf ("mtx3_amt"));
    v.input.hover = "hs:mtx2_amt";
}, {} });

// Names as long as the rename field takes: one shrunk to fit, one cut with an ellipsis.
const RegisterSnapshot macroNames ({ "page-modulation-long-macro-names", [] (QuillotoneProcessor& p, ui::QuillotoneView& v)
{
    showPage (p, v, 2, true);
    // The different results come from the width of the text, not its length: W is among the widest
    // letters, so this name needs far more room than the next.
    p.interfaceState.setProperty ("macroName1", "WWWWWWWWWWWWWWWW", nullptr);
    p.interfaceState.setProperty ("macroName2", "Wobble Depth Max", nullptr);
    p.interfaceState.setProperty ("macroName3", "Sweep", nullptr);
}, {} });

const RegisterSnapshot arcs ({ "page-oscillators-modulated", [] (QuillotoneProcessor& p, ui::QuillotoneView& v)
{
    showPage (p, v, 0, true);
    setPlain (p, "oscA_pos", 0.3f);
    setPlain (p, "mtx1_amt", 0.5f); // LFO 1 to oscillator A's wave position
    // Arguments are channel, note and velocity. No note is released, so all three keys are still
    // down in the second pass. Notes 48 and 55 are white keys (C and G) and 61 is a black one (C
    // sharp), and the middle one arrives on channel 2.
    p.keyboardState.noteOn (1, 48, 0.8f);
    p.keyboardState.noteOn (2, 55, 0.8f);
    p.keyboardState.noteOn (1, 61, 0.8f);
    v.input.hover = "knob:oscA_pos";
}, {} });
} // namespace
} // namespace quillotone::snapshots
