/*
 * Finds embedded files by their original names and turns font bytes into typefaces. Font bytes
 * pass a check of their header and table directory before JUCE receives them; a failed lookup or
 * check gives an empty result instead of an error.
 */
#include "ui/EmbeddedAssets.h"

#include "QuillotoneAssets.h"

#include <cstdint>
#include <cstring>

namespace quillotone::ui
{
juce::MemoryBlock loadEmbeddedAsset (const char* fileName)
{
    for (int i = 0; i < QuillotoneAssets::namedResourceListSize; ++i)
    {
        if (std::strcmp (QuillotoneAssets::originalFilenames[i], fileName) != 0)
            continue;
        int size = 0;
        // The two resource arrays run in parallel: the index that matched the file name picks the
        // resource name that fetches the data.
        if (const char* data = QuillotoneAssets::getNamedResource (QuillotoneAssets::namedResourceList[i], size))
            return juce::MemoryBlock (data, static_cast<std::size_t> (size));
    }
    return {};
}

namespace
{
std::uint32_t bigEndian32 (const std::uint8_t* p) noexcept
{
    // Each byte is widened before its shift; shifted as a plain int, a first byte of 0x80 or more
    // would reach the sign bit.
    return (std::uint32_t (p[0]) << 24) | (std::uint32_t (p[1]) << 16) | (std::uint32_t (p[2]) << 8) | p[3];
}

std::uint32_t bigEndian16 (const std::uint8_t* p) noexcept
{
    return (std::uint32_t (p[0]) << 8) | p[1];
}

bool isFontTag (std::uint32_t tag) noexcept
{
    return tag == 0x00010000u || tag == 0x4F54544Fu /* OTTO */ || tag == 0x74727565u /* true */;
}

// The offset table and every table record of a single font starting at `start`.
bool tablesFit (const std::uint8_t* bytes, std::size_t size, std::size_t start) noexcept
{
    if (size < start + 12 || ! isFontTag (bigEndian32 (bytes + start)))
        return false;
    const std::size_t numTables = bigEndian16 (bytes + start + 4);
    // The header takes 12 bytes and each record 16, so 10 tables need at least 172 bytes.
    if (numTables == 0 || size < start + 12 + 16 * numTables)
        return false;
    for (std::size_t t = 0; t < numTables; ++t)
    {
        const auto* record = bytes + start + 12 + 16 * t;
        // The sum is made in 64 bits: offset 0xFFFFFFF0 plus length 0x20 would wrap to 0x10 in 32
        // bits and pass.
        const std::uint64_t offset = bigEndian32 (record + 8), length = bigEndian32 (record + 12);
        if (offset + length > size)
            return false;
    }
    return true;
}
} // namespace

bool looksLikeFontData (const void* data, std::size_t size) noexcept
{
    if (data == nullptr)
        return false;
    const auto* bytes = static_cast<const std::uint8_t*> (data);
    if (size >= 16 && bigEndian32 (bytes) == 0x74746366u /* ttcf */)
    {
        const std::size_t fonts = bigEndian32 (bytes + 8);
        // Only the collection's first font is checked. Its table offsets count from the start of
        // the file, hence the comparison with the whole size.
        return fonts > 0 && size >= 12 + 4 * fonts && tablesFit (bytes, size, bigEndian32 (bytes + 12));
    }
    return tablesFit (bytes, size, 0);
}

juce::Typeface::Ptr typefaceFromFontData (const juce::MemoryBlock& data)
{
    if (! looksLikeFontData (data.getData(), data.getSize()))
        return {};
    return juce::Typeface::createSystemTypefaceFor (data.getData(), data.getSize());
}
} // namespace quillotone::ui
