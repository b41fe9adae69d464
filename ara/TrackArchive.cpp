// A track's ARA state as one blob ("TARNEL01"), restored lazily as the
// track's objects come into being; and state copies for duplicated clips.
#include "ara/AraDocument.h"
#include "ara/HostInterfaces.h"
#include "common/Log.h"

#include <cstring>

namespace tarnel {

using namespace ARA;

namespace {

constexpr char kMagic[] = "TARNEL01";
// Leaves out the terminating zero of the array, which is not written to the blob.
constexpr size_t kMagicSize = 8;

// Appends little-endian integers and raw bytes.
class ByteWriter {
public:
    // Shifting the value fixes the byte order whatever the machine's own: 0x01020304 is stored as
    // 04 03 02 01.
    void u32(uint32_t value)
    {
        for (int shift = 0; shift < 32; shift += 8)
            bytes.push_back(static_cast<uint8_t>(value >> shift));
    }
    void raw(const void* data, size_t size)
    {
        const auto* begin = static_cast<const uint8_t*>(data);
        bytes.insert(bytes.end(), begin, begin + size);
    }
    // The length goes first, so the text needs no terminator and may hold any byte.
    void text(const std::string& value)
    {
        u32(static_cast<uint32_t>(value.size()));
        raw(value.data(), value.size());
    }
    std::vector<uint8_t> bytes;
};

// Reads what ByteWriter wrote, never past the end.
class ByteReader {
public:
    // Keeps a reference, not a copy: the vector must outlive the reader and stay unchanged.
    explicit ByteReader(const std::vector<uint8_t>& bytes) : bytes_(bytes) {}
    bool u32(uint32_t& value)
    {
        // position_ never passes the size, so this subtraction cannot wrap, whereas adding a large
        // size read from the blob to position_ could. A failed read leaves position_ where it was.
        if (bytes_.size() - position_ < 4)
            return false;
        value = 0;
        // Starts at the highest byte, the last one stored, and shifts it up as the lower ones
        // follow.
        for (int i = 3; i >= 0; --i)
            value = (value << 8) | bytes_[position_ + static_cast<size_t>(i)];
        position_ += 4;
        return true;
    }
    bool raw(size_t size, std::string& out)
    {
        if (bytes_.size() - position_ < size)
            return false;
        out.assign(reinterpret_cast<const char*>(bytes_.data() + position_), size);
        position_ += size;
        return true;
    }
    // When the length can be read but the bytes cannot, the length stays consumed, so the caller
    // must stop at the first false.
    bool text(std::string& out)
    {
        uint32_t size = 0;
        return u32(size) && raw(size, out);
    }

private:
    const std::vector<uint8_t>& bytes_;
    size_t position_ = 0;
};

// The count is taken from the blob and not used to reserve memory: a count larger than the data
// just ends at the first failed read. On failure `out` keeps what was read so far; repeated
// entries collapse into one.
bool readSet(ByteReader& reader, std::set<std::string>& out)
{
    uint32_t count = 0;
    if (!reader.u32(count))
        return false;
    for (uint32_t i = 0; i < count; ++i) {
        std::string value;
        if (!reader.text(value))
            return false;
        out.insert(std::move(value));
    }
    return true;
}

// Accepts the ID the factory writes itself or one it lists as readable; null IDs are skipped, as a
// std::string cannot be compared with a null pointer.
bool compatible(const ARAFactory* factory, const std::string& archiveId)
{
    if (factory->documentArchiveID && archiveId == factory->documentArchiveID)
        return true;
    for (ARASize i = 0; i < factory->compatibleDocumentArchiveIDsCount; ++i) {
        if (factory->compatibleDocumentArchiveIDs[i] && archiveId == factory->compatibleDocumentArchiveIDs[i])
            return true;
    }
    return false;
}

// The result borrows the strings' buffers: `strings` must stay alive and unchanged until the ARA
// call that uses the pointers has returned.
std::vector<ARAPersistentID> pointers(const std::vector<std::string>& strings)
{
    std::vector<ARAPersistentID> result;
    for (const std::string& value : strings)
        result.push_back(value.c_str());
    return result;
}

}  // namespace

// Reads the fields in the order store() writes them: magic, archive ID, source paths, modification
// keys, payload size, payload. A change to one side needs the same change to the other. A short
// read anywhere gives nullopt, not a partly filled archive; bytes after the payload are ignored.
std::optional<Archive> parseArchive(const std::vector<uint8_t>& bytes)
{
    ByteReader reader(bytes);
    Archive archive;
    std::string magic;
    // 12 bytes are the magic and the length of the archive ID, the least that can start a blob.
    if (bytes.size() < 12 || !reader.raw(kMagicSize, magic) || magic != kMagic)
        return std::nullopt;
    std::string payload;
    uint32_t payloadSize = 0;
    if (!reader.text(archive.archiveId) || !readSet(reader, archive.sourceIds)
        || !readSet(reader, archive.modificationIds) || !reader.u32(payloadSize) || !reader.raw(payloadSize, payload))
        return std::nullopt;
    archive.payload.assign(payload.begin(), payload.end());
    return archive;
}

bool AraDocument::store(Track* track, std::vector<uint8_t>& bytes)
{
    // Clips can share a modification, and modifications a source; keying by modification key and
    // source path lists each once for ARA. The maps also give the blob a sorted order that does
    // not depend on the order of the clips.
    std::map<std::string, const Modification*> modifications;
    std::map<std::string, const Source*> sources;
    for (const auto& [id, clip] : track->clips) {
        modifications[clip->modification->key] = clip->modification;
        sources[clip->modification->source->path] = clip->modification->source;
    }
    std::vector<ARAAudioSourceRef> sourceRefs;
    for (const auto& [path, source] : sources)
        sourceRefs.push_back(source->ref);
    std::vector<ARAAudioModificationRef> modificationRefs;
    for (const auto& [key, modification] : modifications)
        modificationRefs.push_back(modification->ref);

    std::vector<uint8_t> payload;
    ArchiveWriter writer{&payload};
    // kARATrue asks for the document's own data along with the listed objects, so that a track's
    // blob can bring it back too; storeModifications leaves it out.
    const ARAStoreObjectsFilter filter = {sizeof(ARAStoreObjectsFilter), kARATrue,          sourceRefs.size(),
                                          sourceRefs.data(),             modificationRefs.size(), modificationRefs.data()};
    if (!dc().storeObjectsToArchive(controller_, toRef<ARAArchiveWriterHostRef>(&writer), &filter))
        return false;

    // The blob is built only after ARA has stored the payload, so a failure returns with the
    // caller's `bytes` untouched.
    ByteWriter blob;
    blob.raw(kMagic, kMagicSize);
    blob.text(factory_->documentArchiveID ? factory_->documentArchiveID : "");
    blob.u32(static_cast<uint32_t>(sources.size()));
    for (const auto& [path, source] : sources)
        blob.text(path);
    blob.u32(static_cast<uint32_t>(modifications.size()));
    for (const auto& [key, modification] : modifications)
        blob.text(key);
    blob.u32(static_cast<uint32_t>(payload.size()));
    blob.raw(payload.data(), payload.size());
    bytes = std::move(blob.bytes);
    return true;
}

// Only keeps the blob, replacing an earlier one. It is parsed in restorePending, so an unreadable
// blob goes unnoticed until objects are created.
void AraDocument::setPendingArchive(Track* track, const std::vector<uint8_t>& bytes)
{
    track->pendingArchive = bytes;
}

// The blob must be in place before setClips runs. restoringArchive_ covers just that call and is
// cleared on an exception as well, or later edits would still count as part of a restore; the blob
// stays pending then.
void AraDocument::restoreArchive(Track* track, const std::vector<uint8_t>& bytes)
{
    setPendingArchive(track, bytes);
    restoringArchive_ = true;
    try {
        setClips(track, {});
    } catch (...) {
        restoringArchive_ = false;
        throw;
    }
    restoringArchive_ = false;
}

// Restores the state of newly made objects that the track's blob knows. True means ARA was called
// and succeeded; false covers nothing to do, a dropped blob and a failed call. The blob stays
// pending after a restore, so clips added later can still draw on it.
bool AraDocument::restorePending(Track* track, const std::vector<Source*>& newSources,
                                 const std::vector<Modification*>& newModifications)
{
    if (track->pendingArchive.empty() || (newSources.empty() && newModifications.empty()))
        return false;
    const std::optional<Archive> archive = parseArchive(track->pendingArchive);
    if (!archive || !compatible(factory_, archive->archiveId)) {
        logf("ara: track '%s' archive unreadable or incompatible, dropped", track->name.c_str());
        track->pendingArchive.clear();
        return false;
    }
    std::vector<std::string> sourceIds;
    for (const Source* source : newSources) {
        if (archive->sourceIds.count(source->path))
            sourceIds.push_back(source->path);
    }
    // The two lists are filled in step: entry i of the first is the ID in the archive, entry i of
    // the second the modification that receives its state.
    std::vector<std::string> archivedModifications;
    std::vector<std::string> currentModifications;
    for (const Modification* modification : newModifications) {
        // A modification may take its state from another key: if originOf maps "b" to "a", the
        // archived "a" is restored into "b". Without an entry it looks for its own key.
        const auto origin = track->originOf.find(modification->key);
        const std::string& archived = origin != track->originOf.end() ? origin->second : modification->key;
        if (archive->modificationIds.count(archived) && archive->sourceIds.count(modification->source->path)) {
            archivedModifications.push_back(archived);
            currentModifications.push_back(modification->key);
        }
    }
    if (sourceIds.empty() && archivedModifications.empty())
        return false;  // nothing of this edit is in the archive: keep it for later clips

    // From here on the string vectors must not change, as the filter points into them.
    const std::vector<ARAPersistentID> sourcePointers = pointers(sourceIds);
    const std::vector<ARAPersistentID> archivedPointers = pointers(archivedModifications);
    const std::vector<ARAPersistentID> currentPointers = pointers(currentModifications);
    // Passes the ID found in the blob, not the factory's current one: with a compatible archive
    // the two differ.
    ArchiveReader reader{&archive->payload, archive->archiveId};
    // The sources' pointers appear twice, as archived and as current IDs, because a source keeps
    // its path as its ID. documentDataRestored_ belongs to the document, not the track, so a
    // second track's blob does not overwrite document data restored before.
    const ARARestoreObjectsFilter filter = {sizeof(ARARestoreObjectsFilter),
                                            documentDataRestored_ ? kARAFalse : kARATrue,
                                            sourcePointers.size(),
                                            sourcePointers.empty() ? nullptr : sourcePointers.data(),
                                            sourcePointers.empty() ? nullptr : sourcePointers.data(),
                                            archivedPointers.size(),
                                            archivedPointers.empty() ? nullptr : archivedPointers.data(),
                                            currentPointers.empty() ? nullptr : currentPointers.data()};
    const bool restored =
        dc().restoreObjectsFromArchive(controller_, toRef<ARAArchiveReaderHostRef>(&reader), &filter) != kARAFalse;
    documentDataRestored_ = true;  // document data is restored at most once, from the first archive
    logf("ara: track '%s' restored %zu sources %zu modifications from archive: %s", track->name.c_str(),
         sourceIds.size(), archivedModifications.size(), restored ? "ok" : "FAILED");
    return restored;
}

// Lists each modification and source once, however many copies are wanted of it. The result is
// ARA's bare payload without the "TARNEL01" frame, meant for restoreCopies and not for
// parseArchive; it is empty when storing fails.
std::vector<uint8_t> AraDocument::storeModifications(const CopyList& copies)
{
    std::vector<ARAAudioModificationRef> modifications;
    std::vector<ARAAudioSourceRef> sources;
    for (const auto& [from, key] : copies) {
        if (std::find(modifications.begin(), modifications.end(), from->ref) == modifications.end())
            modifications.push_back(from->ref);
        if (std::find(sources.begin(), sources.end(), from->source->ref) == sources.end())
            sources.push_back(from->source->ref);
    }
    std::vector<uint8_t> bytes;
    ArchiveWriter writer{&bytes};
    const ARAStoreObjectsFilter filter = {sizeof(ARAStoreObjectsFilter), kARAFalse,          sources.size(),
                                          sources.data(),                modifications.size(), modifications.data()};
    if (!dc().storeObjectsToArchive(controller_, toRef<ARAArchiveWriterHostRef>(&writer), &filter))
        return {};
    return bytes;
}

// Gives each new modification the state of the one it was copied from. When `copies` names a new
// key twice, the first entry wins.
void AraDocument::restoreCopies(const std::vector<uint8_t>& bytes, const CopyList& copies)
{
    std::vector<std::pair<std::string, std::string>> pending;  // archived key, new key
    std::set<std::string> taken;
    for (const auto& [from, key] : copies) {
        if (taken.insert(key).second)  // one copy per new modification
            pending.emplace_back(from->key, key);
    }
    // ARA takes each archived ID once per filter: copies of one modification
    // into several new ones need one call each, the others share them.
    while (!pending.empty()) {
        std::vector<std::pair<std::string, std::string>> round;
        std::vector<std::pair<std::string, std::string>> later;
        std::set<std::string> inRound;
        // Copies a to x, a to y and b to z split into a first round with a to x and b to z, and a
        // second with a to y. Each round takes at least one pair, so the loop ends.
        for (auto& pair : pending)
            (inRound.insert(pair.first).second ? round : later).push_back(std::move(pair));
        std::vector<std::string> archived;
        std::vector<std::string> current;
        for (const auto& pair : round) {
            archived.push_back(pair.first);
            current.push_back(pair.second);
        }
        const std::vector<ARAPersistentID> archivedPointers = pointers(archived);
        const std::vector<ARAPersistentID> currentPointers = pointers(current);
        // The bare payload carries no archive ID, so the factory's own is supplied.
        ArchiveReader reader{&bytes, factory_->documentArchiveID ? factory_->documentArchiveID : ""};
        // No document data and no sources are restored: only the new modifications change, and the
        // source they share is left as it is.
        const ARARestoreObjectsFilter filter = {sizeof(ARARestoreObjectsFilter), kARAFalse, 0, nullptr, nullptr,
                                                archivedPointers.size(), archivedPointers.data(),
                                                currentPointers.data()};
        const bool restored =
            dc().restoreObjectsFromArchive(controller_, toRef<ARAArchiveReaderHostRef>(&reader), &filter) != kARAFalse;
        // One call restores the whole round, so its result is logged for each pair. A failed round
        // is not tried again, and the later ones still run.
        for (size_t i = 0; i < round.size(); ++i)
            logf("ara: modification %s copied from %s: %s", current[i].c_str(), archived[i].c_str(),
                 restored ? "ok" : "FAILED");
        pending = std::move(later);
    }
}

}  // namespace tarnel
