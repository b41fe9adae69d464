/*
 * Carries parameter lists and values between the plug-in's controller, the host and the audio
 * thread. Lists arrive through setInstance and refresh, and a replaced list gets a new sync_
 * table. The plug-in's own edits queue in edits_ until takeBlock passes them on; values the host
 * sets go to the plug-in and the lanes at their offset, and sync_ keeps them until
 * serviceMainThread hands them to the controller. mutex_ guards the swap of instance_ and of the
 * table against takeBlock, which skips its work rather than wait.
 */
#include "bridge/ParamMirror.h"

#include "common/Log.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace tarnel {

namespace {

bool endsWith(const std::string& text, const std::string& tail)
{
    // The size test comes first: with a longer tail the subtraction would wrap around.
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
    // In CLAP, -1 in these four fields is a wildcard: the value is meant for the parameter as a
    // whole, not for one note or channel.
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

void ParamMirror::init()
{
    if (host_->get_extension)
        hostParams_ = static_cast<const clap_host_params_t*>(host_->get_extension(host_, CLAP_EXT_PARAMS));
}

void ParamMirror::setInstance(Vst3Instance* instance)
{
    std::vector<Vst3Param> list = instance ? instance->params() : std::vector<Vst3Param>{};
    {
        std::lock_guard<std::mutex> lock(mutex_);
        instance_ = instance;
    }
    adopt(std::move(list));
}

void ParamMirror::adopt(std::vector<Vst3Param> list)
{
    list_.publish(std::move(list));
    // The values are collected before the lock is taken, so that the audio thread can miss only
    // the swap itself and not the calls into the plug-in.
    std::vector<ParamSpec> specs;
    specs.reserve(list_.size());
    for (const Vst3Param& param : list_.params())
        specs.push_back({param.id, param.stepCount, instance_ ? instance_->paramValue(param.id) : param.defaultValue});
    // The audio thread only tries this lock; it skips one block's parameter
    // traffic rather than read a table being replaced.
    std::lock_guard<std::mutex> lock(mutex_);
    sync_.reset(specs);
}

// Makes the controller's values the bases in sync_ and tells whether one differed; an id the table
// lacks counts as a difference. Needs a non-null instance_, which both callers check.
bool ParamMirror::syncFromController()
{
    bool changed = false;
    for (const Vst3Param& param : list_.params()) {
        const double value = instance_->paramValue(param.id);
        const std::optional<double> base = sync_.base(param.id);
        if (!base || *base != value)
            changed = true;
        sync_.setBase(param.id, value);
    }
    return changed;
}

void ParamMirror::rescanValues()
{
    if (hostParams_)
        hostParams_->rescan(host_, CLAP_PARAM_RESCAN_VALUES | CLAP_PARAM_RESCAN_TEXT);
}

void ParamMirror::syncValues()
{
    if (instance_ && syncFromController())
        rescanValues();
}

void ParamMirror::refresh(bool active)
{
    if (!instance_)
        return;
    std::vector<Vst3Param> fresh = instance_->params();
    const ParamList::Change change = list_.compare(fresh);
    if (change != ParamList::Change::All) {
        // Publishing also ends a pending wait: if the plug-in took its change back before the
        // deactivation, the lists compare alike again and nothing is left to apply.
        list_.publish(std::move(fresh));
        if (syncFromController())
            rescanValues();
        if (change == ParamList::Change::Info && hostParams_)
            hostParams_->rescan(host_, CLAP_PARAM_RESCAN_TEXT | CLAP_PARAM_RESCAN_INFO);
        return;
    }
    // New or removed parameters, or a new range, step count, flag or default:
    // the host must drop what it knows, which it may do only while the
    // bridge is deactivated. Until then it keeps seeing the old list.
    if (active) {
        list_.setPending();
        logf("bridge: parameter list changed, applied when the device restarts");
        host_->request_restart(host_);
        return;
    }
    // The new list and table are in place before the rescan, because the host may read the
    // parameters from inside that call.
    adopt(std::move(fresh));
    if (hostParams_)
        hostParams_->rescan(host_, CLAP_PARAM_RESCAN_ALL);
    logf("bridge: parameter list changed, now %zu", list_.size());
}

bool ParamMirror::serviceMainThread(bool active)
{
    // Taken and cleared in one step, so a flag raised from here on stays for the next turn.
    // Without an instance the flags taken are dropped.
    const int32_t flags = restartFlags_.exchange(0);
    if (!instance_)
        return false;
    // refresh reads the values as well, so a values flag that came along needs no call of its own.
    if ((flags & kParamTitlesChanged) || (list_.pending() && !active))
        refresh(active);
    else if (flags & kParamValuesChanged)
        syncValues();
    // Cleared before the values are taken: one that arrives during the handover then asks for a
    // new callback. In the other order it could find the flag still set and lie there until a
    // later turn.
    controllerCallbackAsked_.store(false, std::memory_order_release);
    sync_.takeForController([&](uint32_t id, double value) { instance_->setParamValue(id, value); });
    return (flags & kLatencyChanged) != 0;
}

void ParamMirror::pushEdit(const ParamEdit& edit)
{
    if (!edits_.push(edit))
        logf("bridge: parameter edit dropped");
    if (hostParams_)
        hostParams_->request_flush(host_);
}

void ParamMirror::restartRequested(int32_t flags)
{
    // Or-ed in, so several requests before the next turn add up, and stored before the callback is
    // asked for, so that turn finds them.
    restartFlags_.fetch_or(flags);
    host_->request_callback(host_);
}

void ParamMirror::takeBlock(const clap_input_events_t* in, const clap_output_events_t* out, uint32_t frames)
{
    // Skipped only in the block in which the main thread swaps the table or the instance.
    std::unique_lock<std::mutex> lock(mutex_, std::try_to_lock);
    if (!lock.owns_lock() || !instance_)
        return;
    // Edits go first, at offset 0; if the host sets the same parameter in this block, its value is
    // the base that remains.
    takeEdits(out);
    takeHostValues(in, frames);
}

void ParamMirror::takeEdits(const clap_output_events_t* out)
{
    ParamEdit edit;
    while (edits_.pop(edit)) {
        switch (edit.kind) {
        case ParamEdit::Begin: pushGestureEvent(out, edit.id, CLAP_EVENT_PARAM_GESTURE_BEGIN); break;
        case ParamEdit::End: pushGestureEvent(out, edit.id, CLAP_EVENT_PARAM_GESTURE_END); break;
        case ParamEdit::Perform: {
            // The plug-in and the lanes get the effective value, while the host below gets the
            // edited one: the amount it modulates by must not come back to it as part of the base.
            // An id not in the table is skipped and the loop goes on.
            const std::optional<double> effective = sync_.setBase(edit.id, edit.value);
            if (!effective)
                break;
            instance_->queueParam(edit.id, 0, *effective);
            laneQueue_.push({edit.id, 0, *effective});
            pushValueEvent(out, edit.id, ParamSync::toPlain(*sync_.steps(edit.id), edit.value), 0);
            break;
        }
        }
    }
}

void ParamMirror::takeHostValues(const clap_input_events_t* in, uint32_t frames)
{
    if (!in)
        return;
    const uint32_t count = in->size(in);
    if (count == 0)
        return;
    // Offsets are held inside the block: with 64 frames an event at time 80 lands on 63, and with
    // no frames at all on 0.
    const uint32_t last = frames > 0 ? frames - 1 : 0;
    bool valueSet = false;
    for (uint32_t i = 0; i < count; ++i) {
        const clap_event_header_t* header = in->get(in, i);
        if (!header || header->space_id != CLAP_CORE_EVENT_SPACE_ID)
            continue;
        const int32_t offset = static_cast<int32_t>(std::min(header->time, last));
        if (header->type == CLAP_EVENT_PARAM_MOD) {
            const auto* event = reinterpret_cast<const clap_event_param_mod_t*>(header);
            // Modulation leaves the base alone and is not kept for the controller, so it asks for
            // no callback.
            const std::optional<double> effective = sync_.setModulation(event->param_id, event->amount);
            if (!effective)
                continue;
            instance_->queueParam(event->param_id, offset, *effective);
            laneQueue_.push({event->param_id, offset, *effective});
        } else if (header->type == CLAP_EVENT_PARAM_VALUE) {
            const auto* event = reinterpret_cast<const clap_event_param_value_t*>(header);
            const std::optional<int32_t> steps = sync_.steps(event->param_id);
            if (!steps)
                continue;
            const double normalized = ParamSync::toNormalized(*steps, event->value);
            // Dereferenced without a test because steps has just found the id in the same table,
            // which the lock held by takeBlock keeps in place.
            const double effective = *sync_.setBase(event->param_id, normalized);
            instance_->queueParam(event->param_id, offset, effective);
            laneQueue_.push({event->param_id, offset, effective});
            // keepForController stands on the left so that it runs for each value; after valueSet
            // the short circuit would skip it from the second one on.
            valueSet = sync_.keepForController(event->param_id, normalized) || valueSet;
        }
    }
    // A value the host sets may change what the plug-in keeps (its
    // controller may edit with it): its controller hears of it at once, in
    // one main-thread callback however many values came meanwhile.
    if (valueSet && !controllerCallbackAsked_.exchange(true, std::memory_order_acq_rel))
        host_->request_callback(host_);
}

bool ParamMirror::output(uint32_t id, double value, const clap_output_events_t* out)
{
    const std::optional<int32_t> steps = sync_.steps(id);
    if (!steps)
        return false;
    // The plug-in's output becomes the base too, so the next syncFromController does not take it
    // for a change if the controller agrees.
    sync_.setBase(id, value);
    pushValueEvent(out, id, ParamSync::toPlain(*steps, value), CLAP_EVENT_DONT_RECORD);
    // A meter moves every block: the controller sees its latest value at the tick.
    return sync_.keepForController(id, value);
}

bool ParamMirror::value(clap_id id, double& value) const
{
    const Vst3Param* param = list_.find(id);
    if (!param || !instance_)
        return false;
    value = ParamSync::toPlain(param->stepCount, instance_->paramValue(id));
    return true;
}

bool ParamMirror::toText(clap_id id, double value, char* display, uint32_t size) const
{
    const Vst3Param* param = list_.find(id);
    if (!param || !instance_ || !display || size == 0)
        return false;
    std::string text = instance_->paramText(id, ParamSync::toNormalized(param->stepCount, value));
    if (text.empty())
        return false;
    // With units "dB", "-6.0" becomes "-6.0 dB", while a text that already ends in "dB" stays as
    // it is. snprintf cuts what does not fit and still terminates it.
    if (!param->units.empty() && !endsWith(text, param->units))
        text += " " + param->units;
    std::snprintf(display, size, "%s", text.c_str());
    return true;
}

bool ParamMirror::fromText(clap_id id, const char* text, double& value) const
{
    const Vst3Param* param = list_.find(id);
    if (!param || !instance_ || !text)
        return false;
    const std::string whole = text;
    std::optional<double> normalized = instance_->paramFromText(id, whole);
    // The whole text is tried first, then the text without its unit: "-6.0 dB" is passed again as
    // "-6.0 ", with the space left in. If both fail, value stays untouched.
    if (!normalized && !param->units.empty() && endsWith(whole, param->units))
        normalized = instance_->paramFromText(id, whole.substr(0, whole.size() - param->units.size()));
    if (!normalized)
        return false;
    value = ParamSync::toPlain(param->stepCount, *normalized);
    return true;
}

}  // namespace tarnel
