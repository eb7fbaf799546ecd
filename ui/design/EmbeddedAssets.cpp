// Embedded files by name, and the checks that keep damaged font data away from the framework.

#include "ui/design/EmbeddedAssets.h"

#include "QuillotoneAssets.h"

#include <cstdint>
#include <cstring>
#include <utility>
#include <vector>

namespace quillotone::ui
{
// Finds embedded files by name and turns font bytes into typefaces, but only after checking their
// structure. typefaceFromFontData() asks looksLikeFontData(), which picks the font to examine and
// gives it to FontTables. That class first records the tables from the directory, then tests the
// ones a typeface needs, and only a full pass lets the bytes reach the framework. The tables point
// into the caller's bytes without copying them, so those bytes must stay alive during the check.
juce::MemoryBlock loadEmbeddedAsset (const char* fileName)
{
    for (int i = 0; i < QuillotoneAssets::namedResourceListSize; ++i)
    {
        // The two resource lists run in parallel: the index of the original file name also selects
        // the resource name used for loading.
        if (std::strcmp (QuillotoneAssets::originalFilenames[i], fileName) != 0)
            continue;
        int size = 0;
        if (const char* data = QuillotoneAssets::getNamedResource (QuillotoneAssets::namedResourceList[i], size))
            return juce::MemoryBlock (data, static_cast<std::size_t> (size));
    }
    return {};
}

namespace
{
std::uint32_t bigEndian32 (const std::uint8_t* p) noexcept
{
    return (std::uint32_t (p[0]) << 24) | (std::uint32_t (p[1]) << 16) | (std::uint32_t (p[2]) << 8) | p[3];
}

std::uint32_t bigEndian16 (const std::uint8_t* p) noexcept
{
    return (std::uint32_t (p[0]) << 8) | p[1];
}

// Font heights can be negative: the bytes FF 38 must read as -200, not 65336.
std::int32_t signed16 (const std::uint8_t* p) noexcept
{
    return static_cast<std::int16_t> (bigEndian16 (p));
}

// The array size of 5 admits just four characters and the terminator, which is why "CFF " carries
// a space. The casts to unsigned bytes stop a signed char from spreading its sign into the upper
// bits.
constexpr std::uint32_t tag (const char (&name)[5]) noexcept
{
    return (std::uint32_t (std::uint8_t (name[0])) << 24) | (std::uint32_t (std::uint8_t (name[1])) << 16)
         | (std::uint32_t (std::uint8_t (name[2])) << 8) | std::uint8_t (name[3]);
}

constexpr std::uint32_t trueTypeOutlines = 0x00010000u;

bool isFontTag (std::uint32_t version) noexcept
{
    return version == trueTypeOutlines || version == tag ("OTTO") || version == tag ("true");
}

// One table of a font, known to lie inside the font's bytes.
struct Table
{
    const std::uint8_t* bytes = nullptr;
    std::size_t length = 0;

    bool present() const noexcept { return bytes != nullptr; }
    // Neither reader checks the range, so callers must test presence and length first.
    std::uint32_t u16 (std::size_t at) const noexcept { return bigEndian16 (bytes + at); }
    std::uint32_t u32 (std::size_t at) const noexcept { return bigEndian32 (bytes + at); }
};

// What the framework's typeface creation reads of a single font starting at `start`: the table
// directory, every table inside the bytes, and the tables a typeface needs with sane headers.
class FontTables
{
public:
    FontTables (const std::uint8_t* bytes, std::size_t size, std::size_t start) noexcept
    {
        if (size < start + 12 || ! isFontTag (bigEndian32 (bytes + start)))
            return;
        version = bigEndian32 (bytes + start);
        const std::size_t count = bigEndian16 (bytes + start + 4);
        // The header takes 12 bytes and each table record 16, so ten tables need 172 bytes from
        // the start.
        if (count == 0 || size < start + 12 + 16 * count)
            return;
        for (std::size_t t = 0; t < count; ++t)
        {
            const auto* record = bytes + start + 12 + 16 * t;
            // Both values are widened to 64 bits so that their sum cannot wrap: 0xFFFFFFFF + 2
            // would be 1 in 32 bits and pass the test below. Offsets count from the first byte of
            // the data, not from `start`, also for a font in a collection.
            const std::uint64_t offset = bigEndian32 (record + 8), length = bigEndian32 (record + 12);
            if (offset + length > size)
                return;
            found.push_back ({ bigEndian32 (record), { bytes + offset, static_cast<std::size_t> (length) } });
        }
        // Set only after the last record has passed; an early return leaves it false, and
        // makeATypeface() then ignores whatever was collected.
        directoryFits = true;
    }

