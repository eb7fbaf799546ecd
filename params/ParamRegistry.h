#pragma once

#include "params/ParamDef.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace juce
{
class String;
}

namespace quillotone::params
{
inline constexpr int kParamCount = 182;
inline constexpr int kModDestinationCount = 58;

// The process-wide table of parameter definitions, in registry order.
struct ParamRegistry
{
    std::vector<ParamDef> defs;
    std::vector<std::string> modDestinationIds; // parallel to every matrix slot's "Destination" choices
    std::unordered_map<std::string, std::int32_t> index;

    // Position of the definition with exactly this id, or -1.
    std::int32_t indexOf (std::string_view id) const;
    int size() const noexcept { return static_cast<int> (defs.size()); }
    const ParamDef& operator[] (int i) const { return defs[static_cast<std::size_t> (i)]; }
};

enum class SkewMode : std::int32_t
{
    Linear = 0,
    Centre = 1,    // the given centre maps to 0.5
    AutoCentre = 2 // the centre is computed from the range
};

// The builder's input for one definition.
struct ParamSpec
{
    std::string unit;
    float minValue = 0.0f;
    float maxValue = 1.0f;
    float defaultValue = 0.0f;
    SkewMode skewMode = SkewMode::Linear;
    float centre = 0.0f;
    bool integer = false;
    bool holdAtMax = false;
    bool modulatable = false;
    std::vector<std::string> choices;
};

class ParamRegistryBuilder
{
public:
    void beginGroup (std::string groupId, std::string displayPrefix);
    // An empty explicit long name means the long name is composed from the prefix.
    void add (std::string id, std::string shortName, ParamKind kind, const ParamSpec& spec, std::string explicitLongName = {});

    std::vector<ParamDef>& definitions() noexcept { return defs; }

private:
    std::vector<ParamDef> defs;
    std::string groupId;
    std::string displayPrefix;
};

// Fills the registry with the instrument's 182 definitions.
void buildRegistry (ParamRegistry& registry);

// The process-wide registry, built on first use (thread-safe).
const ParamRegistry& registry();
// Registry index of the id (byte-wise, case-sensitive), or -1.
std::int32_t paramIndexOf (std::string_view id);
// The matrix destination ids; the first is empty ("None").
const std::vector<std::string>& modDestinationIds();
// The label under which a definition is listed as a matrix destination.
std::string longDisplayName (const ParamDef& def);

// U+2212 MINUS SIGN and U+221E INFINITY, for value texts.
extern const juce::String minusSign;
extern const juce::String infinitySign;
inline constexpr std::string_view minusSignUtf8 = "\xE2\x88\x92";
inline constexpr std::string_view infinitySignUtf8 = "\xE2\x88\x9E";
} // namespace quillotone::params
