#pragma once

// ara/: the host side of ARA 2: one document per plug-in and project, its
// tracks, clips, sources and archives, and the host interfaces the plug-in calls.

#include "ara/ClipSpec.h"
#include "ara/EditGate.h"
#include "ara/HostContent.h"
#include "ara/PluginContent.h"
#include "ara/PlaybackOwner.h"
#include "ara/ReadAheadWatch.h"
#include "ara/TimelineSpec.h"
#include "ara/ara.h"
#include "audiofile/AudioFile.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <shared_mutex>
#include <string>
#include <vector>

namespace tarnel {

// A clip over a whole audio file, for rendering a modification offline.
struct SourceClip {
    ClipSpec clip;
    double sampleRate = 0.0;
    int32_t channels = 0;
};

// The host side of one ARA document controller, shared by every bridge
// instance (track) of one plug-in and project. Everything but the callbacks
// the plug-in makes on its own threads runs on the host's main thread.
class AraDocument {
public:
    // One audio file of the document.
    struct Source {
        std::string path;  // also its ARA persistent ID
        AudioFileInfo info;
        ARA::ARAAudioSourceRef ref = nullptr;
        std::atomic<float> progress{0.0f};  // analysis, 0..1
        std::atomic<bool> analyzed{false};
        bool analysisJustCompleted = false;  // in the model updates now; main thread
        int useCount = 0;  // modifications made on it
        // What the workstation knows of the file, offered as its content; main thread.
        std::optional<SourceContentSpec> hostContent;
        // The processing algorithm a clip asked for (its id), once asked; and
        // one the plug-in does not have, said once.
        std::string requestedAlgorithm;
        std::string unknownAlgorithm;
    };

    // One of the processing algorithms the plug-in offers for its sources.
    struct Algorithm {
        std::string id;  // its persistent ID
        std::string name;
    };

    // One ARA audio modification: the edits clips with its key share.
    struct Modification {
        std::string key;  // also its ARA persistent ID
        std::string name;
        Source* source = nullptr;  // fixed for the document's lifetime
        ARA::ARAAudioModificationRef ref = nullptr;
        int useCount = 0;  // clips using it now
        bool deactivated = false;
    };

    // One clip of a track; its address is the playback region's host ref.
    struct Clip {
        ClipSpec spec;  // as last applied; audible clips keep adjusted times
        Modification* modification = nullptr;
        ARA::ARAPlaybackRegionRef region = nullptr;  // null for a silent clip
    };

    // Runs work while the owner's audio rendering of a track is held off.
    using Lock = std::function<void(const std::function<void()>&)>;

    // The plug-in said that content of one of a track's objects changed:
    // its clip's region (`key` the clip id, the range in song time), a
    // modification of its clips or the source of one (the key or path, the
    // range in source time). What stayed as it was, in ARA's flags.
    struct ContentChange {
        ContentOwner owner = ContentOwner::Region;
        std::string key;
        std::optional<ARA::ARAContentTimeRange> range;  // none: all of it
        ARA::ARAContentUpdateFlags unchanged = 0;
    };

    // One region sequence: the clips of one workstation track (or a bounce).
    struct Track {
        std::string name;
        ARA::ARAColor color{};
        bool hasColor = false;
        // Not a track of the workstation's arrangement (a bounce's own):
        // the plug-in's views are told to hide it.
        bool hidden = false;
        ARA::ARARegionSequenceRef sequence = nullptr;
        std::map<std::string, std::unique_ptr<Clip>> clips;
        std::vector<const ARA::ARAPlugInExtensionInstance*> renderers;  // by lane
        Lock lock;
        std::vector<uint8_t> pendingArchive;
        std::set<std::string> claimedOrigins;
        std::map<std::string, std::string> originOf;  // new key -> archived modification
        // The clips in the order of the last list sent, when that list named
        // every clip of the track once: lets an unchanged resend be compared
        // in one pass. Empty otherwise.
        std::vector<Clip*> listOrder;
        // Content changes the plug-in told since the track's bridge last
        // took them, one per object (ranges and flags merged).
        std::vector<ContentChange> contentChanges;
    };