    bool makeATypeface() const noexcept
    {
        if (! directoryFits)
            return false;
        const auto head = table ("head"), hhea = table ("hhea"), maxp = table ("maxp");
        // The order matters: maxp must pass before its glyph count is read for the hhea check, and
        // hhea must pass before its metric count is read below.
        if (! headIsSane (head) || ! maxpIsSane (maxp) || ! hheaIsSane (hhea, maxp.u16 (4)))
            return false;
        const auto hmtx = table ("hmtx");
        // Each full metric takes 4 bytes, so a count of 300 needs at least 1200.
        if (! hmtx.present() || hmtx.length < 4 * static_cast<std::size_t> (hhea.u16 (34)))
            return false;
        if (! cmapIsSane (table ("cmap")) || ! nameIsSane (table ("name")))
            return false;
        return version == tag ("OTTO") ? cffIsSane (table ("CFF ")) : table ("glyf").present() && table ("loca").present();
    }

private:
    std::uint32_t version = 0;
    bool directoryFits = false;
    std::vector<std::pair<std::uint32_t, Table>> found;

    Table table (const char (&name)[5]) const noexcept
    {
        for (const auto& [t, contents] : found)
            if (t == tag (name))
                return contents;
        // The empty table has null bytes, which present() reports as missing.
        return {};
    }

    static bool headIsSane (const Table& head) noexcept
    {
        if (! head.present() || head.length < 54 || head.u16 (0) != 1 || head.u32 (12) != 0x5F0F3CF5u)
            return false;
        const auto unitsPerEm = head.u16 (18);
        return unitsPerEm >= 16 && unitsPerEm <= 16384 && head.u16 (50) <= 1;
    }

    static bool maxpIsSane (const Table& maxp) noexcept
    {
        if (! maxp.present() || maxp.length < 6)
            return false;
        const auto v = maxp.u32 (0);
        return (v == 0x00005000u || (v == 0x00010000u && maxp.length >= 32)) && maxp.u16 (4) > 0;
    }

    static bool hheaIsSane (const Table& hhea, std::uint32_t glyphs) noexcept
    {
        if (! hhea.present() || hhea.length < 36 || hhea.u16 (0) != 1)
            return false;
        const auto metrics = hhea.u16 (34);
        // The ascent must lie above the descent, and there cannot be more full metrics than
        // glyphs.
        return signed16 (hhea.bytes + 4) > signed16 (hhea.bytes + 6) && metrics > 0 && metrics <= glyphs;
    }

    // At least one character map whose subtable, of a format the framework reads, lies inside the table.
    static bool cmapIsSane (const Table& cmap) noexcept
    {
        if (! cmap.present() || cmap.length < 4 || cmap.u16 (0) != 0)
            return false;
        const std::size_t maps = cmap.u16 (2);
        if (maps == 0 || cmap.length < 4 + 8 * maps)
            return false;
        for (std::size_t m = 0; m < maps; ++m)
        {
            // Map records are 8 bytes long after a 4-byte header, with the subtable offset in
            // their second half: for m = 1 it is read at byte 16.
            const std::size_t at = cmap.u32 (4 + 8 * m + 4);
            // A map that doesn't fit is passed over instead of failing the font, since one usable
            // map is enough. The 8 bytes cover every length field read below.
            if (at + 8 > cmap.length)
                continue;
            const auto format = cmap.u16 (at);
            // The place and width of the length depend on the format. An unknown format leaves it
            // 0, which the test below refuses.
            std::size_t length = 0;
            if (format == 0 || format == 2 || format == 4 || format == 6)
                length = cmap.u16 (at + 2);
            else if (format == 8 || format == 10 || format == 12 || format == 13)
                length = cmap.u32 (at + 4);
            else if (format == 14)
                length = cmap.u32 (at + 2);
            if (length >= 8 && at + length <= cmap.length)
                return true;
        }
        return false;
    }

    static bool nameIsSane (const Table& name) noexcept
    {
        if (! name.present() || name.length < 6 || name.u16 (0) > 1)
            return false;
        const std::size_t records = name.u16 (2);
        // The text storage may begin no later than the end of the table.
        return records > 0 && name.length >= 6 + 12 * records && name.u16 (4) <= name.length;
    }

    static bool cffIsSane (const Table& cff) noexcept
    {
        if (! cff.present() || cff.length < 4)
            return false;
        const auto headerSize = cff.bytes[2], offsetSize = cff.bytes[3];
        return cff.bytes[0] == 1 && headerSize >= 4 && headerSize < cff.length && offsetSize >= 1 && offsetSize <= 4;
    }
};
} // namespace

bool looksLikeFontData (const void* data, std::size_t size) noexcept
{
    if (data == nullptr)
        return false;
    const auto* bytes = static_cast<const std::uint8_t*> (data);
    // A collection needs 16 bytes before its font count and first offset can be read. Only its
    // first font is examined; shorter data goes on to FontTables, which refuses it.
    if (size >= 16 && bigEndian32 (bytes) == tag ("ttcf"))
    {
        const std::size_t fonts = bigEndian32 (bytes + 8);
        return fonts > 0 && size >= 12 + 4 * fonts && FontTables (bytes, size, bigEndian32 (bytes + 12)).makeATypeface();
    }
    return FontTables (bytes, size, 0).makeATypeface();
}

// A missing asset arrives as an empty block, fails the check and so gives a null typeface.
juce::Typeface::Ptr typefaceFromFontData (const juce::MemoryBlock& data)
{
    if (! looksLikeFontData (data.getData(), data.getSize()))
        return {};
    return juce::Typeface::createSystemTypefaceFor (data.getData(), data.getSize());
}
} // namespace quillotone::ui
