// The format a bridge saves with the host's project, read back as a project
// file from anyone would be.
#include "bridge/SavedState.h"

#include <gtest/gtest.h>

#include <string>

namespace tarnel {
namespace {

// A blob from its header text and three sections, lengths as the format has them.
std::vector<uint8_t> blobOf(const std::string& header, const std::vector<uint8_t>& component,
                            const std::vector<uint8_t>& controller, const std::vector<uint8_t>& archive)
{
    // The blob opens with eight magic bytes; header, component, controller and archive follow in
    // that order, each led by its own length.
    std::vector<uint8_t> blob = {'T', 'A', 'R', 'N', 'S', 'T', '0', '1'};
    auto section = [&](const uint8_t* data, size_t size) {
        // Eight length bytes, lowest first: a size of 300 gives 44, 1 and six zeros. Widening to
        // 64 bits before the shift matters where size_t has 32, as a shift by 32 or more would be
        // undefined there.
        for (int i = 0; i < 8; ++i)
            blob.push_back(static_cast<uint8_t>(static_cast<uint64_t>(size) >> (8 * i)));
        blob.insert(blob.end(), data, data + size);
    };
    section(reinterpret_cast<const uint8_t*>(header.data()), header.size());
    section(component.data(), component.size());
    section(controller.data(), controller.size());
    section(archive.data(), archive.size());
    return blob;
}

// The three binary sections differ in length and content, so one read into another's place fails
// the comparisons. The "9.9" handed to the writer is not compared.
TEST(SavedState, WhatIsWrittenIsReadBack)
{
    const SavedState state{"0123456789abcdef0123456789abcdef", {{"k1", "m1"}}, "/p/Plug.vst3", {1, 2}, {3}, {4, 5, 6}};
    const std::vector<uint8_t> blob = writeSavedState(state, "9.9");
    SavedState read;
    ASSERT_EQ(readSavedState(blob, read), SavedStateRead::Complete);
    EXPECT_EQ(read.instanceId, state.instanceId);
    EXPECT_EQ(read.keys, state.keys);
    EXPECT_EQ(read.pluginPath, state.pluginPath);
    EXPECT_EQ(read.component, state.component);
    EXPECT_EQ(read.controller, state.controller);
    EXPECT_EQ(read.archive, state.archive);
}

TEST(SavedState, EveryLengthIsCheckedAndAHeaderOfOtherKindsIsLeftOut)
{
    const std::vector<uint8_t> good = blobOf(R"({"instance":"abc","keys":{"k":"m"}})", {1, 2}, {}, {3});
    std::vector<uint8_t> shortArchive = good;
    // The archive is one byte, so the blob ends with eight length bytes and that byte: nine back
    // from the end is the lowest length byte, which goes from 1 to 2.
    shortArchive[shortArchive.size() - 9] = 2;  // the archive's length reaches one byte past the end
    std::vector<uint8_t> otherMagic = good;
    otherMagic[7] = '2';
    const struct {
        const char* what;
        std::vector<uint8_t> blob;
        // Bad: the framing fails. Sections: the framing holds but the header is unusable, and the
        // binary sections are still taken. Complete: the header was read too, even if it names no
        // instance.
        SavedStateRead read;
        const char* instanceId;  // after reading into a state whose id is "mine"
    } cases[] = {
        {"good", good, SavedStateRead::Complete, "abc"},
        {"a section longer than the blob", shortArchive, SavedStateRead::Bad, "mine"},
        {"only a header length", {'T', 'A', 'R', 'N', 'S', 'T', '0', '1', 0, 0, 0, 0, 0, 0, 0, 0}, SavedStateRead::Bad,
         "mine"},
        {"another magic", otherMagic, SavedStateRead::Bad, "mine"},
        {"empty", {}, SavedStateRead::Bad, "mine"},
        {"a header that is no JSON", blobOf("not json", {1, 2}, {}, {3}), SavedStateRead::Sections, "mine"},
        {"a member of another kind", blobOf(R"({"instance":7})", {1, 2}, {}, {3}), SavedStateRead::Sections, "mine"},
        {"no instance", blobOf(R"({"plugin":"/p.vst3"})", {1, 2}, {}, {3}), SavedStateRead::Complete, "mine"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        SavedState state;
        state.instanceId = "mine";
        EXPECT_EQ(readSavedState(c.blob, state), c.read);
        EXPECT_EQ(state.instanceId, c.instanceId);
        // In the short-archive case the component ahead of the fault is well formed, yet it must
        // not reach the caller's state.
        if (c.read == SavedStateRead::Bad) {
            EXPECT_TRUE(state.component.empty() && state.archive.empty()) << "nothing taken";
        } else {
            EXPECT_EQ(state.component, (std::vector<uint8_t>{1, 2}));
            EXPECT_EQ(state.archive, (std::vector<uint8_t>{3}));
        }
    }
}

}  // namespace
}  // namespace tarnel
