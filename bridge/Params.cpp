/*
 * Keeps parameter values in step between the host, the plug-in's controller and its processors.
 * The plug-in's edits enter by pushEdit and leave in takeEdits; host events enter by
 * takeHostParams. Both update paramSync and queue the effective value for the instance and on
 * laneParamQueue, while the host is told the plain base. Values set by the host also go to
 * controllerQueue, which onMainThread empties. refreshParams handles a changed parameter list,
 * taking it at once or leaving it until the bridge is deactivated.
 */
#include "bridge/Bridge.h"

#include "common/Log.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace tarnel {

namespace {

bool endsWith(const std::string& text, const std::string& tail)
{
    return text.size() >= tail.size() && text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
}

void pushValueEvent(const clap_output_events_t* out, clap_id id, double value, uint32_t flags)
{
    if (!out)
        return;
    clap_event_param_value_t event{};
    event.header.size = sizeof(event);
    event.header.time = 0;
    event.header.space_id = CLAP_CORE_EVENT_SPACE_ID;
    event.header.type = CLAP_EVENT_PARAM_VALUE;
    event.header.flags = flags;
    event.param_id = id;
    event.cookie = nullptr;
    event.note_id = -1;
    event.port_index = -1;
    event.channel = -1;
    event.key = -1;
    event.value = value;
    out->try_push(out, &event.header);
}

void pushGestureEvent(const clap_output_events_t* out, clap_id id, uint16_t type)
{
    if (!out)
        return;
    clap_event_param_gesture_t event{};
    event.header.size = sizeof(event);
    event.header.time = 0;
    event.header.space_id = CLAP_CORE_EVENT_SPACE_ID;
    event.header.type = type;
    event.header.flags = 0;
    event.param_id = id;
    out->try_push(out, &event.header);
}

}  // namespace

void Bridge::adoptParams(std::vector<Vst3Param> list)
{
    // Published first, since the specs are built from it. The instance is asked for its values
    // before the lock is taken, so the lock covers only the reset.
    paramList.publish(std::move(list));
    std::vector<ParamSpec> specs;
    specs.reserve(paramList.size());
    for (const Vst3Param& param : paramList.params())
        specs.push_back({param.id, param.stepCount, instance ? instance->paramValue(param.id) : param.defaultValue});
    // The audio thread only tries this lock; it skips one block's parameter
    // traffic rather than read a table being replaced.
    std::lock_guard<std::mutex> lock(paramMutex);
    paramSync.reset(specs);
}

bool Bridge::syncValuesFromController()
{
    bool changed = false;
    for (const Vst3Param& param : paramList.params()) {
        const double value = instance->paramValue(param.id);
        const std::optional<double> base = paramSync.base(param.id);
        // A parameter with no slot counts as changed too. The modulation is left alone; only the
        // base follows the controller.
        if (!base || *base != value)
            changed = true;
        paramSync.setBase(param.id, value);
    }
    return changed;
}

void Bridge::rescanValues()
{
    if (hostParams)
        hostParams->rescan(host, CLAP_PARAM_RESCAN_VALUES | CLAP_PARAM_RESCAN_TEXT);
}

void Bridge::syncParamValues()
{
    if (instance && syncValuesFromController())
        rescanValues();
}

void Bridge::refreshParams()
{
    if (!instance)
        return;
    std::vector<Vst3Param> fresh = instance->params();
    const ParamList::Change change = paramList.compare(fresh);
    // The ids, ranges and steps are the same and in the same order, so the slots in paramSync
    // still fit and need only new base values.
    if (change != ParamList::Change::All) {
        paramList.publish(std::move(fresh));
        if (syncValuesFromController())
            rescanValues();
        if (change == ParamList::Change::Info && hostParams)
            hostParams->rescan(host, CLAP_PARAM_RESCAN_TEXT | CLAP_PARAM_RESCAN_INFO);
        return;
    }
    // New or removed parameters, or a new range, step count, flag or default:
    // the host must drop what it knows, which it may do only while the
    // bridge is deactivated. Until then it keeps seeing the old list.
    if (activated) {
        // Once the bridge is inactive, onMainThread sees this mark and calls refreshParams again;
        // the comparison is still with the old list, so the change is found once more.
        paramList.setPending();
        logf("bridge: parameter list changed, applied when the device restarts");
        host->request_restart(host);
        return;
    }
    // The new list is in place before the rescan, so a host that rereads during that call gets the
    // new one.
    adoptParams(std::move(fresh));
    if (hostParams)
        hostParams->rescan(host, CLAP_PARAM_RESCAN_ALL);
    logf("bridge: parameter list changed, now %zu", paramList.size());
}

void Bridge::pushEdit(const ParamEdit& edit)
{
    if (!editQueue.push(edit))
        logf("bridge: parameter edit dropped");
    // The host may not be processing just then; a flush brings it to flushParams, which empties
    // the queue.
    if (hostParams)
        hostParams->request_flush(host);
}

void Bridge::onRestart(int32_t flags)
{
    // Flags from several calls add up until onMainThread takes them together.
    restartFlags.fetch_or(flags);
    host->request_callback(host);
}

