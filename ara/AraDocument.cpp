// Documents shared by key, ARA factories initialised once, the document
// controller's creation and destruction.
#include "ara/AraDocument.h"

#include "ara/HostInterfaces.h"
#include "common/Log.h"

#include <algorithm>
#include <mutex>
#include <utility>

namespace tarnel {

using namespace ARA;

namespace {

// Weak pointers let a document die with its last holder; acquireDocument clears out the expired
// entries.
std::map<std::string, std::weak_ptr<AraDocument>> gDocuments;
std::mutex gDocumentsMutex;

// Per factory: the documents made from it, and the assert function slot it
// was initialised with. ARA lets the plug-in replace the function in the
// slot with its own, so the slot stays where it is, untouched by the host,
// until the factory is uninitialised; each plug-in has a slot of its own.
struct FactoryUse {
    int documents = 0;
    ARAAssertFunction assertFunction = nullptr;
};
// Map nodes do not move when others are added or erased, which keeps each assert slot at the
// address its plug-in was given.
std::map<const ARAFactory*, FactoryUse> gFactoryUses;
std::mutex gFactoryMutex;

constexpr ARAAPIGeneration kNewestGeneration = kARAAPIGeneration_2_3_Final;
constexpr ARAAPIGeneration kOldestGeneration = kARAAPIGeneration_2_0_Final;

const char* nameOf(const ARAFactory* factory)
{
    return factory->plugInName ? factory->plugInName : "";
}

// Takes one use of the factory, initialising it for the first.
bool useFactory(const ARAFactory* factory, std::string& error)
{
    std::lock_guard<std::mutex> lock(gFactoryMutex);
    FactoryUse& use = gFactoryUses[factory];
    if (use.documents == 0) {
        // The newest generation both sides know. A plug-in that supports newer ones too gets
        // kNewestGeneration; one whose lowest is already above that is refused below.
        const ARAAPIGeneration generation = std::min(factory->highestSupportedApiGeneration, kNewestGeneration);
        if (generation < kOldestGeneration || generation < factory->lowestSupportedApiGeneration) {
            error = "unsupported ARA API generation";
            return false;
        }
        // The slot must be filled before initialisation, since the configuration passes its
        // address.
        use.assertFunction = &reportAraAssert;
        const ARAInterfaceConfiguration configuration = {sizeof(ARAInterfaceConfiguration), generation,
                                                         &use.assertFunction};
        factory->initializeARAWithConfiguration(&configuration);
        logf("ara: initialized %s with api generation %d", nameOf(factory), static_cast<int>(generation));
    }
    ++use.documents;
    return true;
}

void releaseFactory(const ARAFactory* factory)
{
    std::lock_guard<std::mutex> lock(gFactoryMutex);
    FactoryUse& use = gFactoryUses[factory];
    // The comparison sees the count before it drops: 2 becomes 1 and returns, 1 becomes 0 and goes
    // on to uninitialise.
    if (use.documents-- != 1)
        return;
    factory->uninitializeARA();
    // Erased only after uninitializeARA, because the entry holds the assert slot the plug-in may
    // use until then.
    gFactoryUses.erase(factory);
    logf("ara: uninitialized %s", nameOf(factory));
}

}  // namespace

// The lock is held through creation, so two callers with the same key cannot end up with two
// documents.
std::shared_ptr<AraDocument> acquireDocument(const ARAFactory* factory, const std::string& key,
                                             const std::string& name, std::string& error)
{
    std::lock_guard<std::mutex> lock(gDocumentsMutex);
    std::erase_if(gDocuments, [](const auto& entry) { return entry.second.expired(); });
    std::weak_ptr<AraDocument>& entry = gDocuments[key];
    // A live document made from another factory is not reused. The new one takes over the entry,
    // and the earlier one lives on with its holders.
    if (auto alive = entry.lock(); alive && alive->factory() == factory)
        return alive;
    auto document = AraDocument::create(factory, name, error);
    if (document)
        entry = document;
    return document;
}

AraDocument::AraDocument(Key, const ARAFactory* factory, const std::string& name) : factory_(factory), name_(name)
{
}

std::shared_ptr<AraDocument> AraDocument::create(const ARAFactory* factory, const std::string& name,
                                                 std::string& error)
{
    if (!useFactory(factory, error))
        return nullptr;
    // The document is on the heap before the controller is made, because its address becomes the
    // host ref of all five host interfaces.
    auto document = std::make_shared<AraDocument>(Key{}, factory, name);
    document->rebuildTimelineContent();  // the plug-in may read the tempo map at once

    // Filled in place in a member rather than a local, so that the struct lives as long as the
    // controller that uses it.
    ARADocumentControllerHostInstance& host = document->hostInstance_;
    host.structSize = sizeof(ARADocumentControllerHostInstance);
    host.audioAccessControllerHostRef = toRef<ARAAudioAccessControllerHostRef>(document.get());
    host.audioAccessControllerInterface = &kAudioAccess;
    host.archivingControllerHostRef = toRef<ARAArchivingControllerHostRef>(document.get());
    host.archivingControllerInterface = &kArchiving;
    host.contentAccessControllerHostRef = toRef<ARAContentAccessControllerHostRef>(document.get());
    host.contentAccessControllerInterface = &kContentAccess;
    host.modelUpdateControllerHostRef = toRef<ARAModelUpdateControllerHostRef>(document.get());
    host.modelUpdateControllerInterface = &kModelUpdate;
    host.playbackControllerHostRef = toRef<ARAPlaybackControllerHostRef>(document.get());
    host.playbackControllerInterface = &kPlayback;

    const ARADocumentProperties properties = {sizeof(ARADocumentProperties), document->name_.c_str()};
    document->instance_ = factory->createDocumentControllerWithDocument(&host, &properties);
    if (!document->instance_) {
        error = "createDocumentControllerWithDocument failed";
        // Gives back the use taken at the top. The destructor will not do it, as it returns early
        // while instance_ is null.
        releaseFactory(factory);
        return nullptr;
    }
    document->controller_ = document->instance_->documentControllerRef;
    document->interface_ = document->instance_->documentControllerInterface;

    const ARAMusicalContextProperties context = {sizeof(ARAMusicalContextProperties), nullptr, 0, nullptr};
    {
        // The musical context may only be created inside an edit cycle. The block ends the cycle
        // before the algorithms are read.
        const EditCycle cycle(*document);
        document->musicalContext_ = document->dc().createMusicalContext(
            document->controller_, toRef<ARAMusicalContextHostRef>(document.get()), &context);
    }
    document->readAlgorithms();
    logf("ara: document '%s' created", name.c_str());
    return document;
}

// Takes things down in the reverse order of dependence: tracks with their regions, then
// modifications, sources, the musical context, the controller and at last the factory.
AraDocument::~AraDocument()
{
    if (!instance_)
        return;  // creation failed: the plug-in never saw this document
    while (!tracks_.empty())
        removeTrack(tracks_.back().get());
    // Sample access is withdrawn before anything it serves is destroyed, so the plug-in stops
    // reading the files first.
    for (auto& [path, source] : sources_)
        dc().enableAudioSourceSamplesAccess(controller_, source->ref, kARAFalse);
    EditCycle cycle(*this);
    for (auto& [key, modification] : modifications_)
        dc().destroyAudioModification(controller_, modification->ref);
    for (auto& [path, source] : sources_)
        dc().destroyAudioSource(controller_, source->ref);
    dc().destroyMusicalContext(controller_, musicalContext_);
    // Ended by hand, because the cycle's own destructor would run only after the controller is
    // gone and call endEditing on it.
    cycle.end();
    dc().destroyDocumentController(controller_);
    releaseFactory(factory_);
    logf("ara: document '%s' destroyed", name_.c_str());
}

// Takes the gate before beginEditing, so a render block in progress finishes before the plug-in
// sees the edit. Does nothing if the cycle is already open.
void AraDocument::EditCycle::begin()
{
    if (gate_.owns_lock())
        return;
    gate_ = std::unique_lock<EditGate>(document_.editGate_);
    document_.dc().beginEditing(document_.controller_);
}

// Releases the gate only after endEditing returns. Calling it twice is harmless, which lets
// applyEdit end a cycle early and still leave the rest to the destructor.
void AraDocument::EditCycle::end()
{
    if (!gate_.owns_lock())
        return;
    document_.dc().endEditing(document_.controller_);
    gate_.unlock();
}

std::shared_ptr<ReadAheadWatch> AraDocument::watchReads(const std::string& modificationKey)
{
    const Modification* found = modification(modificationKey);
    if (!found)
        return nullptr;
    const Source* source = found->source;
    return readWatches_.watch(source->path, source->info.frames);
}

void AraDocument::idle()
{
    // ARA: the plug-in reports changes only from inside notifyModelUpdates,
    // so what it reports now is what it made of the edits since the last call.
    answeringHostsOwn_.store(editsSinceUpdates_ == EditsSinceUpdates::HostsOwn, std::memory_order_relaxed);
    // Reset after the flag above has taken its value, so one batch of the host's own edits
    // silences noteDataChanged for a single round of updates; with no edits in between, the next
    // round counts again.
    editsSinceUpdates_ = EditsSinceUpdates::None;
    dc().notifyModelUpdates(controller_);
    answeringHostsOwn_.store(false, std::memory_order_relaxed);
    // The mark holds only for the updates just delivered, so it is cleared for each source once
    // they are done.
    for (auto& [path, source] : sources_)
        source->analysisJustCompleted = false;
}

std::optional<ContentOfType> AraDocument::readContent(ContentOwner owner, const void* ref, ARAContentType type,
                                                      const ARAContentTimeRange* range, std::string& problem) const
{
    return readPluginContent(dc(), controller_, owner, ref, type, range, problem);
}

const AraDocument::Source* AraDocument::source(const std::string& path) const
{
    const auto it = sources_.find(path);
    return it == sources_.end() ? nullptr : it->second.get();
}

const AraDocument::Modification* AraDocument::modification(const std::string& key) const
{
    const auto it = modifications_.find(key);
    return it == modifications_.end() ? nullptr : it->second.get();
}

}  // namespace tarnel
