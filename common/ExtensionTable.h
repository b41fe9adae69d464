#pragma once

// Answering a CLAP get_extension call from a list: each face of a plug-in or
// host names the tables it offers once, in one place.

#include <cstring>
#include <initializer_list>

namespace tarnel {

// An extension's id and the table that implements it (null: not offered now).
struct ExtensionTable {
    const char* id;
    const void* table;
};

// The table listed for `id`, or null when none is.
inline const void* findExtension(std::initializer_list<ExtensionTable> tables, const char* id)
{
    if (!id)
        return nullptr;
    for (const ExtensionTable& entry : tables)
        if (std::strcmp(entry.id, id) == 0)
            return entry.table;
    return nullptr;
}

}  // namespace tarnel
