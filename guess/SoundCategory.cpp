/*
 * Holds the fixed data behind the sound categories: a short name, the order in which seeds are
 * offered and one recipe for each. Unknown numbers are answered rather than refused, with "?" as
 * the name and pad's recipe as the seed. The order list and the recipe table are function-local
 * statics, built once on first use and returned by reference, so callers may keep those references
 * while the program runs.
 */
#include "guess/SoundCategory.h"

namespace quillotone::guess
{

std::string_view soundCategoryName (SoundCategory c) noexcept
{
    // The returned views refer to string literals and stay valid for the whole run.
    switch (c)
    {
        case category::pad: return "pad";
        case category::pluck: return "pluck";
        case category::bass: return "bass";
        case category::perc: return "perc";
        case category::lead: return "lead";
        case category::fx: return "fx";
        default: return "?";
    }
}

const std::vector<SoundCategory>& seedCategoryOrder()
{
    // A list to walk through, not to index by category: position 1 holds perc, whose number is 3.
    static const std::vector<SoundCategory> order { category::pad, category::perc, category::bass,
                                                    category::lead, category::pluck, category::fx };
    return order;
}

namespace
{
const std::vector<SeedRecipe>& recipes()
{
    // Rows are found by category number, so they must stay in the order of the constants, pad = 0
    // to fx = 5. A new category needs its row at the matching position and a higher
    // category::count. Values are in plain units, such as a cutoff of 420, not 0..1.
    static const std::vector<SeedRecipe> table {
        // pad
        { { "oscA_table", 5 }, { "oscA_pos", 0.4 }, { "oscA_uniVoices", 5 }, { "oscA_uniDetune", 0.3 },
          { "oscB_on", 1 }, { "oscB_table", 1 }, { "oscB_oct", 1 }, { "oscB_level", 0.4 },
          { "flt1_cutoff", 1800 }, { "flt1_res", 0.15 }, { "env1_attack", 0.6 }, { "env1_decay", 2 },
          { "env1_sustain", 0.8 }, { "env1_release", 1.6 }, { "fxChorus_on", 1 }, { "fxReverb_on", 1 },
          { "fxReverb_mix", 0.45 }, { "fxReverb_decay", 4 } },
        // pluck
        { { "oscA_table", 1 }, { "oscA_pos", 0.2 }, { "flt1_cutoff", 420 }, { "flt1_res", 0.35 },
          { "flt1_env", 0.55 }, { "env2_decay", 0.25 }, { "env1_attack", 0.001 }, { "env1_decay", 0.5 },
          { "env1_sustain", 0 }, { "env1_release", 0.3 }, { "fxDelay_on", 1 }, { "fxDelay_mix", 0.3 } },
        // bass
        { { "oscA_table", 1 }, { "oscA_pos", 0.6 }, { "oscA_oct", -1 }, { "sub_on", 1 }, { "sub_level", 0.7 },
          { "flt1_type", 1 }, { "flt1_cutoff", 320 }, { "flt1_res", 0.3 }, { "flt1_drive", 0.4 },
          { "flt1_env", 0.3 }, { "env2_decay", 0.3 }, { "env1_attack", 0.002 }, { "env1_decay", 0.6 },
          { "env1_sustain", 0.7 }, { "env1_release", 0.1 }, { "fxDist_on", 1 }, { "fxDist_drive", 0.3 } },
        // perc
        { { "oscA_table", 0 }, { "oscA_pos", 0 }, { "oscA_oct", -1 }, { "env3_amount", 30 },
          { "env3_decay", 0.08 }, { "noise_on", 1 }, { "noise_level", 0.4 }, { "noise_decay", 0.12 },
          { "noise_color", 0.3 }, { "env1_attack", 0.0005 }, { "env1_decay", 0.3 }, { "env1_sustain", 0 },
          { "env1_release", 0.1 }, { "fxDist_on", 1 }, { "fxDist_drive", 0.2 } },
        // lead
        { { "oscA_table", 3 }, { "oscA_pos", 0.5 }, { "oscA_warpMode", 2 }, { "oscA_warp", 0.3 },
          { "oscA_uniVoices", 3 }, { "oscA_uniDetune", 0.15 }, { "flt1_cutoff", 3000 }, { "flt1_res", 0.25 },
          { "env1_attack", 0.01 }, { "env1_decay", 0.6 }, { "env1_sustain", 0.8 }, { "env1_release", 0.25 },
          { "lfo2_sync", 0 }, { "lfo2_rateHz", 5.5 }, { "mtx2_amt", 0.08 }, { "fxDelay_on", 1 } },
        // fx
        { { "oscA_table", 2 }, { "oscA_pos", 0.8 }, { "oscA_warpMode", 9 }, { "oscA_warp", 0.7 },
          { "flt1_type", 5 }, { "flt1_morph", 0.7 }, { "flt1_res", 0.7 }, { "lfo1_shape", 5 },
          { "lfo1_sync", 0 }, { "lfo1_rateHz", 8 }, { "mtx1_amt", 0.6 }, { "fxReverb_on", 1 },
          { "fxReverb_mix", 0.6 }, { "fxReverb_decay", 8 } },
    };
    return table;
}
} // namespace

const SeedRecipe& seedRecipe (SoundCategory c)
{
    const auto& table = recipes();
    // The check comes before the cast because a negative number would turn into a huge index; both
    // -1 and 7 select row 0.
    return table[static_cast<std::size_t> (isKnownCategory (c) ? c : category::pad)];
}

} // namespace quillotone::guess
