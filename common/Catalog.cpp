/*
 * Converts the plug-in catalog between JSON text and CatalogEntry values, and derives the ids that
 * entries are published under. Reading is forgiving at two levels: an unusable document gives an
 * empty list, while a bad element costs only itself and the others keep their order. The read
 * helpers share one convention, where false means a value that cannot be used and an absent key is
 * accepted; readEntry then decides which fields must not be empty.
 */
#include "common/Catalog.h"

#include "common/TextFile.h"

#include <limits>
#include <nlohmann/json.hpp>

namespace tarnel {
namespace {

using Json = nlohmann::json;

// Each run of other bytes becomes one dash, and none is kept at either end: " Gain & EQ!" gives
// "gain-eq". Bytes outside ASCII count as separators too, so a text made only of them ends up as
// "unknown".
std::string slug(const std::string& text)
{
    std::string out;
    for (unsigned char c : text) {
        if (c >= 'A' && c <= 'Z')
            out += static_cast<char>(c - 'A' + 'a');
        else if ((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'))
            out += static_cast<char>(c);
        else if (!out.empty() && out.back() != '-')
            out += '-';
    }
    while (!out.empty() && out.back() == '-')
        out.pop_back();
    return out.empty() ? "unknown" : out;
}

// A missing key leaves `out` empty; a present key of another type is an error.
bool readString(const Json& object, const char* key, std::string& out)
{
    const auto it = object.find(key);
    if (it == object.end())
        return true;
    if (!it->is_string())
        return false;
    out = it->get<std::string>();
    return true;
}

bool readInt64(const Json& object, const char* key, int64_t& out)
{
    const auto it = object.find(key);
    if (it == object.end())
        return true;
    // Tested first because is_number_integer() is also true for unsigned values, and
    // 9223372036854775808 would then wrap to a negative number instead of being refused. Fractions
    // such as 1.5 fail both tests.
    if (it->is_number_unsigned()) {
        if (it->get<uint64_t>() > static_cast<uint64_t>(std::numeric_limits<int64_t>::max()))
            return false;
        out = static_cast<int64_t>(it->get<uint64_t>());
        return true;
    }
    if (!it->is_number_integer())
        return false;
    out = it->get<int64_t>();
    return true;
}

// The "isolation" text of an entry isolated in a process of its own.
constexpr const char* kProcessMode = "process";

bool readIsolation(const Json& object, Isolation& out)
{
    std::string mode;
    if (!readString(object, "isolation", mode))
        return false;
    out = mode == kProcessMode ? Isolation::Process : Isolation::InProcess;
    return true;
}

// On false the entry may be partly filled, so the caller must drop it. An absent mtime stays 0.
bool readEntry(const Json& element, CatalogEntry& entry)
{
    return element.is_object() && readString(element, "clapId", entry.clapId)
        && readString(element, "name", entry.name) && readString(element, "vendor", entry.vendor)
        && readString(element, "version", entry.version) && readString(element, "path", entry.path)
        && readInt64(element, "mtime", entry.mtime) && readIsolation(element, entry.isolation)
        && !entry.clapId.empty() && !entry.path.empty();
}

}  // namespace

std::string clapIdFor(const std::string& vendor, const std::string& name)
{
    return "com.pelwick.tarnel.ara." + slug(vendor) + "." + slug(name);
}

std::vector<CatalogEntry> readCatalog(const std::string& path)
{
    std::vector<CatalogEntry> entries;
    // A catalog that cannot be read (missing, or no regular file) lists nothing.
    std::string text;
    std::string ignored;
    if (!readTextFile(path, text, ignored))
        return entries;
    // Without exceptions, malformed text parses to a discarded value, which is no object, so the
    // next test catches it too.
    const Json document = Json::parse(text, nullptr, /*allow_exceptions=*/false);
    if (!document.is_object())
        return entries;
    const auto plugins = document.find("plugins");
    if (plugins == document.end() || !plugins->is_array())
        return entries;
    for (const Json& element : *plugins) {
        CatalogEntry entry;
        if (readEntry(element, entry))
            entries.push_back(std::move(entry));
    }
    return entries;
}

// The replace handler matters in dump(): the default one throws on invalid UTF-8, so one badly
// encoded plug-in name would stop the whole write.
bool writeCatalog(const std::string& path, const std::vector<CatalogEntry>& entries)
{
    Json plugins = Json::array();
    for (const CatalogEntry& entry : entries) {
        Json element = {{"clapId", entry.clapId},
                        {"mtime", entry.mtime},
                        {"name", entry.name},
                        {"path", entry.path},
                        {"vendor", entry.vendor},
                        {"version", entry.version}};
        if (entry.isolation == Isolation::Process)
            element["isolation"] = kProcessMode;
        plugins.push_back(std::move(element));
    }
    const Json document = {{"plugins", std::move(plugins)}, {"version", 1}};
    // Objects keep their keys sorted, so members come out in byte order.
    const std::string text =
        document.dump(2, ' ', /*ensure_ascii=*/false, Json::error_handler_t::replace) + "\n";

    std::string ignored;
    return writeTextFile(path, text, ignored);
}

}  // namespace tarnel
