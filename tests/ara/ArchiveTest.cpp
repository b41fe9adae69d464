/*
 * Builds archive blobs by hand and checks what parseArchive makes of them. One well-formed blob
 * must come back with its id, its sets of sources and modifications, and its payload. A blob with
 * no entries must parse too, while damaged blobs, two of them prefixes of the well-formed one,
 * must give a result that tests false.
 */
#include "ara/AraDocument.h"

#include <gtest/gtest.h>

namespace tarnel {
namespace {

// Builds blobs field by field, the way the format lays them out.
struct Blob {
    std::vector<uint8_t> bytes;
    Blob& raw(const std::string& text)
    {
        bytes.insert(bytes.end(), text.begin(), text.end());
        return *this;
    }
    Blob& u32(uint32_t value)
    {
        // Lowest byte first on any machine: 3 becomes 03 00 00 00.
        for (int shift = 0; shift < 32; shift += 8)
            bytes.push_back(static_cast<uint8_t>(value >> shift));
        return *this;
    }
    // The length counts bytes and no terminator follows, so "m1" takes six bytes.
    Blob& text(const std::string& value) { return u32(static_cast<uint32_t>(value.size())).raw(value); }
};

TEST(TrackArchive, ParsesWhatFitsAndNothingElse)
{
    const Blob good = Blob()
                          .raw("TARNEL01")
                          .text("org.tarnel.archive.2")
                          .u32(2)
                          .text("/b.wav")
                          .text("/a.wav")
                          .u32(3)
                          .text("m1")
                          .text("m2")
                          .text("m1")  // duplicates collapse
                          .u32(3)
                          .raw("xyz")
                          .raw("trailing bytes are ignored");
    const auto archive = parseArchive(good.bytes);
    ASSERT_TRUE(archive);
    EXPECT_EQ(archive->archiveId, "org.tarnel.archive.2");
    EXPECT_EQ(archive->sourceIds, (std::set<std::string>{"/a.wav", "/b.wav"}));
    EXPECT_EQ(archive->modificationIds, (std::set<std::string>{"m1", "m2"}));
    EXPECT_EQ(archive->payload, (std::vector<uint8_t>{'x', 'y', 'z'}));

    const Blob empty = Blob().raw("TARNEL01").text("").u32(0).u32(0).u32(0);
    ASSERT_TRUE(parseArchive(empty.bytes));

    struct Case {
        const char* what;
        std::vector<uint8_t> bytes;
    };
    const std::vector<uint8_t> full = good.bytes;
    // Apart from the wrong magic, each blob ends before something it announces. The 11 bytes are
    // the magic and three of the four length bytes. The cut at 40 falls after 8 bytes of magic, 4
    // + 20 of archive id, 4 of source count and the 4-byte length of "/b.wav", whose text is then
    // gone.
    const Case cases[] = {
        {"11 bytes", std::vector<uint8_t>(full.begin(), full.begin() + 11)},
        {"other magic", Blob().raw("TARNEL02").text("").u32(0).u32(0).u32(0).bytes},
        {"archive id past the end", Blob().raw("TARNEL01").u32(100).raw("short").bytes},
        {"a source past the end", Blob().raw("TARNEL01").text("id").u32(1).u32(50).raw("/a").bytes},
        {"missing modification count", Blob().raw("TARNEL01").text("id").u32(0).bytes},
        {"payload past the end", Blob().raw("TARNEL01").text("id").u32(0).u32(0).u32(10).raw("abc").bytes},
        {"huge count", Blob().raw("TARNEL01").text("id").u32(0xFFFFFFFF).bytes},
        {"cut anywhere", std::vector<uint8_t>(full.begin(), full.begin() + 40)},
    };
    for (const Case& c : cases)
        EXPECT_FALSE(parseArchive(c.bytes)) << c.what;
}

}  // namespace
}  // namespace tarnel