    // One clip update of a track.
    struct Edit {
        std::vector<const ClipSpec*> added;
        std::vector<std::pair<Clip*, const ClipSpec*>> changed;
        std::vector<Clip*> removed;
        std::vector<Source*> newSources;
        std::vector<Modification*> newModifications;
        std::vector<Clip*> newRegions;
        std::vector<Modification*> orphaned;
    };

    // Initialises the factory if this is its first document, creates the
    // document controller and its musical context.
    static std::shared_ptr<AraDocument> create(const ARA::ARAFactory* factory, const std::string& name,
                                               std::string& error);
    ~AraDocument();
    AraDocument(const AraDocument&) = delete;
    AraDocument& operator=(const AraDocument&) = delete;

    // Lets the plug-in deliver its model updates (analysis progress ...).
    void idle();

    // Tracks, lanes and the tempo map.
    Track* addTrack(const std::string& name, bool hidden = false);
    void removeTrack(Track* track);
    void attach(Track* track, int lane, const ARA::ARAPlugInExtensionInstance* instance, Lock lock);
    void detach(Track* track);
    void locked(Track* track, const std::function<void()>& work);
    void addRegions(Track* track, const std::vector<Clip*>& clips);
    void removeRegions(Track* track, const std::vector<Clip*>& clips);
    void setTrackName(Track* track, const std::string& name);
    void setTrackColor(Track* track, const ARA::ARAColor& color);
    void updateSequence(Track* track);
    void setTimeline(const TimelineSpec& timeline);
    void rebuildTimelineContent();
    void setPlaybackOwner(const void* owner, PlaybackRequests requests);
    void clearPlaybackOwner(const void* owner);

    // Clips.
    void setClips(Track* track, const std::vector<ClipSpec>& clips);
    std::optional<SourceClip> wholeSource(const std::string& modificationKey) const;

    // Offline rendering. A renderer holds renderingLock() for each block: no
    // edit cycle runs meanwhile. watchReads() follows the readers the
    // plug-in makes from now on for the source of a modification (null for
    // an unknown modification), or those `owner`'s instances make for the
    // file at a path, whether or not it is a source yet.
    std::shared_lock<EditGate> renderingLock() { return std::shared_lock<EditGate>(editGate_); }
    std::shared_ptr<ReadAheadWatch> watchReads(const std::string& modificationKey);
    // Any thread, for a reader the plug-in makes of `source`.
    std::shared_ptr<ReadAheadWatch> watchFileReads(const std::string& path, const void* owner)
    {
        return readWatches_.watch(path, ReadAheadWatch::kUnknownFrames, owner);
    }
    std::vector<ReadAheadWatch::Tap> readerTaps(const Source* source) { return readWatches_.tapsFor(source->path); }

    // The track archive.
    bool store(Track* track, std::vector<uint8_t>& bytes);
    void setPendingArchive(Track* track, const std::vector<uint8_t>& bytes);
    // A saved archive for a track that has clips: they go, and the archive
    // waits for them to come again.
    void restoreArchive(Track* track, const std::vector<uint8_t>& bytes);

    // Selection and analysis.
    int selectWhere(Track* track, const std::function<bool(const std::string&)>& predicate);
    void selectAll(Track* track);
    int select(Track* track, const std::vector<std::string>& ids);
    int clipCount(const Track* track) const;
    float analysisProgress(const Track* track) const;
    bool analysisDone(const Track* track) const;

    // What plug-in instances are bound to (Vst3Instance::bindAra).
    ARA::ARADocumentControllerRef controllerRef() const { return controller_; }
    // The controller's calls, for those the host makes none of itself.
    const ARA::ARADocumentControllerInterface& controllerInterface() const { return *interface_; }
    const std::string& name() const { return name_; }
    const ARA::ARAFactory* factory() const { return factory_; }
    const std::vector<std::unique_ptr<Track>>& tracks() const { return tracks_; }
    const Modification* modification(const std::string& key) const;
    size_t modificationCount() const { return modifications_.size(); }
    size_t sourceCount() const { return sources_.size(); }

