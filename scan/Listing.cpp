/*
 * Lays out the catalog and the skip list as plain text tables. listingOf() turns the entries into
 * rows of cells with a heading row first, and table() measures and pads them. An empty catalog
 * gives a sentence instead of a table, and an empty skip list adds nothing.
 */
#include "scan/Listing.h"

#include <algorithm>

namespace tarnel {
namespace {

using Row = std::vector<std::string>;

// Display width of UTF-8 text: one column per code point.
size_t widthOf(const std::string& text)
{
    // Counts the bytes that are not continuation bytes (10xxxxxx): "é" is stored as C3 A9, and
    // only C3 counts.
    return static_cast<size_t>(std::count_if(text.begin(), text.end(),
                                             [](char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; }));
}

std::string table(const std::vector<Row>& rows)
{
    std::vector<size_t> widths;
    for (const Row& row : rows) {
        // Rows may differ in length; the maximum keeps a short row from dropping columns.
        widths.resize(std::max(widths.size(), row.size()));
        for (size_t i = 0; i < row.size(); ++i)
            widths[i] = std::max(widths[i], widthOf(row[i]));
    }
    std::string text;
    for (const Row& row : rows) {
        for (size_t i = 0; i < row.size(); ++i) {
            text += row[i];
            // In a column 6 wide, a cell of 4 gets 4 spaces: 2 to fill it and 2 as the gap. The
            // difference cannot go below zero, since the width is the column's maximum. The last
            // cell gets none, so lines do not end in padding.
            if (i + 1 < row.size())
                text += std::string(widths[i] - widthOf(row[i]) + 2, ' ');
        }
        text += '\n';
    }
    return text;
}

}  // namespace

std::string listingOf(const std::vector<CatalogEntry>& catalog, const SkipList& skips)
{
    std::string text;
    if (catalog.empty()) {
        text += "No ARA plug-ins catalogued.\n";
    } else {
        std::vector<Row> rows = {{"NAME", "VENDOR", "VERSION", "ISOLATION", "PATH"}};
        for (const CatalogEntry& entry : catalog)
            rows.push_back({entry.name, entry.vendor, entry.version.empty() ? "-" : entry.version,
                            entry.isolation == Isolation::Process ? "process" : "-", entry.path});
        text += table(rows);
    }
    if (!skips.empty()) {
        std::vector<Row> rows = {{"LEFT OUT", "REASON"}};
        for (const auto& [path, skip] : skips)
            rows.push_back({path, skip.reason.empty() ? "-" : skip.reason});
        // The newline in front leaves a blank line after the part above.
        text += '\n' + table(rows);
    }
    return text;
}

}  // namespace tarnel