void Bridge::takeEdits(const clap_output_events_t* out)
{
    ParamEdit edit;
    while (editQueue.pop(edit)) {
        switch (edit.kind) {
        case ParamEdit::Begin: pushGestureEvent(out, edit.id, CLAP_EVENT_PARAM_GESTURE_BEGIN); break;
        case ParamEdit::End: pushGestureEvent(out, edit.id, CLAP_EVENT_PARAM_GESTURE_END); break;
        case ParamEdit::Perform: {
            // The processors get the modulated value and the host the bare one: for a parameter
            // without steps, an edit to 0.5 under modulation 0.2 queues 0.7 and reports 0.5.
            const std::optional<double> effective = paramSync.setBase(edit.id, edit.value);
            if (!effective)
                break;
            instance->queueParam(edit.id, 0, *effective);
            laneParamQueue.push({edit.id, 0, *effective});
            pushValueEvent(out, edit.id, ParamSync::toPlain(*paramSync.steps(edit.id), edit.value), 0);
            break;
        }
        }
    }
}

void Bridge::takeHostParams(const clap_input_events_t* in, uint32_t frames)
{
    if (!in)
        return;
    const uint32_t count = in->size(in);
    if (count == 0)
        return;
    // Offsets stay inside the block: with 64 frames a time of 70 becomes 63, and with 0 frames
    // every time becomes 0.
    const uint32_t last = frames > 0 ? frames - 1 : 0;
    bool controllerQueued = false;
    for (uint32_t i = 0; i < count; ++i) {
        const clap_event_header_t* header = in->get(in, i);
        if (!header || header->space_id != CLAP_CORE_EVENT_SPACE_ID)
            continue;
        const int32_t offset = static_cast<int32_t>(std::min(header->time, last));
        if (header->type == CLAP_EVENT_PARAM_MOD) {
            const auto* event = reinterpret_cast<const clap_event_param_mod_t*>(header);
            // Modulation moves only what the processors get; nothing goes to controllerQueue, so
            // the controller keeps the unmodulated value.
            const std::optional<double> effective = paramSync.setModulation(event->param_id, event->amount);
            if (!effective)
                continue;
            instance->queueParam(event->param_id, offset, *effective);
            laneParamQueue.push({event->param_id, offset, *effective});
        } else if (header->type == CLAP_EVENT_PARAM_VALUE) {
            const auto* event = reinterpret_cast<const clap_event_param_value_t*>(header);
            const std::optional<int32_t> steps = paramSync.steps(event->param_id);
            if (!steps)
                continue;
            const double normalized = ParamSync::toNormalized(*steps, event->value);
            // The id was found just above, so setBase has a value to give here.
            const double effective = *paramSync.setBase(event->param_id, normalized);
            instance->queueParam(event->param_id, offset, effective);
            laneParamQueue.push({event->param_id, offset, effective});
            if (controllerQueue.push({event->param_id, normalized}))
                controllerQueued = true;
        }
    }
    // One callback serves the whole batch, and none is asked for if nothing was queued.
    if (controllerQueued)
        host->request_callback(host);
}

bool Bridge::outputParam(uint32_t id, double value, const clap_output_events_t* out)
{
    const std::optional<int32_t> steps = paramSync.steps(id);
    if (!steps)
        return false;
    paramSync.setBase(id, value);
    // Flagged so that the host does not record it, unlike an edit from takeEdits, which goes out
    // with no flags.
    pushValueEvent(out, id, ParamSync::toPlain(*steps, value), CLAP_EVENT_DONT_RECORD);
    return controllerQueue.push({id, value});
}

bool Bridge::paramValue(clap_id id, double& value) const
{
    const Vst3Param* param = paramList.find(id);
    if (!param || !instance)
        return false;
    value = ParamSync::toPlain(param->stepCount, instance->paramValue(id));
    return true;
}

bool Bridge::paramToText(clap_id id, double value, char* display, uint32_t size) const
{
    const Vst3Param* param = paramList.find(id);
    if (!param || !instance || !display || size == 0)
        return false;
    std::string text = instance->paramText(id, ParamSync::toNormalized(param->stepCount, value));
    if (text.empty())
        return false;
    // With units Hz, "440" becomes "440 Hz", and a text that already ends in Hz is left alone.
    if (!param->units.empty() && !endsWith(text, param->units))
        text += " " + param->units;
    std::snprintf(display, size, "%s", text.c_str());
    return true;
}

bool Bridge::paramFromText(clap_id id, const char* text, double& value) const
{
    const Vst3Param* param = paramList.find(id);
    if (!param || !instance || !text)
        return false;
    const std::string whole = text;
    std::optional<double> normalized = instance->paramFromText(id, whole);
    // The whole text is tried first; only if that is refused are the units cut off, so "440Hz" is
    // tried again as "440".
    if (!normalized && !param->units.empty() && endsWith(whole, param->units))
        normalized = instance->paramFromText(id, whole.substr(0, whole.size() - param->units.size()));
    if (!normalized)
        return false;
    value = ParamSync::toPlain(param->stepCount, *normalized);
    return true;
}

void Bridge::flushParams(const clap_input_events_t* in, const clap_output_events_t* out)
{
    {
        // Neither lock is waited for. If paramMutex is held elsewhere, the queued edits stay for a
        // later call. It is released before renderMutex is tried, so this function holds only one
        // of them at a time.
        std::unique_lock<std::mutex> params(paramMutex, std::try_to_lock);
        if (!params.owns_lock() || !instance)
            return;
        takeEdits(out);
        // A block of one frame puts every offset at 0.
        takeHostParams(in, 1);
    }
    std::unique_lock<std::mutex> lock(renderMutex, std::try_to_lock);
    if (lock.owns_lock())
        drainLaneParams();
}

}  // namespace tarnel