    // How often the plug-in said that what it archives changed (a source's
    // or a modification's content, or its own document data): what a
    // project saved before the last change would lose. Two things it says
    // are no such change and do not count: what it says in the model updates
    // that follow clip edits that were all the host's own bookkeeping (a
    // saved archive coming back, a bounce's hidden track), and the content of
    // a source whose analysis it reports completed in the same model
    // updates, which is its own work and needs no edit of the user's to
    // save. Any thread.
    uint64_t dataChanges() const { return dataChanges_.load(std::memory_order_relaxed); }
    // The plug-in's word that content of one of its objects changed (a
    // Source*, Modification* or Clip*, as `owner` says): kept for every
    // track of the arrangement the object belongs to. Main thread.
    void noteContentChanged(ContentOwner owner, const void* object, const ARA::ARAContentTimeRange* range,
                            ARA::ARAContentUpdateFlags unchanged);
    // What the plug-in told of the track's objects since the last call.
    std::vector<ContentChange> takeContentChanges(Track* track);

    // The plug-in's model update calls; any thread.
    void noteDataChanged()
    {
        if (!answeringHostsOwn_.load(std::memory_order_relaxed))
            dataChanges_.fetch_add(1, std::memory_order_relaxed);
    }

    // What the plug-in's playback requests call; any thread.
    std::shared_ptr<const PlaybackRequests> playbackRequests() const { return playbackOwner_.current(); }

    // The song's musical context as the plug-in reads it (the tempo map and
    // bar signature also as ARA events).
    const TimelineSpec& timeline() const { return timeline_; }
    std::vector<ARA::ARAContentTempoEntry> tempoEntries;
    ARA::ARAContentBarSignature barSignature{};

    // The plug-in's content of `type` of one of its objects: a source's or
    // modification's ARA ref, or a clip's region (readPluginContent). Main thread.
    std::optional<ContentOfType> readContent(ContentOwner owner, const void* ref, ARA::ARAContentType type,
                                             const ARA::ARAContentTimeRange* range, std::string& problem) const;
    // The source of the file at `path`, or null.
    const Source* source(const std::string& path) const;

    // The processing algorithms the plug-in offers (ARA 2), read when the
    // document is made; none when it offers no choice.
    const std::vector<Algorithm>& algorithms() const { return algorithms_; }
    // The one in use for `source`: what the plug-in says once the source is
    // analysed (ARA: before, its answer is stale), else what a clip asked
    // for; "" when there is no choice or nothing to say.
    std::string algorithmOf(const Source& source) const;

    // The content readers the plug-in holds of the host's content; main thread.
    ARA::ARAContentReaderHostRef openReader(std::unique_ptr<HostContentReader> reader);
    // Null for a reference that is not one of them.
    const HostContentReader* reader(ARA::ARAContentReaderHostRef ref) const;
    void closeReader(ARA::ARAContentReaderHostRef ref);

    struct Key {};  // only create() makes documents
    AraDocument(Key, const ARA::ARAFactory* factory, const std::string& name);

private:
    // Tells the editor views which tracks to hide: the hidden ones, and
    // `leaving` while its sequence is about to be destroyed.
    void tellHiddenTracks(const Track* leaving = nullptr);
    void tellHiddenTracks(const ARA::ARAPlugInExtensionInstance* view, const Track* leaving);
    // The controller's calls.
    const ARA::ARADocumentControllerInterface& dc() const { return *interface_; }

    // One ARA edit cycle (beginEditing to endEditing), with offline
    // rendering held off while it is open. Ends, if still open, when it goes.
    class EditCycle {
    public:
        explicit EditCycle(AraDocument& document) : document_(document) { begin(); }
        ~EditCycle() { end(); }
        EditCycle(const EditCycle&) = delete;
        EditCycle& operator=(const EditCycle&) = delete;
        void begin();
        void end();

