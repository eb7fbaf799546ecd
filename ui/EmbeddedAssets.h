#pragma once

#include <juce_core/juce_core.h>
#include <juce_graphics/juce_graphics.h>

#include <cstddef>

namespace quillotone::ui
{
// A copy of the embedded file with exactly this name (case-sensitive), or an empty block.
juce::MemoryBlock loadEmbeddedAsset (const char* fileName);

// True when the bytes start like a TrueType or OpenType font whose table directory lies inside
// them. The framework's typeface-from-memory crashes on Linux when handed anything else.
bool looksLikeFontData (const void* data, std::size_t size) noexcept;

// A typeface made from font bytes, or null when the bytes are not font data.
juce::Typeface::Ptr typefaceFromFontData (const juce::MemoryBlock& data);
} // namespace quillotone::ui
