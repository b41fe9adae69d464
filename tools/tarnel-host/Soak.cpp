/*
 * Renders one session again and again until the time is up, checks that later loops write the same
 * as the first, and prints memory and descriptor figures along the way. The spec is turned into a
 * list of paths once; after a successful render a new LoopOutputs reads those paths and the
 * capture folder into a map from name to content. The first map is kept as the reference for the
 * later ones. A failed render, an unreadable file or a difference ends the run with the loop's
 * number in the error.
 */
#include "tarnel-host/Soak.h"

#include "common/RuntimePaths.h"
#include "common/TextFile.h"
#include "tarnel-host/WavIo.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>

namespace tarnel::host {

namespace {

// The sample rate and each channel's frame count go in ahead of the samples, so equal floats at
// another rate or split differently do not match: two channels of 2 frames differ from one channel
// of 4.
std::string samplesOf(const AudioData& audio)
{
    std::string bytes(reinterpret_cast<const char*>(&audio.sampleRate), sizeof audio.sampleRate);
    for (const std::vector<float>& channel : audio.channels) {
        const uint64_t frames = channel.size();
        bytes.append(reinterpret_cast<const char*>(&frames), sizeof frames);
        bytes.append(reinterpret_cast<const char*>(channel.data()), channel.size() * sizeof(float));
    }
    return bytes;
}

bool contentOf(const std::string& path, std::string& content, std::string& error)
{
    // The ending is matched in lower case only; a file ending in .WAV is compared byte for byte,
    // header included.
    if (path.size() > 4 && path.compare(path.size() - 4, 4, ".wav") == 0) {
        AudioData audio;
        if (!readAudioFile(path, audio, error))
            return false;
        content = samplesOf(audio);
        return true;
    }
    return readTextFile(path, content, error);
}

}  // namespace

ProcessFigures processFigures()
{
    ProcessFigures figures;
    std::ifstream status("/proc/self/status");
    // strtol skips the blanks after the label's six characters and stops at the unit: "VmRSS:
    // 5120 kB" gives 5120. Without such a line the figure stays -1.
    for (std::string line; std::getline(status, line);)
        if (line.rfind("VmRSS:", 0) == 0)
            figures.residentKilobytes = std::strtol(line.c_str() + 6, nullptr, 10);
    std::error_code failed;
    std::filesystem::directory_iterator fds("/proc/self/fd", failed);
    if (!failed)
        // Less the one the listing itself holds open.
        figures.openDescriptors = static_cast<long>(std::distance(fds, std::filesystem::directory_iterator())) - 1;
    return figures;
}

std::vector<std::string> sessionFiles(const SessionSpec& spec)
{
    std::vector<std::string> files;
    for (const TrackSpec& track : spec.tracks) {
        if (!track.outputPath.empty())
            files.push_back(track.outputPath);
    }
    for (const CommandSpec& command : spec.commands) {
        if (command.kind != CommandSpec::Kind::Message || !command.message.is_object() ||
            command.message.value("type", "") != "bounce")
            continue;
        // A bounce without jobs yields an empty array, and a job without a string path is passed
        // over.
        for (const Json& job : command.message.value("jobs", Json::array()))
            if (job.is_object() && job.contains("path") && job["path"].is_string())
                files.push_back(job["path"].get<std::string>());
    }
    return files;
}

bool LoopOutputs::read(const std::vector<std::string>& files, const std::string& captureFolder, std::string& error)
{
    contents_.clear();
    for (const std::string& path : files) {
        std::string why;
        if (!contentOf(path, contents_[path], why)) {
            error = "cannot read " + path + ": " + why;
            return false;
        }
    }
    std::vector<std::string> takes;
    std::error_code failed;
    // With the error code passed in, a folder that does not exist gives an empty listing, so a
    // session that captures nothing has no takes and does not fail here.
    for (const auto& entry : std::filesystem::directory_iterator(captureFolder, failed)) {
        std::string content;
        std::string why;
        if (!contentOf(entry.path().string(), content, why)) {
            error = "cannot read " + entry.path().string() + ": " + why;
            return false;
        }
        takes.push_back(std::move(content));
        std::filesystem::remove(entry.path(), failed);
    }
    // Sorting by content makes the numbering independent of file names and listing order: takes
    // read as B, A become take 1 = A and take 2 = B. A take number in a difference is therefore a
    // place in this order, not the order of recording.
    std::sort(takes.begin(), takes.end());
    for (size_t i = 0; i < takes.size(); ++i)
        contents_["capture take " + std::to_string(i + 1)] = std::move(takes[i]);
    return true;
}

// Needs two passes: the first finds entries that are gone or changed, the second those that only
// this loop has.
std::string LoopOutputs::differenceFrom(const LoopOutputs& first) const
{
    for (const auto& [name, content] : first.contents_) {
        const auto found = contents_.find(name);
        if (found == contents_.end())
            return name + " is missing";
        if (found->second != content)
            return name + " differs";
    }
    for (const auto& [name, content] : contents_)
        if (!first.contents_.count(name))
            return name + " is new";
    return {};
}

bool soak(const SessionSpec& spec, double minutes, const std::function<bool(std::string&)>& renderOnce,
          std::ostream& out, std::string& error)
{
    using Clock = std::chrono::steady_clock;
    const std::vector<std::string> files = sessionFiles(spec);
    const std::string captures = runtimeDir() + "/captures";
    const Clock::time_point start = Clock::now();
    const Clock::time_point end = start + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(minutes * 60.0));
    auto report = [&](const std::string& when, long loops) {
        const ProcessFigures figures = processFigures();
        out << "soak: " << when << ": loops " << loops << ", VmRSS " << figures.residentKilobytes << " kB, fds "
            << figures.openDescriptors << std::endl;
    };
    LoopOutputs first;
    long loops = 0;
    int minute = 0;
    // The time is tested after a loop, so one render happens even for zero minutes, and a loop
    // begun before the end is completed: with loops of 25 s and one minute, three run.
    do {
        if (!renderOnce(error)) {
            error = "loop " + std::to_string(loops + 1) + ": " + error;
            return false;
        }
        LoopOutputs outputs;
        if (!outputs.read(files, captures, error)) {
            error = "loop " + std::to_string(loops + 1) + ": " + error;
            return false;
        }
        ++loops;
        if (loops == 1) {
            first = std::move(outputs);
            report("after the first loop (" + std::to_string(first.size()) + " files compared from here on)", loops);
        } else if (const std::string difference = outputs.differenceFrom(first); !difference.empty()) {
            error = "loop " + std::to_string(loops) + ": " + difference + " from the first loop";
            return false;
        }
        // Figures are printed between loops, so a long render delays them: after a first loop of
        // 150 s, minutes 1 and 2 are reported together with the same loop count.
        while (Clock::now() - start >= std::chrono::minutes(minute + 1))
            report("minute " + std::to_string(++minute), loops);
    } while (Clock::now() < end);
    report("end", loops);
    return true;
}

}  // namespace tarnel::host