    private:
        AraDocument& document_;
        std::unique_lock<EditGate> gate_;
    };

    // One pass over a list in the order of the last one; false when the
    // list is not the same set of clips and needs the full comparison.
    bool updateInListOrder(Track* track, const std::vector<ClipSpec>& clips);
    void rememberListOrder(Track* track, const std::vector<ClipSpec>& clips);

    // Editing (applyEdit and its steps).
    void applyEdit(Track* track, Edit& edit);
    // The workstation's knowledge of the clips' files, for sources there are:
    // the plug-in is told of what changed.
    void updateHostContent(const std::vector<ClipSpec>& clips);
    // The processing algorithms the clips ask for their files, asked of the
    // plug-in once each.
    void requestAlgorithms(const std::vector<ClipSpec>& clips);
    void readAlgorithms();
    void createSources(Edit& edit);
    void createClip(Track* track, const ClipSpec& spec, Edit& edit);
    ARA::ARAPlaybackRegionProperties regionProperties(Track* track, ClipSpec& spec) const;
    const Modification* cloneSource(Track* track, const ClipSpec& spec, const std::vector<Clip*>& removed) const;
    void enableSources(const std::vector<Source*>& sources);
    const ARA::ARAPlaybackRendererInterface* playbackRenderer(Track* track, int lane,
                                                              ARA::ARAPlaybackRendererRef& ref) const;
    ARA::ARARegionSequenceProperties sequenceProperties(const Track* track) const;

    // Archive steps inside an edit.
    bool restorePending(Track* track, const std::vector<Source*>& newSources,
                        const std::vector<Modification*>& newModifications);
    using CopyList = std::vector<std::pair<const Modification*, std::string>>;
    std::vector<uint8_t> storeModifications(const CopyList& copies);
    void restoreCopies(const std::vector<uint8_t>& bytes, const CopyList& copies);

    const ARA::ARAFactory* factory_;
    ARA::ARADocumentControllerHostInstance hostInstance_{};
    const ARA::ARADocumentControllerInstance* instance_ = nullptr;
    ARA::ARADocumentControllerRef controller_ = nullptr;
    const ARA::ARADocumentControllerInterface* interface_ = nullptr;
    ARA::ARAMusicalContextRef musicalContext_ = nullptr;
    std::string name_;
    bool documentDataRestored_ = false;
    PlaybackOwner playbackOwner_;
    std::map<std::string, std::unique_ptr<Source>> sources_;
    std::map<std::string, std::unique_ptr<Modification>> modifications_;
    std::vector<std::unique_ptr<Track>> tracks_;
    TimelineSpec timeline_;
    std::map<const void*, std::unique_ptr<HostContentReader>> hostReaders_;
    std::vector<Algorithm> algorithms_;
    EditGate editGate_;
    ReadAheadWatches readWatches_;
    bool hiddenTold_ = false;  // the views last heard of a non-empty hidden list
    std::atomic<uint64_t> dataChanges_{0};
    // The clip edits since the last model updates: none, only the host's own
    // bookkeeping, or others too.
    enum class EditsSinceUpdates { None, HostsOwn, Others };
    EditsSinceUpdates editsSinceUpdates_ = EditsSinceUpdates::None;
    bool restoringArchive_ = false;               // restoreArchive's clips are going
    std::atomic<bool> answeringHostsOwn_{false};  // the model updates now answer the host's own edits
};

// The document under `key`, shared while someone holds it; a new one when
// there is none alive for this factory.
std::shared_ptr<AraDocument> acquireDocument(const ARA::ARAFactory* factory, const std::string& key,
                                             const std::string& name, std::string& error);

// A track archive blob, parsed.
struct Archive {
    std::string archiveId;
    std::set<std::string> sourceIds;
    std::set<std::string> modificationIds;
    std::vector<uint8_t> payload;
};
std::optional<Archive> parseArchive(const std::vector<uint8_t>& bytes);

}  // namespace tarnel
