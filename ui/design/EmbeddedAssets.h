#pragma once

// The embedded files (fonts, drawings, design documents) by name, and the check of font data.

#include <juce_core/juce_core.h>
#include <juce_graphics/juce_graphics.h>

#include <cstddef>

namespace quillotone::ui
{
// A copy of the embedded file with exactly this name (case-sensitive), or an empty block.
juce::MemoryBlock loadEmbeddedAsset (const char* fileName);

// True when the bytes hold what the framework's typeface-from-memory reads of a TrueType or OpenType
// font: a table directory whose every table lies inside them, and the tables a typeface needs (head,
// hhea, hmtx, maxp, cmap, name and the outlines) with sane headers. The framework crashes on Linux
// when handed anything less.
bool looksLikeFontData (const void* data, std::size_t size) noexcept;

// A typeface made from font bytes, or null when the bytes are not such font data.
juce::Typeface::Ptr typefaceFromFontData (const juce::MemoryBlock& data);
} // namespace quillotone::ui
