#pragma once

#include "params/Rounding.h"

#include <cstdint>
#include <string>
#include <vector>

namespace quillotone::params
{
// Stored as a plain integer (saved state and the guess engine rely on the numbers).
enum class ParamKind : std::int32_t
{
    Continuous = 0, // continuous numeric settings
    Stepped = 1,    // ordered whole-number settings (octave, semitone, unison voices, tempo divisions)
    Choice = 2,     // switches and unordered choice lists
    Global = 3      // master level, voice settings, quality, macros; never searched
};

// One parameter definition. Plain values are in the parameter's own units;
// normalised values are 0..1 as the host sees them.
struct ParamDef
{
    std::string id;
    std::string name;
    std::string longName;
    ParamKind kind = ParamKind::Continuous;
    std::string unit;
    float minValue = 0.0f;
    float maxValue = 1.0f;
    float defaultValue = 0.0f;
    float centre = 0.0f; // plain value at normalised 0.5 when skewed; 0 when linear
    float skew = 1.0f;   // exponent of the normalised mapping
    bool integer = false;
    bool holdAtMax = false;
    bool modulatable = false;
    std::string group; // lock group id; empty for the global parameters
    std::vector<std::string> choices;

    // Plain to 0..1. A value that is not finite gives the default's normalised value.
    float normalise (float plain) const noexcept;
    // 0..1 to plain, rounded to a whole number (halves away from zero) for integer
    // parameters. A value that is not finite gives the default.
    float denormalise (float normalised) const noexcept;
    // The default plain value mapped to 0..1.
    float defaultNormalised() const noexcept;
    // Plain value made safe for the engine: a non-finite value becomes the default,
    // anything else is limited to the range and rounded when whole-numbered.
    float sanitise (float plain) const noexcept;
    // The choices are exactly "Off" then "On".
    bool isOffOnSwitch() const noexcept;
    // Number of choices (0 for numeric parameters).
    int numChoices() const noexcept { return static_cast<int> (choices.size()); }
};

inline float normalise (const ParamDef& def, float plain) noexcept { return def.normalise (plain); }
inline float denormalise (const ParamDef& def, float normalised) noexcept { return def.denormalise (normalised); }
} // namespace quillotone::params
